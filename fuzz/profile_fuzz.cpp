// The profile reader and writer, the recent-file list and path making.
//
// Input: one flags byte, then the profile's text, then NUL-separated names
// (added to the recent-file list and made into full paths).
//
// Held on every input:
// - the recent-file list written back changes nothing in the profile but
//   its own section, and reads back as it was written;
// - a full path is absolute and normal, stays as it is when made full
//   again, and names the same file as the path it came from (relative
//   names are tried from a small tree of folders and links made for the
//   run);
// - a profile saved and loaded again reads as it was, and the write leaves
//   nothing beside it, not even an abandoned new file of an ended writer.
#include "platform/framework/profile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string g_strTree;     // folders and links that paths are resolved in
std::string g_strProfile;  // where profiles are saved
long g_nEndedPid = 0;      // a process that no longer runs

void RemoveTree() {
  std::error_code ec;
  if (!g_strTree.empty()) fs::remove_all(g_strTree, ec);
}

void Check(bool bHolds, const char* what) {
  if (!bHolds) {
    std::fprintf(stderr, "profile_fuzz: %s\n", what);
    RemoveTree();
    std::abort();
  }
}

void MakeTree() {
  // On a memory file system where there is one: the profile's write
  // waits for the disk otherwise.
  char shm[] = "/dev/shm/profile_fuzz.XXXXXX";
  char tmp[] = "/tmp/profile_fuzz.XXXXXX";
  const char* made = mkdtemp(shm);
  if (made == nullptr) made = mkdtemp(tmp);
  if (made == nullptr) std::abort();
  g_strTree = fs::canonical(made);
  const fs::path t = g_strTree;
  fs::create_directories(t / "a/b/c");
  fs::create_directories(t / "d/e");
  fs::create_directories(t / "ini");
  std::FILE* f = std::fopen((t / "a/x").c_str(), "w");
  if (f != nullptr) std::fclose(f);
  f = std::fopen((t / "d/x").c_str(), "w");
  if (f != nullptr) std::fclose(f);
  fs::create_directory_symlink(t / "a/b/c", t / "d/l");  // absolute, two down
  fs::create_directory_symlink("../a/b", t / "d/e/r");   // relative
  fs::create_directory_symlink("l", t / "d/m");          // a link to a link
  fs::create_symlink("x", t / "d/fl");                   // to a file
  fs::create_symlink("none", t / "d/dangling");
  fs::create_symlink("loop2", t / "d/loop1");
  fs::create_symlink("loop1", t / "d/loop2");
  g_strProfile = (t / "ini/kelvoran.ini").string();
  std::atexit(RemoveTree);
  // A writer that no longer runs: the kernel's first id past the last it
  // gives out, which no process ever has. (An ended child's id would be
  // given again, on a busy machine, long before a run of minutes ends.)
  long nPidMax = 0;
  if (std::FILE* limit = std::fopen("/proc/sys/kernel/pid_max", "r")) {
    if (std::fscanf(limit, "%ld", &nPidMax) != 1) nPidMax = 0;
    std::fclose(limit);
  }
  if (nPidMax > 1 && nPidMax <= 999999999) {
    g_nEndedPid = nPidMax;
    return;
  }
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  g_nEndedPid = pid;
}

// The file a path reaches, as device and inode; FALSE when none.
bool Reach(const std::string& path, struct stat* st) {
  const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fstat(fd, st) == 0;
  close(fd);
  return ok;
}

void CheckFullPath(const std::string& name, bool bInTree) {
  const std::string full = AfxFullPath(name);
  Check(!full.empty() && full.front() == '/', "a full path is absolute");
  Check(full == "/" || full.back() != '/', "no separator at the end");
  Check(full.find("//") == std::string::npos, "no doubled separator");
  const std::string tail = full + "/";
  Check(tail.find("/./") == std::string::npos && tail.find("/../") == std::string::npos,
        "no . or .. left");
  Check(AfxFullPath(full) == full, "a full path stays as it is");
  // Only files inside the tree: elsewhere the file system is not ours,
  // and may change under the run.
  if (!bInTree) return;
  char* real = realpath(name.c_str(), nullptr);
  if (real == nullptr) return;
  const std::string where = real;
  std::free(real);
  if (where != g_strTree && where.compare(0, g_strTree.size() + 1, g_strTree + "/") != 0) return;
  struct stat named {
  }, opened{};
  if (Reach(name, &named)) {
    Check(Reach(full, &opened), "the full path reaches a file");
    Check(named.st_dev == opened.st_dev && named.st_ino == opened.st_ino,
          "the file opened is the file named");
  }
}

bool Clean(const std::string& name) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return name.size() <= AFX_MAX_RECENT_PATH && !blank(name.front()) && !blank(name.back());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeTree();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::size_t nul = input.find('\0');
  const std::string text = input.substr(0, nul);
  std::vector<std::string> names;
  while (nul != std::string::npos) {
    const std::size_t next = input.find('\0', nul + 1);
    names.push_back(input.substr(nul + 1, next == std::string::npos ? next : next - nul - 1));
    nul = next;
  }

  CProfile profile;
  profile.Parse(text);
  (void)profile.GetInt("Settings", "PreviewPages", 0);
  CRecentFileList list(0, "Recent File List", "File%d", 4);
  list.ReadList(profile);
  for (const std::string& name : names) {
    list.Add(name.c_str());
    CheckFullPath(name, false);
    // Relative names again, from a folder of the tree.
    if (name.empty() || name.front() != '/') CheckFullPath(g_strTree + "/d/" + name, true);
  }
  const std::string cwd = AfxCurrentDirectory();
  for (int i = 0; i < list.GetSize(); ++i) {
    std::string shown;
    if (list.GetDisplayName(shown, i, cwd)) Check(!shown.empty(), "a listed name shows");
    // And as seen from its own folder.
    const std::size_t slash = list[i].find_last_of('/');
    if (slash != std::string::npos) {
      const std::string dir = slash == 0 ? "/" : list[i].substr(0, slash);
      if (list.GetDisplayName(shown, i, dir)) Check(!shown.empty(), "a listed name shows");
    }
  }

  // The list written back and read again; everything else stays. Both
  // sides pass once through text and back, the list's section emptied.
  CProfile written = profile;
  list.WriteList(written);
  CProfile reread;
  reread.Parse(written.Text());
  CRecentFileList again(0, "Recent File List", "File%d", 4);
  again.ReadList(reread);
  reread.ReplaceSection("Recent File List", {});
  CProfile reference = profile;
  reference.ReplaceSection("Recent File List", {});
  CProfile referenceAgain;
  referenceAgain.Parse(reference.Text());
  Check(reread.Text() == referenceAgain.Text(), "the list's names wrote nothing outside its section");
  bool bClean = true;
  for (int i = 0; i < list.GetSize(); ++i) {
    if (!list[i].empty() && !Clean(list[i])) bClean = false;
  }
  if (bClean) {
    for (int i = 0; i < list.GetSize(); ++i) Check(again[i] == list[i], "the list reads back");
  }

  if (flags & 1) {
    // A new file that an ended writer left, to be removed by this write.
    const std::string left =
        g_strProfile + "." + std::to_string(g_nEndedPid) + "." + std::to_string(flags >> 1) + ".tmp";
    std::FILE* f = std::fopen(left.c_str(), "w");
    if (f != nullptr) std::fclose(f);
    Check(written.Save(g_strProfile) != FALSE, "the profile is saved");
    CProfile loaded;
    Check(loaded.Load(g_strProfile) != FALSE, "the profile loads");
    CProfile expect;
    expect.Parse(written.Text());
    Check(loaded.Text() == expect.Text(), "the profile reads back as saved");
    std::size_t nFiles = 0;
    for (const auto& e : fs::directory_iterator(fs::path(g_strProfile).parent_path())) {
      (void)e;
      ++nFiles;
    }
    Check(nFiles == 1, "the write leaves nothing beside the profile");
  }
  return 0;
}
