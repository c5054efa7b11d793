// Command targets and their message maps: tables from a message or a
// command id to a member function, searched from the most derived class
// up. Needs no window system, so the document can be a command target too.
#pragma once

#include "platform/kernel/win_types.h"

#include <string>

class CCmdTarget;
class CCmdUI;
class CWnd;

// ---- Messages ------------------------------------------------------------

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_SYSCOLORCHANGE = 0x0015;
inline constexpr UINT WM_ENDSESSION = 0x0016;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_COPY = 0x0301;
inline constexpr UINT WM_QUERYNEWPALETTE = 0x030F;
inline constexpr UINT WM_PALETTECHANGED = 0x0311;
inline constexpr UINT WM_USER = 0x0400;

// Notification codes a command carries.
inline constexpr int CN_COMMAND = 0;
inline constexpr int CN_UPDATE_COMMAND_UI = -1;
inline constexpr UINT BN_CLICKED = 0;

// ---- Message map entries -------------------------------------------------

// The handler signatures the maps know.
enum class AfxSig {
  end = 0,
  vv,      // void ()             commands, WM_SYSCOLORCHANGE, WM_CLOSE, WM_PAINT
  vCmdUI,  // void (CCmdUI*)      command-update handlers
  bw,      // BOOL (UINT)         command ranges that receive their id
  lwl,     // LRESULT (WPARAM, LPARAM)  ON_MESSAGE
  vW,      // void (CWnd*)        WM_PALETTECHANGED
  bv,      // BOOL ()             WM_QUERYNEWPALETTE
};

using AFX_PMSG = void (CCmdTarget::*)();

union AfxMessageMapFunctions {
  AFX_PMSG pfn;
  void (CCmdTarget::*pfn_vCmdUI)(CCmdUI*);
  BOOL (CCmdTarget::*pfn_bw)(UINT);
  LRESULT (CCmdTarget::*pfn_lwl)(WPARAM, LPARAM);
  void (CCmdTarget::*pfn_vW)(CWnd*);
  BOOL (CCmdTarget::*pfn_bv)();
};

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;  // WM_COMMAND for commands and their update handlers
  int nCode;      // CN_COMMAND, CN_UPDATE_COMMAND_UI or a control notification
  UINT nID;       // first command id
  UINT nLastID;   // last command id of a range
  AfxSig nSig;
  AfxMessageMapFunctions pfn;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// A command handler was found; filled in when OnCmdMsg only asks.
struct AFX_CMDHANDLERINFO {
  CCmdTarget* pTarget = nullptr;
};

// ---- Command target ------------------------------------------------------

class CCmdTarget {
 public:
  CCmdTarget() = default;
  virtual ~CCmdTarget() = default;
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;

  // Looks the command up in this object's map (and its bases'). With
  // pHandlerInfo it only says whether a handler exists.
  virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const { return GetThisMessageMap(); }

  // The entry for a window message (not a command), or null.
  const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT nMessage) const;
};

inline const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig::end, {nullptr}}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}

// The command-update interface: an item of a menu, or an accelerator's
// command, asks its handler whether it is enabled.
class CCmdUI {
 public:
  virtual ~CCmdUI() = default;
  virtual void Enable(BOOL bOn = TRUE) {
    m_bEnabled = bOn;
    m_bEnableChanged = TRUE;
  }
  virtual void SetText(LPCSTR lpszText) { m_strText = lpszText != nullptr ? lpszText : ""; }
  // 1 shows the item checked, 0 unchecked.
  virtual void SetCheck(int nCheck = 1) { m_nCheck = nCheck; }
  // Asks the target for this command's state; with bDisableIfNoHandler an
  // item without a command handler is disabled.
  void DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHandler);

  UINT m_nID = 0;
  UINT m_nIndex = 0;     // menu item position
  UINT m_nIndexMax = 0;  // items in the menu
  class CMenu* m_pMenu = nullptr;
  BOOL m_bEnabled = TRUE;
  BOOL m_bEnableChanged = FALSE;
  int m_nCheck = 0;
  std::string m_strText;
};

inline BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
       map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nSig != AfxSig::end; ++e) {
      if (e->nMessage != WM_COMMAND || e->nCode != nCode || nID < e->nID || nID > e->nLastID) {
        continue;
      }
      if (pHandlerInfo != nullptr) {
        pHandlerInfo->pTarget = this;
        return TRUE;
      }
      switch (e->nSig) {
        case AfxSig::vv: (this->*e->pfn.pfn)(); return TRUE;
        case AfxSig::bw: return (this->*e->pfn.pfn_bw)(nID);
        case AfxSig::vCmdUI: (this->*e->pfn.pfn_vCmdUI)(static_cast<CCmdUI*>(pExtra)); return TRUE;
        default: return FALSE;
      }
    }
  }
  return FALSE;
}

inline const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT nMessage) const {
  for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
       map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nSig != AfxSig::end; ++e) {
      if (e->nMessage == nMessage && nMessage != WM_COMMAND) return e;
    }
  }
  return nullptr;
}

inline void CCmdUI::DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHandler) {
  m_bEnableChanged = FALSE;
  const BOOL bHandled = pTarget->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
  if (!bHandled || !m_bEnableChanged) {
    if (bDisableIfNoHandler && !m_bEnableChanged) {
      AFX_CMDHANDLERINFO info;
      Enable(pTarget->OnCmdMsg(m_nID, CN_COMMAND, nullptr, &info));
    }
  }
}

// ---- Map-building macros -------------------------------------------------

// The macros build the entries of a table whose braces they open and
// close; the formatter cannot follow that, so they are laid out by hand.
// clang-format off

#define DECLARE_MESSAGE_MAP()                  \
 public:                                       \
  static const AFX_MSGMAP* GetThisMessageMap(); \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                             \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }        \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                        \
    using ThisClass [[maybe_unused]] = theClass;                                           \
    using TheBaseClass = baseClass;                                                        \
    static const AFX_MSGMAP_ENTRY messageEntries[] = {
#define END_MESSAGE_MAP()                                                            \
  {0, 0, 0, 0, AfxSig::end, {nullptr}}};                                             \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &messageEntries[0]}; \
  return &messageMap;                                                                \
  }

#define ON_COMMAND(id, memberFxn) \
  {WM_COMMAND, CN_COMMAND, (id), (id), AfxSig::vv, {.pfn = static_cast<AFX_PMSG>(memberFxn)}},
#define ON_COMMAND_EX_RANGE(id, idLast, memberFxn)                 \
  {WM_COMMAND, CN_COMMAND, (id), (idLast), AfxSig::bw,             \
   {.pfn_bw = static_cast<BOOL (CCmdTarget::*)(UINT)>(memberFxn)}},
#define ON_UPDATE_COMMAND_UI(id, memberFxn)                                    \
  {WM_COMMAND, CN_UPDATE_COMMAND_UI, (id), (id), AfxSig::vCmdUI,              \
   {.pfn_vCmdUI = static_cast<void (CCmdTarget::*)(CCmdUI*)>(memberFxn)}},
#define ON_BN_CLICKED(id, memberFxn) \
  {WM_COMMAND, static_cast<int>(BN_CLICKED), (id), (id), AfxSig::vv, {.pfn = static_cast<AFX_PMSG>(memberFxn)}},
#define ON_MESSAGE(message, memberFxn)                                  \
  {(message), 0, 0, 0, AfxSig::lwl,                                     \
   {.pfn_lwl = static_cast<LRESULT (CCmdTarget::*)(WPARAM, LPARAM)>(memberFxn)}},
#define ON_WM_PALETTECHANGED()                                          \
  {WM_PALETTECHANGED, 0, 0, 0, AfxSig::vW,                              \
   {.pfn_vW = static_cast<void (CCmdTarget::*)(CWnd*)>(&ThisClass::OnPaletteChanged)}},
#define ON_WM_QUERYNEWPALETTE()                                         \
  {WM_QUERYNEWPALETTE, 0, 0, 0, AfxSig::bv,                             \
   {.pfn_bv = static_cast<BOOL (CCmdTarget::*)()>(&ThisClass::OnQueryNewPalette)}},
#define ON_WM_SYSCOLORCHANGE() \
  {WM_SYSCOLORCHANGE, 0, 0, 0, AfxSig::vv, {.pfn = static_cast<AFX_PMSG>(&ThisClass::OnSysColorChange)}},
#define ON_WM_CLOSE() \
  {WM_CLOSE, 0, 0, 0, AfxSig::vv, {.pfn = static_cast<AFX_PMSG>(&ThisClass::OnClose)}},
#define ON_WM_PAINT() \
  {WM_PAINT, 0, 0, 0, AfxSig::vv, {.pfn = static_cast<AFX_PMSG>(&ThisClass::OnPaint)}},
// clang-format on
