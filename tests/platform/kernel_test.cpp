#include "platform/kernel/kernel.h"

#include "support/bytes.h"

#include <gtest/gtest.h>

#include <cstring>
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
  EXPECT_EQ(_llseek(h, 0, 1), 4);  // where the bitmap reader notes its start
  EXPECT_EQ(_lread(h, buf, 8), 6u);  // fewer at the end
  EXPECT_EQ(buf[0], 4);
  EXPECT_EQ(_lread(h, buf, 8), 0u);  // nothing left
  EXPECT_EQ(_llseek(h, -3, 1), 7);
  EXPECT_EQ(_llseek(h, 2, 0), 2);
  EXPECT_EQ(_llseek(h, -1, 0), -1);
  EXPECT_EQ(_llseek(h, 0, 1), 2);  // a failed seek leaves the position
  EXPECT_EQ(_lclose(h), 0);
  EXPECT_EQ(_lread(h, buf, 1), static_cast<UINT>(HFILE_ERROR));
  EXPECT_EQ(kernel::OpenFileCount(), 0u);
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

TEST(KernelText, AnsiUpperChangesOnlyLetters) {
  char text[] = "abc xyz-09.gif\xE9";
  AnsiUpper(text);
  EXPECT_STREQ(text, "ABC XYZ-09.GIF\xE9");
}

}  // namespace
