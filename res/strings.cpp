// The program's string table.
#include "res/resource.h"

namespace {

struct StringEntry {
  UINT id;
  LPCSTR text;
};

constexpr StringEntry kStrings[] = {
    {IDR_MAINFRAME, "Kelvoran"},
    {IDS_OPEN_FILTER,
     "GIF Files|*.gif|Bitmap Files|*.bmp;*.dib;*.rle|NASA PDS Files|*.i*|All Files|*.*||"},
    {IDS_UNKNOWN_FORMAT, "File %1\n is in an unknown image format!"},
    {IDS_CANNOT_READ, "File %1\n cannot be read: %2"},
    {ID_OPTIONS_SHOW_COMMENT, "Display the file comment text, if present."},
    {AFX_IDS_APP_TITLE, "KELVORAN Windows Application"},
    {AFX_IDS_UNTITLED, "Untitled"},
    {AFX_IDP_FAILED_TO_CREATE_DOC, "Failed to create empty document."},
};

}  // namespace

LPCSTR LoadResourceString(UINT id) {
  for (const StringEntry& e : kStrings) {
    if (e.id == id) return e.text;
  }
  return nullptr;
}
