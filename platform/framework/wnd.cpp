// The window object: its widget, its handle and its messages.
#include "platform/framework/afxwin_widgets.h"

#include <vector>

// Connects a window object to a toolkit widget through the widget's link, which holds the handle
// and points back at the object. AttachWidget sets up both directions and DetachWidget clears
// them, so a handle leads to its object only between the two. A message goes from SendMessage to
// WindowProc, which tries OnCommand for WM_COMMAND or the message map for the rest, and falls back
// on DefWindowProc.
CWnd::CWnd() = default;

CWnd::~CWnd() { DetachWidget(); }

// A widget without a link leaves the object unchanged. bOwns decides whether DetachWidget later
// deletes the widget or merely lets go of it.
void CWnd::AttachWidget(QWidget* pWidget, BOOL bOwns) {
  afx::WidgetLink* link = afx::WidgetLink::Of(pWidget);
  if (link == nullptr) return;
  m_pWidget = pWidget;
  m_bOwnsWidget = bOwns;
  m_hWnd = link->m_hWnd;
  link->m_pWnd = this;
}

void CWnd::DetachWidget() {
  // Makes a second call harmless, as when the destructor runs after DestroyWindow.
  if (m_pWidget == nullptr) return;
  QWidget* widget = m_pWidget;
  if (afx::WidgetLink* link = afx::WidgetLink::Of(widget)) link->m_pWnd = nullptr;
  // Cleared before hide(), which delivers events at once: handlers run by it no longer find this
  // object.
  m_pWidget = nullptr;
  m_hWnd = nullptr;
  if (m_bOwnsWidget) {
    // Later: the widget may be inside one of its own event handlers.
    widget->hide();
    widget->deleteLater();
  }
  m_bOwnsWidget = FALSE;
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
  afx::WidgetLink* link = afx::WidgetLink::FromHandle(hWnd);
  return link != nullptr ? link->m_pWnd : nullptr;
}

CWnd* CWnd::FromHandle(HWND hWnd) {
  if (hWnd == nullptr) return nullptr;
  if (CWnd* pWnd = FromHandlePermanent(hWnd)) return pWnd;
  // One object serves every handle without a window of its own, so the result holds only until the
  // next such call changes its handle.
  static CWnd temporary;
  temporary.m_hWnd = hWnd;
  return &temporary;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return WindowProc(message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages nest: when a handler sends this window another one, the outer message must be back in
  // place for a later Default().
  const CurrentMessage saved = m_currentMsg;
  m_currentMsg = {message, wParam, lParam};
  // A handler may destroy this window (WM_CLOSE); nothing of it is touched
  // afterwards then.
  const HWND hWnd = m_hWnd;
  LRESULT result = 0;
  if (message == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) result = DefWindowProc(message, wParam, lParam);
  } else if (const AFX_MSGMAP_ENTRY* e = FindMessageEntry(message)) {
    switch (e->nSig) {
      case AfxSig::vv: (this->*e->pfn.pfn)(); break;
      case AfxSig::bv: result = (this->*e->pfn.pfn_bv)(); break;
      case AfxSig::vW: (this->*e->pfn.pfn_vW)(FromHandle(reinterpret_cast<HWND>(wParam))); break;
      case AfxSig::lwl: result = (this->*e->pfn.pfn_lwl)(wParam, lParam); break;
      default: result = DefWindowProc(message, wParam, lParam); break;
    }
  } else {
    result = DefWindowProc(message, wParam, lParam);
  }
  // The handle is looked up afresh from the local copy, because reading a member would touch freed
  // memory if the handler deleted the object.
  if (hWnd != nullptr && afx::WidgetLink::FromHandle(hWnd) != nullptr &&
      afx::WidgetLink::FromHandle(hWnd)->m_pWnd == this) {
    m_currentMsg = saved;
  }
  return result;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The low word is the command, the high word the notification: 0x00010064 gives nID 100 and
  // nCode 1.
  const UINT nID = LOWORD(static_cast<DWORD>(wParam));
  const int nCode = HIWORD(static_cast<DWORD>(wParam));
  if (lParam == 0) {
    // A menu or accelerator command that has become disabled is dropped.
    CCmdUI state;
    state.m_nID = nID;
    OnCmdMsg(nID, CN_UPDATE_COMMAND_UI, &state, nullptr);
    // TRUE counts as handled, so WindowProc does not go on to DefWindowProc.
    if (state.m_bEnableChanged && !state.m_bEnabled) return TRUE;
  }
  return OnCmdMsg(nID, nCode, nullptr, nullptr);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE) DestroyWindow();
  return 0;
}

// Meant for use inside a handler: it passes on the message WindowProc recorded, with its original
// parameters.
LRESULT CWnd::Default() {
  return DefWindowProc(m_currentMsg.message, m_currentMsg.wParam, m_currentMsg.lParam);
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_pWidget == nullptr) return;
  // Handles are collected first and looked up again one by one, since a handler may destroy
  // windows further down the list. The search already covers all depths, so no recursion is
  // needed.
  std::vector<HWND> handles;
  for (QWidget* child : m_pWidget->findChildren<QWidget*>()) {
    if (afx::WidgetLink* link = afx::WidgetLink::Of(child)) handles.push_back(link->m_hWnd);
  }
  for (HWND h : handles) {
    if (CWnd* pWnd = FromHandlePermanent(h)) pWnd->SendMessage(message, wParam, lParam);
  }
}

void CWnd::SetWindowText(LPCSTR lpszString) {
  if (afx::WidgetLink* link = afx::WidgetLink::Of(m_pWidget)) {
    link->SetText(lpszString != nullptr ? lpszString : "");
  }
}

std::string CWnd::GetWindowText() const {
  afx::WidgetLink* link = afx::WidgetLink::Of(m_pWidget);
  return link != nullptr ? link->Text() : std::string();
}

BOOL CWnd::IsZoomed() const {
  // window() is the top-level widget, so a child reports its frame's state.
  return m_pWidget != nullptr && m_pWidget->window()->isMaximized() ? TRUE : FALSE;
}
BOOL CWnd::IsIconic() const {
  return m_pWidget != nullptr && m_pWidget->window()->isMinimized() ? TRUE : FALSE;
}

void CWnd::DragAcceptFiles(BOOL bAccept) {
  if (m_pWidget != nullptr) m_pWidget->setAcceptDrops(bAccept != FALSE);
}

BOOL CWnd::ShowWindow(int nCmdShow) {
  if (m_pWidget == nullptr) return FALSE;
  // The result is the earlier visibility, not success.
  const BOOL wasVisible = m_pWidget->isVisible() ? TRUE : FALSE;
  switch (nCmdShow) {
    case SW_HIDE: m_pWidget->hide(); break;
    case SW_SHOWMAXIMIZED: m_pWidget->showMaximized(); break;
    case SW_SHOWMINIMIZED: m_pWidget->showMinimized(); break;
    case SW_SHOWNORMAL: m_pWidget->showNormal(); break;
    default: m_pWidget->show(); break;
  }
  return wasVisible;
}

void CWnd::Invalidate(BOOL) {
  if (m_pWidget == nullptr) return;
  // A scroll area's contents are painted on its viewport, so that is what must be updated.
  if (auto* area = dynamic_cast<QAbstractScrollArea*>(m_pWidget)) {
    area->viewport()->update();
  } else {
    m_pWidget->update();
  }
}

void CWnd::SetCursor(UINT nIDCursor) {
  if (m_pWidget == nullptr) return;
  // A scrolling view's pointer is its viewport's.
  QWidget* target = m_pWidget;
  if (auto* area = dynamic_cast<QAbstractScrollArea*>(m_pWidget)) target = area->viewport();
  switch (nIDCursor) {
    case AFX_IDC_OPEN_HAND: target->setCursor(Qt::OpenHandCursor); break;
    case AFX_IDC_CLOSED_HAND: target->setCursor(Qt::ClosedHandCursor); break;
    default: target->unsetCursor(); break;
  }
}

void CWnd::SetFocus() {
  if (m_pWidget != nullptr) m_pWidget->setFocus(Qt::OtherFocusReason);
}

CFrameWnd* CWnd::GetParentFrame() const {
  // The search starts at the parent, so a frame never finds itself.
  for (QWidget* w = m_pWidget != nullptr ? m_pWidget->parentWidget() : nullptr; w != nullptr;
       w = w->parentWidget()) {
    if (afx::WidgetLink* link = afx::WidgetLink::Of(w)) {
      if (auto* frame = dynamic_cast<CFrameWnd*>(link->m_pWnd)) return frame;
    }
  }
  return nullptr;
}

BOOL CWnd::DestroyWindow() {
  if (m_pWidget == nullptr) return FALSE;
  DetachWidget();
  // Comes last, with the widget already detached, and no member is touched after it.
  PostNcDestroy();
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
  if (pParent == nullptr || pParent->m_pWidget == nullptr) return FALSE;
  for (QWidget* child : pParent->m_pWidget->findChildren<QWidget*>()) {
    afx::WidgetLink* link = afx::WidgetLink::Of(child);
    if (link != nullptr && link->m_nID == static_cast<int>(nID)) {
      // Not owned: the child still belongs to its parent widget, and detaching leaves it alive.
      AttachWidget(child, FALSE);
      return TRUE;
    }
  }
  return FALSE;
}

LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
  return pWnd != nullptr ? pWnd->SendMessage(message, wParam, lParam) : 0;
}
