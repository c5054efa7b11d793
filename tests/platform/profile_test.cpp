// The profile reader and writer, the recent-file list and path handling.
#include "platform/framework/profile.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ios>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(Paths, AreMadeAbsoluteAndNormalisedKeepingCaseAndLinks) {
  const std::string cwd = AfxCurrentDirectory();
  struct Case {
    std::string in, out;
  };
  for (const Case& c : std::vector<Case>{
           {"/a/b/C.GIF", "/a/b/C.GIF"},
           {"/a//b///c.bmp", "/a/b/c.bmp"},
           {"/a/./b/../c.bmp", "/a/c.bmp"},
           {"/../../x", "/x"},
           {"/a/b/", "/a/b"},
           {"rel/x.bmp", cwd + "/rel/x.bmp"},
           {"./x.bmp", cwd + "/x.bmp"},
           {"my pics/a b.bmp", cwd + "/my pics/a b.bmp"},
           {"/a/..b/c..", "/a/..b/c.."},
       }) {
    EXPECT_EQ(AfxFullPath(c.in), c.out) << c.in;
  }
  TempDir dir;
  std::filesystem::create_directory(dir.File("real"));
  std::filesystem::create_directory_symlink(dir.File("real"), dir.File("link"));
  EXPECT_EQ(AfxFullPath(dir.File("link") + "/x.gif"), dir.File("link") + "/x.gif");
}

TEST(RecentFileList, AddsAtTheTopMovesRepeatsUpAndKeepsFour) {
  CRecentFileList list(0, "Recent File List", "File%d", 4);
  for (const char* p : {"/a", "/b", "/c", "/d", "/e"}) list.Add(p);
  auto names = [&]() {
    std::vector<std::string> r;
    for (int i = 0; i < list.GetSize(); ++i) r.push_back(list[i]);
    return r;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"/e", "/d", "/c", "/b"}));
  list.Add("/c");
  EXPECT_EQ(names(), (std::vector<std::string>{"/c", "/e", "/d", "/b"}));
  list.Add("/c");
  EXPECT_EQ(names(), (std::vector<std::string>{"/c", "/e", "/d", "/b"}));
  list.Add("/b");
  EXPECT_EQ(names(), (std::vector<std::string>{"/b", "/c", "/e", "/d"}));
  // Case matters on this system: /B is another file.
  list.Add("/B");
  EXPECT_EQ(names(), (std::vector<std::string>{"/B", "/b", "/c", "/e"}));

  std::string shown;
  ASSERT_TRUE(list.GetDisplayName(shown, 0, "/"));
  EXPECT_EQ(shown, "B");
  ASSERT_TRUE(list.GetDisplayName(shown, 1, "/x"));
  EXPECT_EQ(shown, "/b");
}

TEST(RecentFileList, ReadsWhatItCanFromAHandEditedProfile) {
  struct Case {
    const char* text;
    std::vector<std::string> expect;
  };
  const std::string overlong(AFX_MAX_RECENT_PATH + 1, 'x');
  const std::vector<Case> cases = {
      {"", {}},
      {"[Recent File List]\nFile1=/a\nFile2=/b\n", {"/a", "/b"}},
      {"[recent file list]\r\nfile2 = /b\r\nFILE1=/a\r\n", {"/a", "/b"}},
      {"[Recent File List]\nFile2=/b\nFile4=/d\n", {"/b", "/d"}},
      {"[Recent File List]\nFile1=/a\nFile1=/z\nFile2=/a\nFile3=/c\n", {"/a", "/c"}},
      {"[Recent File List]\nFile1\nnonsense\n=/q\nFile5=/e\nFile3=/c\n", {"/c"}},
      {"[Other]\nFile1=/o\n[Recent File List]\nFile1=/a\n[Recent File List]\nFile2=/b\n", {"/a"}},
  };
  for (const Case& c : cases) {
    CProfile profile;
    profile.Parse(c.text);
    CRecentFileList list(0, "Recent File List", "File%d", 4);
    list.ReadList(profile);
    std::vector<std::string> got;
    for (int i = 0; i < 4 && !list[i].empty(); ++i) got.push_back(list[i]);
    EXPECT_EQ(got, c.expect) << c.text;
  }
  CProfile profile;
  profile.Parse("[Recent File List]\nFile1=" + overlong + "\nFile2=/ok\n");
  CRecentFileList list(0, "Recent File List", "File%d", 4);
  list.ReadList(profile);
  EXPECT_EQ(list[0], "/ok");
  EXPECT_EQ(list[1], "");
}

TEST(Profile, RewritesTheOwnedSectionAndKeepsEverythingElse) {
  CProfile profile;
  profile.Parse("top=1\n[A]\nx=1\n\n[Recent File List]\nFile1=/old\nFile9=/junk\n[recent file list]\nFile2=/dup\n[B]\ny=2\n");
  CRecentFileList list(0, "Recent File List", "File%d", 4);
  list.Add("/one");
  list.Add("/two");
  list.WriteList(profile);
  EXPECT_EQ(profile.Text(), "top=1\n[A]\nx=1\n\n[Recent File List]\nFile1=/two\nFile2=/one\n\n[B]\ny=2\n");
  profile.SetString("Settings", "PreviewPages", "3");
  EXPECT_EQ(profile.GetInt("settings", "previewpages", 0), 3);
  EXPECT_EQ(profile.GetInt("Settings", "Missing", 7), 7);
  profile.SetString("A", "x", "5");
  EXPECT_EQ(profile.Text(),
            "top=1\n[A]\nx=5\n\n[Recent File List]\nFile1=/two\nFile2=/one\n\n[B]\ny=2\n[Settings]\nPreviewPages=3\n");
}

TEST(Profile, IsWrittenToANewFileThatReplacesTheOld) {
  TempDir dir;
  const std::string path = dir.File("kelvoran.ini");
  WriteFile(path, {'[', 'X', ']', '\n'});
  // A second name for the old file: writing in place would change it too.
  ASSERT_EQ(link(path.c_str(), dir.File("old.ini").c_str()), 0);
  CProfile profile;
  profile.Load(path);
  profile.SetString("Recent File List", "File1", "/a.bmp");
  ASSERT_TRUE(profile.Save(path));
  EXPECT_EQ(ReadText(path), "[X]\n[Recent File List]\nFile1=/a.bmp\n");
  EXPECT_EQ(ReadText(dir.File("old.ini")), "[X]\n");
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) files.push_back(e.path().filename());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"kelvoran.ini", "old.ini"}));

  // Where the new file cannot be made, the old one stays as it was.
  EXPECT_FALSE(profile.Save(dir.File("no such dir/kelvoran.ini")));
  EXPECT_EQ(ReadText(path), "[X]\n[Recent File List]\nFile1=/a.bmp\n");
}

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool IsLink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Sets the process's file-creation mask for its life.
class Umask {
 public:
  explicit Umask(mode_t mask) : m_old(umask(mask)) {}
  ~Umask() { umask(m_old); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t m_old;
};

}  // namespace

TEST(Profile, RewrittenFileKeepsTheOldModeAndANewOneGetsTheUsualOne) {
  TempDir dir;
  const std::string path = dir.File("kelvoran.ini");
  CProfile profile;
  profile.SetString("Recent File List", "File1", "/a.bmp");
  for (const mode_t mode : {0644, 0640, 0604, 0600}) {
    WriteFile(path, {'\n'});
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    Umask mask(077);  // the old mode is kept whatever the mask
    ASSERT_TRUE(profile.Save(path));
    EXPECT_EQ(ModeOf(path), mode) << std::oct << mode;
  }
  for (const mode_t mask : {022, 027, 077}) {
    std::filesystem::remove(path);
    Umask m(mask);
    ASSERT_TRUE(profile.Save(path));
    EXPECT_EQ(ModeOf(path), 0666 & ~mask) << std::oct << mask;
  }
  EXPECT_EQ(ReadText(path), "[Recent File List]\nFile1=/a.bmp\n");
}

TEST(Profile, WrittenThroughASymbolicLinkToItsTarget) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("dotfiles/kelvoran"));
  const std::string target = dir.File("dotfiles/kelvoran/kelvoran.ini");
  WriteFile(target, {'[', 'X', ']', '\n'});
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  // A relative link to a link to the file, as dotfile managers make them.
  std::filesystem::create_symlink("dotfiles/kelvoran/kelvoran.ini", dir.File("middle.ini"));
  std::filesystem::create_symlink(dir.File("middle.ini"), dir.File("kelvoran.ini"));
  CProfile profile;
  ASSERT_TRUE(profile.Load(dir.File("kelvoran.ini")));
  profile.SetString("Recent File List", "File1", "/a.bmp");
  ASSERT_TRUE(profile.Save(dir.File("kelvoran.ini")));
  EXPECT_TRUE(IsLink(dir.File("kelvoran.ini")));
  EXPECT_TRUE(IsLink(dir.File("middle.ini")));
  EXPECT_EQ(ReadText(target), "[X]\n[Recent File List]\nFile1=/a.bmp\n");
  EXPECT_EQ(ModeOf(target), 0640u);

  // A link whose file is not there yet: the file is made where it points.
  std::filesystem::create_symlink("dotfiles/new.ini", dir.File("dangling.ini"));
  ASSERT_TRUE(profile.Save(dir.File("dangling.ini")));
  EXPECT_TRUE(IsLink(dir.File("dangling.ini")));
  EXPECT_EQ(ReadText(dir.File("dotfiles/new.ini")), "[X]\n[Recent File List]\nFile1=/a.bmp\n");

  // A loop of links is refused and nothing is written.
  std::filesystem::create_symlink(dir.File("loop2.ini"), dir.File("loop1.ini"));
  std::filesystem::create_symlink(dir.File("loop1.ini"), dir.File("loop2.ini"));
  EXPECT_FALSE(profile.Save(dir.File("loop1.ini")));
  EXPECT_TRUE(IsLink(dir.File("loop1.ini")));
  EXPECT_TRUE(IsLink(dir.File("loop2.ini")));
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) files.push_back(e.path().filename());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"dangling.ini", "dotfiles", "kelvoran.ini", "loop1.ini",
                                             "loop2.ini", "middle.ini"}));
}
