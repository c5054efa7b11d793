// The profile reader and writer, the recent-file list and path handling.
#include "platform/framework/profile.h"
#include "support/fifo_release.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <ios>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using testing_support::FilesIn;
using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteFile;

// Checks path normalisation, the recent-file list and the profile text that stores it, mostly
// against exact strings, exact list order or exact folder listings. List tests fill slots through
// Add or ReadList and turn them back into text with WriteList. Profile tests start from Parse,
// Load or an empty profile, change keys with SetString, then call Save and inspect the disk:
// contents, mode, owner, links and leftover names. Tests that touch the disk work in a TempDir of
// their own, and small helpers read mode bits, tell a link from its target and hold the umask for
// a scope.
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
  // Capacity is four, and slot 0 of the list is File1 in the profile, slot 1 is File2, and so on.
  CRecentFileList list(0, "Recent File List", "File%d", 4);
  // Five additions to a list of four: each goes on top, so "/a", the oldest, is pushed out.
  for (const char* p : {"/a", "/b", "/c", "/d", "/e"}) list.Add(p);
  // Captures the list by reference, so every call gives the order at that moment.
  auto names = [&]() {
    std::vector<std::string> r;
    for (int i = 0; i < list.GetSize(); ++i) r.push_back(list[i]);
    return r;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"/e", "/d", "/c", "/b"}));
  // A repeat moves instead of being added: "/c" leaves slot 2 for slot 0, "/e" and "/d" slide down
  // one, and "/b" below it stays put.
  list.Add("/c");
  EXPECT_EQ(names(), (std::vector<std::string>{"/c", "/e", "/d", "/b"}));
  list.Add("/c");
  EXPECT_EQ(names(), (std::vector<std::string>{"/c", "/e", "/d", "/b"}));
  // Moving the entry in the last slot to the top drops nothing, since the count stays at four.
  list.Add("/b");
  EXPECT_EQ(names(), (std::vector<std::string>{"/b", "/c", "/e", "/d"}));
  // Case matters on this system: /B is another file.
  list.Add("/B");
  EXPECT_EQ(names(), (std::vector<std::string>{"/B", "/b", "/c", "/e"}));

  std::string shown;
  // The third argument is the folder that names are shown relative to. "/B" lies directly in "/",
  // so only "B" is shown; "/b" is not in "/x" and keeps its full path.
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
  // One character past the limit, the shortest length that must be turned away.
  const std::string overlong(AFX_MAX_RECENT_PATH + 1, 'x');
  // Section and key names match in any case, and spaces around "=" and CRLF line ends are ignored.
  // Gaps close up, so File2 and File4 land in slots 0 and 1. The first of two equal keys wins
  // ("/a", not "/z"), and a path already listed is skipped, so File2=/a adds nothing. File5 is
  // past the four slots, and a second section of the same name is not read.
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
    // Stops at the first empty slot, so a hole left among the entries would cut the result short
    // and fail the comparison. The bound of 4 keeps the index inside the list.
    for (int i = 0; i < 4 && !list[i].empty(); ++i) got.push_back(list[i]);
    EXPECT_EQ(got, c.expect) << c.text;
  }
  CProfile profile;
  profile.Parse("[Recent File List]\nFile1=" + overlong + "\nFile2=/ok\n");
  CRecentFileList list(0, "Recent File List", "File%d", 4);
  list.ReadList(profile);
  // The overlong File1 is skipped whole, not shortened, and File2 moves up into slot 0.
  EXPECT_EQ(list[0], "/ok");
  EXPECT_EQ(list[1], "");
}

TEST(Profile, RewritesTheOwnedSectionAndKeepsEverythingElse) {
  CProfile profile;
  // The list's section appears twice, in different case, and holds a key past its four slots.
  // WriteList must replace the first and drop the second, leaving the loose top line, [A] and [B]
  // as they were.
  profile.Parse(
      "top=1\n[A]\nx=1\n\n[Recent File List]\nFile1=/old\nFile9=/junk\n[recent file "
      "list]\nFile2=/dup\n[B]\ny=2\n");
  // This list never reads the profile, so "/old" has no way back into the output.
  CRecentFileList list(0, "Recent File List", "File%d", 4);
  list.Add("/one");
  list.Add("/two");
  list.WriteList(profile);
  EXPECT_EQ(profile.Text(),
            "top=1\n[A]\nx=1\n\n[Recent File List]\nFile1=/two\nFile2=/one\n\n[B]\ny=2\n");
  // A section that does not exist yet is added at the end of the text. The lookup below finds it
  // in lower case, and a missing key gives the caller's default, 7.
  profile.SetString("Settings", "PreviewPages", "3");
  EXPECT_EQ(profile.GetInt("settings", "previewpages", 0), 3);
  EXPECT_EQ(profile.GetInt("Settings", "Missing", 7), 7);
  // An existing key gets its new value in place, without moving the line or its section.
  profile.SetString("A", "x", "5");
  EXPECT_EQ(profile.Text(),
            "top=1\n[A]\nx=5\n\n[Recent File "
            "List]\nFile1=/two\nFile2=/one\n\n[B]\ny=2\n[Settings]\nPreviewPages=3\n");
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
  // The second name still leads to the old file's data, which shows that Save put a new file under
  // the path and did not overwrite the old one.
  EXPECT_EQ(ReadText(dir.File("old.ini")), "[X]\n");
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
    files.push_back(e.path().filename());
  std::sort(files.begin(), files.end());
  // A temporary file left behind by Save would appear here as a third name.
  EXPECT_EQ(files, (std::vector<std::string>{"kelvoran.ini", "old.ini"}));

  // Where the new file cannot be made, the old one stays as it was.
  EXPECT_FALSE(profile.Save(dir.File("no such dir/kelvoran.ini")));
  EXPECT_EQ(ReadText(path), "[X]\n[Recent File List]\nFile1=/a.bmp\n");
}

namespace {

mode_t ModeOf(const std::string& path) {
  // Follows links, so it reports the target's mode. The mask keeps the permission, setuid, setgid
  // and sticky bits and drops the file type. A failed stat gives 0, which matches no mode expected
  // in these tests.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool IsLink(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and never report a link. A missing path
  // gives false.
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Sets the process's file-creation mask for its life.
class Umask {
 public:
  // umask() sets the new mask and returns the previous one, so this one call does both. The mask
  // belongs to the whole process, hence the restore in the destructor.
  explicit Umask(mode_t mask) : m_old(umask(mask)) {}
  ~Umask() { umask(m_old); }
  // A copy would restore the mask a second time, at the end of its own life.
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
    // chmod is not subject to the umask, so the starting mode is exact. With the mask 077 below, a
    // file merely created anew could not keep group or other bits: 0644 would come out as 0600.
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    Umask mask(077);  // the old mode is kept whatever the mask
    ASSERT_TRUE(profile.Save(path));
    EXPECT_EQ(ModeOf(path), mode) << std::oct << mode;
  }
  for (const mode_t mask : {022, 027, 077}) {
    // With no old file there is no mode to carry over, so Save must fall back on the mask: 0666
    // with 022 gives 0644, with 027 gives 0640, with 077 gives 0600.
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
  // An absolute link to a relative one. The relative target counts from the folder holding
  // middle.ini, not from the current directory.
  std::filesystem::create_symlink(dir.File("middle.ini"), dir.File("kelvoran.ini"));
  CProfile profile;
  ASSERT_TRUE(profile.Load(dir.File("kelvoran.ini")));
  profile.SetString("Recent File List", "File1", "/a.bmp");
  ASSERT_TRUE(profile.Save(dir.File("kelvoran.ini")));
  // Replacing the name that was passed in, rather than the end of the chain, would turn the first
  // link into a plain file and leave the target unchanged.
  EXPECT_TRUE(IsLink(dir.File("kelvoran.ini")));
  EXPECT_TRUE(IsLink(dir.File("middle.ini")));
  EXPECT_EQ(ReadText(target), "[X]\n[Recent File List]\nFile1=/a.bmp\n");
  EXPECT_EQ(ModeOf(target), 0640u);

  // A link whose file is not there yet: the file is made where it points.
  std::filesystem::create_symlink("dotfiles/new.ini", dir.File("dangling.ini"));
  // Only new.ini is missing; its folder dotfiles was made above.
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
  for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
    files.push_back(e.path().filename());
  std::sort(files.begin(), files.end());
  // The listing covers the top folder only, where a temporary file put beside the links would
  // show.
  EXPECT_EQ(files, (std::vector<std::string>{"dangling.ini", "dotfiles", "kelvoran.ini", "loop1.ini",
                                             "loop2.ini", "middle.ini"}));
}

TEST(Paths, GoUpFromWhereALinkLeadsAsTheKernelDoes) {
  TempDir dir;
  namespace fs = std::filesystem;
  // The temporary folder may itself be reached through a link. Stepping up from a link gives a
  // resolved path, so the expected strings must start from the resolved root too.
  const std::string root = fs::canonical(dir.Path());
  fs::create_directories(root + "/pics/real");
  fs::create_directories(root + "/here");
  fs::create_directory_symlink(root + "/pics/real", root + "/here/link");
  fs::create_symlink("../pics/real", root + "/here/rel");
  // The same name in both folders, so that opening the wrong one shows.
  WriteFile(root + "/pics/x.bmp", {'P'});
  WriteFile(root + "/here/x.bmp", {'H'});
  struct Case {
    std::string in, out;
  };
  // "link/.." means the parent of /pics/real, which is /pics; shortening the text alone would give
  // /here and pick the wrong x.bmp.
  for (const Case& c : std::vector<Case>{
           {root + "/here/link/../x.bmp", root + "/pics/x.bmp"},
           {root + "/here/rel/./../x.bmp", root + "/pics/x.bmp"},
           {root + "/here/link//..", root + "/pics"},
           {root + "/here/link/../../here/x.bmp", root + "/here/x.bmp"},
           // A link not followed by ".." is kept as named.
           {root + "/here/link/y.gif", root + "/here/link/y.gif"},
           // Below a folder that is not there, ".." is shortened as text.
           {root + "/here/link/none/../x.bmp", root + "/here/link/x.bmp"},
           {root + "/here/none/../x.bmp", root + "/here/x.bmp"},
       }) {
    const std::string full = AfxFullPath(c.in);
    EXPECT_EQ(full, c.out) << c.in;
    // Here the kernel resolves the raw path, giving a check independent of the expected string.
    // Cases naming a folder or a missing file are passed over.
    if (std::filesystem::exists(c.in) && std::filesystem::is_regular_file(c.in)) {
      EXPECT_EQ(ReadText(full), ReadText(c.in)) << "the file opened is the file named: " << c.in;
    }
  }
}

TEST(RecentFileList, APathHoldingALineBreakIsNotListed) {
  CRecentFileList list(0, "Recent File List", "File%d", 4);
  list.Add("/a.bmp");
  // Each string holds a newline or carriage return. Written out as a value, the first would become
  // three lines and plant a [Settings] section in the profile.
  for (const char* p : {"inj\n[Settings]\nPreviewPages=7", "/b.bmp\r", "/c\rd.bmp", "\n", "/e\n"}) {
    list.Add(p);
    // The path is refused outright, not cut at the break, so "/a.bmp" stays the only entry.
    EXPECT_EQ(list[0], "/a.bmp") << p;
    EXPECT_EQ(list[1], "") << p;
  }
  CProfile profile;
  profile.Parse("[Other]\nk=v\n");
  list.WriteList(profile);
  CProfile again;
  // Parsing the written text again shows what a later run would read, so a planted section would
  // be found by the GetInt below.
  again.Parse(profile.Text());
  EXPECT_EQ(again.Text(), "[Other]\nk=v\n[Recent File List]\nFile1=/a.bmp\n\n");
  EXPECT_EQ(again.GetInt("Settings", "PreviewPages", 0), 0);
}

TEST(RecentFileList, AnEntryEndingInASeparatorShowsWhole) {
  CProfile profile;
  profile.Parse("[Recent File List]\nFile1=/pics/\nFile2=/\nFile3=/pics/a.gif\n");
  CRecentFileList list(0, "Recent File List", "File%d", 4);
  list.ReadList(profile);
  std::string shown;
  // The name after the last separator of "/pics/" is empty, so the entry is shown whole even
  // though the folder matches. "a.gif" in the same folder is still shortened.
  ASSERT_TRUE(list.GetDisplayName(shown, 0, "/pics"));
  EXPECT_EQ(shown, "/pics/");
  ASSERT_TRUE(list.GetDisplayName(shown, 1, "/"));
  EXPECT_EQ(shown, "/");
  ASSERT_TRUE(list.GetDisplayName(shown, 2, "/pics"));
  EXPECT_EQ(shown, "a.gif");
}

namespace {

// A process id that no longer runs: a child that has ended and been reaped.
pid_t EndedProcess() {
  const pid_t pid = fork();
  // _exit skips the exit handlers and buffered output inherited from the test process, which exit
  // would run and flush a second time.
  if (pid == 0) _exit(0);
  int status = 0;
  // Until it is reaped, an ended child keeps its process id and still looks alive to a check by
  // id.
  waitpid(pid, &status, 0);
  return pid;
}

}  // namespace

TEST(Profile, WriteRemovesNewFilesThatEndedWritersLeftAndNothingElse) {
  TempDir dir;
  const std::string path = dir.File("kelvoran.ini");
  const std::string ended = std::to_string(EndedProcess());
  // Process 1 always runs: its file may be in the middle of its write.
  const std::vector<std::string> kept = {"kelvoran.ini.1.0.tmp",
                                         "kelvoran.ini." + ended + ".tmp",
                                         "kelvoran.ini.x" + ended + ".0.tmp",
                                         "kelvoran.ini." + ended + ".0.tmp.bak",
                                         "other.ini." + ended + ".0.tmp",
                                         "kelvoran.ini." + ended + ".-1.tmp",
                                         "kelvoran.ini." + ended + "..tmp"};
  // A leftover is named after the profile, then process id, counter and "tmp", joined by dots.
  // Apart from process 1's file, each kept name breaks that form in one way: no counter, a letter
  // before the id, an extra suffix, another profile's name, a negative counter or an empty one.
  for (const std::string& name : kept) WriteFile(dir.File(name), {'k'});
  WriteFile(dir.File("kelvoran.ini." + ended + ".0.tmp"), {'[', 'X'});
  // The largest 32-bit unsigned value still counts as a valid counter, so this file must go too.
  WriteFile(dir.File("kelvoran.ini." + ended + ".4294967295.tmp"), {'[', 'Y'});
  // Only files: a folder of that name is not ours.
  std::filesystem::create_directory(dir.File("kelvoran.ini." + ended + ".7.tmp"));
  CProfile profile;
  profile.SetString("Recent File List", "File1", "/a.bmp");
  ASSERT_TRUE(profile.Save(path));
  std::vector<std::string> expect = kept;
  expect.push_back("kelvoran.ini");
  expect.push_back("kelvoran.ini." + ended + ".7.tmp");
  std::sort(expect.begin(), expect.end());
  // The two leftovers with a valid name are gone; the folder and all the near misses remain.
  EXPECT_EQ(FilesIn(dir.Path()), expect);
  EXPECT_EQ(ReadText(path), "[Recent File List]\nFile1=/a.bmp\n");
}

TEST(Profile, RewriteThroughALinkKeepsTheTargetsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  TempDir dir;
  const std::string target = dir.File("target.ini");
  WriteFile(target, {'[', 'X', ']', '\n'});
  // Ids unlike root's own: a replacement file made by root and not handed over would show owner 0.
  ASSERT_EQ(chown(target.c_str(), 4321, 8765), 0);
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  std::filesystem::create_symlink(target, dir.File("kelvoran.ini"));
  CProfile profile;
  ASSERT_TRUE(profile.Load(dir.File("kelvoran.ini")));
  profile.SetString("Recent File List", "File1", "/a.bmp");
  ASSERT_TRUE(profile.Save(dir.File("kelvoran.ini")));
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 8765u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(IsLink(dir.File("kelvoran.ini")));
  EXPECT_EQ(ReadText(target), "[X]\n[Recent File List]\nFile1=/a.bmp\n");
}

TEST(Profile, ThatIsNotAFileIsNeitherReadNorReplaced) {
  TempDir dir;
  const std::string fifo = dir.File("kelvoran.ini");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A socket, reached through a link (never a real device: as root, a
  // faulty writer would replace it for the whole machine).
  const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = dir.File("sock");
  // Strictly less, because the copy below also takes the terminating zero.
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sockPath.c_str(), sockPath.size() + 1);
  // bind creates the socket's entry in the folder, and closing the descriptor does not remove it.
  ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  close(sock);
  std::filesystem::create_symlink("sock", dir.File("null.ini"));
  CProfile profile;
  profile.SetString("Recent File List", "File1", "/a.bmp");
  // Has to be in place before the first Load: opening a FIFO for reading normally blocks until a
  // writer comes, and the test would hang.
  testing_support::FifoRelease release(fifo);
  // A FIFO, a link to a socket, the socket itself and a folder. Load must fail and leave the text
  // empty, and Save must fail for each as well.
  for (const std::string& path : {fifo, dir.File("null.ini"), dir.File("sock"), dir.Path()}) {
    CProfile read;
    EXPECT_FALSE(read.Load(path)) << path;
    EXPECT_EQ(read.Text(), "") << path;
    EXPECT_FALSE(profile.Save(path)) << path;
  }
  EXPECT_FALSE(release.Stop()) << "the profile's reader waited on a FIFO";
  EXPECT_TRUE(testing_support::IsFifo(fifo));
  EXPECT_TRUE(IsLink(dir.File("null.ini")));
  struct stat st {};
  EXPECT_TRUE(lstat(sockPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode));
  // The same three names as before: the refused saves left no temporary file.
  EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"kelvoran.ini", "null.ini", "sock"}));
}
