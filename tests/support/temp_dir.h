// Temporary directories and the files tests write into them.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// A fresh temporary directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// Whether every byte was written.
bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes);
// The whole file as it stands; empty when there is none.
std::string ReadText(const std::string& path);
// The names of the entries in a directory, sorted.
std::vector<std::string> FilesIn(const std::string& dir);

}  // namespace testing_support
