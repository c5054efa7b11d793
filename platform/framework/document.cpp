#include "platform/framework/document.h"

#include "platform/kernel/kernel.h"
#include "res/resource.h"
#include "res/strings.h"

BOOL CDocument::OnNewDocument() {
  DeleteContents();
  m_strPathName.clear();
  m_bModified = FALSE;
  SetTitle(LoadResourceString(AFX_IDS_UNTITLED));
  return TRUE;
}

BOOL CDocument::OnOpenDocument(LPCSTR) { return FALSE; }

void CDocument::SetPathName(LPCSTR lpszPathName, BOOL bAddToMRU) {
  m_strPathName = lpszPathName != nullptr ? lpszPathName : "";
  // The title is the file's name, upper-cased as the original system
  // showed every name.
  const std::size_t slash = m_strPathName.find_last_of('/');
  std::string title = slash == std::string::npos ? m_strPathName : m_strPathName.substr(slash + 1);
  AnsiUpper(title.data());
  SetTitle(title.c_str());
  if (bAddToMRU) {
    if (const auto& add = afx::Services().addToRecentFileList) add(m_strPathName);
  }
}

void CDocument::SetTitle(LPCSTR lpszTitle) {
  m_strTitle = lpszTitle != nullptr ? lpszTitle : "";
  if (const auto& changed = afx::Services().titleChanged) changed(this);
}

void CDocument::BeginWaitCursor() {
  if (m_nWaitCursor++ == 0) {
    if (const auto& cursor = afx::Services().waitCursor) cursor(true);
  }
}

void CDocument::EndWaitCursor() {
  if (m_nWaitCursor == 0) return;
  if (--m_nWaitCursor == 0) {
    if (const auto& cursor = afx::Services().waitCursor) cursor(false);
  }
}
