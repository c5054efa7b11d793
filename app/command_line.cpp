/*
 * Sorts the one command-line text into an option or something to open, and turns the latter into a
 * path. An existing file of exactly that name wins over both the option and the URI reading. A URI
 * the decoder rejects is no error: its text is used unchanged as the path.
 */
#include "app/command_line.h"

#include <optional>

#include <strings.h>
#include <sys/stat.h>

namespace {

bool NameExists(const std::string& name) {
  struct stat st {};
  // lstat does not follow links, so a dangling symbolic link still counts as an existing name.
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
  // A slash directly at index 7 leaves the host empty; after "localhost" it is at 16.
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
    // Both digits must lie inside the text: in "/a%20b" i is 2, high 2 and low 0, giving 32, a
    // blank; a trailing "%4" fails.
    const int high = i + 2 < encoded.size() ? HexValue(encoded[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(encoded[i + 2]) : -1;
    // A decoded NUL would end the path early wherever it is passed on as a C string.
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

const char* CommandLineUsage() {
  return "usage: kelvoran [FILE]\n"
         "       kelvoran --help | -h | --version\n"
         "Shows the image FILE: a Windows or OS/2 bitmap, a GIF image or a NASA PDS image.\n"
         "The arguments joined by single blanks name the file; a file:// URI names a local one.\n";
}
