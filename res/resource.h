// Resource ids: the program's own and the framework's standard ones.
#pragma once

// The main frame's menu, accelerators, icon and title string.
#define IDR_MAINFRAME 2

#define IDD_ABOUT_BOX 100
#define IDC_COMMENT_TEXT 101
#define IDD_IMAGE_COMMENTS 102
#define IDC_COMMENT_COPY 104

#define IDS_OPEN_FILTER 72
#define IDS_UNKNOWN_FORMAT 73

#define ID_OPTIONS_SHOW_COMMENT 32769

// The framework's standard command ids.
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

// The framework's standard strings.
#define AFX_IDS_APP_TITLE 57344
#define AFX_IDS_UNTITLED 61443
#define AFX_IDP_FAILED_TO_CREATE_DOC 61700
