#include "platform/kernel/kernel.h"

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

TEST(KernelText, AnsiUpperChangesOnlyLetters) {
  char text[] = "abc xyz-09.gif\xE9";
  AnsiUpper(text);
  EXPECT_STREQ(text, "ABC XYZ-09.GIF\xE9");
}

}  // namespace
