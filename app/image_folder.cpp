#include "app/image_folder.h"

#include "doc/kelvoran_doc.h"

#include <algorithm>

// The files taken are those an open would read: the document's own test of
// a name and its first bytes.
CImageFolder::CImageFolder()
    : m_files([](const std::string& path) {
        return CKelvoranDoc::DetectFileFormat(path.c_str()) != FORMAT_UNKNOWN;
      }) {}

std::string CImageFolder::Step(const std::string& shownPath, int nStep) {
  const std::string& from = From(shownPath);
  if (from.empty()) return {};
  return m_files.Neighbour(from, nStep);
}

void CImageFolder::Stepped(const std::string& askedPath, const std::string& shownPath) {
  m_strAsked = askedPath;
  m_strShownAfter = shownPath;
}

std::uint64_t CImageFolder::LargestNeighbourBytes(const std::string& shownPath) {
  std::uint64_t cb = 0;
  const std::string& from = From(shownPath);
  if (from.empty()) return 0;
  for (const int nStep : {1, -1}) {
    const std::string path = m_files.ListedNeighbour(from, nStep);
    if (!path.empty()) cb = std::max(cb, CFolderFiles::FileBytes(path));
  }
  return cb;
}
