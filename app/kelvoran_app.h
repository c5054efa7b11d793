// The application object: start-up, exit and the program's own File Open.
#pragma once

#include "platform/framework/afxwin.h"

#include <cstdint>

class CKelvoranApp : public CWinApp {
 public:
  CKelvoranApp();

  BOOL InitInstance() override;
  int ExitInstance() override;

  void OnAppAbout();
  void OnFileOpen();

  // 1-based index of the filter chosen when File Open last closed with OK;
  // 0 before that. Kept for the run only, never in the profile.
  std::int16_t m_nOpenFilterIndex = 0;

  DECLARE_MESSAGE_MAP()
};
