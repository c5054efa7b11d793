// The About box: the program's icon, name and version.
#pragma once

#include "platform/framework/afxdlgs.h"

class CAboutDlg : public CDialog {
 public:
  CAboutDlg();

  DECLARE_MESSAGE_MAP()
};
