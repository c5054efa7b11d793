/*
 * Decides from the joined command line whether to print the usage or the version, or to open a
 * path, and in which mode. A file of the exact name given wins over an option or a URI.
 * GetCommandLineOpen strips a leading --fit and hands the rest to GetCommandLinePath, which takes
 * an existing name as it is, then tries it as a file URI, and otherwise gives the text back
 * unchanged.
 */
#include "app/command_line.h"

#include <optional>
#include <string_view>

#include <strings.h>
#include <sys/stat.h>

namespace {

// lstat does not follow links, so a symbolic link counts as existing even when its target is gone.
bool NameExists(const std::string& name) {
  struct stat st {};
  return !name.empty() && lstat(name.c_str(), &st) == 0;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Nothing for a text that is no local file URI, or names no path a file
// can have (a broken escape, an encoded NUL, a blank left unencoded).
std::optional<std::string> LocalPathOfUri(const std::string& uri) {
  constexpr std::size_t kScheme = 7;  // "file://"
  if (uri.size() <= kScheme || strncasecmp(uri.c_str(), "file://", kScheme) != 0) return std::nullopt;
  const std::size_t slash = uri.find('/', kScheme);
  if (slash == std::string::npos) return std::nullopt;
  const std::string host = uri.substr(kScheme, slash - kScheme);
  if (!host.empty() && strcasecmp(host.c_str(), "localhost") != 0) return std::nullopt;
  // A query or fragment is no part of the file's name.
  const std::string encoded = uri.substr(slash, uri.find_first_of("?#", slash) - slash);
  std::string path;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == ' ') return std::nullopt;
    if (c != '%') {
      path += c;
      continue;
    }
    // Both digits must lie within the text: %4 at the end gives -1 and is refused, while %41 gives
    // 4 * 16 + 1 = 65, the letter A.
    const int high = i + 2 < encoded.size() ? HexValue(encoded[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(encoded[i + 2]) : -1;
    if (low < 0 || (high == 0 && low == 0)) return std::nullopt;
    path += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return path;
}

}  // namespace

CommandLineRequest GetCommandLineRequest(const std::string& cmdLine) {
  if (cmdLine != "--help" && cmdLine != "-h" && cmdLine != "--version") return CMDLINE_OPEN;
  if (NameExists(cmdLine)) return CMDLINE_OPEN;
  return cmdLine == "--version" ? CMDLINE_VERSION : CMDLINE_HELP;
}

std::string GetCommandLinePath(const std::string& cmdLine) {
  if (NameExists(cmdLine)) return cmdLine;
  return LocalPathOfUri(cmdLine).value_or(cmdLine);
}

CommandLineOpen GetCommandLineOpen(const std::string& cmdLine) {
  CommandLineOpen open;
  if (cmdLine.empty()) return open;
  constexpr std::string_view kFit = "--fit";
  // The option must end the text or be followed by a blank, so --fitness.bmp is still taken as a
  // file name.
  if (!NameExists(cmdLine) && cmdLine.starts_with(kFit) &&
      (cmdLine.size() == kFit.size() || cmdLine[kFit.size()] == ' ')) {
    open.bBestFit = true;
    const std::string rest =
        cmdLine.size() > kFit.size() ? cmdLine.substr(kFit.size() + 1) : std::string();
    // The rest is looked up afresh, so a file URI works after --fit too; --fit alone leaves the
    // path empty.
    if (!rest.empty()) open.path = GetCommandLinePath(rest);
    return open;
  }
  open.path = GetCommandLinePath(cmdLine);
  return open;
}

const char* CommandLineUsage() {
  return "usage: kelvoran [--fit] [FILE]\n"
         "       kelvoran --help | -h | --version\n"
         "Shows the image FILE: a Windows or OS/2 bitmap, a GIF image or a NASA PDS image.\n"
         "The arguments joined by single blanks name the file; a file:// URI names a local one.\n"
         "  --fit  start in Best Fit: the whole image in the window, never enlarged\n"
         "Keys:\n"
         "  Ctrl++, Ctrl+=, keypad +   zoom in        Ctrl+-, keypad -   zoom out\n"
         "  Ctrl+0                     actual size    F                  best fit\n"
         "  F11                        full screen    Esc                leave full screen\n"
         "  Space                      next image     Backspace          previous image\n"
         "  arrows, Page Up/Down, Home, End   scroll; Ctrl+Home, Ctrl+End   top, bottom\n"
         "  Ctrl+O  open   Ctrl+N  new   Ctrl+Q, Alt+F4  exit\n"
         "Mouse: the wheel scrolls, Shift+wheel sideways, Ctrl+wheel zooms about the pointer;\n"
         "dragging with the left button moves the image.\n";
}
