/*
 * Shows the caller's comment text in an edit control and copies the selection on request;
 * m_lpszComment must be set before DoModal.
 */
#include "app/comment_dlg.h"

#include "res/resource.h"

BEGIN_MESSAGE_MAP(CCommentDlg, CDialog)
  ON_BN_CLICKED(IDC_COMMENT_COPY, &CCommentDlg::OnCopyComment)
END_MESSAGE_MAP()

CCommentDlg::CCommentDlg(CWnd* pParent) : CDialog(IDD_IMAGE_COMMENTS, pParent) {}

void CCommentDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_COMMENT_TEXT, m_editComment);
}

BOOL CCommentDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The base call's data exchange has attached the control by now.
  if (m_lpszComment != nullptr) m_editComment.SetWindowText(m_lpszComment);
  // The first tab stop, OK, takes the focus; no text is selected.
  return TRUE;
}

void CCommentDlg::OnCopyComment() { m_editComment.SendMessage(WM_COPY, 0, 0); }
