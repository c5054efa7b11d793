// Files read through the kernel's read-ahead, driven by arbitrary sequences
// of seeks and reads of every size, held against the plain file they
// promise: a position that only reads and seeks move, reads that give
// min(asked, bytes left) bytes of the file exactly, 0 at and past the end,
// seeks that give the new position or -1 and leave the position. A file
// whose reads fail (an injected failure) may give fewer bytes or -1, never
// a wrong byte, and its position moves past exactly the bytes given. The
// file is served from memory or, now and then, from disk. Aborts on the
// first difference.
#include "fuzz/fuzz_bytes.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/testing.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* lpszWhat) { fuzz::Fail("kernel_files_fuzz", lpszWhat); }

void Check(bool b, const char* lpszWhat) {
  if (!b) Fail(lpszWhat);
}

class CInput : public fuzz::CBytes {
 public:
  using CBytes::CBytes;
  // Sizes of every class the read-ahead treats apart: tiny, about the
  // first read-ahead, about the size read straight through, large.
  UINT ReadSize() {
    const unsigned kind = Byte();
    const unsigned low = Word();
    switch (kind % 5) {
      case 0: return low % 16;
      case 1: return low % 5000;
      case 2: return (16u << 10) - 8 + low % 16;
      case 3: return low % (70u << 10);
      default: return low * 5;
    }
  }
};

BYTE ByteAt(std::uint64_t i, unsigned seed) { return static_cast<BYTE>(i * 131 + i / 257 + seed); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CInput in(data, size);
  const unsigned head = in.Byte();
  const bool bDisk = (head & 0x80) != 0;
  const unsigned seed = in.Byte();
  // Up to 320 KiB, often much less.
  const std::uint64_t cbFile =
      (std::uint64_t{in.Word()} | std::uint64_t{in.Byte() % 5} << 16) >> (head % 4 * 4);
  std::vector<BYTE> file(cbFile);
  for (std::uint64_t i = 0; i < cbFile; ++i) file[i] = ByteAt(i, seed);

  static const testing_support::TempDir dir;
  const std::string path = bDisk ? dir.File("file.bin") : std::string("/fuzz/kernel-files");
  if (bDisk) {
    testing_support::WriteFile(path, file);
  } else {
    kernel::RegisterMemoryFile(path, file);
  }
  const HFILE h = _lopen(path.c_str(), OF_READ);
  Check(h != HFILE_ERROR, "the file does not open");

  std::uint64_t pos = 0;
  bool bFailing = false;  // the reads beneath may fail
  std::vector<BYTE> buf;
  for (int nOps = 0; nOps < 200 && !in.Empty(); ++nOps) {
    const unsigned op = in.Byte();
    switch (op % 8) {
      case 0:
      case 1:
      case 2: {  // read
        const UINT cb = in.ReadSize();
        buf.assign(cb + std::size_t{1}, 0xA5);
        const UINT got = _lread(h, buf.data(), cb);
        const std::uint64_t left = pos < cbFile ? cbFile - pos : 0;
        const std::uint64_t expected = cb < left ? cb : left;
        if (got == static_cast<UINT>(HFILE_ERROR) && cb != 0) {
          Check(bFailing, "a read fails with nothing failing");
        } else {
          Check(bFailing ? got <= expected : got == expected, "a read gives the wrong count");
          for (UINT i = 0; i < got; ++i) {
            if (buf[i] != file[pos + i]) Fail("a read gives a wrong byte");
          }
          Check(buf[got] == 0xA5 || got == cb, "a read writes past what it gives");
          pos += got;
        }
        break;
      }
      case 3:
      case 4: {                                              // seek
        const int origin = static_cast<int>(in.Byte() % 4);  // 3: no such origin
        const std::int64_t kinds[] = {0,
                                      static_cast<std::int64_t>(in.Word()) - 32768,
                                      static_cast<std::int64_t>(in.Word()) * 7,
                                      -static_cast<std::int64_t>(in.Word()) * 7,
                                      static_cast<std::int64_t>(0x7FFFFFFF) - in.Byte(),
                                      -static_cast<std::int64_t>(0x7FFFFFFF) - 1 + in.Byte()};
        const auto offset = static_cast<LONG>(kinds[op / 8 % 6]);
        const LONG got = _llseek(h, offset, origin);
        std::int64_t target = -1;
        if (origin <= 2) {
          const std::int64_t base = origin == FILE_BEGIN     ? 0
                                    : origin == FILE_CURRENT ? static_cast<std::int64_t>(pos)
                                                             : static_cast<std::int64_t>(cbFile);
          target = base + offset;
          if (base > 0xFFFFFFFF || target < 0 || target > 0x7FFFFFFF) target = -1;
        }
        Check(got == target, "a seek gives the wrong position");
        if (target >= 0) pos = static_cast<std::uint64_t>(target);
        break;
      }
      case 5:  // where it stands
        Check(_llseek(h, 0, FILE_CURRENT) == static_cast<LONG>(pos), "the position differs");
        break;
      case 6:  // the reads beneath fail after some more bytes
        kernel::FailFileReadsAfter(in.Word() % 40000);
        bFailing = true;
        break;
      default:  // ... and no longer: from here on every read is whole again
        kernel::FailFileReadsAfter(-1);
        bFailing = false;
        break;
    }
  }
  kernel::FailFileReadsAfter(-1);
  Check(_llseek(h, 0, FILE_CURRENT) == static_cast<LONG>(pos), "the position differs at the end");
  Check(_lclose(h) == 0, "the file does not close");
  if (!bDisk) kernel::UnregisterMemoryFile(path);
  Check(kernel::OpenFileCount() == 0, "a file left open");
  return 0;
}
