#include "app/kelvoran_app.h"

#include "app/about_dlg.h"
#include "app/command_line.h"
#include "app/main_frame.h"
#include "app/kelvoran_view.h"
#include "doc/kelvoran_doc.h"
#include "platform/framework/afxdlgs.h"
#include "res/resource.h"

BEGIN_MESSAGE_MAP(CKelvoranApp, CWinApp)
  ON_COMMAND(ID_APP_ABOUT, &CKelvoranApp::OnAppAbout)
  ON_COMMAND(ID_FILE_OPEN, &CKelvoranApp::OnFileOpen)
  ON_COMMAND(ID_FILE_NEW, &CWinApp::OnFileNew)
END_MESSAGE_MAP()

// No title of its own: the framework takes it from the string table.
CKelvoranApp::CKelvoranApp() : CWinApp(nullptr, "kelvoran") { m_nIDIcon = IDR_MAINFRAME; }

BOOL CKelvoranApp::InitInstance() {
  LoadStdProfileSettings();
  // The 3-D control registration of the original has no counterpart here:
  // the toolkit's controls have their own look.
  auto* pDocTemplate = new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(CKelvoranDoc),
                                              RUNTIME_CLASS(CMainFrame), RUNTIME_CLASS(CKelvoranView));
  AddDocTemplate(pDocTemplate);
  OnFileNew();
  // The whole command line is one path, or one file:// URI.
  if (!m_lpCmdLine.empty()) OpenDocumentFile(GetCommandLinePath(m_lpCmdLine).c_str());
  return TRUE;
}

int CKelvoranApp::ExitInstance() { return CWinApp::ExitInstance(); }

void CKelvoranApp::OnAppAbout() {
  CAboutDlg aboutDlg;
  aboutDlg.DoModal();
}

void CKelvoranApp::OnFileOpen() {
  const char* filter = LoadResourceString(IDS_OPEN_FILTER);
  CFileDialog dlg(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, filter, m_pMainWnd);
  dlg.m_ofn.nFilterIndex = static_cast<DWORD>(static_cast<LONG>(m_nOpenFilterIndex));
  if (dlg.DoModal() != IDOK) return;
  if (dlg.m_ofn.nFilterIndex != 0) {
    m_nOpenFilterIndex = static_cast<std::int16_t>(LOWORD(dlg.m_ofn.nFilterIndex));
  }
  OpenDocumentFile(dlg.GetPathName().c_str());
}
