// Reads the label of a PDS file: the image's geometry and where its
// records lie.
#pragma once

#include "platform/kernel/win_types.h"

struct PdsImageInfo {
  HFILE hFile;
};
