/*
 * Drives a CKelvoranDoc through new, detect and open, and checks both what it holds afterwards and
 * what the user was shown. DocTest swaps the process-wide shell services for recorders, so message
 * boxes, wait cursor changes and recent files end up in vectors that a test can compare. Most
 * files exist in memory under a path, and the path matters, since its name can settle the format
 * before a byte is read. After each test the services are put back and no block, lock, open file,
 * palette or bitmap may be left, so a document has to free all it took.
 */
#include "doc/kelvoran_doc.h"

#include "doc/dib.h"
#include "support/bytes.h"
#include "support/corpus.h"
#include "platform/kernel/testing.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using testing_support::Bytes;
using testing_support::MemoryFile;

// An 8-bit bitmap file, width x height, two colours.
std::vector<BYTE> BitmapFile(LONG width, LONG height, WORD bits = 8) {
  const DWORD rowBytes = DibRowBytes(width, bits);
  // A negative height marks a top-down bitmap and stays negative in the header, while the pixel
  // data is sized by its magnitude. For 3 x -70000 at 1 bit that is 4 bytes a row times 70000
  // rows, or 280000 bytes.
  const DWORD rows = static_cast<DWORD>(height < 0 ? -height : height);
  const DWORD colors = bits <= 8 ? 2 : 0;
  Bytes b = testing_support::BitmapFileHeaders(
      {.width = width, .height = height, .bits = bits, .colors = colors});
  for (DWORD i = 0; i < colors; ++i) b.u32(i == 0 ? 0 : 0xFFFFFF);
  b.fill(static_cast<std::size_t>(rowBytes) * rows, 1);
  return b;
}

// Records what the document shows the user.
class DocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the recorders go in. They capture this fixture, so they must not stay installed
    // once it is gone.
    m_saved = afx::Services();
    afx::ShellServices s;
    s.messageBox = [this](const std::string& text, UINT type, UINT help) {
      messages.push_back(text);
      styles.push_back(type);
      helpIds.push_back(help);
      // Answers at once as if OK had been pressed, so no test waits for a user.
      return IDOK;
    };
    s.waitCursor = [this](bool on) { cursor.push_back(on); };
    s.addToRecentFileList = [this](const std::string& path) { recent.push_back(path); };
    afx::InstallShellServices(s);
    // Blocks are compared with this starting count, whereas the other counts in TearDown must be
    // exactly zero.
    m_blocks = kernel::BlockCount();
  }
  // Runs after the test body has returned, when its local documents and memory files are already
  // destroyed, so whatever is still counted here was leaked.
  void TearDown() override {
    afx::InstallShellServices(m_saved);
    EXPECT_EQ(kernel::BlockCount(), m_blocks);
    EXPECT_EQ(kernel::LockCount(), 0u);
    EXPECT_EQ(kernel::OpenFileCount(), 0u);
    EXPECT_EQ(gdi::PaletteCount(), 0u);
    EXPECT_EQ(gdi::BitmapCount(), 0u);
  }

  std::vector<std::string> messages;
  std::vector<UINT> styles, helpIds;
  std::vector<bool> cursor;
  std::vector<std::string> recent;

 private:
  afx::ShellServices m_saved;
  std::size_t m_blocks = 0;
};

struct DetectCase {
  const char* path;
  std::vector<BYTE> content;  // empty with exists false: no such file
  bool exists;
  int format;
};

std::vector<BYTE> Text(const std::string& s) { return {s.begin(), s.end()}; }

// Puts the word at the offset after filler and pads the file with blanks to 600 bytes, so that a
// miss comes from the word's position and not from a file that ends too soon.
std::vector<BYTE> LabelAt(std::size_t offset, const std::string& word = "SFDU_LABEL") {
  std::vector<BYTE> v(offset, 'x');
  v.insert(v.end(), word.begin(), word.end());
  v.resize(600, ' ');
  return v;
}

TEST_F(DocTest, TheNameDecidesFirstAndTheContentOnlyWhenNoNameMatches) {
  // The label's ten letters are found at offset 489, where they end at byte 498, but not at 490,
  // so the search covers the first 499 bytes. BM in the content identifies nothing: a bitmap is
  // known by its name alone.
  const DetectCase cases[] = {
      {"/pics/A.BMP", {}, false, FORMAT_BMP},
      {"/pics/a.dib", {}, false, FORMAT_BMP},
      {"/pics/a.Rle", {}, false, FORMAT_BMP},
      {"/x.gif/y.bmp", Text("GIF89a"), true, FORMAT_BMP},  // .BMP is tested before .GIF
      {"/data/pic.bmpx", {}, false, FORMAT_BMP},           // a substring anywhere
      {"/pics/M31.gif", Text("SFDU_LABEL"), true, FORMAT_GIF},
      {"/pics/pic.dat", Text("GIF89a"), true, FORMAT_GIF},
      {"/pics/pic.dat", Text("gif8"), true, FORMAT_GIF},  // the sniffed text is upper-cased
      {"/pics/pic.dat", Text("BM\x36\x04"), true, FORMAT_UNKNOWN},
      {"/pics/pic.dat", LabelAt(489), true, FORMAT_PDS},
      {"/pics/pic.dat", LabelAt(490), true, FORMAT_UNKNOWN},
      {"/pics/pic.dat", LabelAt(3, "sfdu_label"), true, FORMAT_PDS},
      {"/pics/pic.dat",
       Bytes().u16(0x0100).u8(0).str("CCSD3ZF0000100000001NJPL3IF0PDS200000001 = SFDU_LABEL"), true,
       FORMAT_PDS},  // NULs of a record length word count as blanks
      {"/pics/x.dat", {}, true, FORMAT_UNKNOWN},
      {"/pics/missing.dat", {}, false, FORMAT_UNKNOWN},
  };
  for (const DetectCase& c : cases) {
    SCOPED_TRACE(c.path);
    std::unique_ptr<MemoryFile> file;
    if (c.exists) file = std::make_unique<MemoryFile>(c.path, c.content);
    std::vector<UINT> reads;
    // The observer holds a reference to this iteration's vector, so it is cleared right after
    // detection, before the vector goes out of scope.
    kernel::SetReadObserver([&](UINT n) { reads.push_back(n); });
    CKelvoranDoc doc;
    // Sets the path directly so that detection runs alone, without the load and the messages of
    // OnOpenDocument.
    std::strcpy(doc.m_szImagePath, c.path);
    doc.DetectFormat();
    kernel::SetReadObserver({});
    EXPECT_EQ(doc.m_nFormat, c.format);
    const bool byName = c.format == FORMAT_BMP || std::string(c.path).find(".gif") != std::string::npos;
    // Nothing may be read when the name decides or the file is missing. The empty x.dat does
    // exist, so at least one read must be seen even though it yields no bytes.
    EXPECT_EQ(reads.empty(), byName || !c.exists);
  }
}

TEST_F(DocTest, AFileThatCannotBeReadSaysWhyInPlaceOfTheFormat) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char folder[] = "/tmp/kelvoran-doc-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {dir + "/missing.imq", "No such file or directory"},
      {dir + "/missing.bmp", "No such file or directory"},
      {dir, "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    messages.clear();
    CKelvoranDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    EXPECT_FALSE(doc.OnOpenDocument(c.path.c_str()));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "File " + c.path + "\n cannot be read: " + c.reason);
    EXPECT_EQ(doc.GetLoadStatus(), LoadStatus::kUnreadable);
    EXPECT_TRUE(doc.m_bFromFile);
  }
  // The folder is still empty, as rmdir requires, because the missing files were never created.
  rmdir(folder);
}

TEST_F(DocTest, AFailedOpenShowsTheOneMessageWithThePath) {
  CKelvoranDoc doc;
  ASSERT_TRUE(doc.OnNewDocument());
  const BYTE text[] = {'n', 'o', ' ', 'i', 'm', 'a', 'g', 'e'};
  kernel::RegisterMemoryFile("/C/A.XYZ", text);
  EXPECT_FALSE(doc.OnOpenDocument("/C/A.XYZ"));
  kernel::UnregisterMemoryFile("/C/A.XYZ");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "File /C/A.XYZ\n is in an unknown image format!");
  EXPECT_EQ(styles[0], 0x10u);
  EXPECT_EQ(helpIds[0], 0u);
  EXPECT_TRUE(doc.m_bFromFile);
  EXPECT_EQ(doc.m_nFormat, FORMAT_UNKNOWN);
  // A failed open adds nothing to the recent files and gives the document no path, although
  // m_bFromFile is already set.
  EXPECT_TRUE(recent.empty());
  EXPECT_EQ(doc.GetPathName(), "");
}

TEST_F(DocTest, ASuccessfulOpenHoldsTheImageAndNamesTheDocument) {
  MemoryFile file("/pics/Photo.bmp", BitmapFile(200, 100));
  CKelvoranDoc doc;
  doc.OnNewDocument();
  EXPECT_FALSE(doc.m_bFromFile);
  ASSERT_TRUE(doc.OnOpenDocument(file.path()));
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(doc.m_bLoaded);
  EXPECT_TRUE(doc.m_bFromFile);
  EXPECT_EQ(doc.m_nFormat, FORMAT_BMP);
  EXPECT_NE(doc.m_hDIB, nullptr);
  EXPECT_NE(doc.m_hPalette, nullptr);
  EXPECT_NE(doc.m_hBitmap, nullptr);
  EXPECT_EQ(kernel::LockCountOf(doc.m_hDIB), 0u);  // stored unlocked
  EXPECT_EQ(doc.GetImageSize(), (CSize{200, 100}));
  EXPECT_EQ(doc.GetPathName(), "/pics/Photo.bmp");
  EXPECT_EQ(doc.GetTitle(), "PHOTO.BMP");
  EXPECT_EQ(recent, std::vector<std::string>{"/pics/Photo.bmp"});
  // The wait cursor goes on once and off once, in that order; an unbalanced pair would leave it
  // showing.
  EXPECT_EQ(cursor, (std::vector<bool>{true, false}));

  // Starting a new document on a loaded one must drop the image and its size and reset the title,
  // not just clear the flags.
  ASSERT_TRUE(doc.OnNewDocument());
  EXPECT_FALSE(doc.m_bLoaded);
  EXPECT_FALSE(doc.m_bFromFile);
  EXPECT_EQ(doc.m_hDIB, nullptr);
  EXPECT_EQ(doc.GetImageSize(), (CSize{0, 0}));
  EXPECT_EQ(doc.GetTitle(), "Untitled");
}

TEST_F(DocTest, AnUnidentifiedPathLeavesTheImageAndItsCommentAsTheyWere) {
  MemoryFile file("/pics/a.bmp", BitmapFile(4, 4));
  CKelvoranDoc doc;
  doc.OnNewDocument();
  ASSERT_TRUE(doc.OnOpenDocument(file.path()));
  const HGLOBAL hComment = GlobalAlloc(GHND, 3);
  // The document takes over this block along with its lock. The next successful open must release
  // both, or the counts in TearDown will not match.
  doc.m_lpComment = static_cast<char*>(GlobalLock(hComment));
  const HGLOBAL hDIB = doc.m_hDIB;
  // No format is found for this path, so the open stops before the old image is given up. Compare
  // AFailedLoadEmptiesTheDocument, where the name is accepted and the image is lost.
  EXPECT_FALSE(doc.OnOpenDocument("/pics/notes.txt"));
  EXPECT_TRUE(doc.m_bLoaded);
  EXPECT_EQ(doc.m_hDIB, hDIB);
  EXPECT_NE(doc.m_lpComment, nullptr);
  EXPECT_EQ(doc.m_nFormat, FORMAT_UNKNOWN);
  // The two paths now differ: m_szImagePath holds the last one tried, GetPathName the one whose
  // image is still shown.
  EXPECT_STREQ(doc.m_szImagePath, "/pics/notes.txt");
  EXPECT_EQ(doc.GetPathName(), "/pics/a.bmp");
  // A bitmap opened after a GIF with comments leaves no comment.
  ASSERT_TRUE(doc.OnOpenDocument(file.path()));
  EXPECT_EQ(doc.m_lpComment, nullptr);
}

TEST_F(DocTest, AFailedLoadEmptiesTheDocument) {
  MemoryFile good("/pics/a.bmp", BitmapFile(4, 4));
  // Twelve bytes in all, fewer than the 14 of a bitmap file header. The name still makes it a
  // bitmap, so the failure comes from the load and not from detection.
  MemoryFile bad("/pics/b.bmp", Bytes().str("BM").fill(10));
  MemoryFile deep("/pics/c.bmp", BitmapFile(4, 4, 16));  // 16 bits without a table: no palette
  CKelvoranDoc doc;
  doc.OnNewDocument();
  for (const char* path : {bad.path(), deep.path()}) {
    // Loads a good image before each failure, so there is something to lose; otherwise the null
    // checks would pass on a document that was empty all along.
    ASSERT_TRUE(doc.OnOpenDocument(good.path()));
    EXPECT_FALSE(doc.OnOpenDocument(path));
    EXPECT_FALSE(doc.m_bLoaded);
    EXPECT_EQ(doc.m_hDIB, nullptr);
    EXPECT_EQ(doc.m_hPalette, nullptr);
    EXPECT_EQ(doc.m_hBitmap, nullptr);
    EXPECT_EQ(doc.GetImageSize(), (CSize{0, 0}));
  }
  EXPECT_EQ(messages.size(), 2u);
}

TEST_F(DocTest, ImageSizesAreFullAndTopDownHeightsPositive) {
  // A width of 40000 does not fit a signed 16-bit number, and the 70000 rows below do not fit an
  // unsigned one, so a size cut to 16 bits anywhere on the way would show.
  MemoryFile wide("/pics/wide.bmp", BitmapFile(40000, 1));
  MemoryFile down("/pics/down.bmp", BitmapFile(3, -70000, 1));
  CKelvoranDoc doc;
  doc.OnNewDocument();
  ASSERT_TRUE(doc.OnOpenDocument(wide.path()));
  EXPECT_EQ(doc.GetImageSize(), (CSize{40000, 1}));
  ASSERT_TRUE(doc.OnOpenDocument(down.path()));
  EXPECT_EQ(doc.GetImageSize(), (CSize{3, 70000}));
}

TEST_F(DocTest, PathsLongerThanTheBufferAreRefusedAndLeaveTheImage) {
  MemoryFile file("/pics/a.bmp", BitmapFile(4, 4));
  CKelvoranDoc doc;
  doc.OnNewDocument();
  ASSERT_TRUE(doc.OnOpenDocument(file.path()));
  // The slash, MAX_IMAGE_PATH - 5 letters and the four of .bmp make exactly MAX_IMAGE_PATH
  // characters, which must still open. The path refused below is five longer.
  const std::string longest = "/" + std::string(MAX_IMAGE_PATH - 5, 'd') + ".bmp";
  MemoryFile fits(longest, BitmapFile(2, 2));
  EXPECT_TRUE(doc.OnOpenDocument(fits.path()));
  const std::string tooLong = "/" + std::string(MAX_IMAGE_PATH, 'd') + ".bmp";
  EXPECT_FALSE(doc.OnOpenDocument(tooLong.c_str()));
  EXPECT_TRUE(doc.m_bLoaded);
  ASSERT_EQ(messages.size(), 1u);
  // The message shows the whole path, although it was too long for the document's own buffer.
  EXPECT_EQ(messages[0], "File " + tooLong + "\n is in an unknown image format!");
}

TEST_F(DocTest, EveryAllocationFailureIsTheOneMessageAndLeavesNothing) {
  MemoryFile file("/pics/a.bmp", BitmapFile(16, 16));
  // Fails a later allocation on each pass, starting with the first, until a load gets through
  // untouched. This covers the failure points in turn without the test knowing how many there are.
  for (long n = 0;; ++n) {
    SCOPED_TRACE(n);
    messages.clear();
    auto doc = std::make_unique<CKelvoranDoc>();
    doc->OnNewDocument();
    kernel::FailAllocationAfter(n);
    const BOOL loaded = doc->OnOpenDocument(file.path());
    // Switched off before anything else runs: on the last pass the failure is still pending and
    // would hit some later allocation.
    kernel::FailAllocationAfter(-1);
    EXPECT_EQ(messages.size(), loaded ? 0u : 1u);
    EXPECT_EQ(doc->m_bLoaded, loaded);
    // Destroyed before the count, which must then be zero: neither a failed nor a finished load
    // may outlive its document.
    doc.reset();
    EXPECT_EQ(kernel::BlockCount(), 0u);
    if (loaded) break;
    // Ends the test if loads are still failing at n = 20, so the loop cannot run forever.
    ASSERT_LT(n, 20);
  }
}

}  // namespace
