// The frame window: menu bar, accelerators, icon and title, and the
// routing of commands to the active view.
#include "platform/framework/afxwin_widgets.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QShortcut>

namespace {

// The keypad's keys carry the keypad modifier beside their key.
QKeyCombination VirtualKeyToQt(WORD key, Qt::KeyboardModifiers mods) {
  // Virtual-key codes for letters and digits equal their ASCII codes, and Qt's keys run in the
  // same order: 'C' is 'A' + 2, so it becomes Key_A + 2, which is Key_C.
  if (key >= 'A' && key <= 'Z')
    return QKeyCombination(mods, static_cast<Qt::Key>(Qt::Key_A + (key - 'A')));
  if (key >= '0' && key <= '9')
    return QKeyCombination(mods, static_cast<Qt::Key>(Qt::Key_0 + (key - '0')));
  switch (key) {
    case VK_BACK: return QKeyCombination(mods, Qt::Key_Backspace);
    case VK_ESCAPE: return QKeyCombination(mods, Qt::Key_Escape);
    case VK_SPACE: return QKeyCombination(mods, Qt::Key_Space);
    case VK_INSERT: return QKeyCombination(mods, Qt::Key_Insert);
    case VK_DELETE: return QKeyCombination(mods, Qt::Key_Delete);
    case VK_ADD: return QKeyCombination(mods | Qt::KeypadModifier, Qt::Key_Plus);
    case VK_SUBTRACT: return QKeyCombination(mods | Qt::KeypadModifier, Qt::Key_Minus);
    default: break;
  }
  // The function keys F1 to F12 are consecutive on both sides: 0x74 is 4 past 0x70, giving Key_F1
  // + 4, which is Key_F5.
  if (key >= 0x70 && key <= 0x7B)
    return QKeyCombination(mods, static_cast<Qt::Key>(Qt::Key_F1 + (key - 0x70)));
  return QKeyCombination(mods, Qt::Key_unknown);
}

// A character accelerator is the character, whichever keys type it.
QKeyCombination CharacterToQt(WORD ch, Qt::KeyboardModifiers mods) {
  switch (ch) {
    case '+': return QKeyCombination(mods, Qt::Key_Plus);
    case '-': return QKeyCombination(mods, Qt::Key_Minus);
    case '=': return QKeyCombination(mods, Qt::Key_Equal);
    default: return QKeyCombination(mods, static_cast<Qt::Key>(ch));
  }
}

// The frame is looked up by its handle at each call, so a menu item or shortcut that fires when
// the handle has no window sends nothing.
void SendCommand(HWND hFrame, UINT nID) {
  if (CWnd* frame = CWnd::FromHandlePermanent(hFrame)) frame->SendMessage(WM_COMMAND, nID, 0);
}

// One pull-down menu of the bar; opening it runs its items' update
// handlers, choosing an item sends its command to the frame.
QMenu* AddPopup(QMenuBar* bar, HWND hFrame, LPCSTR lpszText,
                std::vector<std::unique_ptr<CMenu>>& menus) {
  QMenu* popup = bar->addMenu(afx::FromLocal(lpszText));
  auto wrapper = std::make_unique<CMenu>();
  wrapper->m_pMenu = popup;
  // Taken before the move, for the lambda below. The wrapper is on the heap, so this pointer holds
  // while the vector grows; it ends when DestroyWindow clears m_menus.
  CMenu* pMenu = wrapper.get();
  menus.push_back(std::move(wrapper));
  QObject::connect(popup, &QMenu::aboutToShow, popup, [hFrame, pMenu]() {
    if (auto* frame = dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(hFrame))) {
      frame->UpdateMenu(pMenu);
    }
  });
  QObject::connect(popup, &QMenu::triggered, popup, [hFrame](QAction* action) {
    // Neither a separator nor an item that opens a submenu carries a command.
    if (action->isSeparator() || action->menu() != nullptr) return;
    SendCommand(hFrame, action->data().toUInt());
  });
  return popup;
}

void BuildMenuBar(QMainWindow* widget, HWND hFrame, const MENUTEMPLATE& menu,
                  std::vector<std::unique_ptr<CMenu>>& menus) {
  QMenu* popup = nullptr;
  // The template is a flat list: an MF_POPUP item opens a menu, and the items after it belong to
  // that menu up to and including the one with MF_END. File (popup), Open, Exit (end), Help
  // (popup), About (end) gives two menus, of two items and one.
  for (std::size_t i = 0; i < menu.nItems; ++i) {
    const MENUITEMTEMPLATE& item = menu.lpItems[i];
    if ((item.fItemFlags & MF_POPUP) != 0) {
      popup = AddPopup(widget->menuBar(), hFrame, item.lpszText, menus);
      continue;
    }
    // An item outside a menu, before the first popup or between an MF_END and the next popup, is
    // skipped.
    if (popup == nullptr) continue;
    if ((item.fItemFlags & MF_SEPARATOR) != 0) {
      popup->addSeparator();
    } else {
      QAction* a = popup->addAction(afx::FromLocal(item.lpszText));
      // The triggered handler set up in AddPopup reads this back as the command to send.
      a->setData(item.wID);
      a->setEnabled((item.fItemFlags & MF_GRAYED) == 0);
    }
    // Tested for separators as well as commands, since either may be the last of its menu.
    if ((item.fItemFlags & MF_END) != 0) popup = nullptr;
  }
}

void BuildAccelerators(QWidget* widget, HWND hFrame, const ACCELTABLE& table) {
  for (std::size_t i = 0; i < table.nEntries; ++i) {
    const ACCEL& accel = table.lpEntries[i];
    Qt::KeyboardModifiers mods;
    if ((accel.fVirt & FCONTROL) != 0) mods |= Qt::ControlModifier;
    if ((accel.fVirt & FSHIFT) != 0) mods |= Qt::ShiftModifier;
    if ((accel.fVirt & FALT) != 0) mods |= Qt::AltModifier;
    // FVIRTKEY tells whether the key field is a key code or a character. VK_ADD is thus bound to
    // the keypad's plus, and the character '+' to Key_Plus without the keypad modifier.
    const QKeyCombination keys =
        (accel.fVirt & FVIRTKEY) != 0 ? VirtualKeyToQt(accel.key, mods) : CharacterToQt(accel.key, mods);
    auto* shortcut = new QShortcut(QKeySequence(keys), widget);
    // The shortcut works whichever child of the window has the focus. The widget is its parent, so
    // it is deleted with it.
    shortcut->setContext(Qt::WindowShortcut);
    const UINT cmd = accel.cmd;
    QObject::connect(shortcut, &QShortcut::activated, widget,
                     [hFrame, cmd]() { SendCommand(hFrame, cmd); });
  }
}

// The system's default size: three quarters of the desktop.
void ResizeToDefault(QWidget* widget) {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect avail = screen->availableGeometry();
    // Multiplied before dividing, to keep the integer division from losing the fraction: 1920 by
    // 1080 gives 1440 by 810.
    widget->resize(avail.width() * 3 / 4, avail.height() * 3 / 4);
  } else {
    widget->resize(640, 480);
  }
}

}  // namespace

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
  ON_WM_CLOSE()
  ON_WM_SYSCOLORCHANGE()
  ON_WM_PALETTECHANGED()
  ON_WM_QUERYNEWPALETTE()
END_MESSAGE_MAP()

CFrameWnd::CFrameWnd() = default;

// Serves a frame deleted without DestroyWindow; after that call the list is already empty and no
// view is deleted twice.
CFrameWnd::~CFrameWnd() {
  for (CView* pView : m_views) delete pView;
  m_views.clear();
}

// Fails only when a view class is given and its view cannot be made. A missing icon, menu or
// accelerator table is passed over, and without a view class the frame is loaded with no view.
BOOL CFrameWnd::LoadFrame(UINT nIDResource, DWORD, CDocument* pDoc, const CRuntimeClass* pViewClass) {
  m_nIDResource = nIDResource;
  // The template string's first part is the window title.
  const std::string doc = afx::ResourceString(nIDResource);
  // "Viewer\nImage" gives "Viewer". Without a line break find returns npos, and the whole string
  // is the title.
  m_strTitle = doc.substr(0, doc.find('\n'));

  auto* widget = new afx::FrameWidget();
  // Attached before the menu bar and accelerators are built, because their handlers capture m_hWnd
  // by value and would keep a handle from before the attachment.
  AttachWidget(widget, TRUE);
  // Closing must not make Qt delete the widget, as the frame still refers to it until
  // DetachWidget.
  widget->setAttribute(Qt::WA_DeleteOnClose, false);
  DragAcceptFiles();

  if (const ICONTEMPLATE* icon = AfxFindIcon(nIDResource)) {
    widget->setWindowIcon(QIcon(QPixmap::fromImage(afx::IconImage(icon))));
  }
  if (const MENUTEMPLATE* menu = AfxFindMenu(nIDResource)) {
    BuildMenuBar(widget, m_hWnd, *menu, m_menus);
    widget->KeepMenuBarWhole();
  }
  if (const ACCELTABLE* table = AfxFindAccelerators(nIDResource)) {
    BuildAccelerators(widget, m_hWnd, *table);
  }
  ResizeToDefault(widget);

  if (pViewClass != nullptr) {
    auto* pView = dynamic_cast<CView*>(pViewClass->CreateObject());
    if (pView == nullptr || !pView->Create(this, pDoc)) {
      delete pView;
      return FALSE;
    }
  }
  return TRUE;
}

void CFrameWnd::SetActiveView(CView* pViewNew, BOOL bNotify) {
  CView* pViewOld = m_pViewActive;
  if (pViewNew == pViewOld) return;
  // Set before the notifications, so a handler that asks the frame for its active view or document
  // already gets the new one. The old view is told first, then the new.
  m_pViewActive = pViewNew;
  if (bNotify) {
    if (pViewOld != nullptr) pViewOld->OnActivateView(FALSE, pViewNew, pViewOld);
    if (pViewNew != nullptr) pViewNew->OnActivateView(TRUE, pViewNew, pViewOld);
  }
}

CDocument* CFrameWnd::GetActiveDocument() const {
  return m_pViewActive != nullptr ? m_pViewActive->GetDocument() : nullptr;
}

void CFrameWnd::ActivateFrame(int nCmdShow) {
  if (m_pWidget == nullptr) return;
  // -1 lets the frame choose: a hidden or minimized window is shown at its normal size, while one
  // already on screen keeps its size and state, maximized included.
  if (nCmdShow == -1) {
    if (!m_pWidget->isVisible()) {
      nCmdShow = SW_SHOWNORMAL;
    } else if (m_pWidget->isMinimized()) {
      nCmdShow = SW_SHOWNORMAL;
    } else {
      nCmdShow = SW_SHOW;
    }
  }
  ShowWindow(nCmdShow);
  if (m_pWidget != nullptr) {
    m_pWidget->raise();
    m_pWidget->activateWindow();
  }
}

void CFrameWnd::InitialUpdateFrame(CDocument* pDoc, BOOL bMakeVisible) {
  if (m_pViewActive == nullptr && !m_views.empty()) SetActiveView(m_views.front());
  if (bMakeVisible) {
    // A copy, so that the loop stays valid if an OnInitialUpdate adds or removes views.
    const std::vector<CView*> views = m_views;
    for (CView* pView : views) pView->OnInitialUpdate();
    // Read before ActivateFrame, which makes the window visible. The application's m_nCmdShow is
    // thus used only while the window has yet to be shown; otherwise -1 leaves the choice to
    // ActivateFrame.
    const BOOL bFirst = m_pWidget != nullptr && !m_pWidget->isVisible();
    CWinApp* pApp = AfxGetApp();
    ActivateFrame(bFirst && pApp != nullptr ? pApp->m_nCmdShow : -1);
  }
  (void)pDoc;
  OnUpdateFrameTitle(TRUE);
}

void CFrameWnd::OnUpdateFrameTitle(BOOL bAddToTitle) {
  CDocument* pDoc = GetActiveDocument();
  if (bAddToTitle && pDoc != nullptr) {
    // With the frame title "Viewer" and the document title "a.gif" the window reads "Viewer -
    // a.gif".
    SetWindowText((m_strTitle + " - " + pDoc->GetTitle()).c_str());
  } else {
    SetWindowText(m_strTitle.c_str());
  }
}

// The pointers remain owned by m_menus, so they must not be deleted or kept past DestroyWindow.
std::vector<CMenu*> CFrameWnd::GetMenus() const {
  std::vector<CMenu*> menus;
  for (const auto& m : m_menus) menus.push_back(m.get());
  return menus;
}

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  // The active view (and through it the document) first, then the frame,
  // then the application.
  if (m_pViewActive != nullptr && m_pViewActive->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) {
    return TRUE;
  }
  // The qualified call runs the base class's lookup for this frame; an unqualified one would enter
  // this override again without end.
  if (CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  CWinApp* pApp = AfxGetApp();
  return pApp != nullptr && pApp->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CFrameWnd::DestroyWindow() {
  // Cleared before the views are deleted, so that a command or a title update arriving meanwhile
  // does not reach a deleted view.
  m_pViewActive = nullptr;
  for (CView* pView : m_views) delete pView;
  m_views.clear();
  m_menus.clear();
  CWinApp* pApp = AfxGetApp();
  // Remembered here because m_pMainWnd is cleared next, yet the answer is needed again after the
  // widget is detached.
  const bool bMainWnd = pApp != nullptr && pApp->m_pMainWnd == this;
  if (bMainWnd) pApp->m_pMainWnd = nullptr;
  // Let go of the widget first: ending the loop closes the toolkit's
  // windows, and this one must not come back here.
  DetachWidget();
  if (bMainWnd) QCoreApplication::quit();
  // Deletes the frame, so nothing after this may touch a member, and callers must not use their
  // pointer again.
  PostNcDestroy();
  return TRUE;
}

// Requires that the frame was made with new; an override that does not delete must leave the frame
// to another owner.
void CFrameWnd::PostNcDestroy() { delete this; }

void CFrameWnd::OnClose() {
  CWinApp* pApp = AfxGetApp();
  if (pApp != nullptr && pApp->m_pMainWnd == this) {
    // Nothing is ever modified, so nothing is asked: every document goes,
    // and with it this frame.
    if (CDocTemplate* pTemplate = pApp->GetFirstDocTemplate()) {
      pTemplate->CloseAllDocuments();
      // The frame may already be deleted here, so the return must come before any use of it.
      return;
    }
  }
  // Reached by a frame that is not the main window, or when the application has no document
  // template.
  DestroyWindow();
}

void CFrameWnd::OnSysColorChange() { SendMessageToDescendants(WM_SYSCOLORCHANGE); }
void CFrameWnd::OnPaletteChanged(CWnd*) { Default(); }
BOOL CFrameWnd::OnQueryNewPalette() { return static_cast<BOOL>(Default()); }

void CFrameWnd::OnDropFiles(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  ActivateFrame();
  // Only the first of several dropped files is opened.
  if (CWinApp* pApp = AfxGetApp()) pApp->OpenDocumentFile(paths.front().c_str());
}

void CFrameWnd::SetFullScreen(BOOL bFullScreen) {
  auto* widget = dynamic_cast<QMainWindow*>(m_pWidget);
  // Asking for the present state does nothing. Without this, a second request for full screen
  // would overwrite m_bWasMaximized with the state of the full-screen window. The comparison with
  // FALSE turns any nonzero BOOL into true first.
  if (widget == nullptr || (bFullScreen != FALSE) == widget->isFullScreen()) return;
  if (bFullScreen) {
    // Read before showFullScreen, which drops the maximized state; leaving full screen uses it to
    // choose between maximized and normal.
    m_bWasMaximized = widget->isMaximized() ? TRUE : FALSE;
    widget->menuBar()->hide();
    widget->showFullScreen();
  } else {
    widget->menuBar()->show();
    m_bWasMaximized ? widget->showMaximized() : widget->showNormal();
  }
}

BOOL CFrameWnd::IsFullScreen() const {
  return m_pWidget != nullptr && m_pWidget->isFullScreen() ? TRUE : FALSE;
}

void CFrameWnd::OnActivate(BOOL bActive) {
  if (m_pViewActive == nullptr) return;
  if (bActive) {
    // The same view is passed as new and old, since the window's activation changes and not the
    // choice of view. A minimized frame does not activate its view.
    if (!IsIconic()) m_pViewActive->OnActivateView(TRUE, m_pViewActive, m_pViewActive);
  } else {
    m_pViewActive->OnActivateView(FALSE, m_pViewActive, m_pViewActive);
  }
}
