#include "app/kelvoran_app.h"

#include "app/about_dlg.h"
#include "app/command_line.h"
#include "app/main_frame.h"
#include "app/kelvoran_view.h"
#include "doc/kelvoran_doc.h"
#include "platform/framework/afxdlgs.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/limits.h"
#include "res/resource.h"

BEGIN_MESSAGE_MAP(CKelvoranApp, CWinApp)
  ON_COMMAND(ID_APP_ABOUT, &CKelvoranApp::OnAppAbout)
  ON_COMMAND(ID_FILE_OPEN, &CKelvoranApp::OnFileOpen)
  ON_COMMAND(ID_FILE_NEW, &CWinApp::OnFileNew)
  ON_COMMAND(ID_VIEW_NEXT_IMAGE, &CKelvoranApp::OnNextImage)
  ON_COMMAND(ID_VIEW_PREV_IMAGE, &CKelvoranApp::OnPrevImage)
  ON_UPDATE_COMMAND_UI(ID_VIEW_NEXT_IMAGE, &CKelvoranApp::OnUpdateStepImage)
  ON_UPDATE_COMMAND_UI(ID_VIEW_PREV_IMAGE, &CKelvoranApp::OnUpdateStepImage)
END_MESSAGE_MAP()

namespace {

CKelvoranDoc* ShownDocument() {
  auto* pFrame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
  return pFrame != nullptr ? dynamic_cast<CKelvoranDoc*>(pFrame->GetActiveDocument()) : nullptr;
}

}  // namespace

// No title of its own: the framework takes it from the string table.
CKelvoranApp::CKelvoranApp() : CWinApp(nullptr, "kelvoran") { m_nIDIcon = IDR_MAINFRAME; }

BOOL CKelvoranApp::InitInstance() {
  LoadStdProfileSettings();
  // Large blocks freed are kept for the next image, and pages readied for
  // it, within one block's cap.
  kernel::SetSpareCap(kernel::MemoryCap());
  m_folder.SetOnRead([this] { PrepareNextLoad(); });
  // The 3-D control registration of the original has no counterpart here:
  // the toolkit's controls have their own look.
  auto* pDocTemplate = new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(CKelvoranDoc),
                                              RUNTIME_CLASS(CMainFrame), RUNTIME_CLASS(CKelvoranView));
  AddDocTemplate(pDocTemplate);
  OnFileNew();
  const CommandLineOpen open = GetCommandLineOpen(m_lpCmdLine);
  if (open.bBestFit) {
    auto* pFrame = dynamic_cast<CFrameWnd*>(m_pMainWnd);
    if (auto* pView =
            pFrame != nullptr ? dynamic_cast<CKelvoranView*>(pFrame->GetActiveView()) : nullptr) {
      pView->SetBestFit(TRUE);
    }
  }
  // The whole command line is one path, or one file:// URI.
  if (!open.path.empty()) OpenDocumentFile(open.path.c_str());
  return TRUE;
}

CDocument* CKelvoranApp::OpenDocumentFile(LPCSTR lpszFileName) {
  CDocument* pDoc = CWinApp::OpenDocumentFile(lpszFileName);
  if (pDoc != nullptr && !pDoc->GetPathName().empty()) {
    m_folder.Prepare(pDoc->GetPathName());
    // A folder still being read does this when it is.
    if (m_folder.IsRead(pDoc->GetPathName())) PrepareNextLoad();
  }
  return pDoc;
}

void CKelvoranApp::PrepareNextLoad() {
  // The pages the last image left and those of one file either way: the
  // blocks of the next image find them backed, not fresh.
  const CKelvoranDoc* pDoc = ShownDocument();
  const std::uint64_t cb = pDoc != nullptr && !pDoc->GetPathName().empty()
                               ? m_folder.LargestNeighbourBytes(pDoc->GetPathName())
                               : 0;
  kernel::RenewSpares(cb);
}

void CKelvoranApp::StepImage(int nStep) {
  CKelvoranDoc* pDoc = ShownDocument();
  if (pDoc == nullptr) return;
  const std::string path = m_folder.Step(pDoc->GetPathName(), nStep);
  // Past either end nothing happens.
  if (path.empty()) return;
  OpenDocumentFile(path.c_str());
  m_folder.Stepped(path, pDoc->GetPathName());
}

void CKelvoranApp::OnNextImage() { StepImage(1); }
void CKelvoranApp::OnPrevImage() { StepImage(-1); }

void CKelvoranApp::OnUpdateStepImage(CCmdUI* pCmdUI) {
  const CKelvoranDoc* pDoc = ShownDocument();
  pCmdUI->Enable(pDoc != nullptr && !pDoc->GetPathName().empty() ? TRUE : FALSE);
}

int CKelvoranApp::ExitInstance() {
  kernel::ReleaseSpares();
  return CWinApp::ExitInstance();
}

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
