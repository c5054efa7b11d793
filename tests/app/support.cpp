/*
 * Supports tests that run the whole application in process. It makes small BMP and GIF files as
 * byte vectors, starts and shuts down the application through Viewer, and drives its windows by
 * commands and key events. Viewer finds the frame, view and document afresh at each call, and its
 * callers rely on Settle to work off queued Qt events before they look at the result. WithModal
 * and MessagesDuring use a polling timer, because the code that opens a modal dialog does not
 * return until that dialog closes.
 */
#include "tests/app/support.h"

#include "platform/framework/afxwin_widgets.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace apptest {

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

namespace {

// Stores the low byte first, as BMP and GIF both require: 0x1234 becomes 34 12. Put32 builds on
// it, low half first.
void Put16(std::vector<unsigned char>& v, unsigned x) {
  v.push_back(static_cast<unsigned char>(x & 0xFF));
  v.push_back(static_cast<unsigned char>((x >> 8) & 0xFF));
}
void Put32(std::vector<unsigned char>& v, unsigned x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

}  // namespace

std::vector<unsigned char> MakeBmp(int width, int height) {
  const unsigned w = static_cast<unsigned>(width), h = static_cast<unsigned>(height);
  // BMP rows are padded to a multiple of four bytes: width 5 gives (5 + 3) / 4 * 4 = 8.
  const unsigned row = (w + 3) / 4 * 4;
  // File header, info header and 256 palette entries of four bytes, so the pixels start at byte
  // 1078.
  const unsigned offBits = 14 + 40 + 256 * 4;
  std::vector<unsigned char> f;
  f.push_back('B');
  f.push_back('M');
  Put32(f, offBits + row * h);
  Put32(f, 0);
  Put32(f, offBits);
  Put32(f, 40);
  Put32(f, w);
  // A positive height means the rows are stored bottom-up, so y = 0 in the pixel loop is the
  // lowest row of the picture.
  Put32(f, h);
  Put16(f, 1);
  Put16(f, 8);
  Put32(f, 0);
  Put32(f, row * h);
  Put32(f, 2835);
  Put32(f, 2835);
  Put32(f, 0);
  Put32(f, 0);
  for (unsigned i = 0; i < 256; ++i) {  // blue, green, red, 0
    f.push_back(static_cast<unsigned char>(i));
    f.push_back(static_cast<unsigned char>(255 - i));
    f.push_back(static_cast<unsigned char>((i * 7) & 0xFF));
    f.push_back(0);
  }
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < row; ++x) {
      // Each pixel is a palette index that depends on its position: x = 10, y = 2 gives 40. Bytes
      // past the width are row padding.
      f.push_back(static_cast<unsigned char>(x < w ? (x * 3 + y * 5) & 0xFF : 0));
    }
  }
  return f;
}

std::vector<unsigned char> MakeGif(int width, int height, const std::vector<std::string>& comments) {
  std::vector<unsigned char> f = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(f, static_cast<unsigned>(width));
  Put16(f, static_cast<unsigned>(height));
  f.push_back(0x81);  // global colour table of 4 entries
  f.push_back(0);
  f.push_back(0);
  const unsigned char colors[12] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  f.insert(f.end(), colors, colors + 12);
  for (const std::string& c : comments) {
    f.push_back(0x21);
    f.push_back(0xFE);
    // A sub-block holds at most 255 bytes, its length in one byte before it: a comment of 300
    // bytes is split into 255 and 45. The zero byte after the loop ends the comment; an empty
    // comment consists of that byte alone.
    for (std::size_t pos = 0; pos < c.size(); pos += 255) {
      const std::size_t n = std::min<std::size_t>(255, c.size() - pos);
      f.push_back(static_cast<unsigned char>(n));
      f.insert(f.end(), c.begin() + static_cast<long>(pos), c.begin() + static_cast<long>(pos + n));
    }
    f.push_back(0);
  }
  f.push_back(0x2C);
  Put16(f, 0);
  Put16(f, 0);
  Put16(f, static_cast<unsigned>(width));
  Put16(f, static_cast<unsigned>(height));
  f.push_back(0);
  f.push_back(2);  // minimum code size
  // A clear code before every pixel keeps every code 3 bits wide.
  std::vector<unsigned char> data;
  // Codes are packed from the lowest bit up. The codes 4, 0, 4 fill nine bits with the value 260:
  // byte 0x04 is written out and one bit, 1, stays in acc for the next code.
  unsigned acc = 0, bits = 0;
  auto put = [&](unsigned code) {
    acc |= code << bits;
    bits += 3;
    while (bits >= 8) {
      data.push_back(static_cast<unsigned char>(acc & 0xFF));
      acc >>= 8;
      bits -= 8;
    }
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // With a minimum code size of 2, codes 0 to 3 are colours, 4 is the clear code and 5 ends
      // the data.
      put(4);
      put(static_cast<unsigned>((x + 2 * y) % 4));
    }
  }
  put(5);
  // The end code can leave a partly filled byte, which would be lost without this.
  if (bits > 0) data.push_back(static_cast<unsigned char>(acc & 0xFF));
  for (std::size_t pos = 0; pos < data.size(); pos += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - pos);
    f.push_back(static_cast<unsigned char>(n));
    f.insert(f.end(), data.begin() + static_cast<long>(pos), data.begin() + static_cast<long>(pos + n));
  }
  f.push_back(0);
  f.push_back(0x3B);
  return f;
}

// ---- Viewer ------------------------------------------------------------------

Viewer::Viewer(const std::string& configHome, std::vector<std::string> args) {
  // Set before the application object exists, so that its startup already sees this directory.
  setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
  m_app = std::make_unique<CKelvoranApp>();
  args.insert(args.begin(), "/usr/bin/kelvoran");
  std::vector<char*> argv;
  // The pointers refer to the strings inside args, so the program name has to be inserted first; a
  // later insert could move them.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  m_app->SetCommandLine(static_cast<int>(args.size()), argv.data());
  m_app->InitInstance();
  Settle();
  // The frame is on the screen before a test reads its geometry or its
  // pixels; a frame that never gets there fails the test.
  if (!WaitFor([this]() { return IsExposed(FrameWidget()); })) {
    ADD_FAILURE() << "the main window never became exposed";
  }
}

Viewer::~Viewer() {
  if (!m_exited) Exit();
  m_app.reset();
  Settle();
}

int Viewer::Exit() {
  // Only the first call shuts down and returns the real exit code; later calls, such as the
  // destructor's, do nothing.
  if (m_exited) return 0;
  m_exited = true;
  m_app->OnAppExit();
  Settle();
  return m_app->ExitInstance();
}

CMainFrame* Viewer::Frame() const { return dynamic_cast<CMainFrame*>(m_app->m_pMainWnd); }
CKelvoranView* Viewer::View() const {
  return Frame() != nullptr ? dynamic_cast<CKelvoranView*>(Frame()->GetActiveView()) : nullptr;
}
CKelvoranDoc* Viewer::Doc() const { return View() != nullptr ? View()->GetDocument() : nullptr; }
QWidget* Viewer::FrameWidget() const { return Frame() != nullptr ? Frame()->GetWidget() : nullptr; }
QWidget* Viewer::ViewWidget() const { return View() != nullptr ? View()->GetWidget() : nullptr; }
QWidget* Viewer::Viewport() const {
  auto* area = dynamic_cast<QAbstractScrollArea*>(ViewWidget());
  return area != nullptr ? area->viewport() : nullptr;
}
std::string Viewer::Caption() const { return Frame() != nullptr ? Frame()->GetWindowText() : ""; }

std::vector<std::string> Viewer::MenuItems(int nMenu) {
  std::vector<std::string> items;
  // An index outside the menu list throws std::out_of_range.
  CMenu* menu = Frame()->GetMenus().at(static_cast<std::size_t>(nMenu));
  Frame()->UpdateMenu(menu);
  for (UINT i = 0; i < menu->GetMenuItemCount(); ++i) {
    const int pos = static_cast<int>(i);
    if (menu->GetMenuItemID(pos) == 0) {
      items.push_back("---");
      continue;
    }
    // A disabled item is marked by a leading dash, so a disabled "Open" is listed as "-Open"; an
    // item with ID 0 is listed as "---".
    std::string item = menu->IsItemEnabled(pos) ? "" : "-";
    item += menu->GetItemText(pos);
    items.push_back(item);
  }
  return items;
}

void Viewer::Command(UINT nID) {
  Frame()->SendMessage(WM_COMMAND, nID, 0);
  Settle();
}

void Settle(int ms) {
  // A round may post more (a resize posts a layout, a layout a paint); a
  // count of rounds, not the clock alone, makes sure those are handled.
  constexpr int kMinRounds = 5;
  QElapsedTimer t;
  t.start();
  for (int round = 0; round < kMinRounds || t.elapsed() < ms; ++round) {
    // processEvents alone does not carry out deleteLater when no event loop is running, so these
    // deletions are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

void MakeActive(QWidget* window) {
  window->show();
  window->activateWindow();
  // Before Qt 6.5 the offscreen platform makes no window active by itself.
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
  QApplication::setActiveWindow(window);
#endif
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  return QTest::qWaitFor(condition, timeoutMs);
}

bool IsExposed(QWidget* window) {
  if (window == nullptr || !window->isVisible()) return false;
  const QWindow* handle = window->windowHandle();
  return handle != nullptr && handle->isExposed();
}

bool IsReadyForInput(QWidget* window) {
  if (!IsExposed(window) || QApplication::activeWindow() != window) return false;
  QWidget* focus = window->focusWidget();
  // A window without a focus widget counts as ready; otherwise the focus must really have reached
  // that widget.
  return focus == nullptr || QApplication::focusWidget() == focus;
}

bool WithModal(const std::function<void()>& trigger, const std::function<void(QWidget*)>& driver,
               int timeoutMs) {
  bool drove = false;
  bool timedOut = false;
  // A modal widget that is already open is remembered, so a nested call does not hand the outer
  // dialog to its driver.
  QWidget* before = QApplication::activeModalWidget();
  QElapsedTimer elapsed;
  elapsed.start();
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&]() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!drove && modal != nullptr && modal != before && IsReadyForInput(modal)) {
      // The driver runs at most once; later ticks only watch the time limit.
      drove = true;
      // Layouts still pending (the dialog's own, its edit box's scroll
      // ranges) are done before the driver looks.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      driver(modal);
      return;
    }
    if (elapsed.elapsed() > timeoutMs) {
      // The fallback: whatever is still open is closed.
      timedOut = true;
      // One dialog is closed per tick, the topmost first, so stacked dialogs go one after another
      // until trigger can return.
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->done(0);
    }
  });
  poll.start();
  trigger();
  poll.stop();
  Settle(10);
  // False when no new modal became ready, or when the time limit had to close something, even if
  // the driver ran.
  return drove && !timedOut;
}

std::vector<std::string> MessagesDuring(const std::function<void()>& trigger) {
  std::vector<std::string> messages;
  QElapsedTimer elapsed;
  elapsed.start();
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&]() {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      // Only a box on the screen is recorded and accepted; accepting hides it, so it is not
      // recorded twice.
      if (box->isVisible()) {
        messages.push_back(afx::ToLocal(box->windowTitle()) + "\n" + afx::ToLocal(box->text()));
        box->accept();
      }
    } else if (elapsed.elapsed() > 10000) {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->done(0);
    }
  });
  poll.start();
  trigger();
  poll.stop();
  Settle(10);
  return messages;
}

QImage GrabViewport(QWidget* viewport) {
  return viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage BitmapImage(HBITMAP hBitmap) {
  const gdi::PixelView v = gdi::BitmapPixels(hBitmap);
  if (v.pixels == nullptr) return {};
  // This QImage only wraps the bitmap's memory; the copy gives the result its own pixels, which
  // outlive the bitmap.
  return QImage(reinterpret_cast<const uchar*>(v.pixels), v.width, v.height,
                static_cast<qsizetype>(v.width) * 4, QImage::Format_RGB32)
      .copy();
}

void Type(QWidget* widget, int key, Qt::KeyboardModifiers modifiers) {
  // The events go straight to the focus widget, whether or not the window is active. They carry a
  // key code but no text.
  QWidget* target = widget->focusWidget() != nullptr ? widget->focusWidget() : widget;
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers);
  QApplication::sendEvent(target, &press);
  QApplication::sendEvent(target, &release);
  Settle(10);
}

QAbstractScrollArea* Area(const Viewer& v) { return dynamic_cast<QAbstractScrollArea*>(v.ViewWidget()); }

void SetViewSize(Viewer& v, int w, int h) {
  QWidget* frame = v.FrameWidget();
  // The space the frame needs around the view stays constant: a frame of 820x660 with a view of
  // 800x600 has 20x60 extra, so a 400x300 view needs a 420x360 frame.
  const QSize extra = frame->size() - v.ViewWidget()->size();
  frame->resize(w + extra.width(), h + extra.height());
  // A failed ASSERT leaves only this helper; the calling test goes on unless it checks for the
  // failure.
  ASSERT_TRUE(WaitFor([&]() { return v.ViewWidget()->size() == QSize(w, h); }));
  Settle();
  // Checked again, because events handled by Settle may lay out the frame once more.
  ASSERT_EQ(v.ViewWidget()->size(), QSize(w, h));
}

void ReadyForKeys(Viewer& v) {
  QWidget* frame = v.FrameWidget();
  MakeActive(frame);
  ASSERT_TRUE(WaitFor([frame]() { return IsReadyForInput(frame); }));
}

}  // namespace apptest
