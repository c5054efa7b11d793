// The open image's folder: the images before and after it, for Next Image
// and Previous Image.
#pragma once

#include "platform/framework/folder_files.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

class CImageFolder {
 public:
  CImageFolder();

  // An image was shown from `path` (or asked for and not shown): its
  // folder is read ahead for the next step.
  void Prepare(const std::string& path) { m_files.Prepare(path); }
  // The image to open for a step from what is shown (shownPath), or empty
  // at the end. A step from an image that could not be shown goes on from
  // that image, as long as nothing else has been opened since.
  std::string Step(const std::string& shownPath, int nStep);
  // What was opened for the last step, and what the document showed after.
  void Stepped(const std::string& askedPath, const std::string& shownPath);
  // Whether the folder of `path` is read, so that the sizes below come
  // without waiting; and onRead to be called when a reading ends.
  bool IsRead(const std::string& path) const { return m_files.IsRead(path); }
  void SetOnRead(std::function<void()> onRead) { m_files.SetOnRead(std::move(onRead)); }
  // The bytes of the larger of the files a step either way from shownPath
  // would open (0 for none).
  // The folder is not read again for it: it is asked when a reading ends.
  std::uint64_t LargestNeighbourBytes(const std::string& shownPath);

 private:
  // Where a step from shownPath starts.
  const std::string& From(const std::string& shownPath) const {
    return !m_strAsked.empty() && shownPath == m_strShownAfter ? m_strAsked : shownPath;
  }

  CFolderFiles m_files;
  std::string m_strAsked;
  std::string m_strShownAfter;
};
