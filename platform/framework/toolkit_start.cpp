// The toolkit's start without a display: one line and status 1, where the
// toolkit itself would abort (and leave a core dump behind).
#include "platform/framework/afxwin_widgets.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// The toolkit reads the same variables.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

std::string Described(const char* name) {
  const std::string v = Env(name);
  return std::string(name) + (v.empty() ? " is not set" : " is \"" + v + "\"");
}

// The one line: the program's name, and where a display was looked for.
std::string NoDisplayLine(const std::string& programName) {
  std::string line = programName + ": cannot open a display: " + Described("DISPLAY") + ", " +
                     Described("WAYLAND_DISPLAY");
  if (!Env("QT_QPA_PLATFORM").empty()) line += ", " + Described("QT_QPA_PLATFORM");
  return line + "\n";
}

struct HeldMessage {
  QtMsgType type;
  std::string category;
  QString text;
};

// The state of the one watch: the line to write, the handler it replaced,
// and what the toolkit said meanwhile.
std::string g_noDisplayLine;
QtMessageHandler g_previousHandler = nullptr;
std::vector<HeldMessage> g_held;

void WatchStart(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    // The toolkit cannot go on: it found no platform it could start.
    std::fputs(g_noDisplayLine.c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(1);
  }
  g_held.push_back({type, context.category != nullptr ? context.category : "", text});
}

}  // namespace

namespace afx {

ToolkitStart::ToolkitStart(const std::string& programName) {
  g_noDisplayLine = NoDisplayLine(programName);
  // With no platform named, the toolkit tries an X display, and a Wayland
  // one in a Wayland session or where one is named: with none of them
  // there is nothing to try. A platform named may need no display at all
  // (offscreen); whether it starts is the toolkit's to find out.
  if (Env("QT_QPA_PLATFORM").empty() && Env("DISPLAY").empty() && Env("WAYLAND_DISPLAY").empty() &&
      Env("XDG_SESSION_TYPE") != "wayland") {
    std::fputs(g_noDisplayLine.c_str(), stderr);
    m_bHasDisplay = false;
    return;
  }
  g_held.clear();
  g_previousHandler = qInstallMessageHandler(WatchStart);
  m_bWatching = true;
}

ToolkitStart::~ToolkitStart() { Started(); }

void ToolkitStart::Started() {
  if (!m_bWatching) return;
  m_bWatching = false;
  qInstallMessageHandler(g_previousHandler);
  std::vector<HeldMessage> held = std::move(g_held);
  g_held.clear();
  for (const HeldMessage& m : held) {
    const QMessageLogContext context(nullptr, 0, nullptr, m.category.c_str());
    if (g_previousHandler != nullptr) g_previousHandler(m.type, context, m.text);
  }
}

}  // namespace afx
