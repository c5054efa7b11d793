// How the thumbnailer treats OUTPUT. tumbler makes the file, holds it open
// while the thumbnailer runs and reads the picture back through its own
// descriptor, so the PNG must go into that very file; a failure, the
// time-out's included, must leave no part of its PNG there to be read, and
// no file the thumbnailer made; and runs that share an OUTPUT leave one
// whole PNG, a failing one never taking away what another has finished.
#include "support/run.h"
#include "support/temp_dir.h"

#include <QByteArray>
#include <QImage>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testing_support::Quote;
using testing_support::RunQuietly;
using testing_support::TempDir;
using testing_support::ThumbnailerCommand;

// The build's own samples, so that these need no corpus.
const std::string kSample = std::string(KELVORAN_BUILD_DIR) + "/sample/sample.imq";
const std::string kBmpSample = std::string(KELVORAN_BUILD_DIR) + "/sample/sample.bmp";

// A file that no image reader takes.
std::string NoImage(const TempDir& dir) {
  const std::string text = "no image at all";
  testing_support::WriteFile(dir.File("text.imq"), {text.begin(), text.end()});
  return dir.File("text.imq");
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
  ASSERT_EQ(RunQuietly(ThumbnailerCommand(kSample, dir.File("tumbler-XXXXXXX.png"))), 0);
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
  ASSERT_EQ(RunQuietly(ThumbnailerCommand(kSample, dir.File("out.png"))), 0);
  const QByteArray bytes = held.ReadBack();
  EXPECT_FALSE(QImage::fromData(bytes, "PNG").isNull());
  EXPECT_FALSE(bytes.contains("xxxx")) << "the old contents were not cut off";
}

// A failure leaves OUTPUT as it found it: the caller's file as it was
// handed over, empty (as tumbler hands it) or not; a name it was handed, no
// file.
TEST(ThumbnailerOutput, AFailureLeavesOutputAsItFoundIt) {
  TempDir dir;
  const std::string input = NoImage(dir);
  const HeldFile empty(dir.File("empty.png"));
  EXPECT_EQ(RunQuietly(ThumbnailerCommand(input, dir.File("empty.png"))), 1);
  EXPECT_TRUE(empty.ReadBack().isEmpty());
  EXPECT_TRUE(empty.StillAtPath());
  const HeldFile old(dir.File("old.png"), "an old thumbnail");
  EXPECT_EQ(RunQuietly(ThumbnailerCommand(input, dir.File("old.png"))), 1);
  EXPECT_EQ(old.ReadBack(), "an old thumbnail");
  EXPECT_EQ(RunQuietly(ThumbnailerCommand(input, dir.File("fresh.png"))), 1);
  EXPECT_EQ(testing_support::FilesIn(dir.Path()),
            (std::vector<std::string>{"empty.png", "old.png", "text.imq"}));
}

// A refused run on the OUTPUT of a finished one, made by it or handed to
// it, leaves the thumbnail there.
TEST(ThumbnailerOutput, ARefusedRunLeavesAFinishedThumbnail) {
  TempDir dir;
  const std::string input = NoImage(dir);
  for (const bool bHeld : {false, true}) {
    SCOPED_TRACE(bHeld ? "OUTPUT handed over" : "OUTPUT made by the finished run");
    const std::string out = dir.File("out.png");
    std::unique_ptr<HeldFile> held;
    if (bHeld) held = std::make_unique<HeldFile>(out);
    ASSERT_EQ(RunQuietly(ThumbnailerCommand(kSample, out)), 0);
    const std::string finished = testing_support::ReadText(out);
    EXPECT_EQ(RunQuietly(ThumbnailerCommand(input, out)), 1);
    EXPECT_EQ(testing_support::ReadText(out), finished);
    held.reset();
    ASSERT_EQ(unlink(out.c_str()), 0);
  }
}

// The time-out, made to strike (by strace, at the first write, with the PNG
// then on its way into OUTPUT) rather than waited for.
TEST(ThumbnailerOutput, TheTimeOutLeavesNothingToRead) {
  if (RunQuietly("command -v strace") != 0) GTEST_SKIP() << "no strace (scripts/setup.sh installs it)";
  const std::string strike =
      "strace -qq -o /dev/null -e trace=write -e inject=write:signal=SIGALRM:when=1 ";
  TempDir dir;
  const HeldFile held(dir.File("out.png"));
  EXPECT_EQ(RunQuietly(strike + ThumbnailerCommand(kSample, dir.File("out.png"))), 3);
  EXPECT_TRUE(held.ReadBack().isEmpty());
  EXPECT_EQ(RunQuietly(strike + ThumbnailerCommand(kSample, dir.File("fresh.png"))), 3);
  EXPECT_EQ(testing_support::FilesIn(dir.Path()), std::vector<std::string>{"out.png"});
}

// A link at OUTPUT is not followed, and anything but a plain file is not
// the thumbnailer's to write, empty or remove.
TEST(ThumbnailerOutput, RefusesALinkOrAnythingButAPlainFile) {
  TempDir dir;
  testing_support::WriteFile(dir.File("target"), {'k', 'e', 'e', 'p'});
  ASSERT_EQ(symlink(dir.File("target").c_str(), dir.File("link.png").c_str()), 0);
  EXPECT_EQ(RunQuietly(ThumbnailerCommand(kSample, dir.File("link.png"))), 1);
  EXPECT_EQ(testing_support::ReadText(dir.File("target")), "keep");
  ASSERT_EQ(mkfifo(dir.File("fifo.png").c_str(), 0600), 0);
  EXPECT_EQ(RunQuietly(ThumbnailerCommand(kSample, dir.File("fifo.png"))), 1);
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
  EXPECT_EQ(RunQuietly(ThumbnailerCommand(copy, copy)), 1);
  EXPECT_EQ(RunQuietly(ThumbnailerCommand(copy, dir.File("second.png"))), 1);
  EXPECT_EQ(testing_support::ReadText(copy), before);
  EXPECT_EQ(testing_support::FilesIn(dir.Path()), (std::vector<std::string>{"copy.imq", "second.png"}));
}

// Two runs at once on one OUTPUT, with pictures of different lengths: it
// ends as the one or the other whole, never the shorter over the tail of
// the longer.
TEST(ThumbnailerOutput, TwoRunsOnOneOutputLeaveOneWholePng) {
  TempDir dir;
  ASSERT_EQ(RunQuietly(ThumbnailerCommand(kBmpSample, dir.File("small.png"), 16)), 0);
  ASSERT_EQ(RunQuietly(ThumbnailerCommand(kBmpSample, dir.File("large.png"), 200)), 0);
  const std::string small = testing_support::ReadText(dir.File("small.png"));
  const std::string large = testing_support::ReadText(dir.File("large.png"));
  ASSERT_LT(small.size(), large.size());
  for (int round = 0; round < 100; ++round) {
    const std::string out = dir.File("out.png");
    ASSERT_EQ(RunQuietly("{ " + ThumbnailerCommand(kBmpSample, out, 200) + " & " +
                         ThumbnailerCommand(kBmpSample, out, 16) +
                         "; small=$?; wait $!; [ $? = 0 ] && [ $small = 0 ]; }"),
              0);
    const std::string got = testing_support::ReadText(out);
    ASSERT_TRUE(got == small || got == large)
        << "round " << round << ": " << got.size() << " bytes, not " << small.size() << " or "
        << large.size() << " of one PNG";
    ASSERT_EQ(unlink(out.c_str()), 0);
  }
}

// A run held, by strace, stopped right after its first write (for a file
// no reader takes, the refusal on standard error, before its clean-up)
// until it is let go.
class StoppedRun {
 public:
  StoppedRun(const std::string& command, std::string errors) : m_errors(std::move(errors)) {
    const std::string traced =
        "exec strace -qq -o /dev/null -e trace=write -e inject=write:signal=SIGSTOP:when=1 " + command +
        " 2>" + Quote(m_errors);
    m_tracer = fork();
    if (m_tracer == 0) {
      setpgid(0, 0);
      execl("/bin/sh", "sh", "-c", traced.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (m_tracer > 0) setpgid(m_tracer, m_tracer);
  }
  ~StoppedRun() { LetGo(); }
  StoppedRun(const StoppedRun&) = delete;
  StoppedRun& operator=(const StoppedRun&) = delete;

  // Waits, for at most 30 s, for the write: from then on the run does no
  // more until it is let go.
  bool WaitStopped() const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (m_tracer > 0 && std::chrono::steady_clock::now() < end) {
      struct stat status {};
      if (stat(m_errors.c_str(), &status) == 0 && status.st_size > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Lets the run go on (again, should the stop take hold only after the
  // first SIGCONT) and gives its exit status; -1 for a signal, or when it
  // has not ended within 30 s.
  int LetGo() {
    if (m_tracer <= 0) return -1;
    const pid_t tracer = m_tracer;
    m_tracer = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    for (;;) {
      kill(-tracer, SIGCONT);
      if (waitpid(tracer, &status, WNOHANG) == tracer) break;
      if (std::chrono::steady_clock::now() >= end) {
        kill(-tracer, SIGKILL);
        waitpid(tracer, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  std::string m_errors;
  pid_t m_tracer = -1;
};

// A refused run's clean-up leaves the thumbnail another run finished in
// OUTPUT meanwhile, whichever of them made the file.
TEST(ThumbnailerOutput, ARefusedRunLeavesAThumbnailFinishedMeanwhile) {
#ifdef KELVORAN_SANITIZED
  GTEST_SKIP() << "a sanitized run writes before its refusal, and LeakSanitizer cannot run under strace";
#endif
  if (RunQuietly("command -v strace") != 0) GTEST_SKIP() << "no strace (scripts/setup.sh installs it)";
  TempDir dir;
  const std::string input = NoImage(dir);
  for (const bool bRefusedMadeIt : {true, false}) {
    SCOPED_TRACE(bRefusedMadeIt ? "the refused run made OUTPUT" : "the finished run made OUTPUT");
    const std::string out = dir.File("out.png");
    if (!bRefusedMadeIt) {
      ASSERT_EQ(RunQuietly(ThumbnailerCommand(kSample, out)), 0);
    }
    StoppedRun refused(ThumbnailerCommand(input, out),
                       dir.File(bRefusedMadeIt ? "first.log" : "second.log"));
    ASSERT_TRUE(refused.WaitStopped());
    ASSERT_EQ(RunQuietly(ThumbnailerCommand(kSample, out, 32)), 0);
    const std::string finished = testing_support::ReadText(out);
    EXPECT_EQ(refused.LetGo(), 1);
    EXPECT_EQ(testing_support::ReadText(out), finished);
    EXPECT_EQ(QImage(QString::fromStdString(out), "PNG").size(), QSize(32, 24));
    ASSERT_EQ(unlink(out.c_str()), 0);
  }
}

}  // namespace
