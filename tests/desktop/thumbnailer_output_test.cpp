// How the thumbnailer treats OUTPUT. tumbler makes the file, holds it open
// while the thumbnailer runs and reads the picture back through its own
// descriptor, so the PNG must go into that very file; and a failure, the
// time-out's included, must leave no thumbnail there to be read.
#include "support/temp_dir.h"

#include <QByteArray>
#include <QImage>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testing_support::TempDir;

// The build's own PDS sample, so that these need no corpus.
const std::string kSample = std::string(KELVORAN_BUILD_DIR) + "/sample/sample.imq";

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The exit status of a command, its output and errors discarded.
int RunQuietly(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Thumbnailer(const std::string& input, const std::string& output) {
  return std::string(KELVORAN_THUMBNAILER_PATH) + " -s 64 " + Quote(input) + " " + Quote(output);
}

// A file opened as tumbler opens it: made, then held for reading.
class HeldFile {
 public:
  explicit HeldFile(const std::string& path, const std::string& contents = "") : m_path(path) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    if (!contents.empty()) {
      EXPECT_EQ(write(fd, contents.data(), contents.size()), ssize_t(contents.size()));
    }
    m_fd = fd;
  }
  ~HeldFile() {
    if (m_fd >= 0) close(m_fd);
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // Everything the descriptor reads now, from the start.
  QByteArray ReadBack() const {
    QByteArray bytes;
    char buffer[65536];
    for (off_t at = 0;;) {
      const ssize_t n = pread(m_fd, buffer, sizeof buffer, at);
      if (n <= 0) break;
      bytes.append(buffer, n);
      at += n;
    }
    return bytes;
  }
  // Whether the path still names the held file.
  bool StillAtPath() const {
    struct stat held {
    }, named{};
    return fstat(m_fd, &held) == 0 && stat(m_path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
           held.st_dev == named.st_dev;
  }

 private:
  std::string m_path;
  int m_fd = -1;
};

TEST(ThumbnailerOutput, GoesIntoTheFileTheCallerHolds) {
  TempDir dir;
  const HeldFile held(dir.File("tumbler-XXXXXXX.png"));
  ASSERT_EQ(RunQuietly(Thumbnailer(kSample, dir.File("tumbler-XXXXXXX.png"))), 0);
  EXPECT_TRUE(held.StillAtPath()) << "OUTPUT was replaced, not written";
  const QImage image = QImage::fromData(held.ReadBack(), "PNG");
  ASSERT_FALSE(image.isNull()) << "the held descriptor reads no PNG";
  EXPECT_EQ(image.size(), QSize(64, 48));
  const QImage named(QString::fromStdString(dir.File("tumbler-XXXXXXX.png")), "PNG");
  EXPECT_EQ(image, named);
}

TEST(ThumbnailerOutput, ReplacesWhatWasThereBefore) {
  TempDir dir;
  const HeldFile held(dir.File("out.png"), std::string(200000, 'x'));
  ASSERT_EQ(RunQuietly(Thumbnailer(kSample, dir.File("out.png"))), 0);
  const QByteArray bytes = held.ReadBack();
  EXPECT_FALSE(QImage::fromData(bytes, "PNG").isNull());
  EXPECT_FALSE(bytes.contains("xxxx")) << "the old contents were not cut off";
}

TEST(ThumbnailerOutput, AFailureLeavesNothingToRead) {
  TempDir dir;
  const std::string text = "no image at all";
  testing_support::WriteFile(dir.File("text.imq"), {text.begin(), text.end()});
  const HeldFile held(dir.File("out.png"), "an old thumbnail");
  EXPECT_EQ(RunQuietly(Thumbnailer(dir.File("text.imq"), dir.File("out.png"))), 1);
  EXPECT_TRUE(held.ReadBack().isEmpty());
  EXPECT_EQ(testing_support::FilesIn(dir.Path()), std::vector<std::string>{"text.imq"});
}

// The time-out, made to strike (by strace, at the first write, with the PNG
// then on its way into OUTPUT) rather than waited for.
TEST(ThumbnailerOutput, TheTimeOutLeavesNothingToRead) {
  if (RunQuietly("command -v strace") != 0) GTEST_SKIP() << "no strace (scripts/setup.sh installs it)";
  TempDir dir;
  const HeldFile held(dir.File("out.png"));
  EXPECT_EQ(RunQuietly("strace -qq -o /dev/null -e trace=write -e inject=write:signal=SIGALRM:when=1 " +
                       Thumbnailer(kSample, dir.File("out.png"))),
            3);
  EXPECT_TRUE(held.ReadBack().isEmpty());
  EXPECT_TRUE(testing_support::FilesIn(dir.Path()).empty());
}

// A link at OUTPUT is not followed, and anything but a plain file is not
// the thumbnailer's to write, empty or remove.
TEST(ThumbnailerOutput, RefusesALinkOrAnythingButAPlainFile) {
  TempDir dir;
  testing_support::WriteFile(dir.File("target"), {'k', 'e', 'e', 'p'});
  ASSERT_EQ(symlink(dir.File("target").c_str(), dir.File("link.png").c_str()), 0);
  EXPECT_EQ(RunQuietly(Thumbnailer(kSample, dir.File("link.png"))), 1);
  EXPECT_EQ(testing_support::ReadText(dir.File("target")), "keep");
  ASSERT_EQ(mkfifo(dir.File("fifo.png").c_str(), 0600), 0);
  EXPECT_EQ(RunQuietly(Thumbnailer(kSample, dir.File("fifo.png"))), 1);
  EXPECT_EQ(testing_support::FilesIn(dir.Path()),
            (std::vector<std::string>{"fifo.png", "link.png", "target"}));
}

// INPUT named again as OUTPUT, or through a second link, is left whole.
TEST(ThumbnailerOutput, NeverEmptiesItsInput) {
  TempDir dir;
  const std::string copy = dir.File("copy.imq");
  ASSERT_EQ(RunQuietly("cp " + Quote(kSample) + " " + Quote(copy)), 0);
  ASSERT_EQ(link(copy.c_str(), dir.File("second.png").c_str()), 0);
  const std::string before = testing_support::ReadText(copy);
  EXPECT_EQ(RunQuietly(Thumbnailer(copy, copy)), 1);
  EXPECT_EQ(RunQuietly(Thumbnailer(copy, dir.File("second.png"))), 1);
  EXPECT_EQ(testing_support::ReadText(copy), before);
  EXPECT_EQ(testing_support::FilesIn(dir.Path()), (std::vector<std::string>{"copy.imq", "second.png"}));
}

}  // namespace
