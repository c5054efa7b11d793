// Reading a folder's files in a file manager's order, on a thread.
#include "platform/framework/folder_files.h"

#include <QCollator>
#include <QFile>
#include <QLocale>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <algorithm>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>

namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

bool Changed(const std::string& folder, std::timespec* pChanged) {
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) return false;
  *pChanged = st.st_mtim;
  return true;
}

bool SameTime(const std::timespec& a, const std::timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A file system's clock may run in ticks of up to a second or two.
constexpr long kRacySeconds = 2;

bool IsFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file manager's order: case aside, digits as numbers; names the
// collation holds equal keep their bytes' order, so the order is total.
QCollator FileManagerCollator() {
  // The C locale's collation is by code, digits and all: there a file
  // manager's order is the plain English one.
  QLocale locale;
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
  QCollator collator(locale);
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  return collator;
}

int Compare(const QCollator& collator, const std::string& a, const std::string& b) {
  const int c = collator.compare(QFile::decodeName(QByteArray::fromStdString(a)),
                                 QFile::decodeName(QByteArray::fromStdString(b)));
  if (c != 0) return c;
  return a.compare(b);
}

}  // namespace

CFolderFiles::CFolderFiles(Filter filter)
    : m_filter(std::move(filter)), m_pNotify(std::make_unique<QObject>()) {}

CFolderFiles::~CFolderFiles() {
  m_bCancel = true;
  Finish();
}

void CFolderFiles::Finish() {
  if (m_thread.joinable()) m_thread.join();
  if (m_pReading != nullptr && m_pReading->bDone) m_pRead = std::move(m_pReading);
  m_pReading.reset();
}

void CFolderFiles::Start(const std::string& folder) {
  m_bCancel = true;
  Finish();
  m_bCancel = false;
  m_pReading = std::make_unique<Listing>();
  m_pReading->folder = folder;
  m_thread = std::thread(&CFolderFiles::Read, m_pReading.get(), m_filter, std::cref(m_bCancel),
                         m_pNotify.get(), &m_onRead);
}

void CFolderFiles::Prepare(const std::string& path) {
  const std::string folder = FolderOf(path);
  if (Holds(m_pReading, folder)) return;
  std::timespec changed{};
  if (Holds(m_pRead, folder) && !m_pRead->bRacy && Changed(folder, &changed) &&
      SameTime(changed, m_pRead->changed)) {
    return;
  }
  Start(folder);
}

void CFolderFiles::Read(Listing* pListing, const Filter& filter, const std::atomic<bool>& cancel,
                        QObject* pNotify, const std::function<void()>* pOnRead) {
  // The time is taken first: a change while the folder is read makes it
  // read again next time.
  std::timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  DIR* dir = Changed(pListing->folder, &pListing->changed) ? opendir(pListing->folder.c_str()) : nullptr;
  if (dir == nullptr) {
    pListing->bDone = true;  // a folder that cannot be read holds nothing
    return;
  }
  pListing->bRacy = now.tv_sec - pListing->changed.tv_sec < kRacySeconds;
  std::vector<std::string> names;
  while (const dirent* e = readdir(dir)) {
    if (cancel) break;
    const std::string name = e->d_name;
    if (name == "." || name == ".." || e->d_type == DT_DIR) continue;
    const std::string path = Join(pListing->folder, name);
    if (e->d_type != DT_REG && !IsFile(path)) continue;
    if (filter && !filter(path)) continue;
    names.push_back(name);
  }
  closedir(dir);
  if (cancel) return;
  // Sorting by keys: each name is collated once, not once per comparison.
  const QCollator collator = FileManagerCollator();
  std::vector<std::pair<QCollatorSortKey, std::string>> keyed;
  keyed.reserve(names.size());
  for (std::string& name : names) {
    keyed.emplace_back(collator.sortKey(QFile::decodeName(QByteArray::fromStdString(name))),
                       std::move(name));
  }
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    const int c = a.first.compare(b.first);
    return c != 0 ? c < 0 : a.second < b.second;
  });
  pListing->names.reserve(keyed.size());
  for (auto& k : keyed) pListing->names.push_back(std::move(k.second));
  pListing->bDone = true;
  // The callback is read on the program's thread, when the call comes.
  QMetaObject::invokeMethod(
      pNotify,
      [pOnRead] {
        if (*pOnRead) (*pOnRead)();
      },
      Qt::QueuedConnection);
}

bool CFolderFiles::IsRead(const std::string& path) const {
  return m_pReading == nullptr && Holds(m_pRead, FolderOf(path));
}

std::uint64_t CFolderFiles::FileBytes(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

std::string CFolderFiles::ListedNeighbour(const std::string& path, int nStep) {
  const std::string folder = FolderOf(path);
  // The folder as read, or being read.
  Finish();
  if (!Holds(m_pRead, folder) || nStep == 0) return {};
  const Listing& listing = *m_pRead;
  const std::string name = NameOf(path);
  const QCollator collator = FileManagerCollator();
  const std::vector<std::string>& names = listing.names;
  // The first name at or after this one's place.
  const auto at = std::partition_point(
      names.begin(), names.end(), [&](const std::string& n) { return Compare(collator, n, name) < 0; });
  auto i = static_cast<std::ptrdiff_t>(at - names.begin());
  // Unlisted, the name stands between the names before and after it.
  if (nStep > 0 && !(at != names.end() && *at == name)) i -= 1;
  const auto n = static_cast<std::ptrdiff_t>(names.size());
  const std::ptrdiff_t step = nStep > 0 ? 1 : -1;
  for (int left = nStep > 0 ? nStep : -nStep; left > 0;) {
    i += step;
    if (i < 0 || i >= n) return {};
    const std::string candidate = Join(listing.folder, names[static_cast<std::size_t>(i)]);
    if (IsFile(candidate)) --left;
    if (left == 0) return candidate;
  }
  return {};
}
