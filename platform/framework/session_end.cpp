// The message loop, and the end of the desktop session closing the program
// as File > Exit does.
#include "platform/framework/afxwin_widgets.h"

#include <QApplication>
#include <QDialog>
#include <QSessionManager>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace {

// When the desktop session ends the program closes as by File > Exit, so
// the profile is written: asked by the session manager, or told to end by
// a signal when the session goes.
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
int g_signalPipe[2] = {-1, -1};
struct sigaction g_oldEndActions[std::size(kEndSignals)];
afx::SessionEndHandling* g_pSessionEnd = nullptr;
bool g_bEndRequested = false;
bool g_bInMainLoop = false;

void OnEndSignal(int) {
  const char c = 1;
  // Only what is safe in a signal handler: the loop picks it up.
  [[maybe_unused]] const ssize_t n = write(g_signalPipe[1], &c, 1);
}

void CloseMainWindow() {
  if (CWnd* main = AfxGetMainWnd()) main->SendMessage(WM_CLOSE);
}

// The main window may go only from the message loop itself: a message box
// or dialog run from a handler (or from start-up) has callers waiting for
// it that still hold the document and its window.
bool AtMainLoop() { return g_bInMainLoop && QThread::currentThread()->loopLevel() == 1; }

void EndModalWindows() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(w);
    if (dialog != nullptr && dialog->isVisible() && dialog->isModal()) dialog->reject();
  }
}

}  // namespace

namespace afx {

SessionEndHandling::SessionEndHandling() {
  if (g_pSessionEnd != nullptr || qApp == nullptr) return;
  if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_signalPipe[0] = g_signalPipe[1] = -1;
    return;
  }
  g_pSessionEnd = this;
  g_bEndRequested = false;
  m_pNotifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
  QObject::connect(m_pNotifier.get(), &QSocketNotifier::activated, m_pNotifier.get(), []() {
    char buffer[16];
    while (read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
    }
    if (g_pSessionEnd != nullptr) g_pSessionEnd->Request();
  });
  m_pRetry = std::make_unique<QTimer>();
  m_pRetry->setInterval(10);
  QObject::connect(m_pRetry.get(), &QTimer::timeout, m_pRetry.get(), [this]() { Request(); });
  m_commitData = QObject::connect(qApp, &QGuiApplication::commitDataRequest, qApp,
                                  [this](QSessionManager&) { Request(); });
  struct sigaction sa {};
  sa.sa_handler = OnEndSignal;
  sigemptyset(&sa.sa_mask);
  for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
    sigaction(kEndSignals[i], &sa, &g_oldEndActions[i]);
  }
}

SessionEndHandling::~SessionEndHandling() {
  if (g_pSessionEnd != this) return;
  for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
    sigaction(kEndSignals[i], &g_oldEndActions[i], nullptr);
  }
  QObject::disconnect(m_commitData);
  m_pRetry.reset();
  m_pNotifier.reset();
  close(g_signalPipe[0]);
  close(g_signalPipe[1]);
  g_signalPipe[0] = g_signalPipe[1] = -1;
  g_bEndRequested = false;
  g_pSessionEnd = nullptr;
}

void SessionEndHandling::Request() {
  g_bEndRequested = true;
  if (AtMainLoop()) {
    m_pRetry->stop();
    g_bEndRequested = false;
    CloseMainWindow();
    return;
  }
  // Whatever box or dialog is open ends as by Cancel; the main window
  // closes once the loop is back at the top (or when it starts).
  EndModalWindows();
  if (!m_pRetry->isActive()) m_pRetry->start();
}

}  // namespace afx

int CWinApp::Run() {
  // Started on its own (not from AfxWinMain), the loop ends with the
  // session all the same.
  afx::SessionEndHandling sessionEnd;
  if (g_bEndRequested) {
    // The session ended while the program was starting up.
    g_bEndRequested = false;
    CloseMainWindow();
  }
  if (m_pMainWnd != nullptr) {
    g_bInMainLoop = true;
    QApplication::exec();
    g_bInMainLoop = false;
  }
  afx::FlushDeferredDeletes();
  return ExitInstance();
}
