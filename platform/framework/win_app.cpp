// The application object: its services to the documents, the profile,
// the document templates, the hourglass and the program's entry point.
#include "platform/framework/afxwin_widgets.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QIcon>
#include <QPixmap>
#include <QWidget>
#include <QWindow>

#include <cstdlib>

namespace {

CWinApp* g_pApp = nullptr;

}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
  ON_COMMAND(ID_APP_EXIT, &CWinApp::OnAppExit)
  ON_COMMAND_EX_RANGE(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE4, &CWinApp::OnOpenRecentFile)
  ON_UPDATE_COMMAND_UI(ID_FILE_MRU_FILE1, &CWinApp::OnUpdateRecentFileMenu)
END_MESSAGE_MAP()

CWinApp* AfxGetApp() { return g_pApp; }

CWnd* AfxGetMainWnd() { return g_pApp != nullptr ? g_pApp->m_pMainWnd : nullptr; }

CWinApp::CWinApp(LPCSTR lpszAppName, LPCSTR lpszProgramName) {
  g_pApp = this;
  m_pszAppName = lpszAppName != nullptr ? lpszAppName : afx::ResourceString(AFX_IDS_APP_TITLE);
  m_strProgramName = lpszProgramName != nullptr ? lpszProgramName : "";
  m_pszExeName = m_strProgramName;

  afx::ShellServices services;
  services.messageBox = afx::ShowMessageBox;
  services.waitCursor = [](bool bShow) {
    if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(bShow);
  };
  services.addToRecentFileList = [](const std::string& path) {
    if (CWinApp* app = AfxGetApp()) app->AddToRecentFileList(path.c_str());
  };
  services.titleChanged = [](CDocument* pDoc) {
    for (CView* pView : pDoc->GetViews()) {
      if (CFrameWnd* pFrame = pView->GetParentFrame()) pFrame->OnUpdateFrameTitle(TRUE);
    }
  };
  services.updateView = [](CView* pView, CView* pSender, LPARAM lHint, void* pHint) {
    pView->OnUpdate(pSender, lHint, pHint);
  };
  afx::InstallShellServices(std::move(services));

  // A realization that changed the system palette is told to the frames,
  // naming the window whose context realized it.
  gdi::SetPaletteChangedHandler([](HWND hWndPalChange) {
    if (CWnd* main = AfxGetMainWnd()) {
      main->SendMessage(WM_PALETTECHANGED, reinterpret_cast<WPARAM>(hWndPalChange), 0);
    }
  });
}

CWinApp::~CWinApp() {
  m_templates.clear();
  if (m_pMainWnd != nullptr) m_pMainWnd->DestroyWindow();
  m_pMainWnd = nullptr;
  while (m_nWaitCursor > 0) DoWaitCursor(false);
  afx::FlushDeferredDeletes();
  gdi::SetPaletteChangedHandler(nullptr);
  afx::InstallShellServices({});
  if (g_pApp == this) g_pApp = nullptr;
}

void CWinApp::SetCommandLine(int argc, char** argv) {
  if (argc > 0 && argv[0] != nullptr) {
    std::string exe = argv[0];
    const std::size_t slash = exe.find_last_of('/');
    if (slash != std::string::npos) exe = exe.substr(slash + 1);
    if (!exe.empty()) m_pszExeName = exe;
  }
  m_lpCmdLine.clear();
  for (int i = 1; i < argc; ++i) {
    if (i > 1) m_lpCmdLine += ' ';
    m_lpCmdLine += argv[i];
  }
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() {
  SaveStdProfileSettings();
  return 0;
}

std::string CWinApp::GetProfilePath() const {
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home != nullptr ? home : "") + "/.config";
  }
  return base + "/" + m_strProgramName + "/" + m_pszExeName + ".ini";
}

void CWinApp::LoadStdProfileSettings(UINT nMaxMRU) {
  CProfile profile;
  profile.Load(GetProfilePath());
  if (nMaxMRU != 0) {
    m_pRecentFileList =
        std::make_unique<CRecentFileList>(0, "Recent File List", "File%d", static_cast<int>(nMaxMRU));
    m_pRecentFileList->ReadList(profile);
  }
  m_nPreviewPages = profile.GetInt("Settings", "PreviewPages", 0);
}

void CWinApp::SaveStdProfileSettings() {
  if (m_pRecentFileList == nullptr && m_nPreviewPages == 0) return;
  const std::string path = GetProfilePath();
  // What the file holds now, so keys the program does not own survive.
  CProfile profile;
  // A profile that is there but cannot be read whole is left as it is.
  if (!profile.Load(path)) return;
  if (m_pRecentFileList != nullptr) m_pRecentFileList->WriteList(profile);
  if (m_nPreviewPages != 0) {
    profile.SetString("Settings", "PreviewPages", std::to_string(m_nPreviewPages).c_str());
  }
  const std::string dir = path.substr(0, path.find_last_of('/'));
  QDir().mkpath(QString::fromLocal8Bit(dir.c_str()));
  profile.Save(path);
}

void CWinApp::AddDocTemplate(CDocTemplate* pTemplate) { m_templates.emplace_back(pTemplate); }

CDocTemplate* CWinApp::GetFirstDocTemplate() const {
  return m_templates.empty() ? nullptr : m_templates.front().get();
}

void CWinApp::AddToRecentFileList(LPCSTR lpszPathName) {
  if (m_pRecentFileList != nullptr) m_pRecentFileList->Add(lpszPathName);
}

CDocument* CWinApp::OpenDocumentFile(LPCSTR lpszFileName) {
  if (lpszFileName == nullptr || m_templates.empty()) return nullptr;
  const std::string path = AfxFullPath(lpszFileName);
  for (const auto& pTemplate : m_templates) {
    if (CDocument* pDoc = pTemplate->MatchDocument(path)) {
      // Already shown: the frame is only activated.
      if (CFrameWnd* pFrame = afx::FrameOf(pDoc)) pFrame->ActivateFrame();
      return pDoc;
    }
  }
  return m_templates.front()->OpenDocumentFile(path.c_str());
}

void CWinApp::OnFileNew() {
  if (m_templates.empty()) return;
  m_templates.front()->OpenDocumentFile(nullptr);
}

void CWinApp::OnAppExit() {
  if (m_pMainWnd != nullptr) m_pMainWnd->SendMessage(WM_CLOSE);
}

void CWinApp::DoWaitCursor(bool bShow) {
  if (bShow) {
    ++m_nWaitCursor;
  } else if (m_nWaitCursor > 0) {
    --m_nWaitCursor;
  }
  UpdateWaitCursor();
}

void CWinApp::SuspendWaitCursor() {
  // A message box shows the ordinary pointer, whatever the program is doing.
  ++m_nSuspendedWaitCursor;
  UpdateWaitCursor();
}

void CWinApp::ResumeWaitCursor() {
  if (m_nSuspendedWaitCursor == 0) return;
  --m_nSuspendedWaitCursor;
  UpdateWaitCursor();
}

void CWinApp::UpdateWaitCursor() {
  // The hourglass goes up only over a main window on the screen: the file
  // opened at start-up loads before the window is mapped, with nothing for
  // it to be seen over. Once up, it stays until the wait is over.
  const auto onScreen = [this]() {
    const QWidget* pWidget = m_pMainWnd != nullptr ? m_pMainWnd->GetWidget() : nullptr;
    return pWidget != nullptr && pWidget->windowHandle() != nullptr &&
           pWidget->windowHandle()->isExposed();
  };
  const bool bWanted = m_nWaitCursor > 0 && m_nSuspendedWaitCursor == 0 && qApp != nullptr &&
                       (m_bWaitCursorShown || onScreen());
  if (bWanted == m_bWaitCursorShown) return;
  m_bWaitCursorShown = bWanted;
  if (bWanted) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  } else {
    QGuiApplication::restoreOverrideCursor();
  }
}

int AfxWinMain(int argc, char** argv) {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return 1;
  // The command line is taken before the toolkit sees it: the toolkit gets
  // the program's name alone, so no argument is ever taken for its own.
  app->SetCommandLine(argc, argv);
  int qtArgc = 1;
  char* qtArgv[] = {argc > 0 ? argv[0] : app->m_strProgramName.data(), nullptr};
  afx::ToolkitStart start(app->m_pszExeName);
  if (!start.HasDisplay()) return 1;
  afx::FontConfigWarmUp fonts;
  QApplication qtApp(qtArgc, qtArgv);
  start.Started();
  fonts.Join();
  afx::UseDeferredStandardIcons();
  afx::KeepPaintingOnOneHelper();
  QApplication::setQuitOnLastWindowClosed(false);
  if (const ICONTEMPLATE* icon = AfxFindIcon(app->m_nIDIcon)) {
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(afx::IconImage(icon))));
  }
  // From here on, before start-up can show any message, the end of the
  // session closes the program as File > Exit does.
  afx::SessionEndHandling sessionEnd;
  int result = 0;
  if (!app->InitInstance()) {
    if (app->m_pMainWnd != nullptr) app->m_pMainWnd->DestroyWindow();
    result = app->ExitInstance();
  } else {
    result = app->Run();
  }
  // Windows and documents go while the toolkit is still there.
  if (CDocTemplate* pTemplate = app->GetFirstDocTemplate()) pTemplate->CloseAllDocuments();
  afx::FlushDeferredDeletes();
  return result;
}
