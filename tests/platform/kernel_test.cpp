#include "platform/kernel/kernel.h"
#include "platform/kernel/testing.h"

#include "readers/pds_reader.h"
#include "support/bytes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_support::MemoryFile;

class CapGuard {
 public:
  explicit CapGuard(std::uint64_t cap) : m_saved(kernel::MemoryCap()) { kernel::SetMemoryCap(cap); }
  ~CapGuard() { kernel::SetMemoryCap(m_saved); }

 private:
  std::uint64_t m_saved;
};

// A folder of its own under /tmp, removed with what it holds.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/kelvoran-kernel-XXXXXX";
    if (::mkdtemp(name) != nullptr) m_strPath = name;
  }
  ~TempDir() {
    std::error_code ec;
    if (!m_strPath.empty()) std::filesystem::remove_all(m_strPath, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string Path(const char* lpszName) const { return m_strPath + "/" + lpszName; }
  bool Made() const { return !m_strPath.empty(); }

 private:
  std::string m_strPath;
};

// Whether both file calls refuse the path, and nothing is left open.
void ExpectRefused(const std::string& path) {
  SCOPED_TRACE(path);
  EXPECT_EQ(_lopen(path.c_str(), OF_READ), HFILE_ERROR);
  OFSTRUCT of;
  EXPECT_EQ(OpenFile(path.c_str(), &of, OF_READ), HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, 2);
  EXPECT_EQ(kernel::OpenFileCount(), 0u);
}

TEST(KernelFiles, UnopenableFilesGiveMinusOne) {
  EXPECT_EQ(_lopen("/no/such/file", OF_READ), HFILE_ERROR);
  EXPECT_EQ(_lopen("/tmp", OF_READ), HFILE_ERROR);  // a directory is no file
  OFSTRUCT of;
  EXPECT_EQ(OpenFile("/no/such/file", &of, OF_READ), HFILE_ERROR);
}

TEST(KernelFiles, ReadsCountBytesAndSeeksGiveTheNewPosition) {
  MemoryFile file("/mem/ten", std::vector<BYTE>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  const HFILE h = _lopen(file.path(), OF_READ);
  ASSERT_NE(h, HFILE_ERROR);
  ASSERT_NE(h, 0);
  BYTE buf[8] = {};
  EXPECT_EQ(_lread(h, buf, 4), 4u);
  EXPECT_EQ(_llseek(h, 0, FILE_CURRENT), 4);  // where the bitmap reader notes its start
  EXPECT_EQ(_lread(h, buf, 8), 6u);           // fewer at the end
  EXPECT_EQ(buf[0], 4);
  EXPECT_EQ(_lread(h, buf, 8), 0u);  // nothing left
  EXPECT_EQ(_llseek(h, -3, FILE_CURRENT), 7);
  EXPECT_EQ(_llseek(h, 2, FILE_BEGIN), 2);
  EXPECT_EQ(_llseek(h, -1, FILE_BEGIN), -1);
  EXPECT_EQ(_llseek(h, 0, FILE_CURRENT), 2);  // a failed seek leaves the position
  EXPECT_EQ(_lclose(h), 0);
  EXPECT_EQ(_lread(h, buf, 1), static_cast<UINT>(HFILE_ERROR));
  EXPECT_EQ(kernel::OpenFileCount(), 0u);
}

TEST(KernelFiles, ServedBytesAreTheCallersOwnNotACopy) {
  std::vector<BYTE> bytes{10, 11, 12};
  kernel::ServeMemoryBytes("/mem/served", bytes);
  bytes[1] = 99;  // seen through the handle: nothing was copied
  const HFILE h = _lopen("/mem/served", OF_READ);
  ASSERT_NE(h, HFILE_ERROR);
  BYTE buf[4] = {};
  EXPECT_EQ(_lread(h, buf, 4), 3u);
  EXPECT_EQ(buf[1], 99);
  EXPECT_EQ(_llseek(h, 0, FILE_END), 3);
  EXPECT_EQ(_lclose(h), 0);
  kernel::UnregisterMemoryFile("/mem/served");
  EXPECT_EQ(_lopen("/mem/served", OF_READ), HFILE_ERROR);
}

TEST(KernelFiles, OnlyRegularFilesOpenAndAFifoNeverWaits) {
  TempDir dir;
  ASSERT_TRUE(dir.Made());
  const std::string lonely = dir.Path("lonely.gif");  // a FIFO nobody writes to
  const std::string fed = dir.Path("fed.bmp");        // one with a writer
  ASSERT_EQ(::mkfifo(lonely.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(fed.c_str(), 0600), 0);
  const int writer = ::open(fed.c_str(), O_RDWR | O_NONBLOCK);  // holds both ends
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "BM", 2), 2);
  ASSERT_EQ(::symlink(lonely.c_str(), dir.Path("link").c_str()), 0);
  const std::string socketPath = dir.Path("socket");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(sock, 1), 0);

  // Should an open wait on the lonely FIFO after all, this opens its other
  // end, so the test fails rather than hangs.
  std::atomic<bool> bDone{false};
  std::thread rescuer([&] {
    while (!bDone) {
      const int fd = ::open(lonely.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  for (const std::string& path : {lonely, fed, dir.Path("link"), socketPath, dir.Path(""),
                                  std::string("/dev/zero"), std::string("/dev/null")}) {
    ExpectRefused(path);
  }
  bDone = true;
  rescuer.join();
  ::close(writer);
  ::close(sock);
}

TEST(KernelFiles, ADiskFileReadsAndSeeksFromEachOrigin) {
  TempDir dir;
  ASSERT_TRUE(dir.Made());
  const std::string path = dir.Path("ten.bin");
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite("0123456789", 1, 10, out);
  std::fclose(out);
  const HFILE h = _lopen(path.c_str(), OF_READ);
  ASSERT_NE(h, HFILE_ERROR);
  char buf[16] = {};
  EXPECT_EQ(_lread(h, buf, 16), 10u);  // all of it in one call, then nothing
  EXPECT_EQ(_lread(h, buf, 16), 0u);
  EXPECT_EQ(_llseek(h, -3, FILE_END), 7);
  EXPECT_EQ(_lread(h, buf, 2), 2u);
  EXPECT_EQ(std::string(buf, 2), "78");
  EXPECT_EQ(_llseek(h, -4, FILE_CURRENT), 5);
  EXPECT_EQ(_llseek(h, 1, FILE_BEGIN), 1);
  EXPECT_EQ(_llseek(h, -11, FILE_END), -1);
  EXPECT_EQ(_llseek(h, 0, 3), -1);  // no such origin
  EXPECT_EQ(_llseek(h, 0, FILE_CURRENT), 1);
  EXPECT_EQ(_lclose(h), 0);
}

// ---- Reads through the read-ahead, from disk and from memory alike.

BYTE FileByte(std::size_t i) { return static_cast<BYTE>(i * 29 + i / 253); }

std::vector<BYTE> PatternFile(std::size_t n) {
  std::vector<BYTE> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = FileByte(i);
  return bytes;
}

void WriteBytes(const std::string& path, const std::vector<BYTE>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One file, served from memory or written to disk, open while in scope.
class OpenedFile {
 public:
  OpenedFile(bool bDisk, const std::vector<BYTE>& bytes) {
    if (bDisk) {
      m_strPath = m_dir.Path("file.bin");
      WriteBytes(m_strPath, bytes);
    } else {
      m_strPath = "/mem/opened-file";
      kernel::RegisterMemoryFile(m_strPath, bytes);
      m_bMemory = true;
    }
    m_hFile = _lopen(m_strPath.c_str(), OF_READ);
  }
  ~OpenedFile() {
    if (m_hFile != HFILE_ERROR) _lclose(m_hFile);
    if (m_bMemory) kernel::UnregisterMemoryFile(m_strPath);
  }
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  HFILE Handle() const { return m_hFile; }

 private:
  TempDir m_dir;
  std::string m_strPath;
  bool m_bMemory = false;
  HFILE m_hFile = HFILE_ERROR;
};

class KernelReads : public testing::TestWithParam<bool> {};

// Whether the n bytes at buf are the file's from `from` on.
testing::AssertionResult FileBytesAt(const BYTE* buf, std::size_t from, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (buf[i] != FileByte(from + i))
      return testing::AssertionFailure() << "byte " << from + i << " differs";
  }
  return testing::AssertionSuccess();
}

TEST_P(KernelReads, CountsPositionsAndTheEndAreThoseOfAPlainFile) {
  constexpr std::size_t kBytes = 100000;
  const OpenedFile file(GetParam(), PatternFile(kBytes));
  const HFILE h = file.Handle();
  ASSERT_NE(h, HFILE_ERROR);
  std::vector<BYTE> buf(80000);
  // Each step: where to seek (from the start; -1: stay), how much to read,
  // the count expected and the position after it.
  const struct {
    LONG seekTo;
    UINT read;
    UINT got;
    LONG after;
  } steps[] = {
      {-1, 10, 10, 10},           // a small read, the rest read ahead
      {-1, 0, 0, 10},             // nothing asked
      {3, 4, 4, 7},               // back inside what is held
      {99990, 100, 10, 100000},   // fewer at the end
      {-1, 5, 0, 100000},         // nothing left
      {200000, 5, 0, 200000},     // past the end: nothing, and the position stays
      {5, 40000, 40000, 40005},   // a large read, straight to the caller
      {-1, 16383, 16383, 56388},  // just under the large size
      {1, 16384, 16384, 16385},   // just at it
      {20000, 70000, 70000, 90000},
      {89999, 30000, 10001, 100000},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << "seek " << step.seekTo << ", read " << step.read);
    if (step.seekTo >= 0) {
      ASSERT_EQ(_llseek(h, step.seekTo, FILE_BEGIN), step.seekTo);
    }
    const LONG from = _llseek(h, 0, FILE_CURRENT);
    ASSERT_EQ(_lread(h, buf.data(), step.read), step.got);
    EXPECT_TRUE(FileBytesAt(buf.data(), static_cast<std::size_t>(from), step.got));
    EXPECT_EQ(_llseek(h, 0, FILE_CURRENT), step.after);
  }
  EXPECT_EQ(_llseek(h, -30, FILE_END), 99970);
  EXPECT_EQ(_lread(h, buf.data(), 1), 1u);
  EXPECT_EQ(buf[0], FileByte(99970));
  EXPECT_EQ(_llseek(h, -100001, FILE_END), -1);
  EXPECT_EQ(_llseek(h, 0, FILE_CURRENT), 99971);
}

TEST_P(KernelReads, ManySmallReadsAndSeeksCostFewCallsBeneath) {
  // The reading of an uncompressed image of one-byte lines: a seek and a
  // read of one byte for each line.
  constexpr std::size_t kBytes = 256 * 1024;
  const OpenedFile file(GetParam(), PatternFile(kBytes));
  const HFILE h = file.Handle();
  ASSERT_NE(h, HFILE_ERROR);
  const std::uint64_t callsBefore = kernel::FileCallCount();
  std::size_t nWrong = 0;
  for (std::size_t i = 0; i < kBytes; ++i) {
    BYTE b = 0;
    _llseek(h, static_cast<LONG>(i), FILE_BEGIN);
    nWrong += _lread(h, &b, 1) != 1 || b != FileByte(i);
  }
  EXPECT_EQ(nWrong, 0u);
  // A read-ahead of at least 16 KiB on each call (two calls a line before).
  EXPECT_LE(kernel::FileCallCount() - callsBefore, kBytes / (16 * 1024));
}

TEST_P(KernelReads, ALargeReadIsOneCallStraightIntoTheCallersBuffer) {
  constexpr std::size_t kBytes = 1 << 20;
  const OpenedFile file(GetParam(), PatternFile(kBytes));
  const HFILE h = file.Handle();
  ASSERT_NE(h, HFILE_ERROR);
  std::vector<BYTE> buf(kBytes);
  const std::uint64_t callsBefore = kernel::FileCallCount();
  ASSERT_EQ(_lread(h, buf.data(), kBytes), kBytes);
  EXPECT_EQ(kernel::FileCallCount() - callsBefore, 1u);
  EXPECT_TRUE(FileBytesAt(buf.data(), 0, kBytes));
}

// Lifts an injected read failure at the end of a scope.
class ReadFailureGuard {
 public:
  explicit ReadFailureGuard(std::int64_t bytes) { kernel::FailFileReadsAfter(bytes); }
  ~ReadFailureGuard() { kernel::FailFileReadsAfter(-1); }
  ReadFailureGuard(const ReadFailureGuard&) = delete;
  ReadFailureGuard& operator=(const ReadFailureGuard&) = delete;
};

TEST_P(KernelReads, AReadThatFailsPartWayMovesPastTheBytesItGave) {
  constexpr std::size_t kBytes = 100000;
  const struct {
    LONG start;
    std::int64_t readable;  // bytes the file gives before it fails
    UINT read;
  } cases[] = {
      {0, 30, 50},        // a small read, served through the read-ahead
      {1000, 3, 4},       // the failure inside the first read-ahead's bytes
      {0, 20000, 40000},  // a large read, straight to the caller
      {500, 0, 10},       // nothing given: -1, and the position stays
      {7000, 0, 30000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.start << ", " << c.readable << " of " << c.read);
    const OpenedFile file(GetParam(), PatternFile(kBytes));
    const HFILE h = file.Handle();
    ASSERT_NE(h, HFILE_ERROR);
    ASSERT_EQ(_llseek(h, c.start, FILE_BEGIN), c.start);
    std::vector<BYTE> buf(c.read);
    const LONG after = c.start + static_cast<LONG>(c.readable);
    {
      const ReadFailureGuard failing(c.readable);
      const UINT got = _lread(h, buf.data(), c.read);
      if (c.readable == 0) {
        EXPECT_EQ(got, static_cast<UINT>(HFILE_ERROR));
      } else {
        EXPECT_EQ(got, c.readable);
        EXPECT_TRUE(FileBytesAt(buf.data(), static_cast<std::size_t>(c.start), got));
      }
      EXPECT_EQ(_llseek(h, 0, FILE_CURRENT), after);
      EXPECT_EQ(_lread(h, buf.data(), c.read), static_cast<UINT>(HFILE_ERROR));  // failing still
      EXPECT_EQ(_llseek(h, 0, FILE_CURRENT), after);
    }
    // A relative seek from there lands where it should, and reads go on.
    ASSERT_EQ(_llseek(h, -2, FILE_CURRENT), after - 2);
    ASSERT_EQ(_lread(h, buf.data(), c.read), c.read);
    EXPECT_TRUE(FileBytesAt(buf.data(), static_cast<std::size_t>(after - 2), c.read));
  }
}

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, KernelReads, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                           return param.param ? "Disk" : "Memory";
                         });

// Read system calls the process made so far, from /proc/self/io; -1 where
// the system does not count them.
long long ReadSystemCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "syscr:") return value;
  }
  return -1;
}

TEST(KernelFiles, AnImageOfOneByteLinesOnDiskIsReadInFewSystemCalls) {
  // An uncompressed PDS image of 65,024 one-byte lines after its label.
  constexpr std::size_t kBytes = 64 * 1024;
  const std::string label =
      "NJPL1I00PDS1 = SFDU_LABEL\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 1\n"
      "LABEL_RECORDS = 512\n^IMAGE = 513\nOBJECT = IMAGE\n LINES = 65024\n LINE_SAMPLES = 1\n"
      " SAMPLE_BITS = 8\nEND_OBJECT\nEND\n";
  std::vector<BYTE> bytes(label.begin(), label.end());
  bytes.resize(512, ' ');
  for (std::size_t i = 512; i < kBytes; ++i) bytes.push_back(FileByte(i));
  TempDir dir;
  ASSERT_TRUE(dir.Made());
  const std::string path = dir.Path("lines.img");
  WriteBytes(path, bytes);

  const long long systemBefore = ReadSystemCalls();
  const std::uint64_t callsBefore = kernel::FileCallCount();
  PdsImageInfo info;
  const HGLOBAL hDIB = ReadPds(path.c_str(), &info);
  const std::uint64_t calls = kernel::FileCallCount() - callsBefore;
  const long long systemCalls = ReadSystemCalls() - systemBefore;
  ASSERT_NE(hDIB, nullptr);
  // Two calls a line would be 130,048.
  EXPECT_LE(calls, 24u);
  if (systemBefore >= 0) {
    EXPECT_LE(systemCalls, 24 + 1);  // the reading of /proc/self/io itself is one
  }
  // Bottom row first, each row a 4-byte word: the file's last line first.
  const auto* p = static_cast<const BYTE*>(GlobalLock(hDIB));
  const auto* bits = p + GlobalSize(hDIB) - 65024 * 4;
  std::size_t nWrong = 0;
  for (std::size_t row = 0; row < 65024; ++row) nWrong += bits[row * 4] != FileByte(kBytes - 1 - row);
  EXPECT_EQ(nWrong, 0u);
  GlobalUnlock(hDIB);
  GlobalFree(hDIB);
}

TEST(KernelMemoryCap, OnlyAPlainDecimalNumberOfBytesIsTaken) {
  const struct {
    const char* value;
    bool taken;
    std::uint64_t bytes;
  } cases[] = {
      {"0", true, 0},
      {"1048576", true, 1048576},
      {"000123", true, 123},
      {"18446744073709551615", true, 18446744073709551615ull},  // 2^64 - 1
      {"18446744073709551616", false, 0},                       // 2^64
      {"99999999999999999999999", false, 0},
      {"-1", false, 0},  // would wrap to no cap at all
      {"+5", false, 0},
      {" 5", false, 0},
      {"5 ", false, 0},
      {"5\n", false, 0},
      {"0x10", false, 0},
      {"1e9", false, 0},
      {"1G", false, 0},
      {"12.5", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::uint64_t bytes = 42;
    EXPECT_EQ(kernel::ParseMemoryCap(c.value, &bytes), c.taken);
    EXPECT_EQ(bytes, c.taken ? c.bytes : 42u);
  }
}

// Standard error's lines while in scope, through a temporary file.
class StderrCapture {
 public:
  StderrCapture() : m_pFile(std::tmpfile()), m_nSaved(::dup(STDERR_FILENO)) {
    std::fflush(stderr);
    if (m_pFile != nullptr) ::dup2(::fileno(m_pFile), STDERR_FILENO);
  }
  ~StderrCapture() {
    Restore();
    if (m_pFile != nullptr) std::fclose(m_pFile);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  std::string Text() {
    Restore();
    std::string text;
    if (m_pFile == nullptr) return text;
    std::rewind(m_pFile);
    for (int c = std::fgetc(m_pFile); c != EOF; c = std::fgetc(m_pFile))
      text.push_back(static_cast<char>(c));
    return text;
  }

 private:
  void Restore() {
    std::fflush(stderr);
    if (m_nSaved >= 0) {
      ::dup2(m_nSaved, STDERR_FILENO);
      ::close(m_nSaved);
      m_nSaved = -1;
    }
  }
  FILE* m_pFile;
  int m_nSaved;
};

TEST(KernelMemoryCap, TheEnvironmentIsTakenOrIgnoredWithOneLine) {
  const char* saved = std::getenv("KELVORAN_MEMORY_CAP");
  const std::string savedValue = saved != nullptr ? saved : "";
  const struct {
    const char* value;  // null: unset
    std::uint64_t cap;
    std::size_t lines;
  } cases[] = {
      {nullptr, kernel::kDefaultMemoryCap, 0},
      {"", kernel::kDefaultMemoryCap, 0},
      {"2048", 2048, 0},
      {"-1", kernel::kDefaultMemoryCap, 1},
      {"18446744073709551616", kernel::kDefaultMemoryCap, 1},
      {"1e9\nsecond line", kernel::kDefaultMemoryCap, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
    if (c.value != nullptr) {
      ::setenv("KELVORAN_MEMORY_CAP", c.value, 1);
    } else {
      ::unsetenv("KELVORAN_MEMORY_CAP");
    }
    StderrCapture err;
    EXPECT_EQ(kernel::MemoryCapFromEnvironment(), c.cap);
    const std::string text = err.Text();
    std::size_t lines = 0;
    for (char ch : text) lines += ch == '\n';
    EXPECT_EQ(lines, c.lines) << text;
    if (c.lines != 0) {
      EXPECT_EQ(text.back(), '\n');
    }
  }
  if (saved != nullptr) {
    ::setenv("KELVORAN_MEMORY_CAP", savedValue.c_str(), 1);
  } else {
    ::unsetenv("KELVORAN_MEMORY_CAP");
  }
}

TEST(KernelFiles, TheReadObserverSeesEveryRequest) {
  MemoryFile file("/mem/x", std::vector<BYTE>(100));
  std::vector<UINT> asked;
  kernel::SetReadObserver([&](UINT n) { asked.push_back(n); });
  const HFILE h = _lopen(file.path(), OF_READ);
  BYTE buf[64];
  _lread(h, buf, 64);
  _lread(h, buf, 7);
  _lclose(h);
  kernel::SetReadObserver({});
  EXPECT_EQ(asked, (std::vector<UINT>{64, 7}));
}

TEST(KernelMemory, BlocksAreZeroFilledAndGrowZeroFilled) {
  const HGLOBAL h = GlobalAlloc(GHND, 16);
  ASSERT_NE(h, nullptr);
  auto* p = static_cast<BYTE*>(GlobalLock(h));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0);
  std::memset(p, 0xAB, 16);
  GlobalUnlock(h);
  ASSERT_EQ(GlobalReAlloc(h, 4096, GHND), h);
  p = static_cast<BYTE*>(GlobalLock(h));
  EXPECT_EQ(p[15], 0xAB);
  for (int i = 16; i < 4096; ++i) ASSERT_EQ(p[i], 0) << i;
  GlobalUnlock(h);
  EXPECT_EQ(GlobalSize(h), 4096u);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(KernelMemory, AFailedGrowthLeavesTheBlockAsItWas) {
  const HGLOBAL h = GlobalAlloc(GHND, 8);
  static_cast<BYTE*>(GlobalLock(h))[0] = 42;
  EXPECT_EQ(GlobalReAlloc(h, 64, GHND), nullptr);  // locked blocks do not move
  GlobalUnlock(h);
  {
    CapGuard cap(1000);
    EXPECT_EQ(GlobalReAlloc(h, 1001, GHND), nullptr);
  }
  kernel::FailAllocationAfter(0);
  EXPECT_EQ(GlobalReAlloc(h, 64, GHND), nullptr);
  EXPECT_EQ(GlobalSize(h), 8u);
  EXPECT_EQ(static_cast<BYTE*>(GlobalLock(h))[0], 42);
  GlobalUnlock(h);
  GlobalFree(h);
}

TEST(KernelMemory, BlocksOverTheCapAreRefused) {
  CapGuard cap(1 << 20);
  EXPECT_EQ(GlobalAlloc(GHND, (1 << 20) + 1), nullptr);
  EXPECT_EQ(_fmalloc((1 << 20) + 1), nullptr);
  const HGLOBAL h = GlobalAlloc(GHND, 1 << 20);
  EXPECT_NE(h, nullptr);
  GlobalFree(h);
}

TEST(KernelMemory, InjectedFailuresHitTheChosenAllocationOnly) {
  kernel::FailAllocationAfter(2);
  const HGLOBAL a = GlobalAlloc(GHND, 1);
  void* b = _fmalloc(1);
  const HGLOBAL c = GlobalAlloc(GHND, 1);
  const HGLOBAL d = GlobalAlloc(GHND, 1);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(c, nullptr);
  EXPECT_NE(d, nullptr);
  GlobalFree(a);
  _ffree(b);
  GlobalFree(d);
  EXPECT_EQ(kernel::HeapBlockCount(), 0u);
}

TEST(KernelMemory, TheHandleIsFoundAgainFromTheFirstByte) {
  const HGLOBAL h = GlobalAlloc(GHND, 32);
  auto* p = static_cast<BYTE*>(GlobalLock(h));
  EXPECT_EQ(GlobalHandle(p), h);
  EXPECT_EQ(GlobalHandle(p + 1), nullptr);
  EXPECT_EQ(kernel::BytesFrom(p + 30), 2u);
  EXPECT_EQ(kernel::BytesFrom(p + 32), 0u);
  GlobalUnlock(h);
  EXPECT_EQ(kernel::BytesFrom(p), 0u);  // only locked blocks are known by address
  GlobalFree(h);
}

TEST(KernelMemory, LocksAreCountedAndFreeingDropsThem) {
  const std::size_t before = kernel::LockCount();
  const HGLOBAL h = GlobalAlloc(GHND, 4);
  GlobalLock(h);
  GlobalLock(h);
  EXPECT_EQ(kernel::LockCountOf(h), 2u);
  EXPECT_EQ(GlobalUnlock(h), TRUE);   // still locked
  EXPECT_EQ(GlobalUnlock(h), FALSE);  // now unlocked
  EXPECT_EQ(GlobalUnlock(h), FALSE);
  GlobalLock(h);
  GlobalFree(h);
  EXPECT_EQ(kernel::LockCount(), before);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalFree(h), h);  // not a block any more
}

// ---- Growth: the same rules whether large blocks lie on pages of their own
// or come from the C heap.

class HugePagesGuard {
 public:
  explicit HugePagesGuard(bool bOn) : m_bSaved(kernel::HugePages()) { kernel::SetHugePages(bOn); }
  ~HugePagesGuard() { kernel::SetHugePages(m_bSaved); }
  HugePagesGuard(const HugePagesGuard&) = delete;
  HugePagesGuard& operator=(const HugePagesGuard&) = delete;

 private:
  bool m_bSaved;
};

class KernelGrowth : public testing::TestWithParam<bool> {
 protected:
  HugePagesGuard m_hugePages{GetParam()};
};

constexpr DWORD kMiB = 1u << 20;

BYTE PatternAt(std::size_t i) { return static_cast<BYTE>(i * 7 + i / 251 + 1); }

TEST_P(KernelGrowth, GrowingAByteAtATimeCopiesLinearlyManyBytes) {
  constexpr DWORD kSteps = 500000;
  const std::size_t blocksBefore = kernel::BlockCount();
  const std::uint64_t movedBefore = kernel::BytesMoved();
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 1);
  ASSERT_NE(h, nullptr);
  static_cast<BYTE*>(GlobalLock(h))[0] = PatternAt(0);
  GlobalUnlock(h);
  for (DWORD n = 2; n <= kSteps; ++n) {
    ASSERT_EQ(GlobalReAlloc(h, n, GMEM_MOVEABLE | GMEM_ZEROINIT), h) << n;
    auto* p = static_cast<BYTE*>(GlobalLock(h));
    ASSERT_EQ(p[n - 1], 0) << n;
    p[n - 1] = PatternAt(n - 1);
    GlobalUnlock(h);
  }
  EXPECT_EQ(GlobalSize(h), kSteps);
  // Growth by a whole copy each step would have moved about 1.25e11 bytes.
  EXPECT_LE(kernel::BytesMoved() - movedBefore, 4ull * kSteps);
  const auto* p = static_cast<const BYTE*>(GlobalLock(h));
  EXPECT_EQ(GlobalHandle(p), h);
  EXPECT_EQ(kernel::BytesFrom(p + kSteps - 10), 10u);
  std::size_t nWrong = 0;
  for (std::size_t i = 0; i < kSteps; ++i) nWrong += p[i] != PatternAt(i);
  EXPECT_EQ(nWrong, 0u);
  GlobalUnlock(h);
  GlobalFree(h);
  EXPECT_EQ(kernel::BlockCount(), blocksBefore);
}

TEST_P(KernelGrowth, GrowthPastTheLargeBlockSizeKeepsTheBytesAndZeroFills) {
  const std::uint64_t movedBefore = kernel::BytesMoved();
  constexpr DWORD kStep = 256 * 1024;
  constexpr DWORD kEnd = 24 * kMiB;
  HGLOBAL h = GlobalAlloc(GHND, kStep);
  ASSERT_NE(h, nullptr);
  for (DWORD n = kStep;; n += kStep) {
    auto* p = static_cast<BYTE*>(GlobalLock(h));
    const DWORD from = n - kStep;
    std::size_t nNonZero = 0;
    for (DWORD i = from; i < n; ++i) nNonZero += p[i] != 0;
    ASSERT_EQ(nNonZero, 0u) << n;
    for (DWORD i = from; i < n; ++i) p[i] = PatternAt(i);
    GlobalUnlock(h);
    if (n == kEnd) break;
    ASSERT_EQ(GlobalReAlloc(h, n + kStep, GHND), h) << n;
  }
  EXPECT_LE(kernel::BytesMoved() - movedBefore, 4ull * kEnd);
  const auto* p = static_cast<const BYTE*>(GlobalLock(h));
  std::size_t nWrong = 0;
  for (std::size_t i = 0; i < kEnd; ++i) nWrong += p[i] != PatternAt(i);
  EXPECT_EQ(nWrong, 0u);
  EXPECT_EQ(kernel::BytesFrom(p), kEnd);
  EXPECT_EQ(GlobalHandle(p), h);
  GlobalUnlock(h);
  GlobalFree(h);
}

TEST_P(KernelGrowth, BytesRegainedAfterAShrinkAreZeroAgain) {
  // Small and large blocks, regained with and without a step in between
  // that grows without zero-fill.
  for (const DWORD cb : {DWORD{100}, 6 * kMiB}) {
    SCOPED_TRACE(cb);
    const HGLOBAL h = GlobalAlloc(GHND, cb);
    ASSERT_NE(h, nullptr);
    std::memset(GlobalLock(h), 0xAB, cb);
    GlobalUnlock(h);
    ASSERT_EQ(GlobalReAlloc(h, cb / 10, GMEM_MOVEABLE), h);
    EXPECT_EQ(GlobalSize(h), cb / 10);
    const auto* q = static_cast<const BYTE*>(GlobalLock(h));  // its room may have been given back
    EXPECT_EQ(GlobalHandle(q), h);
    EXPECT_EQ(kernel::BytesFrom(q), cb / 10);
    EXPECT_EQ(q[cb / 10 - 1], 0xAB);
    GlobalUnlock(h);
    ASSERT_EQ(GlobalReAlloc(h, cb / 2, GHND), h);
    EXPECT_EQ(GlobalSize(h), cb / 2);
    auto* p = static_cast<BYTE*>(GlobalLock(h));
    EXPECT_EQ(p[cb / 10 - 1], 0xAB);
    std::size_t nNonZero = 0;
    for (DWORD i = cb / 10; i < cb / 2; ++i) nNonZero += p[i] != 0;
    EXPECT_EQ(nNonZero, 0u);
    std::memset(p, 0xCD, cb / 2);
    GlobalUnlock(h);
    ASSERT_EQ(GlobalReAlloc(h, cb / 10, GMEM_MOVEABLE), h);
    ASSERT_EQ(GlobalReAlloc(h, cb / 4, GMEM_MOVEABLE), h);  // gained bytes unspecified
    ASSERT_EQ(GlobalReAlloc(h, cb, GHND), h);
    p = static_cast<BYTE*>(GlobalLock(h));
    nNonZero = 0;
    for (DWORD i = cb / 4; i < cb; ++i) nNonZero += p[i] != 0;
    EXPECT_EQ(nNonZero, 0u);
    EXPECT_EQ(p[0], 0xCD);
    GlobalUnlock(h);
    GlobalFree(h);
  }
}

TEST_P(KernelGrowth, TheCapCountsTheSizeAskedAndSpareRoomNeverHindersIt) {
  CapGuard cap(5 * kMiB + 3);
  const HGLOBAL h = GlobalAlloc(GHND, kMiB);
  ASSERT_NE(h, nullptr);
  // Spare room on each step would pass the cap; the growths still go ahead.
  for (DWORD n = 2 * kMiB; n <= 5 * kMiB; n += kMiB) ASSERT_EQ(GlobalReAlloc(h, n, GHND), h) << n;
  for (DWORD n = 5 * kMiB + 1; n <= 5 * kMiB + 3; ++n) ASSERT_EQ(GlobalReAlloc(h, n, GHND), h) << n;
  static_cast<BYTE*>(GlobalLock(h))[5 * kMiB + 2] = 9;
  GlobalUnlock(h);
  EXPECT_EQ(GlobalReAlloc(h, 5 * kMiB + 4, GHND), nullptr);
  EXPECT_EQ(GlobalSize(h), 5 * kMiB + 3);
  EXPECT_EQ(GlobalAlloc(GHND, 5 * kMiB + 4), nullptr);
  EXPECT_EQ(static_cast<BYTE*>(GlobalLock(h))[5 * kMiB + 2], 9);
  GlobalUnlock(h);
  GlobalFree(h);
}

TEST_P(KernelGrowth, AFailedOrRefusedGrowthLeavesALargeBlockWhereItWas) {
  const HGLOBAL h = GlobalAlloc(GHND, 3 * kMiB);
  ASSERT_NE(h, nullptr);
  auto* p = static_cast<BYTE*>(GlobalLock(h));
  p[3 * kMiB - 1] = 7;
  EXPECT_EQ(GlobalReAlloc(h, 64 * kMiB, GHND), nullptr);  // locked: not moved
  EXPECT_EQ(GlobalReAlloc(h, 3 * kMiB - 1, GHND), nullptr);
  GlobalUnlock(h);
  kernel::FailAllocationAfter(0);
  EXPECT_EQ(GlobalReAlloc(h, 64 * kMiB, GHND), nullptr);
  EXPECT_EQ(GlobalSize(h), 3 * kMiB);
  EXPECT_EQ(GlobalLock(h), p);
  EXPECT_EQ(p[3 * kMiB - 1], 7);
  EXPECT_EQ(GlobalHandle(p), h);
  GlobalUnlock(h);
  // Growing into a new place leaves no trace of the old one.
  ASSERT_EQ(GlobalReAlloc(h, 64 * kMiB, GHND), h);
  const auto* q = static_cast<const BYTE*>(GlobalLock(h));
  EXPECT_EQ(q[3 * kMiB - 1], 7);
  EXPECT_EQ(q[64 * kMiB - 1], 0);
  if (q != p) {
    EXPECT_EQ(GlobalHandle(p), nullptr);
  }
  EXPECT_EQ(GlobalHandle(q), h);
  GlobalUnlock(h);
  GlobalFree(h);
}

INSTANTIATE_TEST_SUITE_P(HugePagesOnAndOff, KernelGrowth, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                           return param.param ? "HugePages" : "CHeap";
                         });

TEST(KernelMemory, LargeBlocksStartOnAHugePageBoundary) {
  const HugePagesGuard hugePages(true);
  const HGLOBAL small = GlobalAlloc(GHND, 2 * kMiB - 1);
  const HGLOBAL large = GlobalAlloc(GMEM_MOVEABLE, 2 * kMiB);  // fresh pages: zero anyway
  ASSERT_NE(small, nullptr);
  ASSERT_NE(large, nullptr);
  const auto* p = static_cast<const BYTE*>(GlobalLock(large));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % (2 * kMiB), 0u);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[2 * kMiB - 1], 0);
  EXPECT_EQ(GlobalSize(large), 2 * kMiB);
  EXPECT_EQ(kernel::BytesFrom(p + 2 * kMiB - 1), 1u);
  EXPECT_EQ(kernel::BytesFrom(p + 2 * kMiB), 0u);
  GlobalUnlock(large);
  EXPECT_EQ(GlobalFree(large), nullptr);
  EXPECT_EQ(GlobalFree(small), nullptr);
}

// ---- Growth through failing mapping calls

// Turns injected failures of both kinds off at the end of a scope.
class MappingFailureGuard {
 public:
  MappingFailureGuard(long n, bool bAndAfter) { kernel::FailMappingCallAfter(n, bAndAfter); }
  ~MappingFailureGuard() { kernel::FailMappingCallAfter(-1); }
  MappingFailureGuard(const MappingFailureGuard&) = delete;
  MappingFailureGuard& operator=(const MappingFailureGuard&) = delete;
};

TEST(KernelMapping, AGrowthSurvivesAFailedMappingCallAtEveryStep) {
  // Large blocks on pages of their own, grown step by step past their room
  // (with and without zero-fill), while the mapping call k fails: alone,
  // or with every one after it, when the system has no memory left at all.
  const HugePagesGuard hugePages(true);
  constexpr DWORD kSizes[] = {3 * kMiB, 5 * kMiB + 123, 9 * kMiB, 17 * kMiB + 1, 40 * kMiB};
  std::vector<BYTE> pattern(40 * kMiB);
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = PatternAt(i);
  const std::vector<BYTE> zeros(40 * kMiB, 0);
  for (const bool bAndAfter : {false, true}) {
    std::size_t nRefused = 0;  // allocations and growths that failed
    for (long k = 0;; ++k) {
      SCOPED_TRACE(testing::Message() << (bAndAfter ? "from call " : "call ") << k);
      const std::uint64_t mappedBefore = kernel::MappedBytes();
      const std::size_t blocksBefore = kernel::BlockCount();
      const std::uint64_t callsBefore = kernel::MappingCallCount();
      const std::uint64_t movedBefore = kernel::BytesMoved();
      bool bGrewAll = false;
      {
        const MappingFailureGuard failing(k, bAndAfter);
        const HGLOBAL h = GlobalAlloc(GHND, kSizes[0]);
        if (h == nullptr) {
          // Only when no memory is to be had at all.
          EXPECT_TRUE(bAndAfter);
          ++nRefused;
        } else {
          DWORD cb = kSizes[0];
          std::memcpy(GlobalLock(h), pattern.data(), cb);
          GlobalUnlock(h);
          for (std::size_t step = 1; step < std::size(kSizes); ++step) {
            const DWORD cbNext = kSizes[step];
            const bool bZero = step % 2 == 1;
            const BYTE* pBefore = static_cast<const BYTE*>(GlobalLock(h));
            GlobalUnlock(h);
            const HGLOBAL hGrown = GlobalReAlloc(h, cbNext, bZero ? GHND : GMEM_MOVEABLE);
            auto* p = static_cast<BYTE*>(GlobalLock(h));
            if (hGrown == nullptr) {
              // Failed: the block as it was, where it was.
              EXPECT_TRUE(bAndAfter) << "step " << step;
              EXPECT_EQ(p, pBefore);
              EXPECT_EQ(GlobalSize(h), cb);
              EXPECT_EQ(std::memcmp(p, pattern.data(), cb), 0);
              EXPECT_EQ(GlobalHandle(p), h);
              EXPECT_EQ(kernel::BytesFrom(p), cb);
              GlobalUnlock(h);
              ++nRefused;
              break;
            }
            EXPECT_EQ(hGrown, h) << "step " << step;
            EXPECT_EQ(GlobalSize(h), cbNext);
            EXPECT_EQ(std::memcmp(p, pattern.data(), cb), 0) << "step " << step;
            if (bZero) {
              EXPECT_EQ(std::memcmp(p + cb, zeros.data(), cbNext - cb), 0) << "step " << step;
            }
            EXPECT_EQ(GlobalHandle(p), h);
            if (p != pBefore) {
              EXPECT_EQ(GlobalHandle(pBefore), nullptr);
            }
            EXPECT_EQ(kernel::BytesFrom(p), cbNext);
            std::memcpy(p + cb, pattern.data() + cb, cbNext - cb);
            GlobalUnlock(h);
            cb = cbNext;
            bGrewAll = step + 1 == std::size(kSizes);
          }
          EXPECT_EQ(GlobalFree(h), nullptr);
        }
      }
      EXPECT_EQ(kernel::BlockCount(), blocksBefore);
      EXPECT_EQ(kernel::MappedBytes(), mappedBefore);  // no page left behind
      // Once the failure comes after every call, all went as without one:
      // every growth moved the pages whole, copying nothing.
      if (kernel::MappingCallCount() - callsBefore <= static_cast<std::uint64_t>(k)) {
        EXPECT_TRUE(bGrewAll);
        EXPECT_EQ(kernel::BytesMoved(), movedBefore);
        break;
      }
    }
    // A single failed call is always got round; with no memory left, the
    // allocation or a growth fails.
    if (bAndAfter) {
      EXPECT_GT(nRefused, 0u);
    } else {
      EXPECT_EQ(nRefused, 0u);
    }
  }
}

// ---- The address sanitizer sees an overrun of every block

#if defined(__SANITIZE_ADDRESS__)
#define KELVORAN_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVORAN_TEST_ASAN 1
#endif
#endif

#ifdef KELVORAN_TEST_ASAN

// Writes the byte at p + i through a pointer the compiler cannot see
// through.
void Poke(BYTE* p, std::size_t i) {
  BYTE* volatile q = p;
  q[i] = 1;
}

TEST(KernelMemoryDeathTest, AnOverrunOnePastABlockIsCaughtWhereverItLies) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Large blocks as they come by default, on pages of their own, and
  // blocks with spare room after a growth.
  const struct {
    const char* what;
    bool bHugePages;
    DWORD cb;
    DWORD cbGrown;  // 0: not grown
  } cases[] = {
      {"large block", kernel::HugePages(), 3 * kMiB + 5, 0},
      {"large block on pages of its own", true, 3 * kMiB + 5, 0},
      {"page-sized block on pages of its own", true, 4 * kMiB, 0},
      {"large block grown with spare room", kernel::HugePages(), 3 * kMiB, 3 * kMiB + 1},
      {"mapped block grown with spare room", true, 3 * kMiB, 3 * kMiB + 1},
      {"small block grown with spare room", false, 1000, 1001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HugePagesGuard hugePages(c.bHugePages);
    const HGLOBAL h = GlobalAlloc(GHND, c.cb);
    ASSERT_NE(h, nullptr);
    if (c.cbGrown != 0) {
      ASSERT_EQ(GlobalReAlloc(h, c.cbGrown, GHND), h);
    }
    const DWORD cb = GlobalSize(h);
    auto* p = static_cast<BYTE*>(GlobalLock(h));
    Poke(p, cb - 1);  // the last byte is the block's
    EXPECT_DEATH(Poke(p, cb), "AddressSanitizer");
    GlobalUnlock(h);
    GlobalFree(h);
  }
}

#endif  // KELVORAN_TEST_ASAN

TEST(KernelText, AnsiUpperChangesOnlyLetters) {
  char text[] = "abc xyz-09.gif\xE9";
  AnsiUpper(text);
  EXPECT_STREQ(text, "ABC XYZ-09.GIF\xE9");
}

}  // namespace
