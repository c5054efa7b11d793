// The program's resource ids; the framework's standard ones come with
// the forms of the resources.
#pragma once

#include "platform/framework/afxres.h"

// The main frame's menu, accelerators, icon and title string.
#define IDR_MAINFRAME 2

#define IDD_ABOUT_BOX 100
#define IDC_COMMENT_TEXT 101
#define IDD_IMAGE_COMMENTS 102
#define IDC_COMMENT_COPY 104

#define IDS_OPEN_FILTER 72
#define IDS_UNKNOWN_FORMAT 73
#define IDS_CANNOT_READ 74

#define ID_OPTIONS_SHOW_COMMENT 32769
