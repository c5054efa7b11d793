// The windowing side of the framework: application, document template,
// frame, views, dialogs, device contexts and menus. The program's shell
// is written against these classes only; what shows them on the screen is
// hidden inside the framework.
#pragma once

#include "platform/framework/afx.h"
#include "platform/framework/afxres.h"
#include "platform/framework/cmdtarget.h"
#include "platform/framework/document.h"
#include "platform/framework/profile.h"
#include "platform/gdi/gdi.h"

#include <memory>
#include <string>
#include <vector>

class QWidget;
class CWinApp;
class CFrameWnd;
class CView;
class CDocTemplate;

namespace afx {
class WidgetLink;
}

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOW = 5;
inline constexpr int IDCANCEL = 2;

inline constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
inline constexpr DWORD FWS_ADDTOTITLE = 0x00008000;

// What a scroll bar asks its view for: a line or a page either way, or an
// end. The horizontal codes are the vertical ones by other names.
inline constexpr UINT SB_LINEUP = 0;
inline constexpr UINT SB_LINELEFT = 0;
inline constexpr UINT SB_LINEDOWN = 1;
inline constexpr UINT SB_LINERIGHT = 1;
inline constexpr UINT SB_PAGEUP = 2;
inline constexpr UINT SB_PAGELEFT = 2;
inline constexpr UINT SB_PAGEDOWN = 3;
inline constexpr UINT SB_PAGERIGHT = 3;
inline constexpr UINT SB_TOP = 6;
inline constexpr UINT SB_LEFT = 6;
inline constexpr UINT SB_BOTTOM = 7;
inline constexpr UINT SB_RIGHT = 7;
inline constexpr UINT SB_NONE = 0xFF;  // this bar is not asked
inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
inline constexpr int SB_BOTH = 3;

// The buttons and keys held during a mouse message.
inline constexpr UINT MK_LBUTTON = 0x0001;
inline constexpr UINT MK_SHIFT = 0x0004;
inline constexpr UINT MK_CONTROL = 0x0008;
// One notch of a mouse wheel.
inline constexpr short WHEEL_DELTA = 120;

// Pointer shapes: the system's arrow, and the framework's two hands for
// grabbing and moving what a window shows.
inline constexpr UINT IDC_ARROW = 32512;
inline constexpr UINT AFX_IDC_OPEN_HAND = 30990;
inline constexpr UINT AFX_IDC_CLOSED_HAND = 30991;

inline constexpr UINT MB_ICONMASK = 0x00F0;  // the bits that choose the icon
inline constexpr UINT MB_ICONQUESTION = 0x0020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x0030;
inline constexpr UINT MB_ICONINFORMATION = 0x0040;

// ---- Runtime classes -----------------------------------------------------

// What the document template needs to make an object of a class it was
// given by name.
struct CRuntimeClass {
  LPCSTR m_lpszClassName;
  CCmdTarget* (*m_pfnCreateObject)();
  CCmdTarget* CreateObject() const { return m_pfnCreateObject(); }
};

namespace afx {
template <typename T>
const CRuntimeClass* RuntimeClassOf(LPCSTR lpszName) {
  static const CRuntimeClass cls{lpszName, []() -> CCmdTarget* { return new T; }};
  return &cls;
}
}  // namespace afx

#define RUNTIME_CLASS(className) (afx::RuntimeClassOf<className>(#className))

// ---- Device contexts -----------------------------------------------------

class CGdiObject {
 public:
  virtual ~CGdiObject() = default;
};

class CPalette : public CGdiObject {
 public:
  // A wrapper for the handle, kept by the framework; the palette itself
  // still belongs to whoever made it.
  static CPalette* FromHandle(HPALETTE hPalette);
  HPALETTE m_hObject = nullptr;
  operator HPALETTE() const { return m_hObject; }
};

class CDC {
 public:
  CDC() = default;
  explicit CDC(HDC hDC) : m_hDC(hDC) {}
  virtual ~CDC();
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  BOOL CreateCompatibleDC(CDC* pDC);
  BOOL DeleteDC();
  CPalette* SelectPalette(CPalette* pPalette, BOOL bForceBackground);
  UINT RealizePalette();
  HBITMAP SelectObject(HBITMAP hBitmap);
  BOOL BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop);
  // The context's mapping of logical coordinates to device pixels, as the
  // view sets it; each setter gives the value before.
  int SetMapMode(int nMapMode);
  // Where logical (0, 0) lies in the window: scrolling moves it.
  CPoint SetViewportOrg(int x, int y);
  CSize SetViewportExt(SIZE size);
  CSize SetWindowExt(SIZE size);
  int SetStretchBltMode(int nStretchMode);

  HDC m_hDC = nullptr;

 protected:
  gdi::PaintSurface* m_pSurface = nullptr;
  friend class CView;
};

// A context for a window's client area, released when the object goes.
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* pWnd);
  ~CClientDC() override;

 private:
  HWND m_hWnd = nullptr;
};

// ---- Menus ---------------------------------------------------------------

// One pull-down menu of a frame.
class CMenu {
 public:
  UINT GetMenuItemCount() const;
  // The command id at a position; 0 for a separator, -1 for a submenu.
  UINT GetMenuItemID(int nPos) const;
  BOOL GetMenuString(UINT nIDItem, std::string& rString, UINT nFlags) const;
  BOOL DeleteMenu(UINT nPosition, UINT nFlags);
  BOOL InsertMenu(UINT nPosition, UINT nFlags, UINT nIDNewItem, LPCSTR lpszNewItem);
  // The text and enabled state of the item at a position, for tests and
  // the accelerators.
  std::string GetItemText(int nPos) const;
  BOOL IsItemEnabled(int nPos) const;
  BOOL IsItemChecked(int nPos) const;

  void* m_pMenu = nullptr;  // the toolkit's menu
};

// ---- Windows -------------------------------------------------------------

class CWnd : public CCmdTarget {
 public:
  CWnd();
  ~CWnd() override;

  // The window object of a handle: the permanent one, or for a window of
  // another program a temporary one that lives until the next such call.
  static CWnd* FromHandle(HWND hWnd);
  static CWnd* FromHandlePermanent(HWND hWnd);

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // The default processing of the message being handled.
  LRESULT Default();
  void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  void SetWindowText(LPCSTR lpszString);
  std::string GetWindowText() const;
  BOOL IsZoomed() const;
  BOOL IsIconic() const;
  BOOL ShowWindow(int nCmdShow);
  // Whether files dropped on the window reach its OnDropFiles.
  void DragAcceptFiles(BOOL bAccept = TRUE);
  void Invalidate(BOOL bErase = TRUE);
  void SetFocus();
  // The pointer's shape while it is over the window.
  void SetCursor(UINT nIDCursor);
  CFrameWnd* GetParentFrame() const;
  virtual BOOL DestroyWindow();
  // Attaches this object to a control of a dialog.
  BOOL SubclassDlgItem(UINT nID, CWnd* pParent);

  HWND m_hWnd = nullptr;

  // The framework's own: the toolkit widget that shows this window.
  QWidget* GetWidget() const { return m_pWidget; }
  void AttachWidget(QWidget* pWidget, BOOL bOwns);
  void DetachWidget();

 protected:
  virtual void PostNcDestroy() {}

  QWidget* m_pWidget = nullptr;
  BOOL m_bOwnsWidget = FALSE;

 private:
  struct CurrentMessage {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
  };
  CurrentMessage m_currentMsg;
  friend class afx::WidgetLink;
};

class CFrameWnd : public CWnd {
 public:
  CFrameWnd();
  ~CFrameWnd() override;

  // Makes the window with the menu, accelerators and icon of nIDResource.
  virtual BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CDocument* pDoc,
                         const CRuntimeClass* pViewClass);
  CView* GetActiveView() const { return m_pViewActive; }
  void SetActiveView(CView* pViewNew, BOOL bNotify = TRUE);
  CDocument* GetActiveDocument() const;
  virtual void ActivateFrame(int nCmdShow = -1);
  void InitialUpdateFrame(CDocument* pDoc, BOOL bMakeVisible);
  virtual void OnUpdateFrameTitle(BOOL bAddToTitle);
  // Runs the update handlers of a menu's items, as when it opens.
  void UpdateMenu(CMenu* pMenu);
  // The pull-down menus of the menu bar, in order.
  std::vector<CMenu*> GetMenus() const;

  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  BOOL DestroyWindow() override;

  // Framework handling of the messages.
  void OnClose();
  void OnSysColorChange();
  void OnPaletteChanged(CWnd* pFocusWnd);
  BOOL OnQueryNewPalette();
  // The frame became the active window, or stopped being it.
  void OnActivate(BOOL bActive);
  // Files were dropped on the frame, in the order given: the first opens
  // as File > Open opens it (several files cannot show in one document).
  // A frame takes dropped files from its creation on.
  virtual void OnDropFiles(const std::vector<std::string>& paths);
  // The frame alone on its screen, with no border and no menu bar (its
  // accelerators still work), or back as it was before.
  void SetFullScreen(BOOL bFullScreen);
  BOOL IsFullScreen() const;

  std::string m_strTitle;  // the template's window title
  UINT m_nIDResource = 0;

  DECLARE_MESSAGE_MAP()

 protected:
  void PostNcDestroy() override;

 private:
  CView* m_pViewActive = nullptr;
  std::vector<CView*> m_views;
  std::vector<std::unique_ptr<CMenu>> m_menus;
  BOOL m_bWasMaximized = FALSE;  // before full screen
  friend class CView;
};

class CView : public CWnd {
 public:
  CView();
  ~CView() override;

  CDocument* GetDocument() const { return m_pDocument; }
  virtual void OnDraw(CDC* pDC) = 0;
  virtual void OnInitialUpdate();
  virtual void OnUpdate(CView* pSender, LPARAM lHint, void* pHint);
  virtual void OnActivateView(BOOL bActivate, CView* pActivateView, CView* pDeactiveView);
  virtual void OnPrepareDC(CDC* pDC);
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

  // Makes the view's window inside the frame and attaches the document.
  virtual BOOL Create(CFrameWnd* pParent, CDocument* pDoc);
  // Paints the view: erases its background and calls OnDraw.
  void OnPaint();
  // The colour the background is erased with (0x00RRGGBB), instead of the
  // window's own until ResetBackgroundColor.
  void SetBackgroundColor(DWORD dwRGB);
  void ResetBackgroundColor();

  // Input the framework hands the view, in client coordinates; nFlags
  // holds the MK_ buttons and keys. A positive zDelta turns the wheel away
  // from the user (or to the right, for OnMouseHWheel); TRUE when handled.
  virtual void OnLButtonDown(UINT nFlags, CPoint point);
  virtual void OnLButtonUp(UINT nFlags, CPoint point);
  virtual void OnMouseMove(UINT nFlags, CPoint point);
  virtual BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);
  virtual BOOL OnMouseHWheel(UINT nFlags, short zDelta, CPoint pt);
  // The view's size changed to cx x cy (its whole area).
  virtual void OnSize(UINT nType, int cx, int cy);

  DECLARE_MESSAGE_MAP()

 protected:
  CDocument* m_pDocument = nullptr;
  friend class CFrameWnd;
};

class CScrollView : public CView {
 public:
  static constexpr CSize sizeDefault{0, 0};

  // The total size in logical units, shown at one pixel a unit until
  // SetDeviceSize says otherwise. A page step left at the default is a
  // tenth of the total, a line step a tenth of the page; either way a page
  // is never more than the visible extent less a line, nor a line more
  // than a tenth of that extent.
  void SetScrollSizes(int nMapMode, CSize sizeTotal, const CSize& sizePage = sizeDefault,
                      const CSize& sizeLine = sizeDefault);
  // Shows the total at sizeDevice pixels: each paint's context maps the
  // one onto the other (MM_ANISOTROPIC, as scale-to-fit does), and the
  // scroll bars, their steps and the fitting of the frame go by it.
  void SetDeviceSize(CSize sizeDevice);
  // A total smaller than the view stands in its middle, not at its top-left.
  void SetCentered(BOOL bCentered);
  // Shrinks the parent frame so the view just holds the image (bShrinkOnly:
  // never grows it).
  void ResizeParentToFit(BOOL bShrinkOnly = TRUE);
  // The scroll position in logical units, and in pixels.
  CPoint GetScrollPosition() const;
  CPoint GetDeviceScrollPosition() const;
  // Scrolls to a position in pixels, within the bars' ranges.
  void ScrollToDevicePosition(CPoint ptDev);
  // Where the total's top-left corner stands in the client area, in pixels.
  CPoint GetDeviceOrigin() const;
  // Scrolls as the bars ask: the low byte of nScrollCode is the horizontal
  // bar's code, the high byte the vertical one's (SB_NONE for neither), and
  // steps are the line and page sizes. With bDoScroll FALSE nothing moves.
  // TRUE when the position would change.
  BOOL OnScroll(UINT nScrollCode, UINT nPos, BOOL bDoScroll = TRUE);
  // The keys of the scroll bars: the arrows a line, Page Up and Page Down
  // a page, Home and End to the left and right edge, Ctrl+Home and
  // Ctrl+End to the top and bottom. FALSE for every other key, which goes
  // on to the frame.
  BOOL OnScrollKey(UINT nChar, BOOL bControl);
  // The wheel scrolls up and down, with Shift (or a sideways wheel) left
  // and right, by the system's lines a notch.
  BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt) override;
  BOOL OnMouseHWheel(UINT nFlags, short zDelta, CPoint pt) override;
  void OnSize(UINT nType, int cx, int cy) override;
  // Shows or hides the scroll bars (SB_BOTH); hidden, the view still scrolls.
  void EnableScrollBarCtrl(int nBar, BOOL bEnable = TRUE);
  CSize GetTotalSize() const { return m_totalLog; }
  CSize GetDeviceSize() const { return m_totalDev; }
  // The steps in pixels, as the bars take them.
  CSize GetPageSize() const { return m_pageDev; }
  CSize GetLineSize() const { return m_lineDev; }
  // The view's whole area, scroll bars included, and the part that shows.
  CSize GetViewSize() const;
  CSize GetClientSize() const;

  void OnPrepareDC(CDC* pDC) override;
  BOOL Create(CFrameWnd* pParent, CDocument* pDoc) override;
  // The scroll bars' ranges and steps follow the view's size.
  void UpdateBars();

 protected:
  CSize m_totalLog;
  CSize m_totalDev;
  CSize m_pageAsked;
  CSize m_lineAsked;
  CSize m_pageDev;
  CSize m_lineDev;
  BOOL m_bCentered = FALSE;
  // What the wheel turned that has not yet made a whole pixel.
  int m_nWheelRestX = 0;
  int m_nWheelRestY = 0;
};

// ---- Document templates --------------------------------------------------

class CDocTemplate : public CCmdTarget {
 public:
  CDocTemplate(UINT nIDResource, const CRuntimeClass* pDocClass, const CRuntimeClass* pFrameClass,
               const CRuntimeClass* pViewClass);
  ~CDocTemplate() override;
  virtual CDocument* OpenDocumentFile(LPCSTR lpszPathName, BOOL bMakeVisible = TRUE) = 0;
  virtual void CloseAllDocuments() = 0;
  // The document already showing this path, or null.
  virtual CDocument* MatchDocument(const std::string& path) const = 0;

  UINT m_nIDResource;

 protected:
  CDocument* CreateNewDocument();
  CFrameWnd* CreateNewFrame(CDocument* pDoc);
  void SetDefaultTitle(CDocument* pDoc);

  const CRuntimeClass* m_pDocClass;
  const CRuntimeClass* m_pFrameClass;
  const CRuntimeClass* m_pViewClass;
};

// One document, one frame and one view, reused for every New and Open.
class CSingleDocTemplate : public CDocTemplate {
 public:
  CSingleDocTemplate(UINT nIDResource, const CRuntimeClass* pDocClass, const CRuntimeClass* pFrameClass,
                     const CRuntimeClass* pViewClass);
  ~CSingleDocTemplate() override;
  CDocument* OpenDocumentFile(LPCSTR lpszPathName, BOOL bMakeVisible = TRUE) override;
  void CloseAllDocuments() override;
  CDocument* MatchDocument(const std::string& path) const override;
  CDocument* GetOnlyDocument() const { return m_pOnlyDoc; }

 private:
  CDocument* m_pOnlyDoc = nullptr;
};

// ---- Application ---------------------------------------------------------

class CWinApp : public CCmdTarget {
 public:
  // lpszProgramName names the program's executable until the command line
  // says otherwise, and its folder of settings.
  explicit CWinApp(LPCSTR lpszAppName = nullptr, LPCSTR lpszProgramName = nullptr);
  ~CWinApp() override;

  virtual BOOL InitInstance();
  virtual int ExitInstance();
  virtual int Run();
  // Opens a file into the document; see the implementation for the
  // same-document rule.
  virtual CDocument* OpenDocumentFile(LPCSTR lpszFileName);

  void LoadStdProfileSettings(UINT nMaxMRU = 4);
  void SaveStdProfileSettings();
  void AddDocTemplate(CDocTemplate* pTemplate);
  virtual void AddToRecentFileList(LPCSTR lpszPathName);
  CDocTemplate* GetFirstDocTemplate() const;

  // Where the profile lives: $XDG_CONFIG_HOME/<program>/<exe>.ini, or
  // ~/.config/<program>/<exe>.ini.
  std::string GetProfilePath() const;

  // Command handlers of the framework.
  void OnFileNew();
  void OnAppExit();
  BOOL OnOpenRecentFile(UINT nID);
  void OnUpdateRecentFileMenu(CCmdUI* pCmdUI);

  // Records the executable and the command line: the arguments as the
  // process received them, joined by single blanks.
  void SetCommandLine(int argc, char** argv);

  CWnd* m_pMainWnd = nullptr;
  std::string m_pszAppName;
  std::string m_pszExeName;
  std::string m_strProgramName;
  // The icon resource of every window the program shows; 0 for none.
  UINT m_nIDIcon = 0;
  std::string m_lpCmdLine;
  int m_nCmdShow = SW_SHOWNORMAL;
  std::unique_ptr<CRecentFileList> m_pRecentFileList;
  int m_nPreviewPages = 0;

  DECLARE_MESSAGE_MAP()

 private:
  std::vector<std::unique_ptr<CDocTemplate>> m_templates;
  int m_nWaitCursor = 0;
  int m_nSuspendedWaitCursor = 0;
  bool m_bWaitCursorShown = false;
  // Shows or takes down the hourglass as the counts now ask.
  void UpdateWaitCursor();
  friend class afx::WidgetLink;

 public:
  // Framework internals: the hourglass, kept apart from message boxes.
  void DoWaitCursor(bool bShow);
  void SuspendWaitCursor();
  void ResumeWaitCursor();
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// Sends a message to the window of a handle; 0 for a handle of no window.
LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// The framework's entry point: makes the toolkit's application, runs
// InitInstance, the message loop and ExitInstance.
int AfxWinMain(int argc, char** argv);
// Writes icon resource nIDIcon as a PNG file, nSize pixels square (0: the
// icon's own size); FALSE when there is no such icon or the file cannot be
// written. Whole multiples of the icon's size keep its pixels square; other
// sizes are taken down smoothly from the next whole multiple above them.
BOOL AfxSaveIconAsPng(UINT nIDIcon, LPCSTR lpszPathName, int nSize = 0);
// Writes icon resource nIDIcon as an SVG file of one square per pixel, so
// that it scales to any size with the same design.
BOOL AfxSaveIconAsSvg(UINT nIDIcon, LPCSTR lpszPathName);
