#include "platform/framework/profile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool EqualNoCase(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

// "[name]" gives name; anything else is not a section header.
bool SectionHeader(const std::string& line, std::string* name) {
  const std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
  *name = Trim(t.substr(1, t.size() - 2));
  return true;
}

bool KeyValue(const std::string& line, std::string* key, std::string* value) {
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  *key = Trim(line.substr(0, eq));
  *value = Trim(line.substr(eq + 1));
  return !key->empty();
}

}  // namespace

// ---- CProfile ------------------------------------------------------------

BOOL CProfile::Load(const std::string& path) {
  m_sections.clear();
  // Opened without waiting: a FIFO in the profile's place would otherwise
  // hold the program until something writes to it.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? TRUE : FALSE;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return FALSE;
  }
  std::string text;
  char buffer[4096];
  // A profile is a few lines; one of megabytes is not ours to read.
  constexpr std::size_t kMaxProfile = std::size_t{4} << 20;
  bool bad = false;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      bad = n < 0;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kMaxProfile) break;
  }
  close(fd);
  if (bad || text.size() > kMaxProfile) return FALSE;
  Parse(text);
  return TRUE;
}

void CProfile::Parse(const std::string& text) {
  m_sections.clear();
  m_sections.push_back(Section{});
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string name;
    if (SectionHeader(line, &name)) {
      m_sections.push_back(Section{name, {}});
    } else {
      m_sections.back().lines.push_back(line);
    }
    pos = end + 1;
  }
}

const CProfile::Section* CProfile::FindSection(LPCSTR lpszSection) const {
  for (const Section& s : m_sections) {
    if (&s != &m_sections.front() && EqualNoCase(s.name, lpszSection)) return &s;
  }
  return nullptr;
}

CProfile::Section* CProfile::FindSection(LPCSTR lpszSection) {
  return const_cast<Section*>(static_cast<const CProfile*>(this)->FindSection(lpszSection));
}

std::string CProfile::GetString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault) const {
  if (const Section* s = FindSection(lpszSection)) {
    std::string key, value;
    for (const std::string& line : s->lines) {
      if (KeyValue(line, &key, &value) && EqualNoCase(key, lpszEntry)) return value;
    }
  }
  return lpszDefault != nullptr ? lpszDefault : "";
}

int CProfile::GetInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nDefault) const {
  const std::string value = GetString(lpszSection, lpszEntry, "");
  std::size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  if (i >= value.size() || value[i] < '0' || value[i] > '9') return nDefault;
  long long n = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    n = std::min<long long>(n * 10 + (value[i] - '0'), 0x7FFFFFFF);
  }
  return static_cast<int>(negative ? -n : n);
}

void CProfile::SetString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszValue) {
  if (m_sections.empty()) m_sections.push_back(Section{});
  Section* s = FindSection(lpszSection);
  if (s == nullptr) {
    m_sections.push_back(Section{lpszSection, {}});
    s = &m_sections.back();
  }
  const std::string line = std::string(lpszEntry) + "=" + lpszValue;
  std::string key, value;
  for (std::string& l : s->lines) {
    if (KeyValue(l, &key, &value) && EqualNoCase(key, lpszEntry)) {
      l = line;
      return;
    }
  }
  // After the section's last key, before any blank lines that end it.
  auto it = s->lines.end();
  while (it != s->lines.begin() && Trim(*(it - 1)).empty()) --it;
  s->lines.insert(it, line);
}

void CProfile::ReplaceSection(LPCSTR lpszSection, const std::vector<std::string>& lines) {
  if (m_sections.empty()) m_sections.push_back(Section{});
  Section* s = FindSection(lpszSection);
  if (s == nullptr) {
    m_sections.push_back(Section{lpszSection, {}});
    s = &m_sections.back();
  }
  s->lines = lines;
  s->lines.emplace_back();
  const Section* keep = s;
  std::vector<Section> sections;
  for (Section& other : m_sections) {
    if (&other != keep && &other != &m_sections.front() && EqualNoCase(other.name, lpszSection)) {
      continue;
    }
    sections.push_back(std::move(other));
  }
  m_sections = std::move(sections);
}

std::string CProfile::Text() const {
  std::string text;
  bool first = true;
  for (const Section& s : m_sections) {
    if (!first) text += "[" + s.name + "]\n";
    first = false;
    for (const std::string& line : s.lines) text += line + "\n";
  }
  return text;
}

namespace {

// Where writing `path` lands: a symbolic link is followed to its file (one
// not there yet too), so that the link itself stays, as it does for any
// program writing through it. Empty for a loop of links.
std::string FollowLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target;
    for (std::size_t size = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 256;
         size <= (1u << 20); size *= 2) {
      target.assign(size, '\0');
      const ssize_t n = readlink(path.c_str(), target.data(), size);
      if (n < 0) return {};
      if (static_cast<std::size_t>(n) < size) {
        target.resize(static_cast<std::size_t>(n));
        break;
      }
      target.clear();
    }
    if (target.empty()) return {};
    if (target[0] != '/') {
      // Relative to the directory that holds the link.
      const std::size_t slash = path.find_last_of('/');
      if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    }
    path = target;
  }
  return {};
}

// The suffix of a new profile being written: the writer's process id and
// a count.
constexpr const char* kTempFormat = ".%ld.%u.tmp";

// The process id in `name` when it is `base` with that suffix, else 0.
long TempWriter(const std::string& name, const std::string& base) {
  if (name.size() <= base.size() || name.compare(0, base.size(), base) != 0) return 0;
  std::size_t i = base.size();
  auto digits = [&](std::size_t nMax) {
    const std::size_t start = i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
    return i > start && i - start <= nMax;
  };
  if (name[i++] != '.') return 0;
  const std::size_t pidStart = i;
  if (!digits(9)) return 0;
  const long pid = std::strtol(name.c_str() + pidStart, nullptr, 10);
  if (i >= name.size() || name[i++] != '.' || !digits(10)) return 0;
  return name.compare(i, std::string::npos, ".tmp") == 0 ? pid : 0;
}

// New profiles left beside `path` by writers that were stopped before
// they put theirs in place: nobody else will ever remove them. One whose
// process still runs may be in the middle of its write and stays.
void RemoveAbandonedSiblings(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  const long self = static_cast<long>(getpid());
  while (const dirent* e = readdir(d)) {
    const long pid = TempWriter(e->d_name, base);
    if (pid <= 0 || pid == self) continue;
    if (kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH) {
      struct stat st {};
      if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
        unlinkat(dirfd(d), e->d_name, 0);
      }
    }
  }
  closedir(d);
}

// A new file beside `path`, made as any new file is (its mode from the
// usual 0666 less the process's mask); -1 when none can be made.
int CreateSibling(const std::string& path, std::string* name) {
  static unsigned s_nCounter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, kTempFormat, static_cast<long>(getpid()), s_nCounter++);
    *name = path + suffix;
    const int fd = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

BOOL CProfile::Save(const std::string& path) const {
  const std::string text = Text();
  // Through a symbolic link the file it names is replaced, not the link.
  const std::string file = FollowLinks(path);
  if (file.empty()) return FALSE;
  // Whatever stands in the profile's place and is not a file (a FIFO, a
  // device, a directory) is not ours to replace.
  struct stat old {};
  const bool bOld = stat(file.c_str(), &old) == 0;
  if (bOld && !S_ISREG(old.st_mode)) return FALSE;
  RemoveAbandonedSiblings(file);
  std::string temp;
  const int fd = CreateSibling(file, &temp);
  if (fd < 0) return FALSE;
  bool ok = true;
  if (bOld) {
    // The new file keeps the old one's owner and group where this process
    // may give them (a user may give a group it belongs to, root both),
    // then its permissions.
    if (fchown(fd, old.st_uid, old.st_gid) != 0 &&
        (errno != EPERM || (fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM))) {
      ok = false;
    }
    if (ok && fchmod(fd, old.st_mode & 0777) != 0) ok = false;
  }
  std::size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      ok = false;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok) {
    ok = std::rename(temp.c_str(), file.c_str()) == 0;
  }
  if (!ok) {
    unlink(temp.c_str());
    return FALSE;
  }
  return TRUE;
}

// ---- CRecentFileList -----------------------------------------------------

CRecentFileList::CRecentFileList(UINT nStart, LPCSTR lpszSection, LPCSTR lpszEntryFormat, int nSize)
    : m_nStart(nStart),
      m_strSectionName(lpszSection),
      m_strEntryFormat(lpszEntryFormat),
      m_nSize(nSize),
      m_arrNames(static_cast<std::size_t>(nSize)) {}

void CRecentFileList::Add(LPCSTR lpszPathName) {
  const std::string path = lpszPathName != nullptr ? lpszPathName : "";
  // A line break in a name would end its line in the profile and start
  // another there; such a file opens, but is not listed.
  if (path.empty() || path.find_first_of("\r\n") != std::string::npos) return;
  auto found = std::find(m_arrNames.begin(), m_arrNames.end(), path);
  // Everything above the old place (or the last entry) moves down one.
  auto last = found != m_arrNames.end() ? found : m_arrNames.end() - 1;
  std::move_backward(m_arrNames.begin(), last, last + 1);
  m_arrNames.front() = path;
}

void CRecentFileList::ReadList(const CProfile& profile) {
  std::vector<std::string> names;
  for (int i = 0; i < m_nSize; ++i) {
    char entry[32];
    std::snprintf(entry, sizeof entry, m_strEntryFormat.c_str(), i + 1);
    std::string value = profile.GetString(m_strSectionName.c_str(), entry, "");
    if (value.empty() || value.size() > AFX_MAX_RECENT_PATH) continue;
    if (std::find(names.begin(), names.end(), value) != names.end()) continue;
    names.push_back(std::move(value));
  }
  names.resize(static_cast<std::size_t>(m_nSize));
  m_arrNames = std::move(names);
}

void CRecentFileList::WriteList(CProfile& profile) const {
  std::vector<std::string> lines;
  for (int i = 0; i < m_nSize; ++i) {
    const std::string& name = m_arrNames[static_cast<std::size_t>(i)];
    if (name.empty()) break;
    char entry[32];
    std::snprintf(entry, sizeof entry, m_strEntryFormat.c_str(), i + 1);
    lines.push_back(std::string(entry) + "=" + name);
  }
  profile.ReplaceSection(m_strSectionName.c_str(), lines);
}

BOOL CRecentFileList::GetDisplayName(std::string& strName, int nIndex,
                                     const std::string& strCurDir) const {
  if (nIndex < 0 || nIndex >= m_nSize) return FALSE;
  const std::string& path = m_arrNames[static_cast<std::size_t>(nIndex)];
  if (path.empty()) return FALSE;
  strName = path;
  const std::size_t slash = path.find_last_of('/');
  if (!strCurDir.empty() && slash != std::string::npos) {
    const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    // A name that ends in a separator has nothing left to show on its own.
    if (dir == strCurDir && slash + 1 < path.size()) strName = path.substr(slash + 1);
  }
  return TRUE;
}
