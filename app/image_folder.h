// The open image's folder: the images before and after it, for Next Image
// and Previous Image.
#pragma once

#include "platform/framework/folder_files.h"

#include <string>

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

 private:
  CFolderFiles m_files;
  std::string m_strAsked;
  std::string m_strShownAfter;
};
