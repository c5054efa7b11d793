// Commands the tests run through the shell.
#pragma once

#include <cstdlib>
#include <string>

#include <sys/wait.h>

namespace testing_support {

// `s` as one word of a shell command: in single quotes (it holds none).
inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The exit status of a command, its output and errors discarded; -1 for a
// signal.
inline int RunQuietly(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#ifdef KELVORAN_THUMBNAILER_PATH
// The thumbnailer's command line: a picture of `input` at most `size`
// pixels a side, written to `output`.
inline std::string ThumbnailerCommand(const std::string& input, const std::string& output,
                                      int size = 64) {
  return std::string(KELVORAN_THUMBNAILER_PATH) + " -s " + std::to_string(size) + " " + Quote(input) +
         " " + Quote(output);
}
#endif

}  // namespace testing_support
