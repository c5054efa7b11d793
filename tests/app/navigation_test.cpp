// Next Image and Previous Image: the folder's images in a file manager's
// order, its ends, files gone or added meanwhile, a damaged one between,
// and the folder read once, on a thread of its own.
#include "app/image_folder.h"
#include "platform/framework/folder_files.h"
#include "tests/app/support.h"

#include "platform/kernel/kernel.h"
#include "platform/kernel/testing.h"
#include "res/resource.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

using apptest::MakeBmp;
using apptest::MakeGif;
using apptest::ReadyForKeys;
using apptest::Settle;
using apptest::TempDir;
using apptest::Viewer;
using apptest::WriteFile;

namespace {

// Gives a folder an old time of change, as one not touched for an hour,
// so a change made now is told from it whatever the clock's tick.
void AgeFolder(const std::string& folder) {
  timespec times[2] = {};
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 3600;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

// Steps by a key and gives the caption after it.
std::string Step(Viewer& v, Qt::Key key) {
  QTest::keyClick(QApplication::focusWidget(), key);
  Settle(10);
  return v.Caption();
}

// Whether the pixels of the DIB shown are the file's from `offBits` on,
// and 0 past the file's end.
bool ShowsFile(CKelvoranDoc* pDoc, const std::vector<unsigned char>& file, std::size_t cbPixels) {
  constexpr std::size_t kOffBits = 14 + 40 + 256 * 4;
  if (pDoc == nullptr || pDoc->m_hDIB == nullptr || GlobalSize(pDoc->m_hDIB) != 40 + 256 * 4 + cbPixels)
    return false;
  const auto* p = static_cast<const BYTE*>(GlobalLock(pDoc->m_hDIB)) + 40 + 256 * 4;
  std::size_t nWrong = 0;
  for (std::size_t i = 0; i < cbPixels; ++i) {
    nWrong += p[i] != (kOffBits + i < file.size() ? file[kOffBits + i] : 0);
  }
  GlobalUnlock(pDoc->m_hDIB);
  return nWrong == 0;
}

}  // namespace

TEST(Navigation, SpaceAndBackspaceGoThroughTheFolderInAFileManagersOrder) {
  TempDir dir;
  WriteFile(dir.File("img10.bmp"), MakeBmp(30, 20));
  WriteFile(dir.File("img2.bmp"), MakeBmp(20, 20));
  WriteFile(dir.File("IMG1.gif"), MakeGif(10, 10, {}));
  WriteFile(dir.File("a.dib"), MakeBmp(8, 8));
  // Known by its first bytes alone.
  WriteFile(dir.File("noext"), MakeGif(6, 6, {}));
  // Not images: a text, and a folder named as one.
  WriteFile(dir.File("notes.txt"), {'h', 'i'});
  ASSERT_EQ(mkdir(dir.File("more.bmp").c_str(), 0700), 0);
  Viewer v(dir.File("config"));
  ASSERT_NE(v.App().OpenDocumentFile(dir.File("a.dib").c_str()), nullptr);
  Settle();
  ReadyForKeys(v);
  // The zoom goes with the images.
  v.Command(ID_VIEW_ZOOM_OUT);
  const std::vector<std::string> forward = {"Kelvoran - IMG1.GIF (71%)", "Kelvoran - IMG2.BMP (71%)",
                                            "Kelvoran - IMG10.BMP (71%)", "Kelvoran - NOEXT (71%)",
                                            // The end: nothing more happens.
                                            "Kelvoran - NOEXT (71%)"};
  for (const std::string& caption : forward) EXPECT_EQ(Step(v, Qt::Key_Space), caption);
  EXPECT_EQ(v.View()->GetDeviceSize(), (CSize{4, 4}));
  EXPECT_EQ(Step(v, Qt::Key_Backspace), "Kelvoran - IMG10.BMP (71%)");
  // Each image opened so is a recent file, as from File > Open.
  EXPECT_EQ(v.MenuItems(0)[2], "&1 " + dir.File("img10.bmp"));
  EXPECT_EQ(v.MenuItems(0)[3], "&2 " + dir.File("noext"));
  for (int i = 0; i < 3; ++i) Step(v, Qt::Key_Backspace);
  EXPECT_EQ(v.Caption(), "Kelvoran - A.DIB (71%)");
  EXPECT_EQ(Step(v, Qt::Key_Backspace), "Kelvoran - A.DIB (71%)");
  // The menu's items do the same.
  v.Command(ID_VIEW_NEXT_IMAGE);
  EXPECT_EQ(v.Caption(), "Kelvoran - IMG1.GIF (71%)");
  v.Command(ID_VIEW_PREV_IMAGE);
  EXPECT_EQ(v.Caption(), "Kelvoran - A.DIB (71%)");
}

TEST(Navigation, AFileGoneIsSkippedAndOneAddedIsFound) {
  TempDir dir;
  for (const char* name : {"p1.bmp", "p2.bmp", "p3.bmp", "p5.bmp"})
    WriteFile(dir.File(name), MakeBmp(9, 9));
  AgeFolder(dir.Path());
  Viewer v(dir.File("config"));
  ASSERT_NE(v.App().OpenDocumentFile(dir.File("p1.bmp").c_str()), nullptr);
  // The folder has been read; p2 goes, and the folder keeps its old time,
  // so the reading stands as it was.
  v.Command(ID_VIEW_NEXT_IMAGE);
  ASSERT_EQ(v.Caption(), "Kelvoran - P2.BMP");
  ASSERT_EQ(std::remove(dir.File("p3.bmp").c_str()), 0);
  AgeFolder(dir.Path());
  v.Command(ID_VIEW_NEXT_IMAGE);
  EXPECT_EQ(v.Caption(), "Kelvoran - P5.BMP");
  // A file added is there for the next step.
  WriteFile(dir.File("p4.bmp"), MakeBmp(9, 9));
  v.Command(ID_VIEW_PREV_IMAGE);
  EXPECT_EQ(v.Caption(), "Kelvoran - P4.BMP");
  // The image shown may itself have gone: its place in the order counts.
  ASSERT_EQ(std::remove(dir.File("p4.bmp").c_str()), 0);
  v.Command(ID_VIEW_PREV_IMAGE);
  EXPECT_EQ(v.Caption(), "Kelvoran - P2.BMP");
}

TEST(Navigation, ADamagedFileBetweenGivesItsMessageAndTheNextStepGoesPastIt) {
  TempDir dir;
  WriteFile(dir.File("a.bmp"), MakeBmp(9, 9));
  WriteFile(dir.File("b.bmp"), {'B', 'M', 1, 2, 3});
  WriteFile(dir.File("c.bmp"), MakeBmp(9, 9));
  Viewer v(dir.File("config"));
  ASSERT_NE(v.App().OpenDocumentFile(dir.File("a.bmp").c_str()), nullptr);
  auto messages = apptest::MessagesDuring([&]() { v.Command(ID_VIEW_NEXT_IMAGE); });
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "KELVORAN Windows Application\nFile " + dir.File("b.bmp") +
                             "\n is in an unknown image format!");
  EXPECT_EQ(v.Caption(), "Kelvoran - A.BMP");
  messages = apptest::MessagesDuring([&]() { v.Command(ID_VIEW_NEXT_IMAGE); });
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(v.Caption(), "Kelvoran - C.BMP");
  messages = apptest::MessagesDuring([&]() { v.Command(ID_VIEW_PREV_IMAGE); });
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(v.Caption(), "Kelvoran - C.BMP");
  v.Command(ID_VIEW_PREV_IMAGE);
  EXPECT_EQ(v.Caption(), "Kelvoran - A.BMP");
  // Another open after a failed step: the steps go on from what it showed.
  messages = apptest::MessagesDuring([&]() { v.Command(ID_VIEW_NEXT_IMAGE); });
  ASSERT_NE(v.App().OpenDocumentFile(dir.File("c.bmp").c_str()), nullptr);
  messages = apptest::MessagesDuring([&]() { v.Command(ID_VIEW_PREV_IMAGE); });
  EXPECT_EQ(messages.size(), 1u);
  messages = apptest::MessagesDuring([&]() { v.Command(ID_VIEW_PREV_IMAGE); });
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(v.Caption(), "Kelvoran - A.BMP");
}

TEST(Navigation, WithoutAFileThereIsNowhereToGo) {
  TempDir dir;
  Viewer v(dir.File("config"));
  EXPECT_EQ(v.MenuItems(2)[7], "-&Next Image\tSpace");
  EXPECT_EQ(v.MenuItems(2)[8], "-&Previous Image\tBackspace");
  v.Command(ID_VIEW_NEXT_IMAGE);
  EXPECT_EQ(v.Caption(), "Kelvoran - Untitled");
}

// Ten thousand names are read once, on a thread of their own, and each
// taken or left by the filter once.
TEST(Navigation, ALargeFolderIsReadOnceOffTheWindowsThread) {
  TempDir dir;
  for (int i = 0; i < 10000; ++i) {
    const std::string name = dir.File("f" + std::to_string(i) + (i % 3 == 0 ? ".bmp" : ".txt"));
    const int fd = open(name.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  AgeFolder(dir.Path());
  std::atomic<int> asked{0};
  std::atomic<bool> onOwnThread{true};
  const std::thread::id main = std::this_thread::get_id();
  CFolderFiles files([&](const std::string& path) {
    ++asked;
    if (std::this_thread::get_id() == main) onOwnThread = false;
    return path.ends_with(".bmp");
  });
  files.Prepare(dir.File("f9.bmp"));
  EXPECT_EQ(files.Neighbour(dir.File("f9.bmp"), 1), dir.File("f12.bmp"));
  EXPECT_EQ(files.Neighbour(dir.File("f12.bmp"), -1), dir.File("f9.bmp"));
  EXPECT_EQ(files.Neighbour(dir.File("f9999.bmp"), 1), "");
  EXPECT_EQ(files.Neighbour(dir.File("f0.bmp"), -1), "");
  // A name between two listed ones, and steps of more than one.
  EXPECT_EQ(files.Neighbour(dir.File("f10.txt"), 1), dir.File("f12.bmp"));
  EXPECT_EQ(files.Neighbour(dir.File("f10.txt"), -1), dir.File("f9.bmp"));
  EXPECT_EQ(files.Neighbour(dir.File("f9.bmp"), 3), dir.File("f18.bmp"));
  EXPECT_EQ(asked, 10000);
  EXPECT_TRUE(onOwnThread);
}

// What is asked when a reading ends does not read the folder again, even
// in a folder changed too lately for its time to tell a later change:
// asking there once started a reading, whose end asked again, and so on.
TEST(Navigation, TheNeighboursSizesAskedAtAReadingsEndReadTheFolderNoMore) {
  TempDir dir;
  WriteFile(dir.File("a.bmp"), MakeBmp(4, 4));
  WriteFile(dir.File("b.bmp"), MakeBmp(40, 40));
  WriteFile(dir.File("c.bmp"), MakeBmp(8, 8));
  // Changed in the future: always too late to be told from a next change.
  timespec times[2] = {};
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec += 3600;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, dir.Path().c_str(), times, 0), 0);
  CImageFolder folder;
  int nReads = 0;
  std::uint64_t cbLargest = 0;
  folder.SetOnRead([&] {
    ++nReads;
    cbLargest = folder.LargestNeighbourBytes(dir.File("c.bmp"));
  });
  folder.Prepare(dir.File("c.bmp"));
  ASSERT_TRUE(apptest::WaitFor([&] { return nReads > 0; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(nReads, 1);
  EXPECT_EQ(cbLargest, MakeBmp(40, 40).size());
  // A step still reads such a folder again first.
  WriteFile(dir.File("d.bmp"), MakeBmp(4, 4));
  EXPECT_EQ(folder.Step(dir.File("c.bmp"), 1), dir.File("d.bmp"));
}

// Memory is readied for the next image while one shows, and the image
// shown is the file as it is when asked for: one rewritten meanwhile, even
// cut short, is read afresh, and nothing of the last image shows in it.
TEST(Navigation, TheNextImageIsTheFileAsItIsWhenAskedFor) {
  const bool bHuge = kernel::HugePages();
  kernel::SetHugePages(true);
  {
    TempDir dir;
    // Large enough for blocks of their own.
    const std::vector<unsigned char> first = MakeBmp(2048, 1536);
    const std::size_t cbPixels = 2048u * 1536u;
    WriteFile(dir.File("a.bmp"), first);
    WriteFile(dir.File("b.bmp"), first);
    Viewer v(dir.File("config"));
    ASSERT_NE(v.App().OpenDocumentFile(dir.File("a.bmp").c_str()), nullptr);
    ASSERT_TRUE(apptest::WaitFor([&] { return kernel::SpareBytes() >= first.size(); }));
    std::vector<unsigned char> second(first.begin(),
                                      first.begin() + static_cast<std::ptrdiff_t>(first.size() / 2));
    for (std::size_t i = 2000; i < second.size(); i += 3)
      second[i] = static_cast<unsigned char>(~second[i]);
    WriteFile(dir.File("b.bmp"), second);
    v.Command(ID_VIEW_NEXT_IMAGE);
    ASSERT_EQ(v.Caption(), "Kelvoran - B.BMP");
    EXPECT_TRUE(ShowsFile(v.Doc(), second, cbPixels));
    v.Command(ID_VIEW_PREV_IMAGE);
    ASSERT_EQ(v.Caption(), "Kelvoran - A.BMP");
    EXPECT_TRUE(ShowsFile(v.Doc(), first, cbPixels));
    // What was kept for the next image goes with the window.
    v.Exit();
    EXPECT_EQ(kernel::SpareBytes(), 0u);
  }
  kernel::SetHugePages(bHuge);
}
