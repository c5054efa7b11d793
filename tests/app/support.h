// Driving the real viewer windows headless: the application object, files
// to open, modal dialogs run from a timer, and a look at the windows.
#pragma once

#include "app/kelvoran_app.h"
#include "app/kelvoran_view.h"
#include "app/main_frame.h"
#include "doc/kelvoran_doc.h"
#include "support/temp_dir.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace apptest {

using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteFile;

bool Exists(const std::string& path);

// An 8-bit bitmap file of the given size; its pixels form a pattern in
// which rows and columns differ.
std::vector<unsigned char> MakeBmp(int width, int height);
// A GIF89a file, 4 colours, with one comment extension per text.
std::vector<unsigned char> MakeGif(int width, int height, const std::vector<std::string>& comments);

// The viewer started as the program starts: the profile in its own
// configuration directory, the command line as given.
class Viewer {
 public:
  explicit Viewer(const std::string& configHome, std::vector<std::string> args = {});
  ~Viewer();
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  CKelvoranApp& App() { return *m_app; }
  CMainFrame* Frame() const;
  CKelvoranView* View() const;
  CKelvoranDoc* Doc() const;
  QWidget* FrameWidget() const;
  QWidget* ViewWidget() const;  // the scroll area
  QWidget* Viewport() const;
  std::string Caption() const;
  // The item texts of a pull-down menu as it shows when opened (its update
  // handlers run first); disabled ones marked with a leading '-'.
  std::vector<std::string> MenuItems(int nMenu);
  void Command(UINT nID);
  // Exits as by File > Exit and runs ExitInstance.
  int Exit();

 private:
  std::unique_ptr<CKelvoranApp> m_app;
  bool m_exited = false;
};

// Lets the toolkit handle what is pending (paints, resizes, deletions):
// several rounds of posted events, so that what one round posts is handled
// too however slow the machine, and for at least `ms`.
void Settle(int ms = 30);

// Handles events until `condition` holds, for at most timeoutMs; whether it
// came to hold.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 20000);

// Shows a window and makes it the active one, as a click on it would.
void MakeActive(QWidget* window);

// Whether a window is shown and exposed on the screen.
bool IsExposed(QWidget* window);
// Whether a window is ready for input: exposed, the active window,
// and the focus (when it has a focus widget) on that widget.
bool IsReadyForInput(QWidget* window);

// Runs `trigger`, which opens a modal window, and `driver` on that window
// as soon as it is ready for input and its layout is done. Should the window never show, or the driver
// leave it open, it is closed after timeoutMs so that a test can never hang; the result says whether the
// driver ran and the window was closed by it.
bool WithModal(const std::function<void()>& trigger, const std::function<void(QWidget*)>& driver,
               int timeoutMs = 20000);

// The messages the viewer shows in message boxes while `trigger` runs:
// caption, a newline, the text. Each box is answered with OK.
std::vector<std::string> MessagesDuring(const std::function<void()>& trigger);

// The view's visible pixels.
QImage GrabViewport(QWidget* viewport);
// The device bitmap's pixels as an image.
QImage BitmapImage(HBITMAP hBitmap);

// Sends a key press and release to a widget's window, as typed.
void Type(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// The view as the scroll area it is.
QAbstractScrollArea* Area(const Viewer& v);
// Sizes the frame so that the view's whole area is w x h (a test's failure
// when it does not come to that).
void SetViewSize(Viewer& v, int w, int h);
// The viewer's frame active and ready for input, for typing.
void ReadyForKeys(Viewer& v);

}  // namespace apptest
