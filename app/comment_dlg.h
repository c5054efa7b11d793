// The Image Comments dialog: the document's comment text, read-only, with
// a Copy button for the selected part.
#pragma once

#include "platform/framework/afxdlgs.h"

class CCommentDlg : public CDialog {
 public:
  explicit CCommentDlg(CWnd* pParent = nullptr);

  CEdit m_editComment;
  // Points into the document's comment block, which outlives the dialog.
  LPCSTR m_lpszComment = nullptr;

  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnCopyComment();

  DECLARE_MESSAGE_MAP()
};
