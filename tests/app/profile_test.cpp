// The profile reader and writer, the recent-file list and path handling.
#include "platform/framework/profile.h"
#include "tests/app/support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using apptest::ReadText;
using apptest::TempDir;

TEST(Paths, AreMadeAbsoluteAndNormalisedKeepingCaseAndLinks) {
  const std::string cwd = AfxCurrentDirectory();
  struct Case {
    std::string in, out;
  };
  // The cases pin down the edges: ".." at the root stays at the root, a closing slash goes, and
  // dots count only when they are a whole component, so "..b" and "c.." are ordinary names.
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
  // Normalising works on the text alone. Following the link would have given the path under
  // "real".
  EXPECT_EQ(AfxFullPath(dir.File("link") + "/x.gif"), dir.File("link") + "/x.gif");
}

TEST(RecentFileList, AddsAtTheTopMovesRepeatsUpAndKeepsFour) {
  // The key format is filled in counting from 1, so slot 0 is read from and written to File1.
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
  // Adding the entry that is already on top must leave the list as it is.
  list.Add("/c");
  EXPECT_EQ(names(), (std::vector<std::string>{"/c", "/e", "/d", "/b"}));
  list.Add("/b");
  EXPECT_EQ(names(), (std::vector<std::string>{"/b", "/c", "/e", "/d"}));
  // Case matters on this system: /B is another file.
  list.Add("/B");
  EXPECT_EQ(names(), (std::vector<std::string>{"/B", "/b", "/c", "/e"}));

  std::string shown;
  // A file lying directly in the given directory shows by its name alone, and another by its full
  // path: "/B" seen from "/" is "B", while "/b" seen from "/x" stays "/b".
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
  // One character longer than the longest path the list takes.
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
  // The cases in turn: section and key names ignore case, a gap in the numbers closes up, the
  // first of two equal keys wins, a path already listed is dropped, File5 lies past the four
  // slots, and a second section of the same name is not read.
  for (const Case& c : cases) {
    CProfile profile;
    profile.Parse(c.text);
    CRecentFileList list(0, "Recent File List", "File%d", 4);
    list.ReadList(profile);
    std::vector<std::string> got;
    // Unused slots are empty strings and come after the used ones, so the first empty slot ends
    // the list.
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
  // The owned section is written anew in its old place. File9 and the second section of that name
  // are gone, and a blank line closes it.
  EXPECT_EQ(profile.Text(), "top=1\n[A]\nx=1\n\n[Recent File List]\nFile1=/two\nFile2=/one\n\n[B]\ny=2\n");
  profile.SetString("Settings", "PreviewPages", "3");
  EXPECT_EQ(profile.GetInt("settings", "previewpages", 0), 3);
  EXPECT_EQ(profile.GetInt("Settings", "Missing", 7), 7);
  // A key that exists is changed where it stands, while the unknown section set above went to the
  // end.
  profile.SetString("A", "x", "5");
  EXPECT_EQ(profile.Text(),
            "top=1\n[A]\nx=5\n\n[Recent File List]\nFile1=/two\nFile2=/one\n\n[B]\ny=2\n[Settings]\nPreviewPages=3\n");
}

TEST(Profile, IsWrittenToANewFileThatReplacesTheOld) {
  TempDir dir;
  const std::string path = dir.File("kelvoran.ini");
  apptest::WriteFile(path, {'[', 'X', ']', '\n'});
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
  // No temporary file may be left beside the profile after a save.
  EXPECT_EQ(files, (std::vector<std::string>{"kelvoran.ini", "old.ini"}));

  // Where the new file cannot be made, the old one stays as it was.
  EXPECT_FALSE(profile.Save(dir.File("no such dir/kelvoran.ini")));
  EXPECT_EQ(ReadText(path), "[X]\n[Recent File List]\nFile1=/a.bmp\n");
}
