// Modal dialogs made from the program's dialog templates.
#include "platform/framework/afxwin_widgets.h"

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
  // DoDataExchange runs at start-up and again on OK; the handle test makes the second run leave a
  // control that is already attached alone.
  if (rControl.m_hWnd == nullptr) rControl.SubclassDlgItem(static_cast<UINT>(nIDC), pDX->m_pDlgWnd);
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, &CDialog::OnOK)
  ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() = default;

int CDialog::DoModal() {
  const DLGTEMPLATE* t = AfxFindDialog(m_nIDTemplate);
  if (t == nullptr) return -1;
  // Without a parent the main window owns the dialog.
  CWnd* pOwner = m_pParentWnd != nullptr ? m_pParentWnd : AfxGetMainWnd();
  afx::DialogWidget* dlg = afx::BuildDialog(*t, pOwner != nullptr ? pOwner->GetWidget() : nullptr);
  AttachWidget(dlg, FALSE);
  // -1 stands for no result yet. If OnInitDialog calls EndDialog(IDCANCEL), the value is no longer
  // -1 and the event loop is not entered at all.
  m_nModalResult = -1;
  // FALSE from OnInitDialog means it chose the focus itself, so the first tab stop picked by
  // BuildDialog is dropped.
  if (!OnInitDialog()) dlg->m_pInitialFocus = nullptr;
  if (m_nModalResult == -1) dlg->exec();
  const int result = m_nModalResult;
  DetachWidget();
  // Controls attached by data exchange let go when their widgets go.
  delete dlg;
  return result;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
  CDataExchange dx(this, bSaveAndValidate);
  DoDataExchange(&dx);
  return TRUE;
}

void CDialog::EndDialog(int nResult) {
  // Stored before done(), because DoModal returns this member and not the value of exec(); before
  // the loop runs, it is the store that counts.
  m_nModalResult = nResult;
  if (auto* dlg = dynamic_cast<QDialog*>(m_pWidget)) dlg->done(nResult);
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam) { return CWnd::OnCommand(wParam, lParam); }
