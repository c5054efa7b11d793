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

class Bytes {
 public:
  Bytes& u8(unsigned v) {
    m_data.push_back(static_cast<BYTE>(v));
    return *this;
  }
  Bytes& u16(unsigned v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
  Bytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Bytes& s32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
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

// Serves bytes under a path while in scope.
class MemoryFile {
 public:
  MemoryFile(std::string path, const std::vector<BYTE>& bytes) : m_path(std::move(path)) {
    kernel::RegisterMemoryFile(m_path, bytes);
  }
  ~MemoryFile() { kernel::UnregisterMemoryFile(m_path); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  const char* path() const { return m_path.c_str(); }

 private:
  std::string m_path;
};

}  // namespace testing_support
