// The toolkit widgets behind the framework's windows, and the handles that
// tie each to its window object.
#include "platform/framework/afxwin_widgets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QFile>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextStream>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace {

std::unordered_map<HWND, afx::WidgetLink*>& Links() {
  static std::unordered_map<HWND, afx::WidgetLink*> links;
  return links;
}

std::uintptr_t g_nextHandle = 0x10000;

}  // namespace

namespace afx {

std::string ResourceString(UINT nID) {
  const char* s = LoadResourceString(nID);
  return s != nullptr ? s : "";
}

void FlushDeferredDeletes() {
  if (QCoreApplication::instance() != nullptr) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

WidgetLink::WidgetLink() : m_hWnd(reinterpret_cast<HWND>(g_nextHandle++)) { Links()[m_hWnd] = this; }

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

WidgetLink* WidgetLink::Of(QWidget* widget) { return dynamic_cast<WidgetLink*>(widget); }

void WidgetLink::SetText(const std::string& text) { Widget()->setWindowTitle(FromLocal(text)); }
std::string WidgetLink::Text() { return ToLocal(Widget()->windowTitle()); }

QString FromLocal(const std::string& bytes) {
  return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
std::string ToLocal(const QString& text) { return text.toLocal8Bit().toStdString(); }

QString FromWindows1252(const std::string& bytes) {
  // 0x80 to 0x9F are the code page's own; the five it leaves undefined
  // stay the control characters of the same value.
  static const char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                     0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  QString s;
  s.reserve(static_cast<qsizetype>(bytes.size()));
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    s.append(b >= 0x80 && b < 0xA0 ? QChar(kHigh[b - 0x80]) : QChar(static_cast<char16_t>(b)));
  }
  return s;
}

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
      if (index >= 0) image.setPixel(x, y, 0xFF000000u | icon->lpColors[index]);
    }
  }
  return image;
}

QSize DialogBaseUnits(const QFont& font) {
  const QFontMetrics fm(font);
  const int width =
      fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Without any font to measure, the units of the original 8-point font.
  if (width <= 0 || fm.height() <= 0) return {6, 13};
  return {(width / 26 + 1) / 2, fm.height()};
}

// ---- Frame -----------------------------------------------------------------

FrameWidget::FrameWidget() { setMenuBar(new MenuBarWidget(this)); }

void FrameWidget::KeepMenuBarWhole() {
  // The layout bounds the frame's height by the menu bar and the view, but
  // never its width by the menu bar: that bound is set here.
  setMinimumWidth(menuBar()->sizeHint().width());
}

void FrameWidget::SetText(const std::string& text) { setWindowTitle(FromLocal(text)); }
std::string FrameWidget::Text() { return ToLocal(windowTitle()); }

void FrameWidget::closeEvent(QCloseEvent* event) {
  // The frame decides: it destroys itself (later) or stays.
  event->ignore();
  if (m_pWnd != nullptr) m_pWnd->SendMessage(WM_CLOSE);
}

namespace {

// The local files a drag carries, in its order. A URL's path is decoded
// to the bytes of the file's own name, which need not be text in any
// encoding (file:///tmp/caf%E9.bmp names a Latin-1 "café").
std::vector<std::string> DroppedFiles(const QMimeData* data) {
  std::vector<std::string> paths;
  if (data == nullptr || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (!bytes.isEmpty() && !bytes.contains('\0')) paths.push_back(bytes.toStdString());
  }
  return paths;
}

// Nothing is dropped on a window that a modal box or dialog holds back.
bool TakesDrops(const QMimeData* data) {
  return QApplication::activeModalWidget() == nullptr && !DroppedFiles(data).empty();
}

}  // namespace

void FrameWidget::dragEnterEvent(QDragEnterEvent* event) {
  if (TakesDrops(event->mimeData())) event->acceptProposedAction();
}

void FrameWidget::dragMoveEvent(QDragMoveEvent* event) {
  if (TakesDrops(event->mimeData())) event->acceptProposedAction();
}

void FrameWidget::dropEvent(QDropEvent* event) {
  if (!TakesDrops(event->mimeData())) return;
  event->acceptProposedAction();
  // The file opens after the drop has ended: the drag's source is not kept
  // waiting while it loads, or while a message about it shows.
  const HWND hWnd = m_hWnd;
  const std::vector<std::string> paths = DroppedFiles(event->mimeData());
  QMetaObject::invokeMethod(
      this,
      [hWnd, paths]() {
        if (auto* frame = dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(hWnd)))
          frame->OnDropFiles(paths);
      },
      Qt::QueuedConnection);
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
      if (m_pWnd != nullptr) frame->OnActivate(TRUE);
    } else {
      frame->OnActivate(FALSE);
    }
  } else if (event->type() == QEvent::ApplicationPaletteChange) {
    frame->SendMessage(WM_SYSCOLORCHANGE);
  } else if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    KeepMenuBarWhole();
  }
}

// ---- View ------------------------------------------------------------------

ViewWidget::ViewWidget(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::ClickFocus);
  // The pointer's moves reach the view with no button held, for its shape.
  viewport()->setMouseTracking(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

QSize ViewWidget::minimumSizeHint() const {
  // Each bar at its own natural length: its arrows and a slider between.
  return {horizontalScrollBar()->sizeHint().width(), verticalScrollBar()->sizeHint().height()};
}

void ViewWidget::SetBackground(const QColor& colour) {
  m_background = colour;
  viewport()->update();
}

void ViewWidget::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  // The window's background, erased before every paint.
  painter.fillRect(viewport()->rect(),
                   m_background.isValid() ? m_background : palette().color(QPalette::Base));
  if (m_pWnd == nullptr) return;
  m_pPainter = &painter;
  m_pWnd->SendMessage(WM_PAINT);
  m_pPainter = nullptr;
}

void ViewWidget::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  if (auto* view = dynamic_cast<CView*>(m_pWnd)) view->OnSize(0, width(), height());
}

namespace {

UINT MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  UINT nFlags = 0;
  if ((buttons & Qt::LeftButton) != 0) nFlags |= MK_LBUTTON;
  if ((mods & Qt::ShiftModifier) != 0) nFlags |= MK_SHIFT;
  if ((mods & Qt::ControlModifier) != 0) nFlags |= MK_CONTROL;
  return nFlags;
}

CPoint ClientPoint(QPointF point) {
  const QPoint p = point.toPoint();
  return {p.x(), p.y()};
}

short WheelDelta(int delta) { return static_cast<short>(std::clamp(delta, -32768, 32767)); }

}  // namespace

void ViewWidget::wheelEvent(QWheelEvent* event) {
  auto* view = dynamic_cast<CView*>(m_pWnd);
  if (view == nullptr) return event->ignore();
  const UINT nFlags = MouseFlags(event->buttons(), event->modifiers());
  // Over the scroll bars as over the image: the view decides.
  const CPoint point = ClientPoint(viewport()->mapFromGlobal(event->globalPosition()));
  const QPoint delta = event->inverted() ? -event->angleDelta() : event->angleDelta();
  BOOL bHandled = FALSE;
  if (delta.y() != 0) bHandled = view->OnMouseWheel(nFlags, WheelDelta(delta.y()), point);
  // A sideways wheel turned left gives a positive delta.
  if (delta.x() != 0) bHandled = view->OnMouseHWheel(nFlags, WheelDelta(-delta.x()), point) || bHandled;
  bHandled ? event->accept() : event->ignore();
}

void ViewWidget::mousePressEvent(QMouseEvent* event) {
  auto* view = dynamic_cast<CView*>(m_pWnd);
  if (view == nullptr || event->button() != Qt::LeftButton) return event->ignore();
  view->OnLButtonDown(MouseFlags(event->buttons(), event->modifiers()), ClientPoint(event->position()));
}

void ViewWidget::mouseReleaseEvent(QMouseEvent* event) {
  auto* view = dynamic_cast<CView*>(m_pWnd);
  if (view == nullptr || event->button() != Qt::LeftButton) return event->ignore();
  view->OnLButtonUp(MouseFlags(event->buttons(), event->modifiers()), ClientPoint(event->position()));
}

void ViewWidget::mouseMoveEvent(QMouseEvent* event) {
  auto* view = dynamic_cast<CView*>(m_pWnd);
  if (view == nullptr) return event->ignore();
  view->OnMouseMove(MouseFlags(event->buttons(), event->modifiers()), ClientPoint(event->position()));
}

void ViewWidget::keyPressEvent(QKeyEvent* event) {
  // A scrolling view takes the keys of its scroll bars; every other key,
  // and every key of another view, goes on to the frame.
  auto* view = dynamic_cast<CScrollView*>(m_pWnd);
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  WORD vk = 0;
  switch (event->key()) {
    case Qt::Key_Up: vk = VK_UP; break;
    case Qt::Key_Down: vk = VK_DOWN; break;
    case Qt::Key_Left: vk = VK_LEFT; break;
    case Qt::Key_Right: vk = VK_RIGHT; break;
    case Qt::Key_PageUp: vk = VK_PRIOR; break;
    case Qt::Key_PageDown: vk = VK_NEXT; break;
    case Qt::Key_Home: vk = VK_HOME; break;
    case Qt::Key_End: vk = VK_END; break;
    default: break;
  }
  const bool bPlain = mods == Qt::NoModifier || mods == Qt::ControlModifier;
  if (view != nullptr && vk != 0 && bPlain &&
      view->OnScrollKey(vk, mods == Qt::ControlModifier ? TRUE : FALSE)) {
    event->accept();
    return;
  }
  event->ignore();
}

void ViewWidget::scrollContentsBy(int, int) { viewport()->update(); }

// ---- Dialogs -----------------------------------------------------------------

DialogWidget::DialogWidget(QWidget* parent) : QDialog(parent) {}

void DialogWidget::SetText(const std::string& text) { setWindowTitle(FromLocal(text)); }
std::string DialogWidget::Text() { return ToLocal(windowTitle()); }

void DialogWidget::reject() {
  // Esc and the close box are the Cancel command.
  if (m_pWnd != nullptr) {
    m_pWnd->SendMessage(WM_COMMAND, IDCANCEL, 0);
  } else {
    QDialog::reject();
  }
}

void DialogWidget::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (m_pInitialFocus != nullptr) m_pInitialFocus->setFocus(Qt::OtherFocusReason);
}

ButtonWidget::ButtonWidget(QWidget* parent) : QPushButton(parent) {}
void ButtonWidget::SetText(const std::string& text) { setText(FromLocal(text)); }
std::string ButtonWidget::Text() { return ToLocal(text()); }

StaticWidget::StaticWidget(QWidget* parent) : QLabel(parent) {}
void StaticWidget::SetText(const std::string& text) { setText(FromLocal(text)); }
std::string StaticWidget::Text() { return ToLocal(text()); }

}  // namespace afx

BOOL AfxSaveIconAsPng(UINT nIDIcon, LPCSTR lpszPathName, int nSize) {
  const ICONTEMPLATE* icon = AfxFindIcon(nIDIcon);
  if (icon == nullptr || lpszPathName == nullptr || nSize < 0) return FALSE;
  QImage image = afx::IconImage(icon);
  if (nSize != 0 && nSize != image.width()) {
    const int multiple = (nSize + image.width() - 1) / image.width();
    image = image.scaled(image.width() * multiple, image.height() * multiple, Qt::IgnoreAspectRatio,
                         Qt::FastTransformation);
    if (image.width() != nSize) {
      image = image.scaled(nSize, nSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
  }
  return image.save(QString::fromLocal8Bit(lpszPathName), "PNG") ? TRUE : FALSE;
}

BOOL AfxSaveIconAsSvg(UINT nIDIcon, LPCSTR lpszPathName) {
  const ICONTEMPLATE* icon = AfxFindIcon(nIDIcon);
  if (icon == nullptr || lpszPathName == nullptr) return FALSE;
  const QImage image = afx::IconImage(icon);
  QFile file(QString::fromLocal8Bit(lpszPathName));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return FALSE;
  QTextStream out(&file);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << image.width() << "\" height=\""
      << image.height() << "\" viewBox=\"0 0 " << image.width() << ' ' << image.height()
      << "\" shape-rendering=\"crispEdges\">\n";
  // Runs of one colour along a row make one rectangle each.
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width();) {
      const QRgb colour = image.pixel(x, y);
      int end = x + 1;
      while (end < image.width() && image.pixel(end, y) == colour) ++end;
      if (qAlpha(colour) != 0) {
        out << "  <rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << end - x
            << "\" height=\"1\" fill=\""
            << QString::asprintf("#%02x%02x%02x", qRed(colour), qGreen(colour), qBlue(colour))
            << "\"/>\n";
      }
      x = end;
    }
  }
  out << "</svg>\n";
  out.flush();
  return out.status() == QTextStream::Ok && file.error() == QFileDevice::NoError ? TRUE : FALSE;
}
