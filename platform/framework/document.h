// The document half of the framework: path name, title, modified flag and
// the wait cursor. Views and frames attach through the shell's services.
#pragma once

#include "platform/framework/afx.h"
#include "platform/framework/cmdtarget.h"

#include <string>
#include <vector>

class CView;

class CDocument : public CCmdTarget {
 public:
  CDocument() = default;
  ~CDocument() override = default;

  // Clears the path name and the modified flag and empties the contents.
  virtual BOOL OnNewDocument();
  // Documents that read archives would do so here; this framework has none.
  virtual BOOL OnOpenDocument(LPCSTR lpszPathName);
  virtual void DeleteContents() {}

  // Keeps the path, takes the title from its file name and, with
  // bAddToMRU, adds it to the recent-file list.
  virtual void SetPathName(LPCSTR lpszPathName, BOOL bAddToMRU = TRUE);
  const std::string& GetPathName() const { return m_strPathName; }
  virtual void SetTitle(LPCSTR lpszTitle);
  const std::string& GetTitle() const { return m_strTitle; }

  BOOL IsModified() const { return m_bModified; }
  void SetModifiedFlag(BOOL bModified = TRUE) { m_bModified = bModified; }

  // Whether the document holds what its path name names. A document that
  // a failed open has emptied keeps its path name for the title but holds
  // nothing of it, so opening that path again must read the file.
  virtual BOOL HoldsPathContents() const { return !m_strPathName.empty(); }

  // The views showing this document; the windowing side attaches them.
  void AddView(CView* pView);
  void RemoveView(CView* pView);
  const std::vector<CView*>& GetViews() const { return m_viewList; }
  // Every view but pSender is told to update (and so repaints whole).
  void UpdateAllViews(CView* pSender, LPARAM lHint = 0, void* pHint = nullptr);

  // The hourglass, counted: shown from the first Begin to the last End.
  void BeginWaitCursor();
  void EndWaitCursor();

 private:
  std::string m_strPathName;
  std::string m_strTitle;
  BOOL m_bModified = FALSE;
  int m_nWaitCursor = 0;
  std::vector<CView*> m_viewList;
};
