// Little-endian byte fixtures, built field by field, and files served from
// memory for the length of a test.
#pragma once

#include "platform/kernel/kernel.h"
#include "platform/kernel/testing.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// Each adder appends at the end and returns the same object, so a fixture is one chain of calls in
// file order. The wider integers all end in u8 calls, so the byte order doesn't depend on the
// host.
class Bytes {
 public:
  Bytes& u8(unsigned v) {
    m_data.push_back(static_cast<BYTE>(v));
    return *this;
  }
  // Bits above the low 16 are dropped: 0x12345 gives 45 23.
  Bytes& u16(unsigned v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
  Bytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  // The cast keeps the two's complement pattern, so -2 gives FE FF FF FF.
  Bytes& s32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
  // Writes no terminator or length; add them with u8 or u32 where the format wants them.
  Bytes& str(std::string_view s) {
    m_data.insert(m_data.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& fill(std::size_t n, unsigned v = 0) {
    m_data.insert(m_data.end(), n, static_cast<BYTE>(v));
    return *this;
  }
  Bytes& raw(std::initializer_list<unsigned> bytes) {
    for (unsigned b : bytes) u8(b);
    return *this;
  }
  Bytes& append(const std::vector<BYTE>& more) {
    m_data.insert(m_data.end(), more.begin(), more.end());
    return *this;
  }
  std::size_t size() const { return m_data.size(); }
  const std::vector<BYTE>& data() const { return m_data; }
  operator const std::vector<BYTE>&() const { return m_data; }

 private:
  std::vector<BYTE> m_data;
};

// What a bitmap file's two headers say of the picture that follows them:
// its size, depth and compression, the colour table's entries and the
// pixels' bytes (0 when the header leaves them out).
struct BitmapShape {
  std::int32_t width = 0;
  std::int32_t height = 0;
  unsigned bits = 8;
  std::uint32_t compression = 0;
  std::uint32_t colors = 0;
  std::uint32_t imageBytes = 0;
};

// The file header and the 40-byte information header of a bitmap file of
// that shape; the colour table and the pixels are the caller's to append.
inline Bytes BitmapFileHeaders(const BitmapShape& s) {
  const std::uint32_t offBits = 14 + 40 + 4 * s.colors;
  Bytes b;
  b.str("BM").u32(offBits + s.imageBytes).u32(0).u32(offBits);
  b.u32(40).s32(s.width).s32(s.height).u16(1).u16(s.bits).u32(s.compression).u32(s.imageBytes);
  b.s32(0).s32(0).u32(s.colors).u32(0);
  return b;
}

// Serves bytes under a path while in scope.
class MemoryFile {
 public:
  MemoryFile(std::string path, const std::vector<BYTE>& bytes) : m_path(std::move(path)) {
    kernel::RegisterMemoryFile(m_path, bytes);
  }
  ~MemoryFile() { kernel::UnregisterMemoryFile(m_path); }
  // A copy would unregister the same path a second time.
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  const char* path() const { return m_path.c_str(); }

 private:
  std::string m_path;
};

}  // namespace testing_support
