// The document half of the framework: path name, title, modified flag and
// the wait cursor. Views and frames attach through the shell's services.
#pragma once

#include "platform/framework/afx.h"

#include <string>

class CDocument {
 public:
  CDocument() = default;
  virtual ~CDocument() = default;
  CDocument(const CDocument&) = delete;
  CDocument& operator=(const CDocument&) = delete;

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

  // The hourglass, counted: shown from the first Begin to the last End.
  void BeginWaitCursor();
  void EndWaitCursor();

 private:
  std::string m_strPathName;
  std::string m_strTitle;
  BOOL m_bModified = FALSE;
  int m_nWaitCursor = 0;
};
