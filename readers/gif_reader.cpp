#include "readers/gif_reader.h"

CGifReader::CGifReader() = default;
CGifReader::~CGifReader() = default;

HGLOBAL CGifReader::ReadGif(LPCSTR, int, char** lplpComment) {
  *lplpComment = nullptr;
  return nullptr;
}
