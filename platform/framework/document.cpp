/*
 * Holds a document's path, title and modified flag together with the list of its views, and passes
 * changes on through the callbacks of afx::Services(). Each callback is tested before it is
 * called, so the document also works with none set. SetPathName derives the title and hands it to
 * SetTitle, which reports it, before the path goes to the recent files. The list holds plain
 * pointers and does not own the views.
 */
#include "platform/framework/document.h"

#include "platform/framework/afxres.h"
#include "platform/kernel/kernel.h"

#include <algorithm>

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
  // "/data/m31.gif" becomes "M31.GIF"; a path without a slash is used whole.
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
  // An End without a Begin is ignored, so the count stays at zero or above.
  if (m_nWaitCursor == 0) return;
  if (--m_nWaitCursor == 0) {
    if (const auto& cursor = afx::Services().waitCursor) cursor(false);
  }
}

void CDocument::AddView(CView* pView) {
  if (std::find(m_viewList.begin(), m_viewList.end(), pView) == m_viewList.end()) {
    m_viewList.push_back(pView);
  }
}

void CDocument::RemoveView(CView* pView) {
  m_viewList.erase(std::remove(m_viewList.begin(), m_viewList.end(), pView), m_viewList.end());
}

void CDocument::UpdateAllViews(CView* pSender, LPARAM lHint, void* pHint) {
  const auto& update = afx::Services().updateView;
  if (!update) return;
  // A copy: an update may not change the list, but a view must not be
  // reached through a list that did.
  const std::vector<CView*> views = m_viewList;
  for (CView* pView : views) {
    if (pView != pSender) update(pView, pSender, lHint, pHint);
  }
}
