// The profile as the viewer uses it: a FIFO in its place, a file whose
// name holds a line break.
#include "tests/app/support.h"
#include "tests/support/fifo_release.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

using apptest::MakeBmp;
using apptest::Viewer;
using testing_support::FifoRelease;
using testing_support::FilesIn;
using testing_support::IsFifo;
using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(ViewerProfile, FifoInItsPlaceLetsTheViewerStartAndExit) {
  TempDir dir;
  const std::string config = dir.File("config");
  std::filesystem::create_directories(config + "/kelvoran");
  const std::string fifo = config + "/kelvoran/kelvoran.ini";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  WriteFile(dir.File("a.bmp"), MakeBmp(4, 4));
  // Opening a FIFO to read blocks until something opens it to write. The release is set up before
  // the viewer starts, so that a viewer that does wait is let go and the test can end.
  FifoRelease release(fifo);
  {
    Viewer v(config);
    EXPECT_EQ(v.MenuItems(0)[2], "-Recent File");
    v.App().OpenDocumentFile(dir.File("a.bmp").c_str());
    EXPECT_EQ(v.Caption(), "Kelvoran - A.BMP");
    EXPECT_EQ(v.Exit(), 0);
  }
  EXPECT_FALSE(release.Stop()) << "the viewer waited on a FIFO";
  EXPECT_TRUE(IsFifo(fifo));
  // The FIFO is still there and alone: exit neither replaced it nor left a half-finished file
  // beside it.
  EXPECT_EQ(FilesIn(config + "/kelvoran"), (std::vector<std::string>{"kelvoran.ini"}));
}

TEST(ViewerProfile, FileWhoseNameHoldsALineBreakOpensButWritesNothingOfIt) {
  TempDir dir;
  const std::string config = dir.File("config");
  const std::string profile = config + "/kelvoran/kelvoran.ini";
  // Written as it stands, this name would end the File1 line and add a [Settings] section with a
  // PreviewPages key of its own.
  const std::string name = dir.File("inj\n[Settings]\nPreviewPages=7\nx.bmp");
  WriteFile(name, MakeBmp(4, 4));
  WriteFile(dir.File("a.bmp"), MakeBmp(4, 4));
  {
    Viewer v(config);
    v.App().OpenDocumentFile(dir.File("a.bmp").c_str());
    EXPECT_EQ(apptest::MessagesDuring([&] { v.App().OpenDocumentFile(name.c_str()); }),
              std::vector<std::string>{});
    EXPECT_TRUE(v.Doc()->m_bLoaded);
    EXPECT_EQ(v.Doc()->GetPathName(), name);
    // The file is open, yet the list still starts with the one opened before it: a name that
    // cannot be kept on one line never enters the list.
    EXPECT_EQ(v.MenuItems(0)[2], "&1 " + dir.File("a.bmp"));
    EXPECT_EQ(v.Exit(), 0);
  }
  EXPECT_EQ(ReadText(profile), "[Recent File List]\nFile1=" + dir.File("a.bmp") + "\n\n");
}
