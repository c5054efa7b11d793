#include "platform/framework/full_path.h"

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <unistd.h>

std::string AfxCurrentDirectory() {
  std::vector<char> buffer(4096);
  for (int attempt = 0; attempt < 6; ++attempt) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    buffer.resize(buffer.size() * 2);
  }
  return {};
}

namespace {

// The directory `dir` names as the file system reaches it, links and all;
// empty when it cannot be reached.
std::string RealDirectory(const std::string& dir) {
  char* real = realpath(dir.empty() ? "/" : dir.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string result = real;
  std::free(real);
  return result;
}

}  // namespace

std::string AfxFullPath(const std::string& path) {
  std::string full = path;
  if (full.empty() || full.front() != '/') {
    const std::string cwd = AfxCurrentDirectory();
    full = (cwd.empty() ? std::string("/") : cwd) + "/" + full;
  }
  // Names are kept as given, links included, except before a "..": there
  // the kernel goes up from where the link leads, so the folder so far is
  // taken through its real path when it exists. Only a folder that is not
  // there is shortened as text, as nothing can be opened through it anyway.
  std::string result;
  std::size_t pos = 0;
  while (pos <= full.size()) {
    std::size_t next = full.find('/', pos);
    if (next == std::string::npos) next = full.size();
    const std::string seg = full.substr(pos, next - pos);
    if (seg.empty() || seg == ".") {
      // doubled separator or current directory: nothing
    } else if (seg == "..") {
      const std::string real = RealDirectory(result);
      if (!real.empty()) result = real == "/" ? std::string() : real;
      result.erase(std::min(result.size(), result.find_last_of('/')));
    } else {
      result += "/" + seg;
    }
    pos = next + 1;
  }
  return result.empty() ? "/" : result;
}
