// The command line beyond one path: --help, -h and --version (only where no
// file of that name is in the current directory), and file:// URIs.
#include "app/command_line.h"
#include "tests/app/support.h"

#include <QDir>

#include <gtest/gtest.h>

#include <filesystem>

using apptest::MakeBmp;
using apptest::TempDir;
using apptest::Viewer;
using apptest::WriteFile;

namespace {

// Checks how a command line turns into a request, a path and a best-fit flag, first through the
// parsing functions and then by starting a viewer with the same arguments. Names of existing files
// win over flags and URIs, so the tests that depend on this switch the process into a temporary
// directory. The guard for that puts the old directory back when it goes. It must be declared
// after the temporary directory, so that it is destroyed first and the process has left the
// directory by then.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) : m_old(QDir::currentPath()) {
    QDir::setCurrent(QString::fromStdString(dir));
  }
  ~InDirectory() { QDir::setCurrent(m_old); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  QString m_old;
};

}  // namespace

TEST(CommandLine, HelpAndVersionOnlyWhenExactlySoAndNoSuchFileIsHere) {
  TempDir dir;
  InDirectory here(dir.Path());
  EXPECT_EQ(GetCommandLineRequest("--help"), CMDLINE_HELP);
  EXPECT_EQ(GetCommandLineRequest("-h"), CMDLINE_HELP);
  EXPECT_EQ(GetCommandLineRequest("--version"), CMDLINE_VERSION);
  // A flag counts only as the whole line in its exact case: a space before or after it is enough
  // to make it a name to open.
  for (const char* other :
       {"", "-H", "-h x", "--HELP", "--help x", " --help", "--version ", "-v", "help"}) {
    EXPECT_EQ(GetCommandLineRequest(other), CMDLINE_OPEN) << other;
  }
  // A file shadows only the flag that it is named after, so "-h" still asks for help.
  WriteFile(dir.File("--help"), MakeBmp(2, 2));
  EXPECT_EQ(GetCommandLineRequest("--help"), CMDLINE_OPEN);
  EXPECT_EQ(GetCommandLineRequest("-h"), CMDLINE_HELP);
  EXPECT_EQ(GetCommandLineRequest("--version"), CMDLINE_VERSION);
  WriteFile(dir.File("-h"), MakeBmp(2, 2));
  EXPECT_EQ(GetCommandLineRequest("-h"), CMDLINE_OPEN);
  // A directory of that name counts as well as a file.
  std::filesystem::create_directory(dir.File("--version"));
  EXPECT_EQ(GetCommandLineRequest("--version"), CMDLINE_OPEN);
}

TEST(CommandLine, FileUriNamesTheLocalFilePercentDecoded) {
  TempDir dir;
  InDirectory here(dir.Path());
  // The path column holds raw bytes: %C3%A9 in either case becomes the two bytes of a UTF-8 é, and
  // %25 a plain percent sign. A fragment or a query is dropped.
  struct Case {
    std::string line, path;
  } cases[] = {
      {"file:///tmp/a%20b.bmp", "/tmp/a b.bmp"},
      {"file://localhost/tmp/x.gif", "/tmp/x.gif"},
      {"FILE://LocalHost/x", "/x"},
      {"file:///tmp/%C3%A9t%c3%a9%25.imq", "/tmp/\xC3\xA9t\xC3\xA9%.imq"},
      {"file:///tmp/a.gif#frame2", "/tmp/a.gif"},
      {"file:///tmp/a.gif?x=1", "/tmp/a.gif"},
      // Not a local file's URI, or no path a file can have: the text itself.
      {"file://elsewhere/tmp/x.gif", "file://elsewhere/tmp/x.gif"},
      {"file:///tmp/a b.bmp", "file:///tmp/a b.bmp"},
      {"file:///tmp/a%2", "file:///tmp/a%2"},
      {"file:///tmp/a%zz", "file:///tmp/a%zz"},
      {"file:///tmp/a%00b", "file:///tmp/a%00b"},
      {"file://", "file://"},
      {"/tmp/file:///x", "/tmp/file:///x"},
      {"http://host/x.gif", "http://host/x.gif"},
      {"/tmp/a%20b.bmp", "/tmp/a%20b.bmp"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetCommandLinePath(c.line), c.path) << c.line;
  // A file of exactly that name is that file.
  std::filesystem::create_directories(dir.File("file:/x"));
  EXPECT_EQ(GetCommandLinePath("file://x"), "file://x");
}

TEST(CommandLine, FileUriOpensTheFileAsItsPathWould) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("my pics"));
  WriteFile(dir.File("my pics/a b.bmp"), MakeBmp(8, 4));
  std::string uri = "file://";
  // The path begins with a slash of its own, which gives the URI three slashes and an empty host.
  for (char c : dir.File("my pics/a b.bmp")) uri += c == ' ' ? std::string("%20") : std::string(1, c);
  Viewer v(dir.File("config"), {uri});
  // The caption shows the name in capitals, while GetPathName keeps the case.
  EXPECT_EQ(v.Caption(), "Kelvoran - A B.BMP");
  EXPECT_TRUE(v.Doc()->m_bLoaded);
  EXPECT_EQ(v.Doc()->GetPathName(), dir.File("my pics/a b.bmp"));
}

TEST(CommandLine, FitStartsInBestFitUnlessAFileHasTheWholeName) {
  TempDir dir;
  InDirectory here(dir.Path());
  WriteFile(dir.File("big.bmp"), MakeBmp(900, 700));
  struct Case {
    const char* cmdLine;
    const char* path;
    bool bBestFit;
  };
  // "--fitting" shows that the flag must end at a space or at the end of the line.
  const Case cases[] = {
      {"big.bmp", "big.bmp", false},
      {"--fit big.bmp", "big.bmp", true},
      {"--fit", "", true},
      {"--fitting big.bmp", "--fitting big.bmp", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmdLine);
    const CommandLineOpen open = GetCommandLineOpen(c.cmdLine);
    EXPECT_EQ(open.path, c.path);
    EXPECT_EQ(open.bBestFit, c.bBestFit);
  }
  // A file named so is opened, as any other name would be.
  WriteFile(dir.File("--fit big.bmp"), MakeBmp(2, 2));
  // The whole line is tried as a name first, so the flag is not split off and best fit stays off.
  EXPECT_EQ(GetCommandLineOpen("--fit big.bmp").path, "--fit big.bmp");
  EXPECT_FALSE(GetCommandLineOpen("--fit big.bmp").bBestFit);
}

TEST(CommandLine, FitOpensTheFileInBestFit) {
  TempDir dir;
  WriteFile(dir.File("big.bmp"), MakeBmp(3000, 2000));
  Viewer v(dir.File("config"), {"--fit", dir.File("big.bmp")});
  EXPECT_TRUE(v.View()->IsBestFit());
  const CSize view = v.View()->GetViewSize();
  const CSize shown = v.View()->GetDeviceSize();
  // Best fit makes one side meet the view and keeps the other within it. This needs an image
  // larger than the view, as best fit does not enlarge.
  EXPECT_TRUE(shown.cx == view.cx || shown.cy == view.cy) << shown.cx << "x" << shown.cy;
  EXPECT_LE(shown.cx, view.cx);
  EXPECT_LE(shown.cy, view.cy);
  EXPECT_NE(v.Caption().find("Kelvoran - BIG.BMP ("), std::string::npos) << v.Caption();
}
