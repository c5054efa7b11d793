// The Image Comments dialog, the About box and the templates they are
// built from.
#include "tests/app/support.h"

#include "platform/framework/afxwin_widgets.h"
#include "res/resource.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

using apptest::MakeBmp;
using apptest::MakeGif;
using apptest::Settle;
using apptest::TempDir;
using apptest::Type;
using apptest::Viewer;
using apptest::WithModal;
using apptest::WriteFile;

namespace {

// Runs the Image Comments dialog and the About box as a user would and compares them with their
// resource templates. A test writes small images to a temporary directory, starts a viewer there
// and sends a command, while a driver passed to WithModal works on the dialog that comes up. The
// driver has to close the dialog for the command to come back. Clipboard checks put a known text
// in first, so that a copy that did nothing can be told from one that worked. The last tests
// compare the icon, version and accelerator tables with fixed values and with the shortcuts of the
// main window.
QPushButton* Button(QWidget* dlg, const QString& text) {
  for (auto* b : dlg->findChildren<QPushButton*>()) {
    if (b->text() == text) return b;
  }
  return nullptr;
}

// Opens a GIF holding these comments and runs Show Comment with `driver`.
void WithCommentDialog(const std::vector<std::string>& comments,
                       const std::function<void(QDialog*, QPlainTextEdit*)>& driver) {
  // The file and the viewer live only for this call, so a driver must not keep the dialog or the
  // edit box it is given.
  TempDir dir;
  WriteFile(dir.File("c.gif"), MakeGif(4, 2, comments));
  Viewer v(dir.File("config"));
  v.App().OpenDocumentFile(dir.File("c.gif").c_str());
  // An ASSERT returns only from the function it stands in: here it ends this helper, and the test
  // that called it goes on.
  ASSERT_NE(v.Doc()->m_lpComment, nullptr);
  // The command is the first function and the driver the second, since the command does not return
  // while its dialog is open.
  const bool drove = WithModal([&]() { v.Command(ID_OPTIONS_SHOW_COMMENT); },
                               [&](QWidget* w) {
                                 auto* dlg = qobject_cast<QDialog*>(w);
                                 ASSERT_NE(dlg, nullptr);
                                 auto* edit = dlg->findChild<QPlainTextEdit*>();
                                 ASSERT_NE(edit, nullptr);
                                 driver(dlg, edit);
                                 // A driver may have closed the dialog already, as the Esc check
                                 // does. Otherwise OK is clicked here to end it.
                                 if (dlg->isVisible()) Button(dlg, "OK")->click();
                               });
  // Without this a dialog that never came up would pass, because none of the driver's checks would
  // have run.
  EXPECT_TRUE(drove);
}

}  // namespace

TEST(CommentDialog, ShowCommentIsEnabledOnlyWhileTheDocumentHoldsCommentText) {
  TempDir dir;
  WriteFile(dir.File("with.gif"), MakeGif(4, 2, {"Made with care"}));
  WriteFile(dir.File("without.gif"), MakeGif(4, 2, {}));
  WriteFile(dir.File("a.bmp"), MakeBmp(4, 4));
  Viewer v(dir.File("config"));
  // In the list that MenuItems gives, a leading '-' marks a disabled item.
  const std::vector<std::string> enabled = {"Show &Comment..."};
  const std::vector<std::string> disabled = {"-Show &Comment..."};
  // Menu 1 is Options, counting from 0 at File. No document has been opened yet, so there is no
  // comment to show.
  EXPECT_EQ(v.MenuItems(1), disabled);
  v.App().OpenDocumentFile(dir.File("with.gif").c_str());
  EXPECT_EQ(v.MenuItems(1), enabled);
  v.App().OpenDocumentFile(dir.File("a.bmp").c_str());
  EXPECT_EQ(v.MenuItems(1), disabled);
  v.App().OpenDocumentFile(dir.File("with.gif").c_str());
  // The GIF with a comment is opened again first, so that this shows New dropping the comment and
  // not just a state left by the bitmap.
  v.Command(ID_FILE_NEW);
  EXPECT_EQ(v.MenuItems(1), disabled);
  v.App().OpenDocumentFile(dir.File("without.gif").c_str());
  EXPECT_EQ(v.MenuItems(1), disabled);
  // A disabled command does nothing even when sent.
  const bool opened = WithModal([&]() { v.Command(ID_OPTIONS_SHOW_COMMENT); },
                                [](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); }, 300);
  // The driver is there only to close a dialog that should not appear, so that a failure does not
  // leave the test hanging in it.
  EXPECT_FALSE(opened);
}

TEST(CommentDialog, OpensWithOkFocusedTabSelectsAllAndCopyTakesExactlyThat) {
  WithCommentDialog({"Made with care"}, [](QDialog* dlg, QPlainTextEdit* edit) {
    EXPECT_EQ(dlg->windowTitle(), "Image Comments");
    EXPECT_EQ(edit->toPlainText(), "Made with care");
    // At the start the text is unselected and OK has the focus. Selecting everything is what Tab
    // into the box does, a few lines below.
    EXPECT_FALSE(edit->textCursor().hasSelection());
    EXPECT_EQ(dlg->focusWidget(), Button(dlg, "OK"));
    // The known text shows that Copy with an empty selection leaves the clipboard alone and does
    // not clear it.
    QGuiApplication::clipboard()->setText("before");
    Button(dlg, "Copy")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before") << "nothing selected, nothing copied";
    // Three Tabs go round the whole dialog, OK to text to Copy and back to OK, in the order of the
    // items in the template.
    Type(dlg, Qt::Key_Tab);
    EXPECT_EQ(dlg->focusWidget(), edit);
    EXPECT_EQ(edit->textCursor().selectedText(), "Made with care");
    Button(dlg, "Copy")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Made with care");
    EXPECT_TRUE(dlg->isVisible()) << "Copy leaves the dialog open";
    Type(dlg, Qt::Key_Tab);
    EXPECT_EQ(dlg->focusWidget(), Button(dlg, "Copy"));
    Type(dlg, Qt::Key_Tab);
    EXPECT_EQ(dlg->focusWidget(), Button(dlg, "OK"));
    // This closes the dialog inside the driver, which is why the helper looks whether it is still
    // visible before clicking OK.
    Type(dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg->isVisible()) << "Esc closes the dialog";
  });
}

TEST(CommentDialog, BreaksLinesAtEveryLineEndAndCopiesTheBytesAsTheyStand) {
  // Two comment extensions; their text runs on from one to the next.
  WithCommentDialog({"Line one\r\nLine two\r", "third\nfourth \x93q\x94"}, [](QDialog*,
                                                                              QPlainTextEdit* edit) {
    // There are three line ends, a CR LF pair, a lone CR and a lone LF, and each counts once,
    // which makes four lines. The lone CR closes the first comment, so "third" starts a line of
    // its own.
    EXPECT_EQ(edit->blockCount(), 4);
    EXPECT_EQ(edit->document()->findBlockByNumber(0).text(), "Line one");
    EXPECT_EQ(edit->document()->findBlockByNumber(2).text(), "third");
    // Bytes 0x93 and 0x94 are the curly double quotes of Windows-1252, shown here as U+201C and
    // U+201D.
    EXPECT_EQ(edit->document()->findBlockByNumber(3).text(), QString::fromUtf8("fourth \u201Cq\u201D"));
    // CopySelection belongs to the framework's own edit class and not to the Qt one, hence the
    // cast.
    auto* link = dynamic_cast<afx::EditWidget*>(edit);
    ASSERT_NE(link, nullptr);
    edit->selectAll();
    link->CopySelection();
    // The document itself keeps one separator per line whatever the file had, so this holds only
    // if the copy goes back to the original line ends.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QString::fromUtf8("Line one\r\nLine two\rthird\nfourth \u201Cq\u201D"));
    // A part across a CR LF pair takes the pair whole.
    QTextCursor c = edit->textCursor();
    // Positions count each line end as one. "Line one" fills 0 to 7, its end is 8 and "Line two"
    // starts at 9, so 5 to 13 covers "one", the line end and "Line". The copy is nine characters
    // long for these eight positions, as the pair is two.
    c.setPosition(5);
    c.setPosition(13, QTextCursor::KeepAnchor);
    edit->setTextCursor(c);
    link->CopySelection();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "one\r\nLine");
  });
}

TEST(CommentDialog, CopyKeysInTheEditBoxCopyWhatTheCopyButtonDoes) {
  WithCommentDialog({"Line one\r\nLine two\r", "third\nfourth \x93q\x94"}, [](QDialog* dlg,
                                                                              QPlainTextEdit* edit) {
    // The focus comes before the cursor is set, so a selection made on entering the box would be
    // replaced by the one below.
    edit->setFocus(Qt::OtherFocusReason);
    // Across a CR LF pair and a lone CR.
    QTextCursor c = edit->textCursor();
    // "Line two" ends at 17 and "third" fills 18 to 22, so the range 5 to 23 takes in both kinds
    // of line end and stops before the lone LF.
    c.setPosition(5);
    c.setPosition(23, QTextCursor::KeepAnchor);
    edit->setTextCursor(c);
    struct Key {
      int key;
      Qt::KeyboardModifiers modifiers;
    };
    for (const Key k : {Key{Qt::Key_C, Qt::ControlModifier}, Key{Qt::Key_Insert, Qt::ControlModifier}}) {
      // The text is reset for each key, so the second cannot pass on what the first one copied.
      QGuiApplication::clipboard()->setText("before");
      Type(dlg, k.key, k.modifiers);
      EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "one\r\nLine two\rthird") << k.key;
    }
    Button(dlg, "Copy")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "one\r\nLine two\rthird");
    // Nothing selected, nothing copied.
    c.clearSelection();
    // The cursor is a copy: clearing its selection changes nothing in the edit box until it is set
    // back.
    edit->setTextCursor(c);
    QGuiApplication::clipboard()->setText("before");
    Type(dlg, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before");
    EXPECT_TRUE(dlg->isVisible());
  });
}

TEST(CommentDialog, LongLinesScrollSidewaysAndManyLinesScrollDown) {
  std::string manyLines;
  // Sixty lines are more than the box can show at its height of 175 dialog units in the 8-point
  // font.
  for (int i = 0; i < 60; ++i) manyLines += "line " + std::to_string(i) + "\r\n";
  // The second comment opens with a line end, so the first line holds exactly the 400 characters.
  // A GIF data sub-block carries at most 255 bytes, so a comment this long also has to be put
  // together from more than one.
  WithCommentDialog({std::string(400, 'x'), "\r\n" + manyLines}, [](QDialog*, QPlainTextEdit* edit) {
    EXPECT_EQ(edit->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(edit->document()->findBlockByNumber(0).text().size(), 400);
    // The edit box learns its widest line, and shows its vertical bar, as it
    // lays the lines out; under load that takes a while.
    apptest::WaitFor(
        [edit]() {
          // All three conditions are waited for together. If time runs out, the checks below still
          // run and show which one failed.
          return edit->horizontalScrollBar()->maximum() > 0 && edit->verticalScrollBar()->isVisible() &&
                 edit->verticalScrollBar()->maximum() > 0;
        },
        20000);
    EXPECT_GT(edit->horizontalScrollBar()->maximum(), 0);
    // The range is above zero but the bar is hidden: the template asks for a vertical bar only,
    // and the text moves sideways with the cursor.
    EXPECT_FALSE(edit->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(edit->verticalScrollBar()->isVisible());
    EXPECT_GT(edit->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(edit->isReadOnly());
  });
}

TEST(CommentDialog, IsBuiltFromItsTemplateInDialogUnits) {
  WithCommentDialog({"x"}, [](QDialog* dlg, QPlainTextEdit* edit) {
    const QSize bu = afx::DialogBaseUnits(dlg->font());
    // The product is taken before the division, so only the final result is cut to whole pixels.
    // With a base width of 6, 289 units give 1734 / 4 = 433 pixels. Dividing first would give 289.
    auto px = [&](int du) { return du * bu.width() / 4; };
    auto py = [&](int du) { return du * bu.height() / 8; };
    EXPECT_EQ(dlg->size(), QSize(px(289), py(206)));
    // The numbers repeat those of the template on purpose: a change to the template has to be made
    // here too.
    EXPECT_EQ(Button(dlg, "OK")->geometry(), QRect(px(152), py(187), px(50), py(14)));
    EXPECT_EQ(Button(dlg, "Copy")->geometry(), QRect(px(87), py(187), px(50), py(14)));
    EXPECT_EQ(edit->geometry(), QRect(px(4), py(5), px(276), py(175)));
    EXPECT_TRUE(Button(dlg, "OK")->isDefault());
    EXPECT_FALSE(Button(dlg, "Copy")->isDefault());
    EXPECT_EQ(dlg->font().pointSize(), 8);
    // Each widget carries the id of its template item, and through that id a command or a text
    // reaches it.
    EXPECT_EQ(dynamic_cast<afx::WidgetLink*>(edit)->m_nID, IDC_COMMENT_TEXT);
    EXPECT_EQ(dynamic_cast<afx::WidgetLink*>(Button(dlg, "Copy"))->m_nID, IDC_COMMENT_COPY);
  });
}

TEST(AboutBox, ShowsIconNameAndVersionAndClosesWithEnterOrEsc) {
  TempDir dir;
  Viewer v(dir.File("config"));
  // Each key gets a box of its own, because the first one closes it.
  for (const int key : {Qt::Key_Return, Qt::Key_Escape}) {
    // Set only at the driver's end, so it stays false if an ASSERT leaves the driver early.
    bool closed = false;
    const bool drove = WithModal([&]() { v.Command(ID_APP_ABOUT); },
                                 [&](QWidget* w) {
                                   auto* dlg = qobject_cast<QDialog*>(w);
                                   ASSERT_NE(dlg, nullptr);
                                   EXPECT_EQ(dlg->windowTitle(), "About KELVORAN");
                                   QStringList texts;
                                   bool icon = false;
                                   for (auto* l : dlg->findChildren<QLabel*>()) {
                                     // The icon and the texts are labels alike, and a pixmap is
                                     // what tells them apart.
                                     if (!l->pixmap().isNull()) {
                                       icon = true;
                                       EXPECT_EQ(l->pixmap().size(), QSize(32, 32));
                                     } else {
                                       texts << l->text();
                                     }
                                   }
                                   EXPECT_TRUE(icon);
                                   EXPECT_TRUE(texts.contains("KELVORAN Application Version 1.0"));
                                   EXPECT_TRUE(texts.contains("File version 1.0.002"));
                                   // Enter works through the focused OK button, while Esc closes
                                   // the box without it.
                                   EXPECT_EQ(dlg->focusWidget(), Button(dlg, "OK"));
                                   Type(dlg, key);
                                   closed = !dlg->isVisible();
                                 });
    EXPECT_TRUE(drove);
    EXPECT_TRUE(closed);
  }
}

TEST(Resources, IconIsOurOwn32By32In16ColoursAndVersionIs1_0_002) {
  const ICONTEMPLATE* icon = AfxFindIcon(IDR_MAINFRAME);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->nWidth, 32);
  EXPECT_EQ(icon->nHeight, 32);
  for (int y = 0; y < 32; ++y) {
    // An ASSERT and not an EXPECT, because the loop below reads 32 characters and would run past
    // the end of a shorter row.
    ASSERT_EQ(std::strlen(icon->lpRows[y]), 32u);
    for (int x = 0; x < 32; ++x) {
      const char c = icon->lpRows[y][x];
      // Lower-case digits are refused, so the rows keep to one spelling of the colour indexes.
      EXPECT_TRUE(c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << x << "," << y;
    }
  }
  EXPECT_STREQ(AfxGetVersionInfo().lpszFileVersion, "1.0.002");
  EXPECT_STREQ(AfxGetVersionInfo().lpszProductVersion, "1.0.002");
  const ACCELTABLE* accel = AfxFindAccelerators(IDR_MAINFRAME);
  ASSERT_NE(accel, nullptr);
  // The count has to follow the accelerator table. The keys and commands themselves are compared
  // in the last test.
  EXPECT_EQ(accel->nEntries, 25u);
}

TEST(AboutBox, IsBuiltFromItsTemplateAtItsPlaceOverTheMainWindow) {
  TempDir dir;
  Viewer v(dir.File("config"));
  WithModal([&]() { v.Command(ID_APP_ABOUT); },
            [&](QWidget* w) {
              auto* dlg = qobject_cast<QDialog*>(w);
              ASSERT_NE(dlg, nullptr);
              const QSize bu = afx::DialogBaseUnits(dlg->font());
              auto px = [&](int du) { return du * bu.width() / 4; };
              auto py = [&](int du) { return du * bu.height() / 8; };
              EXPECT_EQ(dlg->size(), QSize(px(217), py(55)));
              // The template's place is relative to the client area, so the view's top left corner
              // is taken in screen coordinates and the offset of 34, 22 units is added to it.
              const QPoint client = v.ViewWidget()->mapToGlobal(QPoint(0, 0));
              EXPECT_EQ(dlg->pos(), client + QPoint(px(34), py(22)));
              EXPECT_EQ(Button(dlg, "OK")->geometry(), QRect(px(176), py(6), px(32), py(14)));
              EXPECT_TRUE(Button(dlg, "OK")->isDefault());
              // The labels are told apart by their content. One that is neither the icon nor the
              // application line is held to the place of the file version line.
              for (auto* l : dlg->findChildren<QLabel*>()) {
                if (!l->pixmap().isNull()) {
                  EXPECT_EQ(l->pos(), QPoint(px(11), py(17)));
                } else if (l->text() == "KELVORAN Application Version 1.0") {
                  EXPECT_EQ(l->geometry(), QRect(px(40), py(10), px(119), py(8)));
                } else {
                  EXPECT_EQ(l->geometry(), QRect(px(40), py(25), px(119), py(8)));
                }
              }
              // Ends the modal box so that the command returns.
              Button(dlg, "OK")->click();
            });
}

TEST(CommentDialog, OpensAtTheTopLeftOfTheMainWindowsClientArea) {
  TempDir dir;
  WriteFile(dir.File("c.gif"), MakeGif(4, 2, {"x"}));
  Viewer v(dir.File("config"));
  v.App().OpenDocumentFile(dir.File("c.gif").c_str());
  WithModal([&]() { v.Command(ID_OPTIONS_SHOW_COMMENT); },
            [&](QWidget* w) {
              // The template places this dialog at 0, 0, so no conversion from dialog units is
              // needed: it starts right on the corner of the view.
              EXPECT_EQ(w->pos(), v.ViewWidget()->mapToGlobal(QPoint(0, 0)));
              qobject_cast<QDialog*>(w)->reject();
            });
}

TEST(Resources, EveryAcceleratorIsAKeyOfTheMainWindow) {
  TempDir dir;
  Viewer v(dir.File("config"));
  std::vector<std::string> keys;
  // Child objects are listed in the order they were added to their parent, so this compares the
  // order of the shortcuts as well as their keys.
  for (auto* s : v.FrameWidget()->findChildren<QShortcut*>()) {
    keys.push_back(s->key().toString().toStdString());
  }
  // "Num+" marks a key of the number pad, so zooming in has three entries and zooming out two.
  EXPECT_EQ(keys,
            (std::vector<std::string>{
                "Ctrl+N",        "Ctrl+O",    "Ctrl+S",   "Ctrl+Z",    "Ctrl+X", "Ctrl+C",   "Ctrl+V",
                "Alt+Backspace", "Shift+Del", "Ctrl+Ins", "Shift+Ins", "F6",     "Shift+F6", "Ctrl+Q",
                "Ctrl++",        "Ctrl+=",    "Num++",    "Ctrl+-",    "Num+-",  "Ctrl+0",   "F",
                "F11",           "Esc",       "Space",    "Backspace"}));
  const ACCELTABLE* table = AfxFindAccelerators(IDR_MAINFRAME);
  ASSERT_NE(table, nullptr);
  std::vector<UINT> cmds;
  // The commands are compared in the same order as the keys above, so entry n of one list belongs
  // to entry n of the other: entry 22, counting from 0, is Esc and leaves full screen.
  for (std::size_t i = 0; i < table->nEntries; ++i) cmds.push_back(table->lpEntries[i].cmd);
  EXPECT_EQ(cmds, (std::vector<UINT>{ID_FILE_NEW,
                                     ID_FILE_OPEN,
                                     ID_FILE_SAVE,
                                     ID_EDIT_UNDO,
                                     ID_EDIT_CUT,
                                     ID_EDIT_COPY,
                                     ID_EDIT_PASTE,
                                     ID_EDIT_UNDO,
                                     ID_EDIT_CUT,
                                     ID_EDIT_COPY,
                                     ID_EDIT_PASTE,
                                     ID_NEXT_PANE,
                                     ID_PREV_PANE,
                                     ID_APP_EXIT,
                                     ID_VIEW_ZOOM_IN,
                                     ID_VIEW_ZOOM_IN,
                                     ID_VIEW_ZOOM_IN,
                                     ID_VIEW_ZOOM_OUT,
                                     ID_VIEW_ZOOM_OUT,
                                     ID_VIEW_ACTUAL_SIZE,
                                     ID_VIEW_BEST_FIT,
                                     ID_VIEW_FULL_SCREEN,
                                     ID_VIEW_LEAVE_FULL_SCREEN,
                                     ID_VIEW_NEXT_IMAGE,
                                     ID_VIEW_PREV_IMAGE}));
}
