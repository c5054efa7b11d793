// The frame's pull-down menus, and running their items' update handlers.
#include "platform/framework/afxwin_widgets.h"

#include <QAction>
#include <QMenu>

namespace {

// CMenu's calls work on a QMenu held as an untyped pointer and find items by position or by the
// command ID kept in each QAction's data. A lookup that finds nothing gives null, which makes
// insertion append and the other calls fail or do nothing. UpdateMenu walks the positions and lets
// each command's update handler act through a MenuCmdUI, whose setters change the item at the
// current index.
QAction* ActionAt(void* menu, int nPos) {
  auto* m = static_cast<QMenu*>(menu);
  const QList<QAction*> actions = m->actions();
  return nPos >= 0 && nPos < actions.size() ? actions[nPos] : nullptr;
}

QAction* ActionById(void* menu, UINT nID) {
  for (QAction* a : static_cast<QMenu*>(menu)->actions()) {
    // Separators and submenus carry no ID; their unset data would read as 0 and match a search for
    // 0. Items inside submenus are not searched.
    if (!a->isSeparator() && a->menu() == nullptr && a->data().toUInt() == nID) return a;
  }
  return nullptr;
}

// A menu item's command-update interface: enabling and text go to the item.
class MenuCmdUI : public CCmdUI {
 public:
  void Enable(BOOL bOn) override {
    CCmdUI::Enable(bOn);
    if (QAction* a = ActionAt(m_pMenu->m_pMenu, static_cast<int>(m_nIndex))) a->setEnabled(bOn != FALSE);
  }
  void SetCheck(int nCheck) override {
    CCmdUI::SetCheck(nCheck);
    if (QAction* a = ActionAt(m_pMenu->m_pMenu, static_cast<int>(m_nIndex))) {
      // Only a checkable action can show a check, so this comes first.
      a->setCheckable(true);
      a->setChecked(nCheck != 0);
    }
  }
  void SetText(LPCSTR lpszText) override {
    CCmdUI::SetText(lpszText);
    if (QAction* a = ActionAt(m_pMenu->m_pMenu, static_cast<int>(m_nIndex))) {
      a->setText(afx::FromLocal(m_strText));
    }
  }
};

}  // namespace

UINT CMenu::GetMenuItemCount() const {
  return static_cast<UINT>(static_cast<QMenu*>(m_pMenu)->actions().size());
}

UINT CMenu::GetMenuItemID(int nPos) const {
  QAction* a = ActionAt(m_pMenu, nPos);
  if (a == nullptr || a->isSeparator()) return 0;
  // UpdateMenu skips both this value and the 0 above.
  if (a->menu() != nullptr) return static_cast<UINT>(-1);
  return a->data().toUInt();
}

BOOL CMenu::GetMenuString(UINT nIDItem, std::string& rString, UINT nFlags) const {
  QAction* a = (nFlags & MF_BYPOSITION) != 0 ? ActionAt(m_pMenu, static_cast<int>(nIDItem))
                                             : ActionById(m_pMenu, nIDItem);
  if (a == nullptr) return FALSE;
  rString = afx::ToLocal(a->text());
  return TRUE;
}

BOOL CMenu::DeleteMenu(UINT nPosition, UINT nFlags) {
  QAction* a = (nFlags & MF_BYPOSITION) != 0 ? ActionAt(m_pMenu, static_cast<int>(nPosition))
                                             : ActionById(m_pMenu, nPosition);
  if (a == nullptr) return FALSE;
  // Removing only detaches the action from the menu, so it is deleted separately. Later items move
  // down one position.
  static_cast<QMenu*>(m_pMenu)->removeAction(a);
  delete a;
  return TRUE;
}

BOOL CMenu::InsertMenu(UINT nPosition, UINT nFlags, UINT nIDNewItem, LPCSTR lpszNewItem) {
  auto* menu = static_cast<QMenu*>(m_pMenu);
  QAction* before = (nFlags & MF_BYPOSITION) != 0 ? ActionAt(m_pMenu, static_cast<int>(nPosition))
                                                  : ActionById(m_pMenu, nPosition);
  auto* a = new QAction(menu);
  if ((nFlags & MF_SEPARATOR) != 0) {
    a->setSeparator(true);
  } else {
    a->setText(afx::FromLocal(lpszNewItem != nullptr ? lpszNewItem : ""));
    a->setData(nIDNewItem);
    a->setEnabled((nFlags & MF_GRAYED) == 0);
  }
  // With three items, position 1 inserts before the second; position 3 finds no action, and a null
  // `before` appends.
  menu->insertAction(before, a);
  return TRUE;
}

std::string CMenu::GetItemText(int nPos) const {
  QAction* a = ActionAt(m_pMenu, nPos);
  return a != nullptr ? afx::ToLocal(a->text()) : std::string();
}

BOOL CMenu::IsItemEnabled(int nPos) const {
  QAction* a = ActionAt(m_pMenu, nPos);
  return a != nullptr && a->isEnabled() ? TRUE : FALSE;
}

BOOL CMenu::IsItemChecked(int nPos) const {
  QAction* a = ActionAt(m_pMenu, nPos);
  return a != nullptr && a->isChecked() ? TRUE : FALSE;
}

void CFrameWnd::UpdateMenu(CMenu* pMenu) {
  MenuCmdUI state;
  state.m_pMenu = pMenu;
  state.m_nIndexMax = pMenu->GetMenuItemCount();
  // Index and limit are read afresh each round because a handler may change them. If
  // OnUpdateRecentFileMenu replaces a placeholder at 5 with three files, it leaves the index at 7,
  // so the walk resumes at 8.
  for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
    state.m_nID = pMenu->GetMenuItemID(static_cast<int>(state.m_nIndex));
    if (state.m_nID == 0 || state.m_nID == static_cast<UINT>(-1)) continue;
    state.DoUpdate(this, TRUE);
  }
}
