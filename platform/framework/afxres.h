// The forms of the resources the framework builds its windows from: menus,
// accelerator tables, dialog templates, icons, strings and the version
// block, and the framework's standard ids. A program's resources are data
// in these forms; the program links them in and the framework finds them
// by id.
#pragma once

#include "platform/kernel/win_types.h"

#include <cstddef>

// ---- Standard ids --------------------------------------------------------

// Commands the framework and its menus know by number.
#define ID_FILE_NEW 57600
#define ID_FILE_OPEN 57601
#define ID_FILE_SAVE 57603
#define ID_FILE_SAVE_AS 57604
#define ID_FILE_MRU_FILE1 57616
#define ID_FILE_MRU_FILE4 57619
#define ID_EDIT_COPY 57634
#define ID_EDIT_CUT 57635
#define ID_EDIT_PASTE 57637
#define ID_EDIT_UNDO 57643
#define ID_APP_ABOUT 57664
#define ID_APP_EXIT 57665
#define ID_NEXT_PANE 57680
#define ID_PREV_PANE 57681

// Strings the framework itself shows; the program's string table holds
// their text.
#define AFX_IDS_APP_TITLE 57344
#define AFX_IDS_UNTITLED 61443
#define AFX_IDP_FAILED_TO_CREATE_DOC 61700

// ---- Menus ---------------------------------------------------------------

inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_END = 0x0080;  // last item of its popup
inline constexpr UINT MF_SEPARATOR = 0x0800;

// One item of a menu template, in the order a menu resource stores them:
// a popup's items follow it, and the last of them carries MF_END.
struct MENUITEMTEMPLATE {
  UINT fItemFlags;
  UINT wID;
  LPCSTR lpszText;
};

struct MENUTEMPLATE {
  UINT nID;
  const MENUITEMTEMPLATE* lpItems;
  std::size_t nItems;
};

// ---- Accelerators --------------------------------------------------------

inline constexpr BYTE FVIRTKEY = 0x01;
inline constexpr BYTE FSHIFT = 0x04;
inline constexpr BYTE FCONTROL = 0x08;
inline constexpr BYTE FALT = 0x10;

inline constexpr WORD VK_BACK = 0x08;
inline constexpr WORD VK_PRIOR = 0x21;  // Page Up
inline constexpr WORD VK_NEXT = 0x22;   // Page Down
inline constexpr WORD VK_END = 0x23;
inline constexpr WORD VK_HOME = 0x24;
inline constexpr WORD VK_LEFT = 0x25;
inline constexpr WORD VK_UP = 0x26;
inline constexpr WORD VK_RIGHT = 0x27;
inline constexpr WORD VK_DOWN = 0x28;
inline constexpr WORD VK_INSERT = 0x2D;
inline constexpr WORD VK_DELETE = 0x2E;
inline constexpr WORD VK_ESCAPE = 0x1B;
inline constexpr WORD VK_SPACE = 0x20;
inline constexpr WORD VK_ADD = 0x6B;       // the keypad's +
inline constexpr WORD VK_SUBTRACT = 0x6D;  // the keypad's -
inline constexpr WORD VK_F6 = 0x75;
inline constexpr WORD VK_F11 = 0x7A;

struct ACCEL {
  BYTE fVirt;
  // With FVIRTKEY a virtual key ('A' to 'Z' for the letters), else the
  // character typed ('+', '='), whatever keys type it.
  WORD key;
  WORD cmd;
};

struct ACCELTABLE {
  UINT nID;
  const ACCEL* lpEntries;
  std::size_t nEntries;
};

// ---- Dialog templates ----------------------------------------------------

inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD DS_MODALFRAME = 0x00000080;
inline constexpr DWORD DS_SETFONT = 0x00000040;

// The low bits of a button's or a static control's style say which kind
// of control it is.
inline constexpr DWORD BS_TYPEMASK = 0x000F;
inline constexpr DWORD SS_TYPEMASK = 0x000F;
inline constexpr DWORD BS_PUSHBUTTON = 0x0000;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
inline constexpr DWORD ES_MULTILINE = 0x0004;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
inline constexpr DWORD ES_READONLY = 0x0800;
inline constexpr DWORD SS_LEFT = 0x0000;
inline constexpr DWORD SS_ICON = 0x0003;

inline constexpr int IDC_STATIC = -1;

// A control; positions and sizes are in dialog units of the dialog's font.
struct DLGITEMTEMPLATE {
  int id;
  LPCSTR lpszClass;  // "button", "edit" or "static"
  LPCSTR lpszText;
  UINT nIconID;  // the icon resource a static icon shows, else 0
  short x, y, cx, cy;
  DWORD style;
};

struct DLGTEMPLATE {
  UINT nID;
  LPCSTR lpszCaption;
  DWORD style;
  short x, y, cx, cy;  // the client area, relative to the owner's client area
  WORD wPointSize;
  LPCSTR lpszFaceName;
  const DLGITEMTEMPLATE* lpItems;  // template order is tab order
  std::size_t nItems;
};

// ---- Icons and version ---------------------------------------------------

// A 16-colour icon: rows top first, one character a pixel, '0'-'9' and
// 'A'-'F' index the colour table, '.' is transparent.
struct ICONTEMPLATE {
  UINT nID;
  int nWidth;
  int nHeight;
  const DWORD* lpColors;  // 16 entries 0x00RRGGBB
  const char* const* lpRows;
};

struct VERSIONINFO {
  LPCSTR lpszFileVersion;
  LPCSTR lpszProductVersion;
  LPCSTR lpszProductName;
  LPCSTR lpszFileDescription;
};

// The program's resources, by id; null when it has none of that id. The
// program defines these with its resource data.
LPCSTR LoadResourceString(UINT nID);
const MENUTEMPLATE* AfxFindMenu(UINT nID);
const ACCELTABLE* AfxFindAccelerators(UINT nID);
const DLGTEMPLATE* AfxFindDialog(UINT nID);
const ICONTEMPLATE* AfxFindIcon(UINT nID);
const VERSIONINFO& AfxGetVersionInfo();
