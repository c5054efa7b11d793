// What the pieces of the label reader share: the text block's layout, the
// copy that cuts a value to its field, and the reading of the prepared text.
#pragma once

#include "readers/pds_label.h"

#include <cstddef>
#include <cstring>

namespace pds_label {

inline constexpr LONG kTextEnd = PDS_LABEL_BYTES - 1;  // where the text block's NUL lies

// Copies at most size - 1 characters and a NUL.
inline void CopyCut(char* dest, std::size_t size, const char* src) {
  std::size_t n = std::strlen(src);
  if (n > size - 1) n = size - 1;
  std::memcpy(dest, src, n);
  dest[n] = '\0';
}

// The object scan, the file type and image pointer, and the geometry, from
// the label text once it is prepared (upper case, a NUL at its end).
// FALSE when the label does not describe an image the reader can lay out.
BOOL ReadImageLayout(char* text, PdsImageInfo* info);

}  // namespace pds_label
