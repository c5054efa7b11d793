// The program's string table.
#include "res/resource.h"

namespace {

// Maps resource ids to fixed texts: a lookup walks one constant table from the top and hands out
// the first match. The texts are literals, so callers may keep the pointers and must not free
// them.
struct StringEntry {
  UINT id;
  LPCSTR text;
};

// The filter text alternates labels and patterns between bars and ends with two bars. Texts with
// %1 and %2 are patterns to be filled in.
constexpr StringEntry kStrings[] = {
    {IDR_MAINFRAME, "Kelvoran"},
    {IDS_OPEN_FILTER,
     "GIF Files|*.gif|Bitmap Files|*.bmp;*.dib;*.rle|NASA PDS Files|*.i*|All Files|*.*||"},
    {IDS_UNKNOWN_FORMAT, "File %1\n is in an unknown image format!"},
    {IDS_CANNOT_READ, "File %1\n cannot be read: %2"},
    {ID_OPTIONS_SHOW_COMMENT, "Display the file comment text, if present."},
    {ID_VIEW_ZOOM_IN, "Show the image larger."},
    {ID_VIEW_ZOOM_OUT, "Show the image smaller."},
    {ID_VIEW_ACTUAL_SIZE, "Show one image pixel per screen pixel."},
    {ID_VIEW_BEST_FIT, "Show the whole image in the window, never enlarged."},
    {ID_VIEW_FULL_SCREEN, "Show the image alone on the whole screen."},
    {ID_VIEW_NEXT_IMAGE, "Open the next image of the folder."},
    {ID_VIEW_PREV_IMAGE, "Open the previous image of the folder."},
    {ID_VIEW_LEAVE_FULL_SCREEN, "Leave full screen."},
    {AFX_IDS_APP_TITLE, "KELVORAN Windows Application"},
    {AFX_IDS_UNTITLED, "Untitled"},
    {AFX_IDP_FAILED_TO_CREATE_DOC, "Failed to create empty document."},
};

}  // namespace

// A command's id finds its description here, so one number serves both.
LPCSTR LoadResourceString(UINT id) {
  for (const StringEntry& e : kStrings) {
    if (e.id == id) return e.text;
  }
  return nullptr;
}
