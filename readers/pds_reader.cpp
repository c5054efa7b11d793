#include "readers/pds_reader.h"

HGLOBAL ReadPds(LPCSTR, PdsImageInfo*) { return nullptr; }
