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

// The View menu's commands, and the key that leaves full screen.
#define ID_VIEW_ZOOM_IN 32770
#define ID_VIEW_ZOOM_OUT 32771
#define ID_VIEW_ACTUAL_SIZE 32772
#define ID_VIEW_BEST_FIT 32773
#define ID_VIEW_FULL_SCREEN 32774
#define ID_VIEW_NEXT_IMAGE 32775
#define ID_VIEW_PREV_IMAGE 32776
#define ID_VIEW_LEAVE_FULL_SCREEN 32777
