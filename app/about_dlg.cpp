/*
 * Builds the About dialog from its resource, handling no messages itself.
 */
#include "app/about_dlg.h"

#include "res/resource.h"

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUT_BOX) {}
