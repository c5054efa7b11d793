/*
 * Implements an application framework of windows, frames, views, document templates, menus and
 * modal dialogs on top of Qt widgets. Each framework window and its widget point at each other
 * through a WidgetLink, and a numeric handle resolves to that link, so code that may run late
 * keeps a handle and not a pointer. Qt events become messages that WindowProc hands to message
 * maps; commands then travel from the active view through its document and frame to the
 * application. The application object must exist before AfxWinMain, which creates QApplication,
 * runs start-up and the loop, and then closes the documents while Qt is still alive. Widgets are
 * mostly deleted later, so the shutdown paths flush deferred deletions explicitly.
 */
#include "platform/framework/afxwin.h"

#include "platform/framework/afxwin_widgets.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QSessionManager>
#include <QShortcut>
#include <QSpacerItem>
#include <QSocketNotifier>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

// The one application object, set by the CWinApp constructor and cleared by its destructor. Code
// that can run outside that span, such as frame teardown, tests it for null.
CWinApp* g_pApp = nullptr;

// Maps handles to live widgets. WidgetLink's constructor and destructor keep it up to date, so
// looking up the handle of a widget that has gone gives null, not a dangling pointer. Being a
// local static, it is built on first use.
std::unordered_map<HWND, afx::WidgetLink*>& Links() {
  static std::unordered_map<HWND, afx::WidgetLink*> links;
  return links;
}

// Handles are drawn from a counter and not from addresses: the first is 0x10000, the next 0x10001.
// A handle held past its widget's end therefore does not come to mean a newer widget that reuses
// the same memory.
std::uintptr_t g_nextHandle = 0x10000;

// A missing resource gives an empty string, so callers can build a std::string from the result
// without a null test.
std::string ResourceString(UINT nID) {
  const char* s = LoadResourceString(nID);
  return s != nullptr ? s : "";
}

// Draws a paint context's pixels with QPainter, shifted by the context's
// viewport origin.
class PainterSurface : public gdi::PaintSurface {
 public:
  PainterSurface(QPainter* painter, const CDC* dc) : m_painter(painter), m_dc(dc) {}
  void DrawPixels(int x, int y, const gdi::PixelView& source, int srcX, int srcY, int width,
                  int height) override {
    // The image wraps the source pixels without copying them, so they need to stay valid only
    // until drawImage returns. Rows are taken as tightly packed, four bytes a pixel, and RGB32
    // ignores the top byte, so it need not hold an alpha value.
    const QImage image(reinterpret_cast<const uchar*>(source.pixels), source.width, source.height,
                       static_cast<qsizetype>(source.width) * 4, QImage::Format_RGB32);
    // The origin is read at each draw and not at construction, because OnPaint makes the surface
    // before OnPrepareDC sets the origin. Scrolled down by 40, the origin is -40 and row 100 of
    // the drawing lands at 60 in the viewport.
    const CPoint org = m_dc->GetViewportOrg();
    m_painter->drawImage(QPoint(x + org.x, y + org.y), image, QRect(srcX, srcY, width, height));
  }

 private:
  QPainter* m_painter;
  const CDC* m_dc;
};

// Letters, digits and function keys run consecutively in both numberings, so an offset is enough:
// 0x74 is 4 past 0x70 and becomes F5. A key outside the handled ranges gives Key_unknown.
Qt::Key VirtualKeyToQt(WORD key) {
  if (key >= 'A' && key <= 'Z') return static_cast<Qt::Key>(Qt::Key_A + (key - 'A'));
  if (key >= '0' && key <= '9') return static_cast<Qt::Key>(Qt::Key_0 + (key - '0'));
  switch (key) {
    case VK_BACK: return Qt::Key_Backspace;
    case VK_INSERT: return Qt::Key_Insert;
    case VK_DELETE: return Qt::Key_Delete;
    default: break;
  }
  if (key >= 0x70 && key <= 0x7B) return static_cast<Qt::Key>(Qt::Key_F1 + (key - 0x70));
  return Qt::Key_unknown;
}

// Gives null for a negative position or one past the end. InsertMenu relies on that, since Qt
// appends when the action to insert before is null.
QAction* ActionAt(void* menu, int nPos) {
  auto* m = static_cast<QMenu*>(menu);
  const QList<QAction*> actions = m->actions();
  return nPos >= 0 && nPos < actions.size() ? actions[nPos] : nullptr;
}

// Separators and submenus are passed over: they carry no command number, so their empty data would
// read as 0 and match a search for command 0. Only this menu's own items are searched, not those
// of its submenus.
QAction* ActionById(void* menu, UINT nID) {
  for (QAction* a : static_cast<QMenu*>(menu)->actions()) {
    if (!a->isSeparator() && a->menu() == nullptr && a->data().toUInt() == nID) return a;
  }
  return nullptr;
}

// A menu item's command-update interface: enabling and text go to the item.
class MenuCmdUI : public CCmdUI {
 public:
  void Enable(BOOL bOn) override {
    CCmdUI::Enable(bOn);
    // The item is found again by position on each call, because an update handler may have deleted
    // and inserted items in the same menu since the last one.
    if (QAction* a = ActionAt(m_pMenu->m_pMenu, static_cast<int>(m_nIndex))) a->setEnabled(bOn != FALSE);
  }
  void SetText(LPCSTR lpszText) override {
    CCmdUI::SetText(lpszText);
    if (QAction* a = ActionAt(m_pMenu->m_pMenu, static_cast<int>(m_nIndex))) {
      a->setText(afx::FromLocal(m_strText));
    }
  }
};

// deleteLater normally waits for an event loop. Once the loop has ended, this carries out the
// pending deletions at once; without an application object there is nothing to send them through,
// so it does nothing.
void FlushDeferredDeletes() {
  if (QCoreApplication::instance() != nullptr) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace

// ===========================================================================
// Toolkit widgets
// ===========================================================================

namespace afx {

WidgetLink::WidgetLink() : m_hWnd(reinterpret_cast<HWND>(g_nextHandle++)) { Links()[m_hWnd] = this; }

// Covers the widget going first, for example when its Qt parent deletes it: the window object is
// left with no widget and no handle, which its methods treat as having no window. DetachWidget
// clears the link from the other side.
WidgetLink::~WidgetLink() {
  Links().erase(m_hWnd);
  if (m_pWnd != nullptr) {
    m_pWnd->m_pWidget = nullptr;
    m_pWnd->m_hWnd = nullptr;
    m_pWnd = nullptr;
  }
}

WidgetLink* WidgetLink::FromHandle(HWND hWnd) {
  auto it = Links().find(hWnd);
  return it != Links().end() ? it->second : nullptr;
}

// Casts across from QWidget to the link base. The result is null for a null pointer and for plain
// Qt widgets, such as a scroll area's viewport, so callers walking child lists must test it.
WidgetLink* WidgetLink::Of(QWidget* widget) { return dynamic_cast<WidgetLink*>(widget); }

void WidgetLink::SetText(const std::string& text) { Widget()->setWindowTitle(FromLocal(text)); }
std::string WidgetLink::Text() { return ToLocal(Widget()->windowTitle()); }

// The length is passed along, so the conversion does not stop at an embedded NUL.
QString FromLocal(const std::string& bytes) {
  return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
std::string ToLocal(const QString& text) { return text.toLocal8Bit().toStdString(); }

// Gives exactly one QChar for each byte, so an index into the result is also a byte offset into
// the input; EditWidget's selection positions depend on this. Byte 0x80 takes entry 0 and becomes
// U+20AC, while 0xE9 lies outside the table and stays U+00E9.
QString FromWindows1252(const std::string& bytes) {
  // 0x80 to 0x9F are the code page's own; the five it leaves undefined
  // stay the control characters of the same value.
  static const char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  QString s;
  s.reserve(static_cast<qsizetype>(bytes.size()));
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    s.append(b >= 0x80 && b < 0xA0 ? QChar(kHigh[b - 0x80]) : QChar(static_cast<char16_t>(b)));
  }
  return s;
}

// Each row is a string with one character a pixel: 0 to 9 and A to F pick a colour, so B is entry
// 11, and other characters leave the pixel transparent. A row that ends early leaves its remainder
// transparent too. The icon pointer must not be null.
QImage IconImage(const ICONTEMPLATE* icon) {
  QImage image(icon->nWidth, icon->nHeight, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  for (int y = 0; y < icon->nHeight; ++y) {
    const char* row = icon->lpRows[y];
    for (int x = 0; x < icon->nWidth && row[x] != '\0'; ++x) {
      const char c = row[x];
      int index = -1;
      if (c >= '0' && c <= '9') index = c - '0';
      if (c >= 'A' && c <= 'F') index = c - 'A' + 10;
      // The colour table carries no opacity of its own here, so the alpha byte is set to full for
      // each painted pixel; without it the ARGB image would show nothing.
      if (index >= 0) image.setPixel(x, y, 0xFF000000u | icon->lpColors[index]);
    }
  }
  return image;
}

}  // namespace afx

// Returns FALSE for an unknown icon, a null path or a failed write. The PNG format is named
// outright, so the path's extension does not matter.
BOOL AfxSaveIconAsPng(UINT nIDIcon, LPCSTR lpszPathName) {
  const ICONTEMPLATE* icon = AfxFindIcon(nIDIcon);
  if (icon == nullptr || lpszPathName == nullptr) return FALSE;
  return afx::IconImage(icon).save(QString::fromLocal8Bit(lpszPathName), "PNG") ? TRUE : FALSE;
}

namespace afx {

// The width unit is the average letter width, rounded: the 52 letters' width is divided by 26,
// then halved with 1 added first. A width of 312 gives 12 and then 6; 338 gives 13 and then 7,
// from a true average of 6.5.
QSize DialogBaseUnits(const QFont& font) {
  const QFontMetrics fm(font);
  const int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Without any font to measure, the units of the original 8-point font.
  if (width <= 0 || fm.height() <= 0) return {6, 13};
  return {(width / 26 + 1) / 2, fm.height()};
}

// ---- Frame -----------------------------------------------------------------

FrameWidget::FrameWidget() = default;

void FrameWidget::SetText(const std::string& text) { setWindowTitle(FromLocal(text)); }
std::string FrameWidget::Text() { return ToLocal(windowTitle()); }

// Qt must not close or delete the window on its own. WM_CLOSE reaches CFrameWnd::OnClose, and if
// the frame goes, DetachWidget hides this widget and deletes it later, so the widget is still
// alive when this handler returns.
void FrameWidget::closeEvent(QCloseEvent* event) {
  // The frame decides: it destroys itself (later) or stays.
  event->ignore();
  if (m_pWnd != nullptr) m_pWnd->SendMessage(WM_CLOSE);
}

void FrameWidget::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  auto* frame = dynamic_cast<CFrameWnd*>(m_pWnd);
  if (frame == nullptr) return;
  if (event->type() == QEvent::ActivationChange) {
    if (isActiveWindow()) {
      // Becoming the active window is when a palette window is asked to
      // realize its palette.
      frame->SendMessage(WM_QUERYNEWPALETTE);
      // The palette message may have destroyed the frame, and the local pointer would not show it.
      // DetachWidget clears m_pWnd, so testing that again tells whether the frame can still be
      // used.
      if (m_pWnd != nullptr) frame->OnActivate(TRUE);
    } else {
      frame->OnActivate(FALSE);
    }
  } else if (event->type() == QEvent::ApplicationPaletteChange) {
    frame->SendMessage(WM_SYSCOLORCHANGE);
  }
}

// ---- View ------------------------------------------------------------------

ViewWidget::ViewWidget(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::ClickFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

// Paints on the viewport, the part of a scroll area that shows content. The background is filled
// even when no view is attached, so a detached widget shows a plain surface.
void ViewWidget::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  // The window's background, erased before every paint.
  painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
  if (m_pWnd == nullptr) return;
  // The painter is lent to CView::OnPaint only while WM_PAINT is being handled. It is a local of
  // this function, so the pointer has to be cleared before returning; OnPaint does nothing when it
  // finds it null.
  m_pPainter = &painter;
  m_pWnd->SendMessage(WM_PAINT);
  m_pPainter = nullptr;
}

void ViewWidget::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The scroll ranges are the drawing's size less the viewport's, so each change of size has to
  // recompute them.
  if (auto* view = dynamic_cast<CScrollView*>(m_pWnd)) view->UpdateBars();
}

void ViewWidget::keyPressEvent(QKeyEvent* event) {
  // The view takes no keyboard input: scrolling is by the bars alone.
  event->ignore();
}

// No pixels are shifted here. The whole viewport is repainted, and CScrollView::OnPrepareDC reads
// the bars' new positions to place the drawing.
void ViewWidget::scrollContentsBy(int, int) { viewport()->update(); }

// ---- Dialogs -----------------------------------------------------------------

DialogWidget::DialogWidget(QWidget* parent) : QDialog(parent) {}

void DialogWidget::SetText(const std::string& text) { setWindowTitle(FromLocal(text)); }
std::string DialogWidget::Text() { return ToLocal(windowTitle()); }

void DialogWidget::reject() {
  // Esc and the close box are the Cancel command.
  if (m_pWnd != nullptr) {
    // CDialog::OnCancel ends the dialog through EndDialog, which records IDCANCEL for DoModal.
    // Calling QDialog::reject directly would close the box but leave that result at -1.
    m_pWnd->SendMessage(WM_COMMAND, IDCANCEL, 0);
  } else {
    QDialog::reject();
  }
}

void DialogWidget::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Focus is given once the dialog is shown. The pointer is null when there is no tab stop or when
  // OnInitDialog returned FALSE to keep its own choice of focus.
  if (m_pInitialFocus != nullptr) m_pInitialFocus->setFocus(Qt::OtherFocusReason);
}

ButtonWidget::ButtonWidget(QWidget* parent) : QPushButton(parent) {}
void ButtonWidget::SetText(const std::string& text) { setText(FromLocal(text)); }
std::string ButtonWidget::Text() { return ToLocal(text()); }

StaticWidget::StaticWidget(QWidget* parent) : QLabel(parent) {}
void StaticWidget::SetText(const std::string& text) { setText(FromLocal(text)); }
std::string StaticWidget::Text() { return ToLocal(text()); }

EditWidget::EditWidget(QWidget* parent) : QPlainTextEdit(parent) {
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setTabChangesFocus(true);
  // The map always holds at least one entry, the end position, because Selection clamps its index
  // to the last one. Before SetText the text is empty and that end is 0.
  m_displayToOriginal.push_back(0);
}

// Keeps the original characters beside the displayed ones and maps each displayed position to its
// original index, with one extra entry for the end. For "a", CR, LF, "b" the display is "a",
// newline, "b" and the map is 0, 1, 3, 4: the line end counts once on screen and twice in the
// original.
void EditWidget::SetText(const std::string& text) {
  // Up to the first NUL, one character a byte.
  const std::string bytes = text.substr(0, text.find('\0'));
  m_original = FromWindows1252(bytes);
  QString display;
  m_displayToOriginal.clear();
  const qsizetype n = m_original.size();
  for (qsizetype i = 0; i < n; ++i) {
    // Recorded before a CR LF pair is skipped, so the displayed newline maps to the CR and the
    // next character maps to what follows the LF. The entries thus stay strictly rising, which the
    // binary search in SelectOriginal needs.
    m_displayToOriginal.push_back(static_cast<int>(i));
    const QChar c = m_original[i];
    if (c == u'\r' || c == u'\n') {
      // A line ends at CR LF, and at a lone CR or LF.
      display.append(u'\n');
      if (c == u'\r' && i + 1 < n && m_original[i + 1] == u'\n') ++i;
    } else {
      display.append(c);
    }
  }
  m_displayToOriginal.push_back(static_cast<int>(n));
  setPlainText(display);
  moveCursor(QTextCursor::Start);
}

// Answers from the stored original, so line ends come back as they were given and not as the
// single newlines on display.
std::string EditWidget::Text() { return ToLocal(m_original); }

// Turns the displayed selection into original positions. With the map 0, 1, 3, 4, selecting the
// first two displayed characters gives 0 to 3, which takes in both the CR and the LF.
void EditWidget::Selection(int* start, int* end) const {
  const QTextCursor c = textCursor();
  auto map = [&](int pos) {
    const auto i = static_cast<std::size_t>(std::clamp(pos, 0, static_cast<int>(m_displayToOriginal.size()) - 1));
    return m_displayToOriginal[i];
  };
  *start = map(c.selectionStart());
  *end = map(c.selectionEnd());
}

// The reverse of Selection. A negative end means the end of the text, and positions beyond the
// text stop at its end. With the map 0, 1, 3, 4, original position 2, the LF inside a pair, goes
// to displayed position 2, the start of the next line.
void EditWidget::SelectOriginal(int start, int end) {
  auto toDisplay = [&](int pos) {
    // The first displayed character at or after the original position.
    const auto it = std::lower_bound(m_displayToOriginal.begin(), m_displayToOriginal.end(), pos);
    return static_cast<int>(it - m_displayToOriginal.begin());
  };
  const int last = static_cast<int>(m_displayToOriginal.size()) - 1;
  if (end < 0) end = static_cast<int>(m_original.size());
  QTextCursor c = textCursor();
  c.setPosition(std::min(toDisplay(start), last));
  c.setPosition(std::min(toDisplay(end), last), QTextCursor::KeepAnchor);
  setTextCursor(c);
}

QString EditWidget::SelectedOriginal() const {
  int start = 0, end = 0;
  Selection(&start, &end);
  return m_original.mid(start, end - start);
}

// An empty selection leaves the clipboard as it was instead of clearing it.
void EditWidget::CopySelection() {
  const QString text = SelectedOriginal();
  if (text.isEmpty()) return;
  QGuiApplication::clipboard()->setText(text);
}

void EditWidget::keyPressEvent(QKeyEvent* event) {
  // The edit box's copy keys send it WM_COPY, as the Copy button does, so
  // both put the same characters on the clipboard.
  const bool ctrlOnly = (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
  if (event->matches(QKeySequence::Copy) ||
      (ctrlOnly && (event->key() == Qt::Key_C || event->key() == Qt::Key_Insert))) {
    if (m_pWnd != nullptr) {
      // Sent as a message so that a window attached to this box can handle the copy itself;
      // CEdit's default handling calls CopySelection. With no window attached, the branch below
      // copies directly.
      m_pWnd->SendMessage(WM_COPY, 0, 0);
    } else {
      CopySelection();
    }
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

// Qt calls this for its own ways of taking the selection out, such as dragging, so they too
// deliver the original line ends. The caller owns the returned object.
QMimeData* EditWidget::createMimeDataFromSelection() const {
  auto* mime = new QMimeData;
  mime->setText(SelectedOriginal());
  return mime;
}

void EditWidget::focusInEvent(QFocusEvent* event) {
  QPlainTextEdit::focusInEvent(event);
  // Moving into an edit box with Tab selects all of its text.
  if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) {
    selectAll();
  }
}

}  // namespace afx

// ===========================================================================
// Device contexts
// ===========================================================================

CPalette* CPalette::FromHandle(HPALETTE hPalette) {
  // No palette gives no wrapper, so SelectPalette can report that nothing was selected before.
  if (hPalette == nullptr) return nullptr;
  // Node-based, so a wrapper stays where it is while others are added.
  static std::unordered_map<HPALETTE, CPalette> wrappers;
  // The first request for a handle makes its wrapper and later ones return the same object.
  // Entries are not removed, so the returned pointer stays valid and callers must not delete it.
  CPalette& p = wrappers[hPalette];
  p.m_hObject = hPalette;
  return &p;
}

// Does not give back m_hDC. A context made with CreateCompatibleDC ends with DeleteDC, while
// CClientDC and CView::OnPaint release theirs themselves.
CDC::~CDC() = default;

BOOL CDC::CreateCompatibleDC(CDC* pDC) {
  m_hDC = ::CreateCompatibleDC(pDC != nullptr ? pDC->m_hDC : nullptr);
  return m_hDC != nullptr ? TRUE : FALSE;
}

// The handle is cleared after deletion, so a second call returns FALSE and does not delete the
// same context twice.
BOOL CDC::DeleteDC() {
  if (m_hDC == nullptr) return FALSE;
  const BOOL ok = ::DeleteDC(m_hDC);
  m_hDC = nullptr;
  return ok;
}

// Returns the wrapper of the palette selected before, so a caller can select it again when done. A
// null argument is passed on as a null handle.
CPalette* CDC::SelectPalette(CPalette* pPalette, BOOL bForceBackground) {
  const HPALETTE previous =
      ::SelectPalette(m_hDC, pPalette != nullptr ? pPalette->m_hObject : nullptr, bForceBackground);
  return CPalette::FromHandle(previous);
}

UINT CDC::RealizePalette() { return ::RealizePalette(m_hDC); }
HBITMAP CDC::SelectObject(HBITMAP hBitmap) { return ::SelectObject(m_hDC, hBitmap); }

BOOL CDC::BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc,
                 DWORD dwRop) {
  return ::BitBlt(m_hDC, x, y, nWidth, nHeight, pSrcDC != nullptr ? pSrcDC->m_hDC : nullptr, xSrc,
                  ySrc, dwRop);
}

// The origin is only recorded here and not passed to the drawing layer. PainterSurface adds it
// when the pixels reach the screen, so coordinates given to BitBlt stay unshifted.
CPoint CDC::SetViewportOrg(CPoint point) {
  const CPoint previous = m_ptViewportOrg;
  m_ptViewportOrg = point;
  return previous;
}

// The handle is kept here and not reread from the window, so the destructor releases the context
// under the handle it was obtained with, even if the window has been detached meanwhile.
CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(pWnd != nullptr ? pWnd->m_hWnd : nullptr) {
  m_hDC = ::GetDC(m_hWnd);
}

CClientDC::~CClientDC() {
  ::ReleaseDC(m_hWnd, m_hDC);
  m_hDC = nullptr;
}

// ===========================================================================
// Menus
// ===========================================================================

UINT CMenu::GetMenuItemCount() const {
  return static_cast<UINT>(static_cast<QMenu*>(m_pMenu)->actions().size());
}

// Returns 0 for a separator or a position out of range, and -1 for a submenu. UpdateMenu passes
// over both, as neither names a command.
UINT CMenu::GetMenuItemID(int nPos) const {
  QAction* a = ActionAt(m_pMenu, nPos);
  if (a == nullptr || a->isSeparator()) return 0;
  if (a->menu() != nullptr) return static_cast<UINT>(-1);
  return a->data().toUInt();
}

// MF_BYPOSITION makes nIDItem a position; without it the number is a command. If no item matches,
// rString is left untouched and FALSE is returned.
BOOL CMenu::GetMenuString(UINT nIDItem, std::string& rString, UINT nFlags) const {
  QAction* a = (nFlags & MF_BYPOSITION) != 0 ? ActionAt(m_pMenu, static_cast<int>(nIDItem))
                                             : ActionById(m_pMenu, nIDItem);
  if (a == nullptr) return FALSE;
  rString = afx::ToLocal(a->text());
  return TRUE;
}

BOOL CMenu::DeleteMenu(UINT nPosition, UINT nFlags) {
  QAction* a = (nFlags & MF_BYPOSITION) != 0 ? ActionAt(m_pMenu, static_cast<int>(nPosition))
                                             : ActionById(m_pMenu, nPosition);
  if (a == nullptr) return FALSE;
  // Removing an action only takes it out of the menu, so it is deleted as well. The items after it
  // move up by one position, which callers working by position must allow for.
  static_cast<QMenu*>(m_pMenu)->removeAction(a);
  delete a;
  return TRUE;
}

// The new item goes before the one found, or at the end when none is found. It is a child of the
// menu and is deleted with it. No signal is connected here: LoadFrame listens on the whole popup,
// so added items send their commands too.
BOOL CMenu::InsertMenu(UINT nPosition, UINT nFlags, UINT nIDNewItem, LPCSTR lpszNewItem) {
  auto* menu = static_cast<QMenu*>(m_pMenu);
  QAction* before = (nFlags & MF_BYPOSITION) != 0 ? ActionAt(m_pMenu, static_cast<int>(nPosition))
                                                  : ActionById(m_pMenu, nPosition);
  auto* a = new QAction(menu);
  if ((nFlags & MF_SEPARATOR) != 0) {
    a->setSeparator(true);
  } else {
    a->setText(afx::FromLocal(lpszNewItem != nullptr ? lpszNewItem : ""));
    a->setData(nIDNewItem);
    a->setEnabled((nFlags & MF_GRAYED) == 0);
  }
  menu->insertAction(before, a);
  return TRUE;
}

// Returns the state the item had before, or -1 when there is no such item; the -1 does not mean
// disabled.
UINT CMenu::EnableMenuItem(UINT nIDEnableItem, UINT nEnable) {
  QAction* a = (nEnable & MF_BYPOSITION) != 0 ? ActionAt(m_pMenu, static_cast<int>(nIDEnableItem))
                                              : ActionById(m_pMenu, nIDEnableItem);
  if (a == nullptr) return static_cast<UINT>(-1);
  const UINT previous = a->isEnabled() ? MF_STRING : MF_GRAYED;
  a->setEnabled((nEnable & MF_GRAYED) == 0);
  return previous;
}

std::string CMenu::GetItemText(int nPos) const {
  QAction* a = ActionAt(m_pMenu, nPos);
  return a != nullptr ? afx::ToLocal(a->text()) : std::string();
}

BOOL CMenu::IsItemEnabled(int nPos) const {
  QAction* a = ActionAt(m_pMenu, nPos);
  return a != nullptr && a->isEnabled() ? TRUE : FALSE;
}

// ===========================================================================
// CWnd
// ===========================================================================

CWnd::CWnd() = default;

CWnd::~CWnd() { DetachWidget(); }

// Ties window and widget together in both directions. bOwns says whether DetachWidget deletes the
// widget, and is FALSE where Qt or a dialog already owns it. A widget without a WidgetLink leaves
// the window unattached.
void CWnd::AttachWidget(QWidget* pWidget, BOOL bOwns) {
  afx::WidgetLink* link = afx::WidgetLink::Of(pWidget);
  if (link == nullptr) return;
  m_pWidget = pWidget;
  m_bOwnsWidget = bOwns;
  m_hWnd = link->m_hWnd;
  link->m_pWnd = this;
}

// The widget's pointer back to this window is cleared first, since hiding can raise events and
// they must no longer reach a window that is going. An unowned widget is left alone for its owner
// to delete. A second call does nothing.
void CWnd::DetachWidget() {
  if (m_pWidget == nullptr) return;
  QWidget* widget = m_pWidget;
  if (afx::WidgetLink* link = afx::WidgetLink::Of(widget)) link->m_pWnd = nullptr;
  m_pWidget = nullptr;
  m_hWnd = nullptr;
  if (m_bOwnsWidget) {
    // Later: the widget may be inside one of its own event handlers.
    widget->hide();
    widget->deleteLater();
  }
  m_bOwnsWidget = FALSE;
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
  afx::WidgetLink* link = afx::WidgetLink::FromHandle(hWnd);
  return link != nullptr ? link->m_pWnd : nullptr;
}

CWnd* CWnd::FromHandle(HWND hWnd) {
  if (hWnd == nullptr) return nullptr;
  if (CWnd* pWnd = FromHandlePermanent(hWnd)) return pWnd;
  static CWnd temporary;
  temporary.m_hWnd = hWnd;
  return &temporary;
}

// Runs the handler directly and returns its result; nothing is queued. The window may have been
// destroyed by the time this returns.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return WindowProc(message, wParam, lParam);
}

// The current message is stored so that Default can pass on the same arguments, and the previous
// one is saved because handlers send messages within messages.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const CurrentMessage saved = m_currentMsg;
  m_currentMsg = {message, wParam, lParam};
  // A handler may destroy this window (WM_CLOSE); nothing of it is touched
  // afterwards then.
  const HWND hWnd = m_hWnd;
  LRESULT result = 0;
  // Commands bypass the search by message number. OnCommand routes them by command number instead,
  // and only one that nobody takes falls through to the default handling.
  if (message == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) result = DefWindowProc(message, wParam, lParam);
  } else if (const AFX_MSGMAP_ENTRY* e = FindMessageEntry(message)) {
    // The entry's signature code tells which member of the function pointer union was stored.
    // Calling through another member would pass the wrong arguments, so a new signature needs its
    // own case here.
    switch (e->nSig) {
      case AfxSig::vv: (this->*e->pfn.pfn)(); break;
      case AfxSig::bv: result = (this->*e->pfn.pfn_bv)(); break;
      case AfxSig::vW:
        (this->*e->pfn.pfn_vW)(FromHandle(reinterpret_cast<HWND>(wParam)));
        break;
      case AfxSig::lwl: result = (this->*e->pfn.pfn_lwl)(wParam, lParam); break;
      default: result = DefWindowProc(message, wParam, lParam); break;
    }
  } else {
    result = DefWindowProc(message, wParam, lParam);
  }
  // Tests life through the local handle, as reading a member is not allowed if a handler deleted
  // this object. Only when the handle still leads back to this window is the saved message
  // restored.
  if (hWnd != nullptr && afx::WidgetLink::FromHandle(hWnd) != nullptr &&
      afx::WidgetLink::FromHandle(hWnd)->m_pWnd == this) {
    m_currentMsg = saved;
  }
  return result;
}

// The low word of wParam is the command and the high word the notification code. Menus and
// shortcuts send lParam 0, whereas a dialog button sends its own handle, so the disabled check
// applies only to the former.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT nID = LOWORD(static_cast<DWORD>(wParam));
  const int nCode = HIWORD(static_cast<DWORD>(wParam));
  if (lParam == 0) {
    // A menu or accelerator command that has become disabled is dropped.
    CCmdUI state;
    state.m_nID = nID;
    // Asks the same route that would carry out the command whether it is enabled now. A shortcut
    // can fire without its menu ever having been opened, so the menu item's grey state may be out
    // of date. If no handler changes the state, the command goes ahead.
    OnCmdMsg(nID, CN_UPDATE_COMMAND_UI, &state, nullptr);
    if (state.m_bEnableChanged && !state.m_bEnabled) return TRUE;
  }
  return OnCmdMsg(nID, nCode, nullptr, nullptr);
}

// Only WM_CLOSE has a default effect, destroying the window; other messages give 0.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE) DestroyWindow();
  return 0;
}

LRESULT CWnd::Default() {
  return DefWindowProc(m_currentMsg.message, m_currentMsg.wParam, m_currentMsg.lParam);
}

// Handles are gathered first and each is resolved again just before sending, because one handler
// may destroy windows further down the list. Those are then skipped.
void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_pWidget == nullptr) return;
  std::vector<HWND> handles;
  for (QWidget* child : m_pWidget->findChildren<QWidget*>()) {
    if (afx::WidgetLink* link = afx::WidgetLink::Of(child)) handles.push_back(link->m_hWnd);
  }
  for (HWND h : handles) {
    if (CWnd* pWnd = FromHandlePermanent(h)) pWnd->SendMessage(message, wParam, lParam);
  }
}

void CWnd::SetWindowText(LPCSTR lpszString) {
  if (afx::WidgetLink* link = afx::WidgetLink::Of(m_pWidget)) {
    link->SetText(lpszString != nullptr ? lpszString : "");
  }
}

std::string CWnd::GetWindowText() const {
  afx::WidgetLink* link = afx::WidgetLink::Of(m_pWidget);
  return link != nullptr ? link->Text() : std::string();
}

BOOL CWnd::IsZoomed() const {
  return m_pWidget != nullptr && m_pWidget->window()->isMaximized() ? TRUE : FALSE;
}
BOOL CWnd::IsIconic() const {
  return m_pWidget != nullptr && m_pWidget->window()->isMinimized() ? TRUE : FALSE;
}
BOOL CWnd::IsWindowVisible() const {
  return m_pWidget != nullptr && m_pWidget->isVisible() ? TRUE : FALSE;
}

// The result says whether the window was visible before the call, not whether the call worked.
BOOL CWnd::ShowWindow(int nCmdShow) {
  if (m_pWidget == nullptr) return FALSE;
  const BOOL wasVisible = m_pWidget->isVisible() ? TRUE : FALSE;
  switch (nCmdShow) {
    case SW_HIDE: m_pWidget->hide(); break;
    case SW_SHOWMAXIMIZED: m_pWidget->showMaximized(); break;
    case SW_SHOWMINIMIZED: m_pWidget->showMinimized(); break;
    case SW_SHOWNORMAL: m_pWidget->showNormal(); break;
    default: m_pWidget->show(); break;
  }
  return wasVisible;
}

// A scroll area paints its content on the viewport, so that is what has to be updated. The repaint
// is queued; UpdateWindow is the variant that paints before returning.
void CWnd::Invalidate(BOOL) {
  if (m_pWidget == nullptr) return;
  if (auto* area = dynamic_cast<QAbstractScrollArea*>(m_pWidget)) {
    area->viewport()->update();
  } else {
    m_pWidget->update();
  }
}

void CWnd::UpdateWindow() {
  if (m_pWidget == nullptr) return;
  if (auto* area = dynamic_cast<QAbstractScrollArea*>(m_pWidget)) {
    area->viewport()->repaint();
  } else {
    m_pWidget->repaint();
  }
}

// The rectangle starts at 0, 0. A scroll area counts without its bars, and a frame counts only its
// central widget, so the menu bar is left out. With no widget it is empty.
void CWnd::GetClientRect(CRect* lpRect) const {
  *lpRect = CRect{};
  if (m_pWidget == nullptr) return;
  QSize size = m_pWidget->size();
  if (auto* area = dynamic_cast<QAbstractScrollArea*>(m_pWidget)) {
    size = area->viewport()->size();
  } else if (auto* frame = dynamic_cast<QMainWindow*>(m_pWidget)) {
    if (frame->centralWidget() != nullptr) size = frame->centralWidget()->size();
  }
  lpRect->right = size.width();
  lpRect->bottom = size.height();
}

// Right and bottom lie one past the last pixel. QRect's own right() is one less, so they are
// worked out from the width and height: left 10 and width 100 give 110, where right() would give
// 109.
void CWnd::GetWindowRect(CRect* lpRect) const {
  *lpRect = CRect{};
  if (m_pWidget == nullptr) return;
  QRect r = m_pWidget->isWindow() ? m_pWidget->frameGeometry()
                                  : QRect(m_pWidget->mapToGlobal(QPoint(0, 0)), m_pWidget->size());
  *lpRect = CRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

BOOL CWnd::SetWindowSize(int cx, int cy) {
  if (m_pWidget == nullptr) return FALSE;
  m_pWidget->resize(cx, cy);
  return TRUE;
}

void CWnd::SetFocus() {
  if (m_pWidget != nullptr) m_pWidget->setFocus(Qt::OtherFocusReason);
}

CWnd* CWnd::GetDlgItem(int nID) const {
  if (m_pWidget == nullptr) return nullptr;
  for (QWidget* child : m_pWidget->findChildren<QWidget*>()) {
    afx::WidgetLink* link = afx::WidgetLink::Of(child);
    if (link != nullptr && link->m_nID == nID) return FromHandle(link->m_hWnd);
  }
  return nullptr;
}

// The search starts at the parent, so a frame asking for its own parent frame does not get itself.
CFrameWnd* CWnd::GetParentFrame() const {
  for (QWidget* w = m_pWidget != nullptr ? m_pWidget->parentWidget() : nullptr; w != nullptr;
       w = w->parentWidget()) {
    if (afx::WidgetLink* link = afx::WidgetLink::Of(w)) {
      if (auto* frame = dynamic_cast<CFrameWnd*>(link->m_pWnd)) return frame;
    }
  }
  return nullptr;
}

// PostNcDestroy may delete this object, so it comes last and nothing of the object is used
// afterwards.
BOOL CWnd::DestroyWindow() {
  if (m_pWidget == nullptr) return FALSE;
  DetachWidget();
  PostNcDestroy();
  return TRUE;
}

// Attaches this window to a control that already exists, found by its template number. The dialog
// keeps ownership of the widget; when it deletes the control, the link's destructor clears this
// window's pointers.
BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
  if (pParent == nullptr || pParent->m_pWidget == nullptr) return FALSE;
  for (QWidget* child : pParent->m_pWidget->findChildren<QWidget*>()) {
    afx::WidgetLink* link = afx::WidgetLink::Of(child);
    if (link != nullptr && link->m_nID == static_cast<int>(nID)) {
      AttachWidget(child, FALSE);
      return TRUE;
    }
  }
  return FALSE;
}

// ===========================================================================
// CFrameWnd
// ===========================================================================

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
  ON_WM_CLOSE()
  ON_WM_SYSCOLORCHANGE()
  ON_WM_PALETTECHANGED()
  ON_WM_QUERYNEWPALETTE()
END_MESSAGE_MAP()

CFrameWnd::CFrameWnd() = default;

CFrameWnd::~CFrameWnd() {
  // Normally finds nothing, since DestroyWindow has already emptied the list; it covers a frame
  // deleted without that call.
  for (CView* pView : m_views) delete pView;
  m_views.clear();
}

// The widget is attached first because the menu and shortcut handlers capture m_hWnd and the view
// needs the frame's widget as its parent. On FALSE the frame is left half built, and the caller
// has to destroy it, as CreateNewFrame does.
BOOL CFrameWnd::LoadFrame(UINT nIDResource, DWORD, CDocument* pDoc,
                          const CRuntimeClass* pViewClass) {
  m_nIDResource = nIDResource;
  // The template string's first part is the window title.
  const std::string doc = ResourceString(nIDResource);
  // Without a newline, find gives npos and the whole string becomes the title.
  m_strTitle = doc.substr(0, doc.find('\n'));

  auto* widget = new afx::FrameWidget();
  AttachWidget(widget, TRUE);
  // Deletion is DetachWidget's business; if closing also deleted the widget, it could go while its
  // window still pointed at it.
  widget->setAttribute(Qt::WA_DeleteOnClose, false);

  if (const ICONTEMPLATE* icon = AfxFindIcon(nIDResource)) {
    widget->setWindowIcon(QIcon(QPixmap::fromImage(afx::IconImage(icon))));
  }

  if (const MENUTEMPLATE* menu = AfxFindMenu(nIDResource)) {
    QMenuBar* bar = widget->menuBar();
    QMenu* popup = nullptr;
    const HWND hFrame = m_hWnd;
    // Holds the handle and not the frame's pointer, so an action triggered after the frame has
    // gone finds null and does nothing. The command is sent with lParam 0, which makes OnCommand
    // check that it is still enabled.
    auto send = [hFrame](QAction* action) {
      if (action->isSeparator() || action->menu() != nullptr) return;
      if (CWnd* frame = CWnd::FromHandlePermanent(hFrame)) {
        frame->SendMessage(WM_COMMAND, action->data().toUInt(), 0);
      }
    };
    // The template is a flat list: an MF_POPUP entry opens a menu, and the entries after it belong
    // to that menu up to the one flagged MF_END. An entry met while no menu is open is passed
    // over.
    for (std::size_t i = 0; i < menu->nItems; ++i) {
      const MENUITEMTEMPLATE& item = menu->lpItems[i];
      if ((item.fItemFlags & MF_POPUP) != 0) {
        popup = bar->addMenu(afx::FromLocal(item.lpszText));
        auto wrapper = std::make_unique<CMenu>();
        wrapper->m_pMenu = popup;
        // The pointer captured below stays good while m_menus grows, because the vector moves only
        // the owning pointers and not the CMenu objects.
        CMenu* pMenu = wrapper.get();
        m_menus.push_back(std::move(wrapper));
        QObject::connect(popup, &QMenu::aboutToShow, popup, [hFrame, pMenu]() {
          if (auto* frame = dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(hFrame))) {
            frame->UpdateMenu(pMenu);
          }
        });
        // Connected once to the popup and not to each item, so items that the recent file handler
        // inserts later are covered as well.
        QObject::connect(popup, &QMenu::triggered, popup, send);
        continue;
      }
      if (popup == nullptr) continue;
      if ((item.fItemFlags & MF_SEPARATOR) != 0) {
        popup->addSeparator();
      } else {
        QAction* a = popup->addAction(afx::FromLocal(item.lpszText));
        a->setData(item.wID);
        a->setEnabled((item.fItemFlags & MF_GRAYED) == 0);
      }
      if ((item.fItemFlags & MF_END) != 0) popup = nullptr;
    }
  }

  if (const ACCELTABLE* table = AfxFindAccelerators(nIDResource)) {
    for (std::size_t i = 0; i < table->nEntries; ++i) {
      const ACCEL& accel = table->lpEntries[i];
      Qt::KeyboardModifiers mods;
      if ((accel.fVirt & FCONTROL) != 0) mods |= Qt::ControlModifier;
      if ((accel.fVirt & FSHIFT) != 0) mods |= Qt::ShiftModifier;
      if ((accel.fVirt & FALT) != 0) mods |= Qt::AltModifier;
      auto* shortcut = new QShortcut(QKeySequence(QKeyCombination(mods, VirtualKeyToQt(accel.key))), widget);
      // Window context lets the shortcut work whichever child of this frame has the focus, but not
      // while another top-level window is active.
      shortcut->setContext(Qt::WindowShortcut);
      const HWND hFrame = m_hWnd;
      const UINT cmd = accel.cmd;
      QObject::connect(shortcut, &QShortcut::activated, widget, [hFrame, cmd]() {
        if (CWnd* frame = CWnd::FromHandlePermanent(hFrame)) frame->SendMessage(WM_COMMAND, cmd, 0);
      });
    }
  }

  // The system's default size: three quarters of the desktop.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect avail = screen->availableGeometry();
    // Uses the area left over by panels and docks: 1920 by 1040 available gives a frame of 1440 by
    // 780.
    widget->resize(avail.width() * 3 / 4, avail.height() * 3 / 4);
  } else {
    widget->resize(640, 480);
  }

  if (pViewClass != nullptr) {
    auto* pView = dynamic_cast<CView*>(pViewClass->CreateObject());
    // A view is added to the frame's list only as the last step of a successful Create, so after a
    // failure the frame does not own it and it is deleted here.
    if (pView == nullptr || !pView->Create(this, pDoc)) {
      delete pView;
      return FALSE;
    }
  }
  return TRUE;
}

// The active view is switched before either one is told, so handlers that ask the frame already
// see the new state. The old view is told first. Setting the view that is already active does
// nothing.
void CFrameWnd::SetActiveView(CView* pViewNew, BOOL bNotify) {
  CView* pViewOld = m_pViewActive;
  if (pViewNew == pViewOld) return;
  m_pViewActive = pViewNew;
  if (bNotify) {
    if (pViewOld != nullptr) pViewOld->OnActivateView(FALSE, pViewNew, pViewOld);
    if (pViewNew != nullptr) pViewNew->OnActivateView(TRUE, pViewNew, pViewOld);
  }
}

CDocument* CFrameWnd::GetActiveDocument() const {
  return m_pViewActive != nullptr ? m_pViewActive->GetDocument() : nullptr;
}

// With -1 a hidden or minimized frame is shown at normal size, while a visible one is shown as it
// is, so a maximized frame does not shrink back when it is brought to the front.
void CFrameWnd::ActivateFrame(int nCmdShow) {
  if (m_pWidget == nullptr) return;
  if (nCmdShow == -1) {
    if (!m_pWidget->isVisible()) {
      nCmdShow = SW_SHOWNORMAL;
    } else if (m_pWidget->isMinimized()) {
      nCmdShow = SW_SHOWNORMAL;
    } else {
      nCmdShow = SW_SHOW;
    }
  }
  ShowWindow(nCmdShow);
  // Showing the window runs event handlers, which may have detached the widget, hence the second
  // test.
  if (m_pWidget != nullptr) {
    m_pWidget->raise();
    m_pWidget->activateWindow();
  }
}

void CFrameWnd::InitialUpdateFrame(CDocument* pDoc, BOOL bMakeVisible) {
  if (m_pViewActive == nullptr && !m_views.empty()) SetActiveView(m_views.front());
  if (bMakeVisible) {
    // Works on a copy, so a handler that changes the list of views does not upset the loop. The
    // views are updated before the frame is shown, so the first paint finds them set up.
    const std::vector<CView*> views = m_views;
    for (CView* pView : views) pView->OnInitialUpdate();
    const BOOL bFirst = m_pWidget != nullptr && !m_pWidget->isVisible();
    // The application's start-up show state applies only to the first showing of a frame; after
    // that, -1 lets ActivateFrame keep the present state.
    ActivateFrame(bFirst && g_pApp != nullptr ? g_pApp->m_nCmdShow : -1);
  }
  (void)pDoc;
  OnUpdateFrameTitle(TRUE);
}

// With a title "Viewer" and a document "a.gif" the caption becomes "Viewer - a.gif". Without an
// active document, or when asked not to add it, the caption is the title alone.
void CFrameWnd::OnUpdateFrameTitle(BOOL bAddToTitle) {
  CDocument* pDoc = GetActiveDocument();
  if (bAddToTitle && pDoc != nullptr) {
    SetWindowText((m_strTitle + " - " + pDoc->GetTitle()).c_str());
  } else {
    SetWindowText(m_strTitle.c_str());
  }
}

void CFrameWnd::UpdateMenu(CMenu* pMenu) {
  MenuCmdUI state;
  state.m_pMenu = pMenu;
  state.m_nIndexMax = pMenu->GetMenuItemCount();
  // The position and limit live in the state object and not in locals, because a handler can
  // rebuild part of the menu and move both. OnUpdateRecentFileMenu does so for the items it
  // inserts.
  for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
    state.m_nID = pMenu->GetMenuItemID(static_cast<int>(state.m_nIndex));
    if (state.m_nID == 0 || state.m_nID == static_cast<UINT>(-1)) continue;
    state.DoUpdate(this, TRUE);
  }
}

std::vector<CMenu*> CFrameWnd::GetMenus() const {
  std::vector<CMenu*> menus;
  for (const auto& m : m_menus) menus.push_back(m.get());
  return menus;
}

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  // The active view (and through it the document) first, then the frame,
  // then the application.
  if (m_pViewActive != nullptr && m_pViewActive->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) {
    return TRUE;
  }
  if (CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  return g_pApp != nullptr && g_pApp->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// The views go first, while the frame and its widget still exist, and the active view is cleared
// so that no command is routed to a deleted one. The main window pointer is cleared before the
// toolkit is asked to quit, so nothing closes this frame again.
BOOL CFrameWnd::DestroyWindow() {
  m_pViewActive = nullptr;
  for (CView* pView : m_views) delete pView;
  m_views.clear();
  m_menus.clear();
  const bool bMainWnd = g_pApp != nullptr && g_pApp->m_pMainWnd == this;
  if (bMainWnd) g_pApp->m_pMainWnd = nullptr;
  // Let go of the widget first: ending the loop closes the toolkit's
  // windows, and this one must not come back here.
  DetachWidget();
  if (bMainWnd) QCoreApplication::quit();
  PostNcDestroy();
  return TRUE;
}

// The frame deletes itself, so it must have been created with new, and callers must not use their
// pointer after DestroyWindow.
void CFrameWnd::PostNcDestroy() { delete this; }

void CFrameWnd::OnClose() {
  if (g_pApp != nullptr && g_pApp->m_pMainWnd == this) {
    // Nothing is ever modified, so nothing is asked: every document goes,
    // and with it this frame.
    if (CDocTemplate* pTemplate = g_pApp->GetFirstDocTemplate()) {
      // Closing the documents destroys this frame along the way through DestroyWindow, so the
      // function has to return at once without using any member.
      pTemplate->CloseAllDocuments();
      return;
    }
  }
  DestroyWindow();
}

void CFrameWnd::OnSysColorChange() { SendMessageToDescendants(WM_SYSCOLORCHANGE); }
void CFrameWnd::OnPaletteChanged(CWnd*) { Default(); }
// Default passes the message being handled on to DefWindowProc, which answers 0 unless a derived
// class overrides it. A frame that realizes a palette has to handle this message itself.
BOOL CFrameWnd::OnQueryNewPalette() { return static_cast<BOOL>(Default()); }

// Here the window gains or loses activation while the active view stays the same, so that view is
// passed as both old and new. A minimized frame does not give its view the focus.
void CFrameWnd::OnActivate(BOOL bActive) {
  if (m_pViewActive == nullptr) return;
  if (bActive) {
    if (!IsIconic()) m_pViewActive->OnActivateView(TRUE, m_pViewActive, m_pViewActive);
  } else {
    m_pViewActive->OnActivateView(FALSE, m_pViewActive, m_pViewActive);
  }
}

// ===========================================================================
// Views
// ===========================================================================

BEGIN_MESSAGE_MAP(CView, CWnd)
  ON_WM_PAINT()
END_MESSAGE_MAP()

CView::CView() = default;

// Takes the view off the document's list, so a document must outlive its views. CloseAllDocuments
// keeps that order by destroying the frame before the document.
CView::~CView() {
  if (m_pDocument != nullptr) m_pDocument->RemoveView(this);
}

// The main window takes ownership of its central widget, so the view attaches without owning it.
// Joining the frame's list comes last, after the only step that can fail, because from then on the
// frame deletes the view.
BOOL CView::Create(CFrameWnd* pParent, CDocument* pDoc) {
  auto* frame = dynamic_cast<QMainWindow*>(pParent->GetWidget());
  if (frame == nullptr) return FALSE;
  auto* widget = new afx::ViewWidget(frame);
  frame->setCentralWidget(widget);
  AttachWidget(widget, FALSE);
  m_pDocument = pDoc;
  if (pDoc != nullptr) pDoc->AddView(this);
  pParent->m_views.push_back(this);
  return TRUE;
}

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

void CView::OnUpdate(CView*, LPARAM, void*) { Invalidate(TRUE); }

void CView::OnActivateView(BOOL bActivate, CView*, CView*) {
  if (bActivate) SetFocus();
}

void CView::OnPrepareDC(CDC*) {}

// The view's own handlers come before the document's, so a view can take over a command that the
// document also handles.
BOOL CView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  return m_pDocument != nullptr && m_pDocument->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// Works only inside ViewWidget::paintEvent, which lends the painter; a WM_PAINT sent at another
// time draws nothing.
void CView::OnPaint() {
  auto* widget = dynamic_cast<afx::ViewWidget*>(m_pWidget);
  if (widget == nullptr || widget->Painter() == nullptr) return;
  CDC dc;
  PainterSurface surface(widget->Painter(), &dc);
  dc.m_hDC = gdi::CreateSurfaceDC(m_hWnd, &surface);
  // Must come before OnDraw, as a scroll view sets the origin here. The surface and painter live
  // only for this call, so the context is released before they go out of scope.
  OnPrepareDC(&dc);
  OnDraw(&dc);
  ::ReleaseDC(m_hWnd, dc.m_hDC);
  dc.m_hDC = nullptr;
}

BOOL CScrollView::Create(CFrameWnd* pParent, CDocument* pDoc) {
  if (!CView::Create(pParent, pDoc)) return FALSE;
  // SetScrollSizes may have been called before there was a widget, when UpdateBars could do
  // nothing, so the stored sizes are applied now.
  UpdateBars();
  return TRUE;
}

// A page or line size of 0 falls back to a tenth of the next larger size: a total of 800 gives a
// page of 80 and a line of 8. The first parameter is not used; sizes are pixels.
void CScrollView::SetScrollSizes(int, CSize sizeTotal, const CSize& sizePage,
                                 const CSize& sizeLine) {
  m_totalLog = sizeTotal;
  m_pageDev = sizePage;
  if (m_pageDev.cx == 0) m_pageDev.cx = m_totalLog.cx / 10;
  if (m_pageDev.cy == 0) m_pageDev.cy = m_totalLog.cy / 10;
  m_lineDev = sizeLine;
  if (m_lineDev.cx == 0) m_lineDev.cx = m_pageDev.cx / 10;
  if (m_lineDev.cy == 0) m_lineDev.cy = m_pageDev.cy / 10;
  UpdateBars();
}

// The furthest scroll position is the total less the visible part: 800 in a viewport of 300 gives
// 0 to 500. A drawing that fits gives a range of 0, for which the as-needed policy hides the bar.
void CScrollView::UpdateBars() {
  auto* area = dynamic_cast<QAbstractScrollArea*>(m_pWidget);
  if (area == nullptr) return;
  const QSize client = area->viewport()->size();
  QScrollBar* h = area->horizontalScrollBar();
  QScrollBar* v = area->verticalScrollBar();
  h->setRange(0, std::max(0, static_cast<int>(m_totalLog.cx) - client.width()));
  h->setPageStep(static_cast<int>(m_pageDev.cx));
  h->setSingleStep(static_cast<int>(m_lineDev.cx));
  v->setRange(0, std::max(0, static_cast<int>(m_totalLog.cy) - client.height()));
  v->setPageStep(static_cast<int>(m_pageDev.cy));
  v->setSingleStep(static_cast<int>(m_lineDev.cy));
}

CPoint CScrollView::GetScrollPosition() const {
  auto* area = dynamic_cast<QAbstractScrollArea*>(m_pWidget);
  if (area == nullptr) return {};
  return {area->horizontalScrollBar()->value(), area->verticalScrollBar()->value()};
}

// Scrolling moves the drawing up and to the left, so the origin is the negated bar position.
void CScrollView::OnPrepareDC(CDC* pDC) {
  const CPoint pos = GetScrollPosition();
  pDC->SetViewportOrg({-pos.x, -pos.y});
}

// Works out the view size that fits the drawing and changes the window by the difference. With
// only shrinking allowed, a view of 600 by 400, a drawing of 300 by 500 and a 16 pixel bar, the
// height stays at 400, the vertical bar remains, and the width becomes 316.
void CScrollView::ResizeParentToFit(BOOL bShrinkOnly) {
  auto* area = dynamic_cast<QAbstractScrollArea*>(m_pWidget);
  if (area == nullptr) return;
  QWidget* frame = area->window();
  // The view's whole area, scroll bars included.
  const int viewW = area->width();
  const int viewH = area->height();
  const auto imgW = static_cast<long long>(m_totalLog.cx);
  const auto imgH = static_cast<long long>(m_totalLog.cy);
  const bool shrinkW = !bShrinkOnly || imgW < viewW;
  const bool shrinkH = !bShrinkOnly || imgH < viewH;
  const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
  long long newW = shrinkW ? imgW : viewW;
  long long newH = shrinkH ? imgH : viewH;
  // Where the image still does not fit across, its scroll bar needs room.
  if (shrinkW && !shrinkH && imgH > viewH) newW += bar;
  if (shrinkH && !shrinkW && imgW > viewW) newH += bar;
  if (bShrinkOnly) {
    // Room added for a bar could otherwise make the view grow: a drawing 590 wide plus a 16 pixel
    // bar is 606, which is held to the present 600.
    newW = std::min<long long>(newW, viewW);
    newH = std::min<long long>(newH, viewH);
  }
  const QSize size = frame->size();
  // Applying only the difference keeps whatever the window has around the view, such as the menu
  // bar, without having to measure it.
  frame->resize(static_cast<int>(size.width() + (newW - viewW)),
                static_cast<int>(size.height() + (newH - viewH)));
}

// ===========================================================================
// Document templates
// ===========================================================================

CDocTemplate::CDocTemplate(UINT nIDResource, const CRuntimeClass* pDocClass,
                           const CRuntimeClass* pFrameClass, const CRuntimeClass* pViewClass)
    : m_nIDResource(nIDResource),
      m_pDocClass(pDocClass),
      m_pFrameClass(pFrameClass),
      m_pViewClass(pViewClass) {}

CDocTemplate::~CDocTemplate() = default;

CDocument* CDocTemplate::CreateNewDocument() {
  if (m_pDocClass == nullptr) return nullptr;
  CCmdTarget* object = m_pDocClass->CreateObject();
  auto* pDoc = dynamic_cast<CDocument*>(object);
  // An object of another class is deleted here, and the caller sees null just as if creation had
  // failed.
  if (pDoc == nullptr) delete object;
  return pDoc;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* pDoc) {
  if (m_pFrameClass == nullptr) return nullptr;
  CCmdTarget* object = m_pFrameClass->CreateObject();
  auto* pFrame = dynamic_cast<CFrameWnd*>(object);
  if (pFrame == nullptr) {
    delete object;
    return nullptr;
  }
  if (!pFrame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, pDoc, m_pViewClass)) {
    // This also deletes the frame, through PostNcDestroy, so no delete follows.
    pFrame->DestroyWindow();
    return nullptr;
  }
  return pFrame;
}

void CDocTemplate::SetDefaultTitle(CDocument* pDoc) {
  pDoc->SetTitle(ResourceString(AFX_IDS_UNTITLED).c_str());
}

CSingleDocTemplate::CSingleDocTemplate(UINT nIDResource, const CRuntimeClass* pDocClass,
                                       const CRuntimeClass* pFrameClass,
                                       const CRuntimeClass* pViewClass)
    : CDocTemplate(nIDResource, pDocClass, pFrameClass, pViewClass) {}

CSingleDocTemplate::~CSingleDocTemplate() { CloseAllDocuments(); }

namespace {

// Finds the frame through the document's views, so the answer is null for a document that has no
// view yet or whose view sits in no frame.
CFrameWnd* FrameOf(CDocument* pDoc) {
  for (CView* pView : pDoc->GetViews()) {
    if (CFrameWnd* pFrame = pView->GetParentFrame()) return pFrame;
  }
  return nullptr;
}

// Shows the hourglass for the life of the object.
class CWaitCursor {
 public:
  CWaitCursor() {
    if (g_pApp != nullptr) g_pApp->DoWaitCursor(true);
  }
  ~CWaitCursor() {
    if (g_pApp != nullptr) g_pApp->DoWaitCursor(false);
  }
  // A copy would lower the wait count a second time for a single raise and end someone else's
  // hourglass early.
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
};

}  // namespace

// A null path starts a new document; any other path is read into the one document this template
// keeps. An existing document and its frame are reused, and only what is absent is created. Null
// is returned on each failure, even where the old document stays open.
CDocument* CSingleDocTemplate::OpenDocumentFile(LPCSTR lpszPathName, BOOL bMakeVisible) {
  CDocument* pDoc = m_pOnlyDoc;
  CFrameWnd* pFrame = nullptr;
  BOOL bCreated = FALSE;
  if (pDoc != nullptr) {
    pFrame = FrameOf(pDoc);
  } else {
    pDoc = CreateNewDocument();
    if (pDoc == nullptr) {
      AfxMessageBox(ResourceString(AFX_IDP_FAILED_TO_CREATE_DOC).c_str());
      return nullptr;
    }
    m_pOnlyDoc = pDoc;
    bCreated = TRUE;
  }
  if (pFrame == nullptr) {
    pFrame = CreateNewFrame(pDoc);
    if (pFrame == nullptr) {
      AfxMessageBox(ResourceString(AFX_IDP_FAILED_TO_CREATE_DOC).c_str());
      if (bCreated) {
        // Only a document made by this call is deleted; one that was already there stays the
        // template's document.
        delete pDoc;
        m_pOnlyDoc = nullptr;
      }
      return nullptr;
    }
    bCreated = TRUE;
  }

  if (lpszPathName == nullptr) {
    SetDefaultTitle(pDoc);
    if (!pDoc->OnNewDocument()) {
      // Something new that could not be started is taken down again, frame and document together.
      // A document and frame that already existed are left in place.
      if (bCreated) CloseAllDocuments();
      return nullptr;
    }
  } else {
    CWaitCursor wait;
    const BOOL bWasModified = pDoc->IsModified();
    // Cleared before reading so that a failed read can tell whether it touched the document. If
    // the flag is still clear afterwards, the earlier value is put back; if the read set it, the
    // document stays marked as modified.
    pDoc->SetModifiedFlag(FALSE);
    if (!pDoc->OnOpenDocument(lpszPathName)) {
      // The document has said why. Title, path name and recent files stay;
      // the view is repainted so it shows what the document now holds.
      if (!pDoc->IsModified()) pDoc->SetModifiedFlag(bWasModified);
      for (CView* pView : pDoc->GetViews()) pView->Invalidate(TRUE);
      return nullptr;
    }
    pDoc->SetPathName(lpszPathName, TRUE);
  }

  // Set before the first update, so message boxes and dialogs that a view opens from there have an
  // owner window.
  if (g_pApp != nullptr && g_pApp->m_pMainWnd == nullptr) g_pApp->m_pMainWnd = pFrame;
  pFrame->InitialUpdateFrame(pDoc, bMakeVisible);
  return pDoc;
}

void CSingleDocTemplate::CloseAllDocuments() {
  CDocument* pDoc = m_pOnlyDoc;
  if (pDoc == nullptr) return;
  // Forgotten first, so a call that comes back here during the teardown finds nothing to do. The
  // frame then goes before the document, because the views take themselves off the document's list
  // as they are deleted.
  m_pOnlyDoc = nullptr;
  if (CFrameWnd* pFrame = FrameOf(pDoc)) pFrame->DestroyWindow();
  delete pDoc;
}

// The same path is not enough: the document must also say that it holds that file's contents.
// Otherwise null makes the caller read the file again.
CDocument* CSingleDocTemplate::MatchDocument(const std::string& path) const {
  if (m_pOnlyDoc != nullptr && m_pOnlyDoc->HoldsPathContents() &&
      m_pOnlyDoc->GetPathName() == path) {
    return m_pOnlyDoc;
  }
  return nullptr;
}

// ===========================================================================
// CWinApp
// ===========================================================================

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
  ON_COMMAND(ID_APP_EXIT, &CWinApp::OnAppExit)
  ON_COMMAND_EX_RANGE(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE4, &CWinApp::OnOpenRecentFile)
  ON_UPDATE_COMMAND_UI(ID_FILE_MRU_FILE1, &CWinApp::OnUpdateRecentFileMenu)
END_MESSAGE_MAP()

CWinApp* AfxGetApp() { return g_pApp; }

// A handle whose window has gone gives 0 and no error.
LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
  return pWnd != nullptr ? pWnd->SendMessage(message, wParam, lParam) : 0;
}
CWnd* AfxGetMainWnd() { return g_pApp != nullptr ? g_pApp->m_pMainWnd : nullptr; }

// Runs before QApplication exists, so it only stores names and callbacks. The callbacks capture
// nothing and look the application up when called, which lets them cope with there being none.
CWinApp::CWinApp(LPCSTR lpszAppName, LPCSTR lpszProgramName) {
  g_pApp = this;
  m_pszAppName = lpszAppName != nullptr ? lpszAppName : ResourceString(AFX_IDS_APP_TITLE);
  m_strProgramName = lpszProgramName != nullptr ? lpszProgramName : "";
  m_pszExeName = m_strProgramName;

  afx::ShellServices services;
  services.messageBox = [](const std::string& text, UINT nType, UINT) -> int {
    CWinApp* app = AfxGetApp();
    CWnd* main = AfxGetMainWnd();
    QMessageBox box(main != nullptr ? main->GetWidget() : nullptr);
    box.setWindowTitle(afx::FromLocal(app != nullptr ? app->m_pszAppName : std::string()));
    // Messages may contain file names or characters that look like markup; plain text shows them
    // as they are.
    box.setTextFormat(Qt::PlainText);
    box.setText(afx::FromLocal(text));
    switch (nType & 0xF0) {
      case MB_ICONSTOP: box.setIcon(QMessageBox::Critical); break;
      case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
      case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
      case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
      default: break;
    }
    // With Ok as the only button, the answer is IDOK however the box is closed.
    box.setStandardButtons(QMessageBox::Ok);
    // As on the original system, the box is wide enough for its whole
    // caption: the text in a bold title font, beside the title bar's icon
    // and its three buttons, each about as wide as the bar is high.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
      QFont title = QApplication::font("QMdiSubWindowTitleBar");
      title.setBold(true);
      const int bar = box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
      // A caption 200 pixels wide under a title bar 24 high asks for 200 + 4 * 24 = 296 pixels.
      const int width = QFontMetrics(title).horizontalAdvance(box.windowTitle()) + 4 * bar;
      // An empty item in a new last row across all columns forces the layout to at least that
      // width without adding any height.
      grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                    grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (app != nullptr) app->SuspendWaitCursor();
    box.exec();
    if (app != nullptr) app->ResumeWaitCursor();
    return IDOK;
  };
  services.waitCursor = [](bool bShow) {
    if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(bShow);
  };
  services.addToRecentFileList = [](const std::string& path) {
    if (CWinApp* app = AfxGetApp()) app->AddToRecentFileList(path.c_str());
  };
  services.titleChanged = [](CDocument* pDoc) {
    for (CView* pView : pDoc->GetViews()) {
      if (CFrameWnd* pFrame = pView->GetParentFrame()) pFrame->OnUpdateFrameTitle(TRUE);
    }
  };
  services.updateView = [](CView* pView, CView* pSender, LPARAM lHint, void* pHint) {
    pView->OnUpdate(pSender, lHint, pHint);
  };
  afx::InstallShellServices(std::move(services));

  // A realization that changed the system palette is told to the frames,
  // naming the window whose context realized it.
  gdi::SetPaletteChangedHandler([](HWND hWndPalChange) {
    if (CWnd* main = AfxGetMainWnd()) {
      main->SendMessage(WM_PALETTECHANGED, reinterpret_cast<WPARAM>(hWndPalChange), 0);
    }
  });
}

CWinApp::~CWinApp() {
  // Templates go first, since destroying them closes their documents and frames. The callbacks and
  // the global pointer are removed last because the frames' teardown and the cursor code still use
  // the application.
  m_templates.clear();
  if (m_pMainWnd != nullptr) m_pMainWnd->DestroyWindow();
  m_pMainWnd = nullptr;
  while (m_nWaitCursor > 0) DoWaitCursor(false);
  FlushDeferredDeletes();
  gdi::SetPaletteChangedHandler(nullptr);
  afx::InstallShellServices({});
  if (g_pApp == this) g_pApp = nullptr;
}

// Takes the file name part of argv[0], so "/usr/bin/viewer" gives "viewer", and keeps the earlier
// name if that part is empty. The other arguments are joined with single spaces, so one path
// containing spaces comes out whole.
void CWinApp::SetCommandLine(int argc, char** argv) {
  if (argc > 0 && argv[0] != nullptr) {
    std::string exe = argv[0];
    const std::size_t slash = exe.find_last_of('/');
    if (slash != std::string::npos) exe = exe.substr(slash + 1);
    if (!exe.empty()) m_pszExeName = exe;
  }
  m_lpCmdLine.clear();
  for (int i = 1; i < argc; ++i) {
    if (i > 1) m_lpCmdLine += ' ';
    m_lpCmdLine += argv[i];
  }
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() {
  SaveStdProfileSettings();
  return 0;
}

namespace {

// When the desktop session ends the program closes as by File > Exit, so
// the profile is written: asked by the session manager, or told to end by
// a signal when the session goes.
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
// The signal handler writes to the second end and the loop's notifier reads from the first. -1
// marks a pipe that is not open.
int g_signalPipe[2] = {-1, -1};
// The earlier handling of each signal, in the order of kEndSignals, so the destructor can put it
// back.
struct sigaction g_oldEndActions[std::size(kEndSignals)];
// The instance in charge. The first one made takes the role, so the one in Run does nothing when
// AfxWinMain already holds one.
afx::SessionEndHandling* g_pSessionEnd = nullptr;
// Remembers a request that came before the main window could be closed. Run looks at it before
// starting the loop.
bool g_bEndRequested = false;
bool g_bInMainLoop = false;

// The write end does not block, so a full pipe cannot hang the handler. The failed write loses
// nothing then, as unread bytes are already there to wake the loop.
void OnEndSignal(int) {
  const char c = 1;
  // Only what is safe in a signal handler: the loop picks it up.
  [[maybe_unused]] const ssize_t n = write(g_signalPipe[1], &c, 1);
}

void CloseMainWindow() {
  if (CWnd* main = AfxGetMainWnd()) main->SendMessage(WM_CLOSE);
}

// The main window may go only from the message loop itself: a message box
// or dialog run from a handler (or from start-up) has callers waiting for
// it that still hold the document and its window.
bool AtMainLoop() { return g_bInMainLoop && QThread::currentThread()->loopLevel() == 1; }

// Rejecting each visible modal dialog lets its nested loop return to its caller. For the
// framework's own dialogs this sends IDCANCEL, so their cancel handlers run.
void EndModalWindows() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(w);
    if (dialog != nullptr && dialog->isVisible() && dialog->isModal()) dialog->reject();
  }
}

}  // namespace

namespace afx {

SessionEndHandling::SessionEndHandling() {
  if (g_pSessionEnd != nullptr || qApp == nullptr) return;
  // Non-blocking is needed at both ends: the handler must not wait, and the draining loop stops
  // only when read reports that nothing is left. Close-on-exec keeps the pipe out of started
  // programs.
  if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_signalPipe[0] = g_signalPipe[1] = -1;
    return;
  }
  g_pSessionEnd = this;
  g_bEndRequested = false;
  m_pNotifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
  QObject::connect(m_pNotifier.get(), &QSocketNotifier::activated, m_pNotifier.get(), []() {
    char buffer[16];
    // The notifier keeps firing while bytes remain, so all are taken at once. Several signals in
    // quick succession thus become one request.
    while (read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
    }
    if (g_pSessionEnd != nullptr) g_pSessionEnd->Request();
  });
  m_pRetry = std::make_unique<QTimer>();
  m_pRetry->setInterval(10);
  QObject::connect(m_pRetry.get(), &QTimer::timeout, m_pRetry.get(), [this]() { Request(); });
  m_commitData = QObject::connect(qApp, &QGuiApplication::commitDataRequest, qApp,
                                  [this](QSessionManager&) { Request(); });
  struct sigaction sa {};
  sa.sa_handler = OnEndSignal;
  sigemptyset(&sa.sa_mask);
  for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
    // Installed last, when the pipe and its notifier are ready, so that no signal finds the
    // handler without somewhere to write.
    sigaction(kEndSignals[i], &sa, &g_oldEndActions[i]);
  }
}

// The old signal handling comes back before the pipe is closed, so the handler cannot write to a
// closed descriptor or to one reused for something else. An instance that never took charge leaves
// everything alone.
SessionEndHandling::~SessionEndHandling() {
  if (g_pSessionEnd != this) return;
  for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
    sigaction(kEndSignals[i], &g_oldEndActions[i], nullptr);
  }
  QObject::disconnect(m_commitData);
  m_pRetry.reset();
  m_pNotifier.reset();
  close(g_signalPipe[0]);
  close(g_signalPipe[1]);
  g_signalPipe[0] = g_signalPipe[1] = -1;
  g_bEndRequested = false;
  g_pSessionEnd = nullptr;
}

// Closes the main window only when no nested loop is running. Otherwise it cancels the open
// dialogs and tries again every 10 milliseconds: with a message box over a dialog, the tries go on
// until both callers have returned and the main loop is on top.
void SessionEndHandling::Request() {
  g_bEndRequested = true;
  if (AtMainLoop()) {
    // The timer and the flag are cleared before closing, as closing ends the loop and a request
    // left standing would be acted on again.
    m_pRetry->stop();
    g_bEndRequested = false;
    CloseMainWindow();
    return;
  }
  // Whatever box or dialog is open ends as by Cancel; the main window
  // closes once the loop is back at the top (or when it starts).
  EndModalWindows();
  if (!m_pRetry->isActive()) m_pRetry->start();
}

}  // namespace afx

// Returns at once with ExitInstance's result if there is no main window, so settings are saved on
// that path too.
int CWinApp::Run() {
  // Started on its own (not from AfxWinMain), the loop ends with the
  // session all the same.
  afx::SessionEndHandling sessionEnd;
  if (g_bEndRequested) {
    // The session ended while the program was starting up.
    g_bEndRequested = false;
    CloseMainWindow();
  }
  // Closing the window above clears m_pMainWnd. The loop must not start then: a quit asked for
  // before exec has no effect, and nothing would be left to end it.
  if (m_pMainWnd != nullptr) {
    g_bInMainLoop = true;
    QApplication::exec();
    g_bInMainLoop = false;
  }
  FlushDeferredDeletes();
  return ExitInstance();
}

// XDG_CONFIG_HOME counts only as an absolute path; otherwise the base is .config under HOME. The
// directory takes the program's name and the file the executable's: with HOME as /home/user and
// both names "viewer", the result is /home/user/.config/viewer/viewer.ini.
std::string CWinApp::GetProfilePath() const {
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home != nullptr ? home : "") + "/.config";
  }
  return base + "/" + m_strProgramName + "/" + m_pszExeName + ".ini";
}

// The profile is read afresh on each call, so the answer reflects what the file holds now, not
// settings still waiting for SaveStdProfileSettings.
std::string CWinApp::GetProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault) {
  CProfile profile;
  profile.Load(GetProfilePath());
  return profile.GetString(lpszSection, lpszEntry, lpszDefault);
}

UINT CWinApp::GetProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nDefault) {
  CProfile profile;
  profile.Load(GetProfilePath());
  return static_cast<UINT>(profile.GetInt(lpszSection, lpszEntry, nDefault));
}

// With nMaxMRU 0 no recent file list is made, and the code that uses the list takes null to mean
// that the feature is off. The preview setting is read either way.
void CWinApp::LoadStdProfileSettings(UINT nMaxMRU) {
  CProfile profile;
  profile.Load(GetProfilePath());
  if (nMaxMRU != 0) {
    m_pRecentFileList = std::make_unique<CRecentFileList>(0, "Recent File List", "File%d",
                                                          static_cast<int>(nMaxMRU));
    m_pRecentFileList->ReadList(profile);
  }
  m_nPreviewPages = profile.GetInt("Settings", "PreviewPages", 0);
}

void CWinApp::SaveStdProfileSettings() {
  // With nothing to store, the file and its directory are not created.
  if (m_pRecentFileList == nullptr && m_nPreviewPages == 0) return;
  const std::string path = GetProfilePath();
  // What the file holds now, so keys the program does not own survive.
  CProfile profile;
  // A profile that is there but cannot be read whole is left as it is.
  if (!profile.Load(path)) return;
  if (m_pRecentFileList != nullptr) m_pRecentFileList->WriteList(profile);
  if (m_nPreviewPages != 0) {
    profile.SetString("Settings", "PreviewPages", std::to_string(m_nPreviewPages).c_str());
  }
  const std::string dir = path.substr(0, path.find_last_of('/'));
  // Creates missing parent directories too, and is harmless when the directory is already there.
  QDir().mkpath(QString::fromLocal8Bit(dir.c_str()));
  profile.Save(path);
}

// Takes ownership: the template must come from new and is deleted with the application.
void CWinApp::AddDocTemplate(CDocTemplate* pTemplate) { m_templates.emplace_back(pTemplate); }

CDocTemplate* CWinApp::GetFirstDocTemplate() const {
  return m_templates.empty() ? nullptr : m_templates.front().get();
}

void CWinApp::AddToRecentFileList(LPCSTR lpszPathName) {
  if (m_pRecentFileList != nullptr) m_pRecentFileList->Add(lpszPathName);
}

// The name is made into a full path before matching, because documents are compared by path and a
// relative name would miss the one already open. If no template has it open, the first template
// reads it.
CDocument* CWinApp::OpenDocumentFile(LPCSTR lpszFileName) {
  if (lpszFileName == nullptr || m_templates.empty()) return nullptr;
  const std::string path = AfxFullPath(lpszFileName);
  for (const auto& pTemplate : m_templates) {
    if (CDocument* pDoc = pTemplate->MatchDocument(path)) {
      // Already shown: the frame is only activated.
      if (CFrameWnd* pFrame = FrameOf(pDoc)) pFrame->ActivateFrame();
      return pDoc;
    }
  }
  return m_templates.front()->OpenDocumentFile(path.c_str());
}

void CWinApp::OnFileNew() {
  if (m_templates.empty()) return;
  m_templates.front()->OpenDocumentFile(nullptr);
}

// Goes through WM_CLOSE and not straight to destruction, so leaving by the menu and by the close
// box follow the same path.
void CWinApp::OnAppExit() {
  if (m_pMainWnd != nullptr) m_pMainWnd->SendMessage(WM_CLOSE);
}

// The command's distance from the first recent file command is the list index: two past it opens
// entry 2, the third file. FALSE for a bad index or an empty entry means the command was not
// handled.
BOOL CWinApp::OnOpenRecentFile(UINT nID) {
  if (m_pRecentFileList == nullptr) return FALSE;
  const int nIndex = static_cast<int>(nID - ID_FILE_MRU_FILE1);
  if (nIndex < 0 || nIndex >= m_pRecentFileList->GetSize()) return FALSE;
  // Copied out of the list, since opening a file can add to the list and move its entries.
  const std::string path = (*m_pRecentFileList)[nIndex];
  if (path.empty()) return FALSE;
  // A file that has gone gets the document's message; its entry stays.
  OpenDocumentFile(path.c_str());
  return TRUE;
}

// Replaces the placeholder item with one item for each recent file each time the menu opens. It
// removes the items left from last time, inserts new ones at the same place, and then corrects the
// position and count that UpdateMenu's loop runs on.
void CWinApp::OnUpdateRecentFileMenu(CCmdUI* pCmdUI) {
  if (m_pRecentFileList == nullptr) {
    pCmdUI->Enable(FALSE);
    return;
  }
  CRecentFileList& list = *m_pRecentFileList;
  CMenu* pMenu = pCmdUI->m_pMenu;
  static std::string strOriginal;
  // The placeholder's caption is saved on the first call, before file names replace it, so that it
  // can be shown again when the list is empty.
  if (strOriginal.empty() && pMenu != nullptr) pMenu->GetMenuString(pCmdUI->m_nID, strOriginal, MF_BYCOMMAND);
  if (list.GetSize() == 0 || list[0].empty()) {
    // No recent files: the placeholder stays, greyed.
    if (!strOriginal.empty()) pCmdUI->SetText(strOriginal.c_str());
    pCmdUI->Enable(FALSE);
    return;
  }
  // Asked without a menu, there are no items to rebuild, and the command's state is left as it is.
  if (pMenu == nullptr) return;
  for (int i = 0; i < list.GetSize(); ++i) {
    // Deleting by command number passes over numbers that have no item yet, so this works both for
    // the single placeholder and for a full set from last time.
    pMenu->DeleteMenu(pCmdUI->m_nID + static_cast<UINT>(i), MF_BYCOMMAND);
  }
  const std::string curDir = AfxCurrentDirectory();
  const UINT nFirstID = pCmdUI->m_nID;
  for (int i = 0; i < list.GetSize(); ++i) {
    std::string name;
    if (!list.GetDisplayName(name, i, curDir)) break;
    // Ampersands in a name are doubled so they show and mark no key.
    std::string text;
    for (char c : name) {
      text += c;
      if (c == '&') text += '&';
    }
    // Makes the digit the access key: the first file with a start of 0 reads "&1 name", and a
    // tenth would read "&0 name", as only the last digit is kept.
    const std::string item = "&" + std::to_string((i + 1 + static_cast<int>(list.m_nStart)) % 10) +
                             " " + text;
    pMenu->InsertMenu(pCmdUI->m_nIndex++, MF_STRING | MF_BYPOSITION,
                      nFirstID + static_cast<UINT>(i), item.c_str());
  }
  // The index now stands one past the last new item, and the caller's loop adds one more. Three
  // files inserted at 5, 6 and 7 leave it at 8; stepping back to 7 makes the loop go on with item
  // 8.
  pCmdUI->m_nIndex--;
  pCmdUI->m_nIndexMax = pMenu->GetMenuItemCount();
  // Set directly, as Enable would also act on the item now at m_nIndex. The new items were
  // inserted enabled, so nothing else needs changing.
  pCmdUI->m_bEnableChanged = TRUE;
}

// Requests nest: only the first sets the hourglass and only the last removes it. While a message
// box suspends it, the count still changes but the cursor does not; an extra call to hide is
// ignored. Qt keeps a stack of override cursors, so each set needs exactly one restore.
void CWinApp::DoWaitCursor(bool bShow) {
  if (bShow) {
    if (m_nWaitCursor++ == 0 && m_nSuspendedWaitCursor == 0 && qApp != nullptr) {
      QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
  } else if (m_nWaitCursor > 0) {
    if (--m_nWaitCursor == 0 && m_nSuspendedWaitCursor == 0 && qApp != nullptr) {
      QGuiApplication::restoreOverrideCursor();
    }
  }
}

void CWinApp::SuspendWaitCursor() {
  // A message box shows the ordinary pointer, whatever the program is doing.
  if (m_nSuspendedWaitCursor++ == 0 && m_nWaitCursor > 0 && qApp != nullptr) {
    QGuiApplication::restoreOverrideCursor();
  }
}

// Puts the hourglass back only when the last suspension ends and a wait is still counted, so waits
// that began or ended behind the message box are taken into account.
void CWinApp::ResumeWaitCursor() {
  if (m_nSuspendedWaitCursor == 0) return;
  if (--m_nSuspendedWaitCursor == 0 && m_nWaitCursor > 0 && qApp != nullptr) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  }
}

int AfxWinMain(int argc, char** argv) {
  // The application object must already exist, typically as a global; without one the program ends
  // with code 1.
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return 1;
  // The command line is taken before the toolkit sees it: the toolkit gets
  // the program's name alone, so no argument is ever taken for its own.
  app->SetCommandLine(argc, argv);
  int qtArgc = 1;
  // QApplication keeps references to this count and array, so both are declared before it and
  // outlive it.
  char* qtArgv[] = {argc > 0 ? argv[0] : app->m_strProgramName.data(), nullptr};
  QApplication qtApp(qtArgc, qtArgv);
  // The loop ends when CFrameWnd::DestroyWindow calls quit for the main window. Closing some other
  // window, such as a message box during start-up, must not end it.
  QApplication::setQuitOnLastWindowClosed(false);
  if (const ICONTEMPLATE* icon = AfxFindIcon(app->m_nIDIcon)) {
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(afx::IconImage(icon))));
  }
  // From here on, before start-up can show any message, the end of the
  // session closes the program as File > Exit does.
  afx::SessionEndHandling sessionEnd;
  int result = 0;
  if (!app->InitInstance()) {
    // Start-up that declines to run still passes through ExitInstance, so settings are written and
    // its result becomes the exit code.
    if (app->m_pMainWnd != nullptr) app->m_pMainWnd->DestroyWindow();
    result = app->ExitInstance();
  } else {
    result = app->Run();
  }
  // Windows and documents go while the toolkit is still there.
  if (CDocTemplate* pTemplate = app->GetFirstDocTemplate()) pTemplate->CloseAllDocuments();
  // Closing the documents leaves the widgets to be deleted later. With no loop to do it any more,
  // they have to go now, before qtApp is destroyed.
  FlushDeferredDeletes();
  return result;
}

// ===========================================================================
// Dialogs
// ===========================================================================

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
  // Data exchange runs again on each UpdateData, so a control that is already attached is left
  // alone.
  if (rControl.m_hWnd == nullptr) rControl.SubclassDlgItem(static_cast<UINT>(nIDC), pDX->m_pDlgWnd);
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, &CDialog::OnOK)
  ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() = default;

namespace {

// Makes the dialog's window and controls from its template.
afx::DialogWidget* BuildDialog(const DLGTEMPLATE& t, QWidget* owner) {
  // The caller owns the result. The controls are its children and are deleted with it.
  auto* dlg = new afx::DialogWidget(owner);
  // A modal frame: caption and close box, no sizing, no minimize or maximize.
  dlg->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                      Qt::MSWindowsFixedSizeDialogHint);
  dlg->setWindowTitle(afx::FromLocal(t.lpszCaption != nullptr ? t.lpszCaption : ""));
  dlg->setModal(true);
  QFont font(QString::fromLatin1(t.lpszFaceName != nullptr ? t.lpszFaceName : ""));
  if (t.wPointSize != 0) font.setPointSize(t.wPointSize);
  dlg->setFont(font);
  const QSize units = afx::DialogBaseUnits(font);
  // Template units are quarters of the average letter width and eighths of the letter height,
  // rounded down. With base units of 6 by 13, 50 across is 50 * 6 / 4 = 75 pixels and 14 down is
  // 14 * 13 / 8 = 22.
  auto px = [&](int du) { return du * units.width() / 4; };
  auto py = [&](int du) { return du * units.height() / 8; };
  dlg->setFixedSize(px(t.cx), py(t.cy));
  // The template's position is relative to the owner's client area.
  QPoint origin(0, 0);
  if (owner != nullptr) {
    QWidget* client = owner;
    if (auto* frame = dynamic_cast<QMainWindow*>(owner); frame != nullptr && frame->centralWidget() != nullptr) {
      client = frame->centralWidget();
    }
    origin = client->mapToGlobal(QPoint(0, 0));
  }
  dlg->move(origin + QPoint(px(t.x), py(t.y)));

  QWidget* previous = nullptr;
  QWidget* firstTabStop = nullptr;
  for (std::size_t i = 0; i < t.nItems; ++i) {
    const DLGITEMTEMPLATE& item = t.lpItems[i];
    const std::string cls = item.lpszClass != nullptr ? item.lpszClass : "";
    const QString text = afx::FromLocal(item.lpszText != nullptr ? item.lpszText : "");
    const QRect rect(px(item.x), py(item.y), px(item.cx), py(item.cy));
    QWidget* control = nullptr;
    afx::WidgetLink* link = nullptr;
    if (cls == "button") {
      auto* b = new afx::ButtonWidget(dlg);
      b->setText(text);
      b->setAutoDefault(true);
      b->setDefault((item.style & 0x0F) == BS_DEFPUSHBUTTON);
      const int id = item.id;
      const HWND hDlg = dlg->m_hWnd;
      QObject::connect(b, &QPushButton::clicked, b, [hDlg, id, b]() {
        if (CWnd* pDlg = CWnd::FromHandlePermanent(hDlg)) {
          // Packs the number into the low word and the code into the high word, as OnCommand
          // unpacks them. The button's handle makes lParam non-zero, so the check for disabled
          // menu commands is skipped.
          pDlg->SendMessage(WM_COMMAND, static_cast<WPARAM>(static_cast<WORD>(id)) | (BN_CLICKED << 16),
                            reinterpret_cast<LPARAM>(b->m_hWnd));
        }
      });
      control = b;
      link = b;
      b->setGeometry(rect);
    } else if (cls == "edit") {
      auto* e = new afx::EditWidget(dlg);
      e->setReadOnly((item.style & ES_READONLY) != 0);
      // Comes after setReadOnly, which resets these flags itself. The result is text that can be
      // selected but not typed into, whatever the style says.
      e->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
      e->setVerticalScrollBarPolicy((item.style & WS_VSCROLL) != 0 ? Qt::ScrollBarAlwaysOn
                                                                    : Qt::ScrollBarAlwaysOff);
      e->setHorizontalScrollBarPolicy((item.style & WS_HSCROLL) != 0 ? Qt::ScrollBarAlwaysOn
                                                                      : Qt::ScrollBarAlwaysOff);
      if ((item.style & WS_BORDER) == 0) e->setFrameShape(QFrame::NoFrame);
      // Uses the widget's own SetText and not setPlainText, so that the original text and its
      // position map are filled as well.
      e->SetText(item.lpszText != nullptr ? item.lpszText : "");
      control = e;
      link = e;
      e->setGeometry(rect);
    } else {
      auto* s = new afx::StaticWidget(dlg);
      s->setTextFormat(Qt::PlainText);
      if ((item.style & 0x0F) == SS_ICON) {
        // An icon control takes the icon's own size.
        if (const ICONTEMPLATE* icon = AfxFindIcon(item.nIconID)) {
          s->setPixmap(QPixmap::fromImage(afx::IconImage(icon)));
          s->setGeometry(QRect(rect.topLeft(), QSize(icon->nWidth, icon->nHeight)));
        } else {
          s->setGeometry(rect);
        }
      } else {
        s->setText(text);
        s->setWordWrap(true);
        s->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        s->setGeometry(rect);
      }
      s->setFocusPolicy(Qt::NoFocus);
      control = s;
      link = s;
    }
    // GetDlgItem and SubclassDlgItem find controls by this number.
    link->m_nID = item.id;
    control->setVisible((item.style & WS_VISIBLE) != 0);
    if (cls != "static") {
      if ((item.style & WS_TABSTOP) != 0) {
        control->setFocusPolicy(Qt::StrongFocus);
        if (firstTabStop == nullptr) firstTabStop = control;
        // Chains the tab stops in template order. Controls without the tab stop style stay out of
        // the chain and take the focus by a click only.
        if (previous != nullptr) QWidget::setTabOrder(previous, control);
        previous = control;
      } else {
        control->setFocusPolicy(Qt::ClickFocus);
      }
    }
  }
  dlg->m_pInitialFocus = firstTabStop;
  return dlg;
}

}  // namespace

// Returns -1 if the template does not exist, and otherwise what was given to EndDialog. The widget
// is deleted before returning, so results have to be copied into members by data exchange while
// the dialog is open.
int CDialog::DoModal() {
  const DLGTEMPLATE* t = AfxFindDialog(m_nIDTemplate);
  if (t == nullptr) return -1;
  // Without a parent the main window owns the dialog.
  CWnd* pOwner = m_pParentWnd != nullptr ? m_pParentWnd : AfxGetMainWnd();
  afx::DialogWidget* dlg = BuildDialog(*t, pOwner != nullptr ? pOwner->GetWidget() : nullptr);
  // Attached before OnInitDialog, which needs the controls to exist, and without ownership, since
  // this function deletes the dialog itself.
  AttachWidget(dlg, FALSE);
  m_nModalResult = -1;
  if (!OnInitDialog()) dlg->m_pInitialFocus = nullptr;
  // OnInitDialog may already have called EndDialog. The result is then no longer -1, and the
  // dialog must not be shown, as nobody would be left to end it.
  if (m_nModalResult == -1) dlg->exec();
  const int result = m_nModalResult;
  DetachWidget();
  // Controls attached by data exchange let go when their widgets go.
  delete dlg;
  return result;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

// Runs DoDataExchange in one direction: FALSE fills the controls from members, TRUE is the
// direction OnOK asks for before closing.
BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
  CDataExchange dx(this, bSaveAndValidate);
  DoDataExchange(&dx);
  return TRUE;
}

void CDialog::EndDialog(int nResult) {
  // Stored before done, because DoModal takes its result from this member and not from the
  // toolkit. During OnInitDialog this alone keeps the dialog from opening.
  m_nModalResult = nResult;
  if (auto* dlg = dynamic_cast<QDialog*>(m_pWidget)) dlg->done(nResult);
}

void CDialog::OnOK() {
  // An override of UpdateData that returns FALSE keeps the dialog open.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam) { return CWnd::OnCommand(wParam, lParam); }

// Handles the copy that both the keyboard and other code request by message, so a derived class
// can intercept either in one place.
LRESULT CEdit::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPY) {
    if (auto* edit = dynamic_cast<afx::EditWidget*>(m_pWidget)) edit->CopySelection();
    return 0;
  }
  return CWnd::DefWindowProc(message, wParam, lParam);
}

// Positions count original characters, in which CR LF is two. An end of -1 selects to the end, so
// 0 and -1 select the whole text.
void CEdit::SetSel(int nStartChar, int nEndChar) {
  if (auto* edit = dynamic_cast<afx::EditWidget*>(m_pWidget)) edit->SelectOriginal(nStartChar, nEndChar);
}

void CEdit::GetSel(int& nStartChar, int& nEndChar) const {
  // Zeroed first, so a box without a widget reports an empty selection at the start.
  nStartChar = nEndChar = 0;
  if (auto* edit = dynamic_cast<afx::EditWidget*>(m_pWidget)) edit->Selection(&nStartChar, &nEndChar);
}

// ---- File dialog -------------------------------------------------------------

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCSTR, LPCSTR lpszFileName, DWORD dwFlags,
                         LPCSTR lpszFilter, CWnd* pParentWnd)
    : CDialog(0, pParentWnd), m_bOpenFileDialog(bOpenFileDialog) {
  // These fields carry values both ways: DoModal reads the starting name and filters from them and
  // writes the chosen name and filter back. The template number 0 given to the base is not looked
  // up, as this class has its own DoModal.
  m_ofn.Flags = dwFlags;
  m_ofn.lpstrFile = lpszFileName != nullptr ? lpszFileName : "";
  m_ofn.lpstrFilter = lpszFilter != nullptr ? lpszFilter : "";
}

namespace {

// "*.gif" matches M31.GIF too: each letter of a pattern becomes a class of
// both cases, which the toolkit's own dialog and the native ones all know.
QString CaseFreePattern(const QString& pattern) {
  // Turns "*.gif" into "*.[gG][iI][fF]". Digits, wildcards and letters with a single form pass
  // through unchanged.
  QString out;
  for (const QChar c : pattern) {
    if (c.isLetter() && c.toLower() != c.toUpper()) {
      out += u'[';
      out += c.toLower();
      out += c.toUpper();
      out += u']';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

int CFileDialog::DoModal() {
  // "Name|patterns|" pairs; the "|" separators stand for NULs.
  QStringList names;
  QStringList filters;
  const QStringList parts = afx::FromLocal(m_ofn.lpstrFilter).split(u'|');
  // Steps through two parts at a time: "Images|*.gif;*.png|All|*.*||" gives two filters and stops
  // at the empty name after them. A name left without patterns is dropped.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) break;
    QStringList patterns;
    for (const QString& p : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
      // "*.*" means every file, a name without a dot too; the toolkit's
      // wildcard would want a dot in the name.
      const QString pattern = p.trimmed();
      patterns << (pattern == QStringLiteral("*.*") ? QStringLiteral("*") : CaseFreePattern(pattern));
    }
    // Names and finished filters are kept in step, so an index found in either list means the same
    // filter.
    names << parts[i];
    filters << parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')';
  }
  CWnd* pOwner = m_pParentWnd != nullptr ? m_pParentWnd : AfxGetMainWnd();
  QFileDialog dialog(pOwner != nullptr ? pOwner->GetWidget() : nullptr);
  dialog.setAcceptMode(m_bOpenFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dialog.setFileMode((m_ofn.Flags & OFN_FILEMUSTEXIST) != 0 ? QFileDialog::ExistingFile
                                                            : QFileDialog::AnyFile);
  // The list shows the filters' names, as the original dialog did.
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  dialog.setNameFilters(filters);
  // The filter index counts from 1, so 2 picks the second filter. A value of 0 or one beyond the
  // list falls back to the first.
  const qsizetype index = m_ofn.nFilterIndex >= 1 && m_ofn.nFilterIndex <= filters.size()
                              ? static_cast<qsizetype>(m_ofn.nFilterIndex) - 1
                              : 0;
  if (!filters.isEmpty()) dialog.selectNameFilter(filters[index]);
  dialog.setDirectory(QDir::currentPath());
  if (!m_ofn.lpstrFile.empty()) dialog.selectFile(afx::FromLocal(m_ofn.lpstrFile));
  // Cancelling returns before anything is written back, so the stored name, filter index and
  // current directory stay as they were.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return IDCANCEL;
  m_ofn.lpstrFile = afx::ToLocal(dialog.selectedFiles().front());
  // Qt's own dialog may give back the name alone when the patterns are
  // hidden; a native one gives the filter as it was set.
  const QString selected = dialog.selectedNameFilter();
  qsizetype chosen = filters.indexOf(selected);
  if (chosen < 0) chosen = names.indexOf(selected);
  // Counts from 1 again, as on input; 0 says that the chosen filter could not be matched to the
  // list.
  m_ofn.nFilterIndex = chosen >= 0 ? static_cast<DWORD>(chosen + 1) : 0;
  // The directory the user moved to (where the chosen file lies, also when
  // its path was typed in whole) stays the current one.
  QDir::setCurrent(QFileInfo(dialog.selectedFiles().front()).absolutePath());
  return IDOK;
}
