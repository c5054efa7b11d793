// The application object: start-up, exit and the program's own File Open.
#pragma once

#include "app/image_folder.h"
#include "platform/framework/afxwin.h"

#include <cstdint>

class CKelvoranApp : public CWinApp {
 public:
  CKelvoranApp();

  BOOL InitInstance() override;
  int ExitInstance() override;
  // As the framework opens it; the image's folder is then read ahead for
  // Next Image and Previous Image.
  CDocument* OpenDocumentFile(LPCSTR lpszFileName) override;

  void OnAppAbout();
  void OnFileOpen();
  void OnNextImage();
  void OnPrevImage();
  void OnUpdateStepImage(CCmdUI* pCmdUI);

  // 1-based index of the filter chosen when File Open last closed with OK;
  // 0 before that. Kept for the run only, never in the profile.
  std::int16_t m_nOpenFilterIndex = 0;

 private:
  // Opens the image nStep places on in the shown image's folder.
  void StepImage(int nStep);
  // Readies memory for the image a step either way from the one shown.
  void PrepareNextLoad();
  CImageFolder m_folder;

 public:
  DECLARE_MESSAGE_MAP()
};
