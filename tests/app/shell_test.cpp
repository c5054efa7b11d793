// The application shell: caption, opening files, the recent-file list and
// its profile, File Open's filter memory, the keys, the failure message.
#include "tests/app/support.h"

#include "platform/framework/afxwin_widgets.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/testing.h"
#include "res/resource.h"

#include <QApplication>
#include <QDropEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>
#include <QFontMetrics>
#include <QTimer>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <unistd.h>

using apptest::MakeBmp;
using apptest::MakeGif;
using apptest::MessagesDuring;
using apptest::Settle;
using apptest::TempDir;
using apptest::Viewer;
using apptest::WithModal;
using apptest::WriteFile;

namespace {

// Keeps the process's current directory for the test's length.
class KeepCurrentDirectory {
 public:
  // The directory is noted at construction, so the object has to be declared before anything that
  // may change it.
  KeepCurrentDirectory() : m_dir(QDir::currentPath()) {}
  // This runs on an early return too, so a failed ASSERT in a test still leaves the later tests in
  // the directory they started from.
  ~KeepCurrentDirectory() { QDir::setCurrent(m_dir); }
  // Copying is ruled out because a copy would set the directory back a second time, at the end of
  // its own life.
  KeepCurrentDirectory(const KeepCurrentDirectory&) = delete;
  KeepCurrentDirectory& operator=(const KeepCurrentDirectory&) = delete;

 private:
  QString m_dir;
};

// Makes the frame the active window and waits until it can take input. ASSERT_TRUE can leave only
// a function returning void; a failure marks the test failed but ends this helper alone, and the
// caller goes on.
void ActivateFrame(Viewer& v) {
  QWidget* w = v.FrameWidget();
  apptest::MakeActive(w);
  Settle();
  // Keys go to the active window only.
  ASSERT_TRUE(apptest::WaitFor([w]() { return apptest::IsReadyForInput(w); }));
}

}  // namespace

TEST(Shell, CaptionIsUntitledAtStartThenNamesTheFileInUpperCase) {
  TempDir dir;
  WriteFile(dir.File("m31.gif"), MakeGif(4, 2, {}));
  Viewer v(dir.File("config"));
  EXPECT_EQ(v.Caption(), "Kelvoran - Untitled");
  EXPECT_EQ(v.View()->GetTotalSize(), (CSize{0, 0}));

  ASSERT_NE(v.App().OpenDocumentFile(dir.File("m31.gif").c_str()), nullptr);
  EXPECT_EQ(v.Caption(), "Kelvoran - M31.GIF");
  // The upper case belongs to the caption. The document keeps the path with its letters as they
  // were given.
  EXPECT_EQ(v.Doc()->GetPathName(), dir.File("m31.gif"));

  // New has no item in the File menu, so the command is sent directly. It has to bring back the
  // same caption as at the start and leave no image loaded.
  v.Command(ID_FILE_NEW);
  EXPECT_EQ(v.Caption(), "Kelvoran - Untitled");
  EXPECT_FALSE(v.Doc()->m_bLoaded);
}

TEST(Shell, CommandLineIsOnePathWhetherOrNotItWasQuoted) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("my pics"));
  WriteFile(dir.File("my pics/a b.bmp"), MakeBmp(8, 4));
  {
    // Each viewer has a block of its own, so the first is gone before the second starts on the
    // same configuration folder.
    Viewer quoted(dir.File("config"), {dir.File("my pics/a b.bmp")});
    EXPECT_EQ(quoted.Caption(), "Kelvoran - A B.BMP");
    EXPECT_TRUE(quoted.Doc()->m_bLoaded);
  }
  {
    // The three arguments stand for an unquoted path that a shell has cut at its spaces. Joined
    // again with one space each, "my", "pics/a" and "b.bmp" give "my pics/a b.bmp", the file made
    // above.
    Viewer split(dir.File("config"), {dir.Path() + "/my", "pics/a", "b.bmp"});
    EXPECT_EQ(split.Caption(), "Kelvoran - A B.BMP");
    EXPECT_TRUE(split.Doc()->m_bLoaded);
  }
}

TEST(Shell, FailedOpenShowsTheOneMessageWithTheApplicationNameAsCaption) {
  TempDir dir;
  const std::string missing = dir.File("A.XYZ");
  // The viewer is built inside the lambda, because the failed open happens during its
  // construction, but it is looked at afterwards. The pointer out here keeps it alive past the
  // lambda.
  std::unique_ptr<Viewer> v;
  const auto messages = MessagesDuring(
      [&]() { v = std::make_unique<Viewer>(dir.File("config"), std::vector<std::string>{missing}); });
  ASSERT_EQ(messages.size(), 1u);
  // A collected message is the box's caption, a line break and then its text, so one comparison
  // covers both.
  EXPECT_EQ(messages[0], "KELVORAN Windows Application\nFile " + missing +
                             "\n cannot be read: No such file or directory");
  EXPECT_EQ(v->Caption(), "Kelvoran - Untitled");
  EXPECT_FALSE(v->Doc()->m_bLoaded);
}

TEST(Shell, MessageBoxIsWideEnoughForItsWholeCaption) {
  // A short text, so that the caption is the widest thing the box shows.
  const std::string missing = "/kelvoran-missing.gif";
  // The path lies outside the temporary folder to keep it short. Were there such a file, no
  // message would come up and the test would measure nothing.
  ASSERT_FALSE(apptest::Exists(missing));
  TempDir dir;
  int width = 0;
  QString caption;
  std::unique_ptr<Viewer> v;
  const bool drove = WithModal(
      [&]() { v = std::make_unique<Viewer>(dir.File("config"), std::vector<std::string>{missing}); },
      [&](QWidget* w) {
        // The size is taken while the box is up; accepting it afterwards ends its modal loop and
        // lets the viewer's construction finish.
        width = w->width();
        caption = w->windowTitle();
        qobject_cast<QDialog*>(w)->accept();
      });
  // Had no box come up, the width would still be 0 and the caption empty, so this is checked
  // before either is used.
  ASSERT_TRUE(drove);
  EXPECT_EQ(caption, "KELVORAN Windows Application");
  // The caption in a bold title font, and beside it the title bar's icon
  // and its three buttons, each about as wide as the bar is high.
  QFont title = QApplication::font("QMdiSubWindowTitleBar");
  title.setBold(true);
  const int bar = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
  // Four bar heights stand for the icon and the three buttons. With a bar 20 pixels high and a
  // caption 230 wide, the box must be at least 310 wide.
  EXPECT_GE(width, QFontMetrics(title).horizontalAdvance(caption) + 4 * bar);
}

TEST(Shell, FailedOpenKeepsCaptionAndRecentFilesAndRepaintsWhatTheDocumentHolds) {
  TempDir dir;
  WriteFile(dir.File("a.bmp"), MakeBmp(40, 30));
  // The GIF signature is whole, but only two of the seven bytes of the screen descriptor follow.
  // The file is thus taken for a GIF and fails while it is being read, not while its format is
  // being told.
  WriteFile(dir.File("bad.gif"), {'G', 'I', 'F', '8', '9', 'a', 1, 2});
  Viewer v(dir.File("config"));
  v.App().OpenDocumentFile(dir.File("a.bmp").c_str());
  ASSERT_TRUE(v.Doc()->m_bLoaded);
  // The whole File menu is kept for comparison, so a failed open that added its file, or merely
  // changed the order, would show.
  const auto menuBefore = v.MenuItems(0);

  const auto messages = MessagesDuring([&]() { v.App().OpenDocumentFile(dir.File("bad.gif").c_str()); });
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(v.Caption(), "Kelvoran - A.BMP");
  EXPECT_EQ(v.MenuItems(0), menuBefore);
  // The GIF reader emptied the document, and the view no longer shows the image.
  EXPECT_FALSE(v.Doc()->m_bLoaded);
  Settle();
  // The points compared lie within 40 by 30 pixels of the corner, where a.bmp would be drawn. They
  // must agree with each other and also be the palette's base colour, so a picture left standing
  // is noticed.
  const QImage shown = apptest::GrabViewport(v.Viewport());
  EXPECT_EQ(shown.pixel(5, 5), shown.pixel(0, 0));
  EXPECT_EQ(QColor(shown.pixel(10, 10)), v.Viewport()->palette().color(QPalette::Base));
}

TEST(Shell, OpeningTheShownPathAgainOnlyActivatesButAnEmptiedDocumentReloads) {
  TempDir dir;
  WriteFile(dir.File("a.bmp"), MakeBmp(200, 100));
  WriteFile(dir.File("bad.gif"), {'G', 'I', 'F', '8', '9', 'a', 1, 2});
  Viewer v(dir.File("config"));
  v.App().OpenDocumentFile(dir.File("a.bmp").c_str());
  // The handle serves as the mark of this one load: a second read of the file would put another
  // DIB in its place.
  const HGLOBAL hFirst = v.Doc()->m_hDIB;
  ASSERT_NE(hFirst, nullptr);
  // A larger frame than the fitted one: a reload would shrink it again.
  v.FrameWidget()->resize(700, 500);
  Settle();
  const QSize before = v.FrameWidget()->size();

  // Three spellings of one file: as it was opened, with a doubled slash and a dot, and through a
  // folder "sub" that was never made. The last can match only if the path is reduced as text,
  // since the file system could not follow it.
  for (const std::string& same :
       {dir.File("a.bmp"), dir.Path() + "//./a.bmp", dir.Path() + "/sub/../a.bmp"}) {
    const auto messages =
        MessagesDuring([&]() { EXPECT_EQ(v.App().OpenDocumentFile(same.c_str()), v.Doc()); });
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(v.Doc()->m_hDIB, hFirst) << same << " was read again";
    // A second sign beside the handle, which might be given out again after being freed: the frame
    // must still have the size it was given by hand.
    EXPECT_EQ(v.FrameWidget()->size(), before);
  }

  // The failed GIF empties the document while the caption goes on naming a.bmp. A comparison of
  // paths alone would now take a.bmp for already open and show nothing, so the loaded state has to
  // count as well.
  MessagesDuring([&]() { v.App().OpenDocumentFile(dir.File("bad.gif").c_str()); });
  ASSERT_FALSE(v.Doc()->m_bLoaded);
  EXPECT_EQ(v.Caption(), "Kelvoran - A.BMP");
  v.App().OpenDocumentFile(dir.File("a.bmp").c_str());
  EXPECT_TRUE(v.Doc()->m_bLoaded) << "the file named in the title must load again";
}

TEST(Shell, RecentFilesKeepTheLastFourMostRecentFirstAndComeBackFromTheProfile) {
  TempDir dir;
  const std::vector<std::string> names = {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp"};
  for (const auto& n : names) WriteFile(dir.File(n), MakeBmp(8, 8));
  const std::string config = dir.File("config");
  const std::string profile = config + "/kelvoran/kelvoran.ini";
  {
    Viewer v(config);
    // An empty list still takes up one place in the menu, with a placeholder between the two
    // separators.
    EXPECT_EQ(v.MenuItems(0),
              (std::vector<std::string>{"&Open...\tCtrl+O", "---", "-Recent File", "---", "E&xit"}));
    // Opened from a to e, the files stand in the list as e, d, c, b. The fifth open pushes out a,
    // the oldest.
    for (const auto& n : names) v.App().OpenDocumentFile(dir.File(n).c_str());
    EXPECT_EQ(v.MenuItems(0),
              (std::vector<std::string>{"&Open...\tCtrl+O", "---", "&1 " + dir.File("e.bmp"),
                                        "&2 " + dir.File("d.bmp"), "&3 " + dir.File("c.bmp"),
                                        "&4 " + dir.File("b.bmp"), "---", "E&xit"}));
    // The third entry opened again moves to the top, once.
    v.Command(ID_FILE_MRU_FILE1 + 2);
    EXPECT_EQ(v.Caption(), "Kelvoran - C.BMP");
    // Before the command the order was e, d, c, b, and the third entry is c. It goes to the front
    // and leaves its old place, so the list is c, e, d, b and still holds four.
    EXPECT_EQ(v.MenuItems(0),
              (std::vector<std::string>{"&Open...\tCtrl+O", "---", "&1 " + dir.File("c.bmp"),
                                        "&2 " + dir.File("e.bmp"), "&3 " + dir.File("d.bmp"),
                                        "&4 " + dir.File("b.bmp"), "---", "E&xit"}));
    EXPECT_EQ(v.Exit(), 0);
  }
  // The file is compared whole and after the exit, which writes it. The keys count from 1 in the
  // menu's order, and an empty line closes the section.
  EXPECT_EQ(apptest::ReadText(profile),
            "[Recent File List]\nFile1=" + dir.File("c.bmp") + "\nFile2=" + dir.File("e.bmp") +
                "\nFile3=" + dir.File("d.bmp") + "\nFile4=" + dir.File("b.bmp") + "\n\n");
  {
    KeepCurrentDirectory keep;
    // The directory is changed before the viewer is made, so that the paths read from the profile
    // lie in the current directory from the start.
    QDir::setCurrent(QString::fromStdString(dir.Path()));
    Viewer again(config);
    // A file in the current directory shows by its name alone.
    EXPECT_EQ(again.MenuItems(0),
              (std::vector<std::string>{"&Open...\tCtrl+O", "---", "&1 c.bmp", "&2 e.bmp", "&3 d.bmp",
                                        "&4 b.bmp", "---", "E&xit"}));
    // An entry whose file has gone: the message, and the entry stays.
    std::filesystem::remove(dir.File("d.bmp"));
    // Offset 2 is the third entry, d.bmp, whose file has just been removed.
    const auto messages = MessagesDuring([&]() { again.Command(ID_FILE_MRU_FILE1 + 2); });
    EXPECT_EQ(messages.size(), 1u);
    // Open and the separator take indexes 0 and 1, so entry 3 is at index 4. The failed open
    // neither drops it nor moves it to the top.
    EXPECT_EQ(again.MenuItems(0)[4], "&3 d.bmp");
  }
}

TEST(Shell, RecentFileNamesWithAmpersandsShowThem) {
  TempDir dir;
  WriteFile(dir.File("R&D.bmp"), MakeBmp(4, 4));
  Viewer v(dir.File("config"));
  v.App().OpenDocumentFile(dir.File("R&D.bmp").c_str());
  // A single ampersand in a menu text marks the next character as the item's key, so one in a file
  // name must be doubled to be seen. The ampersand before the 1 stays single, as it does mark a
  // key.
  EXPECT_EQ(v.MenuItems(0)[2], "&1 " + dir.Path() + "/R&&D.bmp");
}

namespace {

// Runs File Open, notes the filter it preselects, then either cancels
// (pick < 0) or chooses `file` with filter `pick`.
std::string RunFileOpen(Viewer& v, int pick, const std::string& file) {
  std::string preselected;
  const bool drove = WithModal([&]() { v.Command(ID_FILE_OPEN); },
                               [&](QWidget* w) {
                                 auto* fd = qobject_cast<QFileDialog*>(w);
                                 // Inside the lambda ASSERT_NE leaves only the lambda. The helper
                                 // then goes on and returns an empty name, which no caller
                                 // expects.
                                 ASSERT_NE(fd, nullptr);
                                 preselected = fd->selectedNameFilter().toStdString();
                                 if (pick < 0) {
                                   fd->reject();
                                   return;
                                 }
                                 // `pick` counts from 0 in the dialog's own order: 0 is GIF, 1
                                 // Bitmap, 2 NASA PDS and 3 All Files.
                                 fd->selectNameFilter(fd->nameFilters()[pick]);
                                 // Typed into the name box, as a user would: once
                                 // the box has the focus, selectFile leaves it alone.
                                 auto* name = fd->findChild<QLineEdit*>("fileNameEdit");
                                 ASSERT_NE(name, nullptr);
                                 name->setText(QString::fromStdString(file));
                                 // QFileDialog makes accept() protected, while QDialog has it
                                 // public. The call through the base class is virtual, so the file
                                 // dialog's own version still runs, with its handling of the typed
                                 // name.
                                 static_cast<QDialog*>(fd)->accept();
                               });
  EXPECT_TRUE(drove);
  // Cuts the patterns off, so "GIF Files (...)" becomes "GIF Files". A text with no bracket is
  // returned whole, because substr then gets npos as its length.
  return preselected.substr(0, preselected.find(" ("));
}

}  // namespace

TEST(Shell, FileOpenRemembersTheFilterChosenWithOkForTheRunOnly) {
  // Choosing a file moves the whole process into the temporary folder. Being declared before that
  // folder, this object is destroyed after it and puts the old directory back last.
  KeepCurrentDirectory keep;
  TempDir dir;
  WriteFile(dir.File("a.bmp"), MakeBmp(8, 8));
  WriteFile(dir.File("M31.GIF"), MakeGif(4, 2, {}));
  const std::string config = dir.File("config");
  {
    Viewer v(config);
    EXPECT_EQ(RunFileOpen(v, 1, dir.File("a.bmp")), "GIF Files");
    EXPECT_EQ(v.Caption(), "Kelvoran - A.BMP");
    // The application counts filters from 1, as the Windows file dialog does, so choice 1 in the
    // dialog's list is stored as 2.
    EXPECT_EQ(v.App().m_nOpenFilterIndex, 2);
    // The directory moved to in the dialog is the current one now.
    EXPECT_EQ(QDir::currentPath().toStdString(), dir.Path());
    // A cancelled run shows what is remembered without changing it: the next run still finds
    // Bitmap Files preselected.
    EXPECT_EQ(RunFileOpen(v, -1, ""), "Bitmap Files");
    EXPECT_EQ(RunFileOpen(v, 0, dir.File("M31.GIF")), "Bitmap Files");
    EXPECT_EQ(v.Caption(), "Kelvoran - M31.GIF");
    EXPECT_EQ(RunFileOpen(v, -1, ""), "GIF Files");
  }
  Viewer restarted(config);
  EXPECT_EQ(RunFileOpen(restarted, -1, ""), "GIF Files");
}

// The toolkit's dialog keeps a history of its own; the program's
// configuration folder gets the profile and nothing else, not even after
// the dialog has been used, cancelled, and the program has ended.
TEST(Shell, FileOpenLeavesNothingButTheProfileInTheConfigurationFolder) {
  KeepCurrentDirectory keep;
  TempDir dir;
  WriteFile(dir.File("a.bmp"), MakeBmp(8, 8));
  const std::string config = dir.File("config");
  {
    Viewer v(config);
    EXPECT_EQ(RunFileOpen(v, 1, dir.File("a.bmp")), "GIF Files");
    EXPECT_EQ(v.Caption(), "Kelvoran - A.BMP");
    RunFileOpen(v, -1, "");
    EXPECT_EQ(v.Exit(), 0);
  }
  std::vector<std::string> written;
  // The walk goes into subfolders and lists folders as well as files, so a stray empty folder
  // would show too. It follows Exit and the viewer's end, when anything written late is already
  // there.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(config)) {
    written.push_back(std::filesystem::relative(entry.path(), config).string());
  }
  // Directory iteration has no set order, so the names are sorted before they are compared with a
  // fixed list.
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"kelvoran", "kelvoran/kelvoran.ini"}));
}

TEST(Shell, FileOpenOffersTheFourFiltersMatchingNamesWithoutRegardToCase) {
  TempDir dir;
  // All Files shows every file, also a name with no dot at all.
  const QStringList all{"M31.GIF",  "NOTES.TXT", "m32.gif", "makefile",
                        "mars.IMG", "pic.BMP",   "x.Dib",   "y.rle"};
  // One zero byte is enough content, as the filters look at names and nothing here is opened.
  for (const QString& n : all) WriteFile(dir.File(n.toStdString()), {0});
  Viewer v(dir.File("config"));
  std::vector<QStringList> matches;
  std::vector<std::string> names;
  WithModal([&]() { v.Command(ID_FILE_OPEN); },
            [&](QWidget* w) {
              auto* fd = qobject_cast<QFileDialog*>(w);
              ASSERT_NE(fd, nullptr);
              for (const QString& f : fd->nameFilters()) {
                names.push_back(f.left(f.indexOf(" (")).toStdString());
                // Takes what stands between the brackets: the text after "(" less its last
                // character, the ")". A filter such as "Some Files (*.a *.b)" gives "*.a *.b",
                // which is then split at the space into two patterns.
                const QString patterns = f.mid(f.indexOf('(') + 1).chopped(1);
                // QDir compares names with patterns without regard to case unless told otherwise.
                // QDir::Files keeps folders out of the result, so the configuration folder could
                // not appear under All Files.
                matches.push_back(QDir(QString::fromStdString(dir.Path()))
                                      .entryList(patterns.split(' '), QDir::Files, QDir::Name));
              }
              fd->reject();
            });
  EXPECT_EQ(names,
            (std::vector<std::string>{"GIF Files", "Bitmap Files", "NASA PDS Files", "All Files"}));
  ASSERT_EQ(matches.size(), 4u);
  EXPECT_EQ(matches[0], (QStringList{"M31.GIF", "m32.gif"}));
  EXPECT_EQ(matches[1], (QStringList{"pic.BMP", "x.Dib", "y.rle"}));
  EXPECT_EQ(matches[2], (QStringList{"mars.IMG"}));
  EXPECT_EQ(matches[3].join(' ').toStdString(), all.join(' ').toStdString());
}

TEST(Shell, KeysNewAndOpenWorkWhileSaveCopyAndPaneKeysDoNothing) {
  TempDir dir;
  WriteFile(dir.File("a.bmp"), MakeBmp(32, 16));
  const std::string before = apptest::ReadText(dir.File("a.bmp"));
  Viewer v(dir.File("config"));
  v.App().OpenDocumentFile(dir.File("a.bmp").c_str());
  ActivateFrame(v);
  QWidget* target = v.FrameWidget();

  // The first pair is written out because the list's type is taken from it; the others then need
  // only braces. Backspace is here with Alt: alone it is the key of Previous Image.
  for (auto [key, mods] : {std::pair{Qt::Key_S, Qt::ControlModifier},
                           {Qt::Key_C, Qt::ControlModifier},
                           {Qt::Key_Insert, Qt::ControlModifier},
                           {Qt::Key_F6, Qt::NoModifier},
                           {Qt::Key_F6, Qt::ShiftModifier},
                           {Qt::Key_Z, Qt::ControlModifier},
                           {Qt::Key_Backspace, Qt::AltModifier}}) {
    // clang 14 cannot capture a structured binding: each goes in by a name of its own.
    const auto messages = MessagesDuring([target, pressed = key, held = mods]() {
      QTest::keyClick(target, pressed, held);
      // Events are worked off while messages are still being collected, so a box that comes up a
      // little after the key is counted for that key.
      Settle();
    });
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(v.Caption(), "Kelvoran - A.BMP");
    // A file dialog is not a message box, so it is looked for separately: a Save or Open dialog
    // left standing would be the active modal widget.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
  EXPECT_EQ(apptest::ReadText(dir.File("a.bmp")), before);
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
    files.push_back(e.path().filename());
  std::sort(files.begin(), files.end());
  // Nothing was saved beside the image under another name. The configuration folder is not there
  // yet either, since the profile is first written at the exit.
  EXPECT_EQ(files, (std::vector<std::string>{"a.bmp"}));

  // The same route takes Ctrl+N and Ctrl+O to their commands.
  QTest::keyClick(target, Qt::Key_N, Qt::ControlModifier);
  Settle();
  EXPECT_EQ(v.Caption(), "Kelvoran - Untitled");
  bool opened = WithModal([&]() { QTest::keyClick(target, Qt::Key_O, Qt::ControlModifier); },
                          [](QWidget* w) {
                            EXPECT_NE(qobject_cast<QFileDialog*>(w), nullptr);
                            qobject_cast<QDialog*>(w)->reject();
                          });
  EXPECT_TRUE(opened);
}

namespace {

// Drags local files onto the frame and drops them, as a file manager does;
// whether the frame took the drag.
bool DropFiles(Viewer& v, const std::vector<std::string>& paths) {
  // The events hold just a pointer to this data, so it has to outlive both of them.
  QMimeData data;
  QList<QUrl> urls;
  for (const std::string& p : paths) {
    // rfind with position 0 tests for a prefix. Texts that are URLs already pass unchanged, which
    // lets a test send a web address or its own escapes; anything else is turned into a file URL.
    const bool bUrl = p.rfind("http:", 0) == 0 || p.rfind("file:", 0) == 0;
    urls.push_back(bUrl ? QUrl(QString::fromStdString(p))
                        : QUrl::fromLocalFile(QString::fromStdString(p)));
  }
  data.setUrls(urls);
  QWidget* frame = v.FrameWidget();
  const QPoint at = frame->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(frame, &enter);
  // A real drag that is refused at the edge never becomes a drop, so none is sent here.
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(frame, &drop);
  return drop.isAccepted();
}

}  // namespace

TEST(Shell, AFileDroppedOnTheWindowOpensAsFileOpenOpensIt) {
  TempDir dir;
  WriteFile(dir.File("a.bmp"), MakeBmp(40, 30));
  WriteFile(dir.File("b.gif"), MakeGif(20, 10, {"x"}));
  WriteFile(dir.File("c.bmp"), MakeBmp(8, 8));
  Viewer v(dir.File("config"));
  ActivateFrame(v);
  // Dropped anywhere on the window, the drop reaches the frame: neither the
  // view nor its viewport takes drops itself.
  EXPECT_TRUE(v.FrameWidget()->acceptDrops());
  EXPECT_FALSE(v.ViewWidget()->acceptDrops());
  EXPECT_FALSE(v.Viewport()->acceptDrops());

  ASSERT_TRUE(DropFiles(v, {dir.File("a.bmp")}));
  // The caption is waited for, so the test holds whether the file is opened within the drop event
  // or after it has returned.
  ASSERT_TRUE(apptest::WaitFor([&]() { return v.Caption() == "Kelvoran - A.BMP"; }));
  EXPECT_EQ(v.View()->GetTotalSize(), (CSize{40, 30}));
  EXPECT_EQ(v.MenuItems(0)[2], "&1 " + dir.File("a.bmp"));

  // Of several, the first.
  ASSERT_TRUE(DropFiles(v, {dir.File("b.gif"), dir.File("c.bmp")}));
  ASSERT_TRUE(apptest::WaitFor([&]() { return v.Caption() == "Kelvoran - B.GIF"; }));
  EXPECT_EQ(v.MenuItems(0),
            (std::vector<std::string>{"&Open...\tCtrl+O", "---", "&1 " + dir.File("b.gif"),
                                      "&2 " + dir.File("a.bmp"), "---", "E&xit"}));

  // Nothing but local files is taken.
  EXPECT_FALSE(DropFiles(v, {"http://example.org/c.bmp"}));
  // A drag with an empty list of URLs is refused at the frame's edge in the same way.
  EXPECT_FALSE(DropFiles(v, {}));
  Settle();
  EXPECT_EQ(v.Caption(), "Kelvoran - B.GIF");

  // A file that cannot be read gives the one message, as from File > Open.
  WriteFile(dir.File("bad.bmp"), {'n', 'o'});
  const auto messages = MessagesDuring([&]() {
    ASSERT_TRUE(DropFiles(v, {dir.File("bad.bmp")}));
    // Still inside the collecting call, so a message shown only after the drop event has returned
    // is counted.
    Settle();
  });
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find(dir.File("bad.bmp")), std::string::npos) << messages[0];
  EXPECT_EQ(v.Caption(), "Kelvoran - B.GIF");

  // A name that is no UTF-8 text (Latin-1 "café") opens as it does from the
  // command line: the URL's escapes are the name's own bytes.
  WriteFile(dir.File("caf\xE9.bmp"), MakeBmp(12, 8));
  // The URL is written out with %E9 because the helper reads plain paths as UTF-8, where a lone E9
  // byte is invalid and would be lost on the way. The path is then compared byte for byte with the
  // name on disk.
  ASSERT_TRUE(DropFiles(v, {"file://" + dir.File("caf%E9.bmp")}));
  ASSERT_TRUE(apptest::WaitFor([&]() { return v.Doc()->GetPathName() == dir.File("caf\xE9.bmp"); }));
  EXPECT_EQ(v.View()->GetTotalSize(), (CSize{12, 8}));
}

TEST(Shell, MenusHoldTheirTextsAndCommands) {
  TempDir dir;
  Viewer v(dir.File("config"));
  const auto menus = v.Frame()->GetMenus();
  ASSERT_EQ(menus.size(), 4u);
  auto* bar = dynamic_cast<QMainWindow*>(v.FrameWidget())->menuBar();
  std::vector<std::string> titles;
  for (QAction* a : bar->actions()) titles.push_back(a->text().toStdString());
  EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&Options", "&View", "&Help"}));
  // Lists a menu's command ids in order. A separator counts as an item with id 0, which is what
  // the zeros in the expected lists are.
  auto ids = [](CMenu* m) {
    std::vector<UINT> r;
    for (UINT i = 0; i < m->GetMenuItemCount(); ++i) r.push_back(m->GetMenuItemID(static_cast<int>(i)));
    return r;
  };
  // With no recent files the list's place is held by one item, which has the id of the first
  // entry.
  EXPECT_EQ(ids(menus[0]), (std::vector<UINT>{ID_FILE_OPEN, 0, ID_FILE_MRU_FILE1, 0, ID_APP_EXIT}));
  EXPECT_EQ(ids(menus[1]), (std::vector<UINT>{ID_OPTIONS_SHOW_COMMENT}));
  EXPECT_EQ(ids(menus[2]),
            (std::vector<UINT>{ID_VIEW_ZOOM_IN, ID_VIEW_ZOOM_OUT, ID_VIEW_ACTUAL_SIZE, ID_VIEW_BEST_FIT,
                               0, ID_VIEW_FULL_SCREEN, 0, ID_VIEW_NEXT_IMAGE, ID_VIEW_PREV_IMAGE}));
  // With no image, only Full Screen is there to choose.
  EXPECT_EQ(v.MenuItems(2),
            (std::vector<std::string>{"-Zoom &In\tCtrl++", "-Zoom &Out\tCtrl+-", "-&Actual Size\tCtrl+0",
                                      "&Best Fit\tF", "---", "&Full Screen\tF11", "---",
                                      "-&Next Image\tSpace", "-&Previous Image\tBackspace"}));
  EXPECT_EQ(ids(menus[3]), (std::vector<UINT>{ID_APP_ABOUT}));
  EXPECT_EQ(v.MenuItems(3), (std::vector<std::string>{"&About KELVORAN..."}));
}

TEST(Shell, ExitWritesTheProfileKeepingWhatTheProgramDoesNotOwn) {
  TempDir dir;
  const std::string config = dir.File("config");
  std::filesystem::create_directories(config + "/kelvoran");
  const std::string profile = config + "/kelvoran/kelvoran.ini";
  WriteFile(dir.File("a.bmp"), MakeBmp(4, 4));
  // Of these entries just one survives. File1 is empty, File4 is too long, and the first of the
  // two File3 lines counts, which repeats File2; had the second counted, /dup.bmp would be in the
  // menu as well.
  const std::string original =
      "; kept\n[Other]\nKey=Value\n\n[Recent File List]\nFile1=\nFile3=/x/y.bmp\nFile3=/dup.bmp\n"
      "File2=/x/y.bmp\nFile4=" +
      std::string(5000, 'z') + "\n[Settings]\nPreviewPages=0\n";
  WriteFile(profile, std::vector<unsigned char>(original.begin(), original.end()));
  {
    Viewer v(config);
    EXPECT_EQ(v.MenuItems(0)[2], "&1 /x/y.bmp");
    EXPECT_EQ(v.MenuItems(0)[3], "---");
    // The image goes in front of /x/y.bmp. The end of the block then closes the viewer, which
    // writes the profile without a call to Exit.
    v.App().OpenDocumentFile(dir.File("a.bmp").c_str());
  }
  // The two entries are numbered afresh as File1 and File2, and the old File3 and File4 lines are
  // gone. The comment line and the other sections keep their text and order; an empty line now
  // parts the list from [Settings].
  EXPECT_EQ(apptest::ReadText(profile),
            "; kept\n[Other]\nKey=Value\n\n[Recent File List]\nFile1=" + dir.File("a.bmp") +
                "\nFile2=/x/y.bmp\n\n[Settings]\nPreviewPages=0\n");
  // Written whole to a new file that replaced the old: nothing else is left.
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(config + "/kelvoran"))
    files.push_back(e.path().filename());
  EXPECT_EQ(files, (std::vector<std::string>{"kelvoran.ini"}));
}

TEST(Shell, ProfileThatCannotBeReadOrWrittenNeverStopsTheProgram) {
  TempDir dir;
  const std::string config = dir.File("config");
  // The profile's place is taken by a directory.
  std::filesystem::create_directories(config + "/kelvoran/kelvoran.ini");
  WriteFile(dir.File("a.bmp"), MakeBmp(4, 4));
  Viewer v(config);
  EXPECT_EQ(v.MenuItems(0)[2], "-Recent File");
  v.App().OpenDocumentFile(dir.File("a.bmp").c_str());
  EXPECT_EQ(v.Caption(), "Kelvoran - A.BMP");
  EXPECT_EQ(v.Exit(), 0);
  // The directory is still there after the exit, so the failed writing did not clear it out of the
  // way.
  EXPECT_TRUE(std::filesystem::is_directory(config + "/kelvoran/kelvoran.ini"));
}

TEST(Shell, ProfileFarTooLargeIsNeitherReadNorWrittenOver) {
  TempDir dir;
  const std::string config = dir.File("config");
  std::filesystem::create_directories(config + "/kelvoran");
  const std::string profile = config + "/kelvoran/kelvoran.ini";
  std::string text = "[Recent File List]\nFile1=/x/y.bmp\n[Junk]\n";
  // Five times 2 to the 20th is 5,242,880 semicolons on one line. The section in front of them is
  // well formed, so an entry in the menu would show that the file had been read after all.
  text += std::string(5u << 20, ';');
  WriteFile(profile, std::vector<unsigned char>(text.begin(), text.end()));
  WriteFile(dir.File("a.bmp"), MakeBmp(4, 4));
  {
    Viewer v(config);
    EXPECT_EQ(v.MenuItems(0)[2], "-Recent File");
    v.App().OpenDocumentFile(dir.File("a.bmp").c_str());
  }
  // Opening a.bmp changed the list in memory, yet the file stays as it was to the last byte.
  // Writing over a profile that was not read would lose everything in it.
  EXPECT_EQ(apptest::ReadText(profile), text);
}

TEST(Shell, ProfileLivesInTheConfigurationHome) {
  TempDir dir;
  // The base directory specification has relative paths in this variable ignored, so the first
  // result falls back to .config under HOME.
  setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  setenv("HOME", dir.Path().c_str(), 1);
  CKelvoranApp app;
  char exe[] = "/opt/bin/kelvoran";
  char* argv[] = {exe, nullptr};
  app.SetCommandLine(1, argv);
  EXPECT_EQ(app.GetProfilePath(), dir.Path() + "/.config/kelvoran/kelvoran.ini");
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  // The same application object gives the new place, so the path is worked out from the
  // environment at each call and not kept from the first.
  EXPECT_EQ(app.GetProfilePath(), "/cfg/kelvoran/kelvoran.ini");
}

// The file named on the command line loads before the main window is on
// the screen: no hourglass goes up for it; a file opened once the window is
// there has one again.
TEST(Shell, NoWaitCursorForTheFileOpenedAtStartUp) {
  TempDir dir;
  WriteFile(dir.File("a.bmp"), MakeBmp(64, 64));
  WriteFile(dir.File("b.bmp"), MakeBmp(32, 32));
  int readsWithWaitCursor = 0, reads = 0;
  // The observer is set before the viewer exists, because the file on the command line is read
  // during construction. It holds references to the counters and so must be taken out before they
  // go.
  kernel::SetReadObserver([&](UINT) {
    ++reads;
    const QCursor* c = QGuiApplication::overrideCursor();
    if (c != nullptr && c->shape() == Qt::WaitCursor) ++readsWithWaitCursor;
  });
  Viewer v(dir.File("config"), {dir.File("a.bmp")});
  // Without at least one read, the count of zero below would hold for no reason.
  EXPECT_GT(reads, 0);
  EXPECT_EQ(readsWithWaitCursor, 0);
  EXPECT_EQ(v.Caption(), "Kelvoran - A.BMP");
  reads = readsWithWaitCursor = 0;
  v.App().OpenDocumentFile(dir.File("b.bmp").c_str());
  kernel::SetReadObserver(nullptr);
  EXPECT_GT(reads, 0);
  // Equality means the hourglass was up at every single read of this load, not just at some of
  // them.
  EXPECT_EQ(readsWithWaitCursor, reads);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(Shell, WaitCursorShowsDuringALoadButNotOverItsMessage) {
  TempDir dir;
  WriteFile(dir.File("a.bmp"), MakeBmp(64, 64));
  WriteFile(dir.File("bad.gif"), {'G', 'I', 'F', '8', '9', 'a', 1, 2});
  Viewer v(dir.File("config"));
  int readsWithWaitCursor = 0, reads = 0;
  kernel::SetReadObserver([&](UINT) {
    ++reads;
    const QCursor* c = QGuiApplication::overrideCursor();
    if (c != nullptr && c->shape() == Qt::WaitCursor) ++readsWithWaitCursor;
  });
  v.App().OpenDocumentFile(dir.File("a.bmp").c_str());
  EXPECT_GT(reads, 0);
  EXPECT_EQ(readsWithWaitCursor, reads);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  // Starts as true, so the check below fails as well when no box ever came up.
  bool cursorOverBox = true;
  QTimer poll;
  poll.setInterval(10);
  // The open does not return while its box is up, so the box has to be closed from here: the timer
  // fires in the box's own event loop.
  QObject::connect(&poll, &QTimer::timeout, [&]() {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      cursorOverBox = QGuiApplication::overrideCursor() != nullptr;
      box->accept();
    }
  });
  poll.start();
  v.App().OpenDocumentFile(dir.File("bad.gif").c_str());
  poll.stop();
  kernel::SetReadObserver(nullptr);
  EXPECT_FALSE(cursorOverBox) << "a message box shows the ordinary pointer";
  // Every override set during the failed load has been taken back, so none stays behind for the
  // rest of the program.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(Shell, MenuItemsChosenSendTheirCommands) {
  TempDir dir;
  WriteFile(dir.File("a.bmp"), MakeBmp(4, 4));
  WriteFile(dir.File("b.bmp"), MakeBmp(4, 4));
  Viewer v(dir.File("config"));
  v.App().OpenDocumentFile(dir.File("a.bmp").c_str());
  v.App().OpenDocumentFile(dir.File("b.bmp").c_str());
  CMenu* file = v.Frame()->GetMenus()[0];
  v.MenuItems(0);
  auto* menu = static_cast<QMenu*>(file->m_pMenu);
  // "&2 .../a.bmp" is the fourth item: Open, separator, 1, 2.
  menu->actions()[3]->trigger();
  Settle();
  EXPECT_EQ(v.Caption(), "Kelvoran - A.BMP");
  v.MenuItems(0);
  // The actions are asked for again, as opening a.bmp has changed the recent files since the first
  // list was taken. Exit is found as the last item, whatever the length of the list.
  const QList<QAction*> items = menu->actions();
  items.back()->trigger();  // E&xit
  Settle();
  EXPECT_EQ(v.App().m_pMainWnd, nullptr);
}

TEST(Shell, SessionEndDuringAMessageExitsAsFileExitOnceTheMessageIsGone) {
  // During start-up (a file on the command line that cannot be opened) and
  // from the running loop (File Open of such a file): the box ends, and
  // only then the program, which writes its profile.
  for (const bool duringStartUp : {true, false}) {
    SCOPED_TRACE(duringStartUp ? "during start-up" : "from the loop");
    TempDir dir;
    const std::string config = dir.File("config");
    const std::string profile = config + "/kelvoran/kelvoran.ini";
    WriteFile(dir.File("a.bmp"), MakeBmp(4, 4));
    WriteFile(dir.File("bad.gif"), {'G', 'I', 'F', '8', '9', 'a', 1, 2});
    // While this object lives, SIGTERM is turned into an orderly exit. By default the signal would
    // end the whole test process on the spot.
    afx::SessionEndHandling sessionEnd;
    int boxes = 0;
    bool timedOut = false;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&]() {
      QWidget* modal = QApplication::activeModalWidget();
      // The counter goes up at each tick that finds a visible box, and the signal is raised at the
      // first alone. A final count of 1 therefore means that the box was gone by the next tick and
      // that no other followed.
      if (qobject_cast<QMessageBox*>(modal) != nullptr && modal->isVisible() && boxes++ == 0) {
        raise(SIGTERM);
      }
      // A way out after five seconds: the open dialog is ended and the main window closed, once,
      // so that a program which misses the signal fails the test instead of hanging it.
      if (elapsed.elapsed() > 5000 && !timedOut) {
        timedOut = true;
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->done(0);
        if (CWnd* main = AfxGetMainWnd()) main->SendMessage(WM_CLOSE);
      }
    });
    // Started before the viewer is made, because in the start-up case the box opens during
    // construction.
    poll.start();
    std::vector<std::string> args;
    if (duringStartUp) args.push_back(dir.File("bad.gif"));
    Viewer v(config, args);
    if (!duringStartUp) {
      v.App().OpenDocumentFile(dir.File("a.bmp").c_str());
      // Put off until the loop runs, so that this box opens from inside Run() and not before it.
      QTimer::singleShot(0, [&]() { v.App().OpenDocumentFile(dir.File("bad.gif").c_str()); });
    }
    // In the start-up case the signal has been raised and the box is gone by now, yet nothing is
    // written: the exit itself waits for Run().
    EXPECT_FALSE(apptest::Exists(profile));
    EXPECT_EQ(v.App().Run(), 0);
    poll.stop();
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(v.App().m_pMainWnd, nullptr);
    ASSERT_TRUE(apptest::Exists(profile));
    // In the start-up case no file was ever opened, so there is no entry to look for and the
    // profile's existence is enough.
    if (!duringStartUp) {
      EXPECT_NE(apptest::ReadText(profile).find("File1=" + dir.File("a.bmp")), std::string::npos);
    }
  }
}

// The desktop's Ctrl+Q exits as File > Exit does, beside the window
// manager's Alt+F4; the recent files are written as ever.
TEST(Shell, CtrlQExits) {
  TempDir dir;
  WriteFile(dir.File("a.bmp"), MakeBmp(10, 10));
  Viewer v(dir.File("config"));
  ASSERT_NE(v.App().OpenDocumentFile(dir.File("a.bmp").c_str()), nullptr);
  // The helper's own ASSERT would end just the helper. This wrapper ends the test too, before a
  // key is sent to a focus widget that may not be there.
  ASSERT_NO_FATAL_FAILURE(apptest::ReadyForKeys(v));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
  ASSERT_TRUE(apptest::WaitFor([&]() { return v.App().m_pMainWnd == nullptr; }));
  // The window has already gone by way of the key, and Exit still reports 0. The profile is read
  // after it.
  EXPECT_EQ(v.Exit(), 0);
  EXPECT_NE(
      apptest::ReadText(dir.File("config/kelvoran/kelvoran.ini")).find("File1=" + dir.File("a.bmp")),
      std::string::npos);
}
