// Owning pointers for the GLib objects the loader makes, and for the file
// descriptors it receives, so every path gives each one back once.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <utility>

#include <unistd.h>

namespace glycin {

struct CGObjectUnref {
  void operator()(gpointer pObject) const { g_object_unref(pObject); }
};

using MessagePtr = std::unique_ptr<GDBusMessage, CGObjectUnref>;
using FdListPtr = std::unique_ptr<GUnixFDList, CGObjectUnref>;

// A descriptor closed when it goes; -1 holds none.
class CFd {
 public:
  CFd() = default;
  explicit CFd(int fd) : m_fd(fd) {}
  ~CFd() { Reset(); }
  CFd(CFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  CFd& operator=(CFd&& other) noexcept {
    if (this != &other) {
      Reset();
      m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
  }
  CFd(const CFd&) = delete;
  CFd& operator=(const CFd&) = delete;

  int Get() const { return m_fd; }
  bool Valid() const { return m_fd >= 0; }
  int Release() { return std::exchange(m_fd, -1); }
  void Reset() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd = -1;
};

}  // namespace glycin
