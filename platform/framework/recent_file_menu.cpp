// The recent-file entries of the File menu, and opening one of them.
#include "platform/framework/afxwin.h"

#include <string>

namespace {

// "&1 NAME": the digit is the item's key; ampersands in the name are
// doubled so they show and mark no key.
std::string MenuItemText(int nNumber, const std::string& name) {
  std::string text = "&";
  text += std::to_string(nNumber % 10);
  text += ' ';
  for (char c : name) {
    text += c;
    if (c == '&') text += '&';
  }
  return text;
}

}  // namespace

BOOL CWinApp::OnOpenRecentFile(UINT nID) {
  if (m_pRecentFileList == nullptr) return FALSE;
  const int nIndex = static_cast<int>(nID - ID_FILE_MRU_FILE1);
  if (nIndex < 0 || nIndex >= m_pRecentFileList->GetSize()) return FALSE;
  const std::string path = (*m_pRecentFileList)[nIndex];
  if (path.empty()) return FALSE;
  // A file that has gone gets the document's message; its entry stays.
  OpenDocumentFile(path.c_str());
  return TRUE;
}

void CWinApp::OnUpdateRecentFileMenu(CCmdUI* pCmdUI) {
  if (m_pRecentFileList == nullptr) {
    pCmdUI->Enable(FALSE);
    return;
  }
  CRecentFileList& list = *m_pRecentFileList;
  CMenu* pMenu = pCmdUI->m_pMenu;
  static std::string strOriginal;
  if (strOriginal.empty() && pMenu != nullptr)
    pMenu->GetMenuString(pCmdUI->m_nID, strOriginal, MF_BYCOMMAND);
  if (list.GetSize() == 0 || list[0].empty()) {
    // No recent files: the placeholder stays, greyed.
    if (!strOriginal.empty()) pCmdUI->SetText(strOriginal.c_str());
    pCmdUI->Enable(FALSE);
    return;
  }
  if (pMenu == nullptr) return;
  for (int i = 0; i < list.GetSize(); ++i) {
    pMenu->DeleteMenu(pCmdUI->m_nID + static_cast<UINT>(i), MF_BYCOMMAND);
  }
  const std::string curDir = AfxCurrentDirectory();
  const UINT nFirstID = pCmdUI->m_nID;
  for (int i = 0; i < list.GetSize(); ++i) {
    std::string name;
    if (!list.GetDisplayName(name, i, curDir)) break;
    const std::string item = MenuItemText(i + 1 + static_cast<int>(list.m_nStart), name);
    pMenu->InsertMenu(pCmdUI->m_nIndex++, MF_STRING | MF_BYPOSITION, nFirstID + static_cast<UINT>(i),
                      item.c_str());
  }
  pCmdUI->m_nIndex--;
  pCmdUI->m_nIndexMax = pMenu->GetMenuItemCount();
  pCmdUI->m_bEnableChanged = TRUE;
}
