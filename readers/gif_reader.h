// Reads the first image of a GIF file into a packed DIB, with the text of
// its comment extensions.
#pragma once

#include "platform/kernel/win_types.h"

class CGifReader {
 public:
  CGifReader();
  ~CGifReader();
  CGifReader(const CGifReader&) = delete;
  CGifReader& operator=(const CGifReader&) = delete;

  // The DIB of image number nImage, or 0. *lplpComment is set to null on
  // entry and to the comment text block once comment text is read; the
  // block belongs to the caller, also when the result is 0.
  HGLOBAL ReadGif(LPCSTR lpszPath, int nImage, char** lplpComment);
};
