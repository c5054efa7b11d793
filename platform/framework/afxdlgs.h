// Dialogs: modal dialogs from the program's templates, their controls, and
// the file dialog.
#pragma once

#include "platform/framework/afxwin.h"

#include <string>

// ---- Dialogs -------------------------------------------------------------

class CDataExchange {
 public:
  CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
      : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
};

// Attaches rControl to the dialog's control nIDC the first time.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  ~CDialog() override;

  virtual int DoModal();
  virtual BOOL OnInitDialog();
  virtual void DoDataExchange(CDataExchange* pDX);
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
  void EndDialog(int nResult);
  virtual void OnOK();
  virtual void OnCancel();
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  DECLARE_MESSAGE_MAP()

 protected:
  UINT m_nIDHelp = 0;
  UINT m_nIDTemplate;
  CWnd* m_pParentWnd;
  int m_nModalResult = -1;
};

class CEdit : public CWnd {
 public:
  // WM_COPY puts the selected text on the clipboard.
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;

struct OPENFILENAME {
  DWORD Flags = 0;
  DWORD nFilterIndex = 0;  // 1-based; 0 means the first
  std::string lpstrFile;
  std::string lpstrFilter;  // the "|"-separated pairs as given
};

class CFileDialog : public CDialog {
 public:
  CFileDialog(BOOL bOpenFileDialog, LPCSTR lpszDefExt = nullptr, LPCSTR lpszFileName = nullptr,
              DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR lpszFilter = nullptr,
              CWnd* pParentWnd = nullptr);
  int DoModal() override;
  std::string GetPathName() const { return m_ofn.lpstrFile; }

  OPENFILENAME m_ofn;

 private:
  BOOL m_bOpenFileDialog;
};
