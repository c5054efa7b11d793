// The program's menu, accelerator table, dialog templates, icon and version.
#include "platform/framework/afxres.h"
#include "res/resource.h"

#include <iterator>

namespace {

// Resource data, one entry a line as a resource script lists them.
// clang-format off
constexpr MENUITEMTEMPLATE kMainMenu[] = {
    {MF_POPUP, 0, "&File"},
    {MF_STRING, ID_FILE_OPEN, "&Open...\tCtrl+O"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING | MF_GRAYED, ID_FILE_MRU_FILE1, "Recent File"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING | MF_END, ID_APP_EXIT, "E&xit"},
    {MF_POPUP, 0, "&Options"},
    {MF_STRING | MF_END, ID_OPTIONS_SHOW_COMMENT, "Show &Comment..."},
    {MF_POPUP, 0, "&View"},
    {MF_STRING, ID_VIEW_ZOOM_IN, "Zoom &In\tCtrl++"},
    {MF_STRING, ID_VIEW_ZOOM_OUT, "Zoom &Out\tCtrl+-"},
    {MF_STRING, ID_VIEW_ACTUAL_SIZE, "&Actual Size\tCtrl+0"},
    {MF_STRING, ID_VIEW_BEST_FIT, "&Best Fit\tF"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING, ID_VIEW_FULL_SCREEN, "&Full Screen\tF11"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING, ID_VIEW_NEXT_IMAGE, "&Next Image\tSpace"},
    {MF_STRING | MF_END, ID_VIEW_PREV_IMAGE, "&Previous Image\tBackspace"},
    {MF_POPUP | MF_END, 0, "&Help"},
    {MF_STRING | MF_END, ID_APP_ABOUT, "&About KELVORAN..."},
};

// The item list is flat: MF_POPUP opens a submenu, and MF_END marks the last entry of the level it
// stands in. "&Help" carries both, being the last popup of the bar, and its one item closes the
// popup itself. An item added after the last of a popup must take MF_END over from it.
constexpr MENUTEMPLATE kMenus[] = {{IDR_MAINFRAME, kMainMenu, std::size(kMainMenu)}};

// Entries with FVIRTKEY match a virtual key whatever character it types, while those without match
// the character, so '+', '=' and '-' follow the keyboard layout. Backspace stands twice and the
// modifier tells the two apart: with Alt it undoes, alone it goes to the previous image. The tests
// check the order and the count of 25.
constexpr ACCEL kMainAccelerators[] = {
    {FVIRTKEY | FCONTROL, 'N', ID_FILE_NEW},
    {FVIRTKEY | FCONTROL, 'O', ID_FILE_OPEN},
    {FVIRTKEY | FCONTROL, 'S', ID_FILE_SAVE},
    {FVIRTKEY | FCONTROL, 'Z', ID_EDIT_UNDO},
    {FVIRTKEY | FCONTROL, 'X', ID_EDIT_CUT},
    {FVIRTKEY | FCONTROL, 'C', ID_EDIT_COPY},
    {FVIRTKEY | FCONTROL, 'V', ID_EDIT_PASTE},
    {FVIRTKEY | FALT, VK_BACK, ID_EDIT_UNDO},
    {FVIRTKEY | FSHIFT, VK_DELETE, ID_EDIT_CUT},
    {FVIRTKEY | FCONTROL, VK_INSERT, ID_EDIT_COPY},
    {FVIRTKEY | FSHIFT, VK_INSERT, ID_EDIT_PASTE},
    {FVIRTKEY, VK_F6, ID_NEXT_PANE},
    {FVIRTKEY | FSHIFT, VK_F6, ID_PREV_PANE},
    {FVIRTKEY | FCONTROL, 'Q', ID_APP_EXIT},
    {FCONTROL, '+', ID_VIEW_ZOOM_IN},
    {FCONTROL, '=', ID_VIEW_ZOOM_IN},
    {FVIRTKEY, VK_ADD, ID_VIEW_ZOOM_IN},
    {FCONTROL, '-', ID_VIEW_ZOOM_OUT},
    {FVIRTKEY, VK_SUBTRACT, ID_VIEW_ZOOM_OUT},
    {FVIRTKEY | FCONTROL, '0', ID_VIEW_ACTUAL_SIZE},
    {FVIRTKEY, 'F', ID_VIEW_BEST_FIT},
    {FVIRTKEY, VK_F11, ID_VIEW_FULL_SCREEN},
    {FVIRTKEY, VK_ESCAPE, ID_VIEW_LEAVE_FULL_SCREEN},
    {FVIRTKEY, VK_SPACE, ID_VIEW_NEXT_IMAGE},
    {FVIRTKEY, VK_BACK, ID_VIEW_PREV_IMAGE},
};

// The id is the same as the menu's and the icon's. Nothing clashes, because each kind of resource
// is looked up in its own table.
constexpr ACCELTABLE kAccelerators[] = {
    {IDR_MAINFRAME, kMainAccelerators, std::size(kMainAccelerators)}};

// Places and sizes are in dialog units, a quarter of the font's base width across and an eighth of
// its height down. With a base of 8 by 16 pixels, the button at 176, 6 lands at pixel 352, 12. The
// icon item names its picture by resource id in place of a text.
constexpr DLGITEMTEMPLATE kAboutItems[] = {
    {IDC_STATIC, "static", nullptr, IDR_MAINFRAME, 11, 17, 20, 20, WS_CHILD | WS_VISIBLE | SS_ICON},
    {IDC_STATIC, "static", "KELVORAN Application Version 1.0", 0, 40, 10, 119, 8, WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT},
    {IDC_STATIC, "static", "File version 1.0.002", 0, 40, 25, 119, 8, WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT},
    {1, "button", "OK", 0, 176, 6, 32, 14, WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON},
};

// The order here is the Tab order, not the order on screen: OK has the first focus, then the text,
// then Copy. The text box has a vertical scroll bar style but no horizontal one, and
// ES_AUTOHSCROLL keeps long lines unwrapped.
constexpr DLGITEMTEMPLATE kCommentItems[] = {
    {1, "button", "OK", 0, 152, 187, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {IDC_COMMENT_TEXT, "edit", "", 0, 4, 5, 276, 175, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_AUTOHSCROLL | ES_READONLY},
    {IDC_COMMENT_COPY, "button", "Copy", 0, 87, 187, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
};

// The four numbers after the styles are x, y, width and height in units of the 8-point font named
// behind them.
constexpr DLGTEMPLATE kDialogs[] = {
    {IDD_ABOUT_BOX, "About KELVORAN", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 34, 22, 217, 55, 8, "MS Sans Serif", kAboutItems,
     std::size(kAboutItems)},
    {IDD_IMAGE_COMMENTS, "Image Comments", WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 289, 206, 8, "MS Sans Serif",
     kCommentItems, std::size(kCommentItems)},
};

// clang-format on

// The standard 16 colours of an icon.
constexpr DWORD kIconColors[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

// A framed landscape: sky, sun, two hills.
constexpr const char* kIconRows[32] = {
    "................................", "................................",
    "................................", ".888888888888888888888888888888.",
    ".8777777777777777777777777777780", ".8777777777777777777777777777780",
    ".877EEEEEEEEEEEEEEEEEEEEEEEE7780", ".877EEEEEEEEEEEEEEEEEEEEEEEE7780",
    ".877EEEEEEEEEEEEEEEEBBBEEEEE7780", ".877EEEEEEEEEEEEEEEBBBBBEEEE7780",
    ".877EEEEEEEEEEEEEEEBBBBBEEEE7780", ".877EEEEEEEEEEEEEEEBBBBBEEEE7780",
    ".877EEEEEEEEEEEEEEEEBBBEEEEE7780", ".877EEEEEEEEEEEEEEEEEEEEEEEE7780",
    ".877EEEEEEEEEEEEEEEEEEEEEEEE7780", ".877EEEEEEEEEEEEEEEEEEEEEEEE7780",
    ".877EEEEEEEFEEEEEEEEEEEEEEEE7780", ".877EEEEEEFFFEEEEEEEEEEEEEEE7780",
    ".877EEEEE22222EEEEEEAEEEEEEE7780", ".877EEEE2222222EEEEAAAEEEEEE7780",
    ".877EEE222222222EEAAAAAEEEEE7780", ".877EE22222222222AAAAAAAEEEE7780",
    ".877E2222222222222AAAAAAAEEE7780", ".877A22A22A22A22A22A22A22A227780",
    ".87722A22A22A22A22A22A22A22A7780", ".8772A22A22A22A22A22A22A22A27780",
    ".8777777777777777777777777777780", ".8777777777777777777777777777780",
    ".8888888888888888888888888888880", "..000000000000000000000000000000",
    "................................", "................................",
};

// Hexadecimal digits in the rows are indexes into the colours: 'B' is entry 11, 0xFFFF00, the
// yellow of the sun. A dot is no index.
constexpr ICONTEMPLATE kIcons[] = {{IDR_MAINFRAME, 32, 32, kIconColors, kIconRows}};

// The About box spells the file version out in its own text, so a new version has to be entered in
// both places.
constexpr VERSIONINFO kVersion = {"1.0.002", "1.0.002", "Kelvoran", "Kelvoran image viewer"};

// N is deduced from the array, so the search cannot run past its end, and a pointer in place of an
// array does not compile. The result points into static data: it stays valid and is not to be
// freed.
template <typename T, std::size_t N>
const T* FindById(const T (&table)[N], UINT nID) {
  // With a duplicate id the earlier entry wins.
  for (const T& t : table) {
    if (t.nID == nID) return &t;
  }
  return nullptr;
}

}  // namespace

// These functions are the way to the tables from outside, which have internal linkage. An id with
// no entry gives null.
const MENUTEMPLATE* AfxFindMenu(UINT nID) { return FindById(kMenus, nID); }
const ACCELTABLE* AfxFindAccelerators(UINT nID) { return FindById(kAccelerators, nID); }
const DLGTEMPLATE* AfxFindDialog(UINT nID) { return FindById(kDialogs, nID); }
const ICONTEMPLATE* AfxFindIcon(UINT nID) { return FindById(kIcons, nID); }
// There is a single version record, so this takes no id and has no null case.
const VERSIONINFO& AfxGetVersionInfo() { return kVersion; }
