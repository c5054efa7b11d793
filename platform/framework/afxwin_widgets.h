// The toolkit widgets behind the framework's windows. Only the framework's
// own sources (and its tests) include this header.
#pragma once

#include "platform/framework/afxdlgs.h"
#include "platform/framework/afxwin.h"

#include <QAbstractScrollArea>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <pthread.h>

#include <memory>
#include <vector>

class QPainter;

namespace afx {

// Ties a widget to the window object that handles its messages. Each
// widget has a handle of its own; the object may come and go (a dialog's
// control is attached by data exchange) while the widget lives.
class WidgetLink {
 public:
  WidgetLink();
  virtual ~WidgetLink();
  WidgetLink(const WidgetLink&) = delete;
  WidgetLink& operator=(const WidgetLink&) = delete;

  static WidgetLink* FromHandle(HWND hWnd);
  static WidgetLink* Of(QWidget* widget);

  virtual QWidget* Widget() = 0;
  virtual void SetText(const std::string& text);
  virtual std::string Text();

  HWND m_hWnd;
  CWnd* m_pWnd = nullptr;
  int m_nID = 0;  // a dialog control's id
};

// The frame's menu bar is never narrower than all its menus on one line, so
// it never folds them away behind an extension button: as the system never
// makes a frame smaller than its minimum tracking size, the frame keeps its
// whole menu bar however small the image it is fitted to.
class MenuBarWidget : public QMenuBar {
 public:
  explicit MenuBarWidget(QWidget* parent) : QMenuBar(parent) {}
  QSize minimumSizeHint() const override { return sizeHint(); }
};

class FrameWidget : public QMainWindow, public WidgetLink {
 public:
  FrameWidget();
  QWidget* Widget() override { return this; }
  void SetText(const std::string& text) override;
  std::string Text() override;
  // Makes the frame at least as wide as its menu bar on one line.
  void KeepMenuBarWhole();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Local files dropped on the frame go to its OnDropFiles, once the drop
  // is over.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

class ViewWidget : public QAbstractScrollArea, public WidgetLink {
 public:
  explicit ViewWidget(QWidget* parent);
  QWidget* Widget() override { return this; }
  QPainter* Painter() const { return m_pPainter; }
  // The frame shrinks the view to the image down to the room its scroll
  // bars need; a smaller image shows at the top-left on the background.
  QSize minimumSizeHint() const override;
  // The background's colour; an invalid one is the window's own.
  void SetBackground(const QColor& colour);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QPainter* m_pPainter = nullptr;
  QColor m_background;
};

class DialogWidget : public QDialog, public WidgetLink {
 public:
  explicit DialogWidget(QWidget* parent);
  QWidget* Widget() override { return this; }
  void SetText(const std::string& text) override;
  std::string Text() override;
  void reject() override;
  // Where the focus goes when the dialog shows; null leaves it to Qt.
  QWidget* m_pInitialFocus = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
};

class ButtonWidget : public QPushButton, public WidgetLink {
 public:
  explicit ButtonWidget(QWidget* parent);
  QWidget* Widget() override { return this; }
  void SetText(const std::string& text) override;
  std::string Text() override;
};

class StaticWidget : public QLabel, public WidgetLink {
 public:
  explicit StaticWidget(QWidget* parent);
  QWidget* Widget() override { return this; }
  void SetText(const std::string& text) override;
  std::string Text() override;
};

// A multi-line edit box that shows Windows-1252 text with its own line
// breaks and copies its selection back in the characters it was given.
class EditWidget : public QPlainTextEdit, public WidgetLink {
 public:
  explicit EditWidget(QWidget* parent);
  QWidget* Widget() override { return this; }
  void SetText(const std::string& text) override;
  std::string Text() override;
  // The selection in characters of the text as set (line ends included).
  void Selection(int* start, int* end) const;
  // The selected characters, as set, line ends included.
  QString SelectedOriginal() const;
  // Puts the selected characters on the clipboard; nothing when none.
  void CopySelection();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // What the toolkit's own copy paths (its context menu, the selection
  // offered to other programs) take: the characters as set, as well.
  QMimeData* createMimeDataFromSelection() const override;

 private:
  QString m_original;
  std::vector<int> m_displayToOriginal;  // one more entry than displayed characters
};

// While alive (and the first of its kind), the end of the desktop session
// (the session manager asking, or SIGTERM, SIGHUP or SIGINT) closes the
// main window as File > Exit does. A box or dialog open at the time ends
// as by Cancel first; the window goes once the message loop is back at its
// top, or as soon as it starts when the session ended during start-up.
class SessionEndHandling {
 public:
  SessionEndHandling();
  ~SessionEndHandling();
  SessionEndHandling(const SessionEndHandling&) = delete;
  SessionEndHandling& operator=(const SessionEndHandling&) = delete;
  void Request();

 private:
  std::unique_ptr<QSocketNotifier> m_pNotifier;
  std::unique_ptr<QTimer> m_pRetry;
  QMetaObject::Connection m_commitData;
};

// Text of the program's resources and files in the toolkit's strings.
QString FromWindows1252(const std::string& bytes);
QString FromLocal(const std::string& bytes);
std::string ToLocal(const QString& text);

QImage IconImage(const ICONTEMPLATE* icon);
// A dialog's base units in pixels: average character width and height of
// its font.
QSize DialogBaseUnits(const QFont& font);
// Makes the dialog's window and controls from its template.
DialogWidget* BuildDialog(const DLGTEMPLATE& t, QWidget* owner);

// ---- Shared by the framework's own sources --------------------------------

// The text of a string resource; empty when the program has none.
std::string ResourceString(UINT nID);
// The frame that shows one of the document's views, or null.
CFrameWnd* FrameOf(CDocument* pDoc);
// Deletes the widgets whose deletion was deferred, while the toolkit is
// still there.
void FlushDeferredDeletes();
// The application's message box: captioned with its name, the ordinary
// pointer while it shows.
int ShowMessageBox(const std::string& text, UINT nType, UINT nIDHelp);

// ---- Start-up -------------------------------------------------------------

// Reads the font configuration (tens of files, the largest part of the work
// before the first paint) on a thread of its own, made before the toolkit
// and joined before the first window needs a font.
class FontConfigWarmUp {
 public:
  FontConfigWarmUp();
  ~FontConfigWarmUp();
  FontConfigWarmUp(const FontConfigWarmUp&) = delete;
  FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;
  void Join();

 private:
  pthread_t m_thread{};
  bool m_bStarted = false;
};

// Whether the environment stays as it is while the toolkit starts, so that
// the font configuration may be read alongside.
bool MayReadFontsAhead();

// A style that is |base| (the toolkit's own choice when null, and owned
// from here on) but for its standard icons, which it makes only when one is
// first drawn or measured: the toolkit decodes their images through every
// image-format plugin it has, and a menu bar asks for one it shows only when
// too narrow for its menus.
QStyle* NewDeferredIconStyle(QStyle* base);
// Makes the application's style such a style over the toolkit's choice.
void UseDeferredStandardIcons();

// Keeps the toolkit's painting to the painting thread and one helper. The
// raster engine hands every fill of more than a few dozen spans (a scroll
// bar's edge, a tall rectangle) to the shared thread pool in slices; with a
// thread for each core that means starting and waking a dozen threads for
// a few microseconds of work, on the way to the first frame. The pixels are
// the same however the spans are shared out.
void KeepPaintingOnOneHelper();

// The start of the toolkit without a display. Made just before the
// toolkit's application: HasDisplay() is false, and the one line that says
// so has been written on stderr, when no display is there to try at all
// (no platform named, neither an X nor a Wayland display). While it lives,
// the toolkit's own failure to start (a display that does not answer, or
// refuses us) writes that line and ends the process with status 1, where
// the toolkit would abort; the toolkit's other messages meanwhile are held
// back, and written as they came once Started() says it is up.
class ToolkitStart {
 public:
  explicit ToolkitStart(const std::string& programName);
  ~ToolkitStart();
  ToolkitStart(const ToolkitStart&) = delete;
  ToolkitStart& operator=(const ToolkitStart&) = delete;
  bool HasDisplay() const { return m_bHasDisplay; }
  void Started();

 private:
  bool m_bHasDisplay = true;
  bool m_bWatching = false;
};

}  // namespace afx
