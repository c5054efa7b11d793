// Lets a test of something that must not wait on a FIFO fail rather than
// hang.
#pragma once

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace testing_support {

// Should anything open the FIFO and wait for a writer, this lets it go on
// after a while (each open and close for writing ends one wait), so that a
// test of it can fail but never hang. Whether it had to is kept.
class FifoRelease {
 public:
  explicit FifoRelease(std::string path) : m_path(std::move(path)) {
    m_thread = std::thread([this] {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_bStop; })) return;
      while (!m_bStop) {
        const int fd = open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          m_bReleased = true;
          close(fd);
        }
        m_cv.wait_for(lock, std::chrono::milliseconds(10), [this] { return m_bStop; });
      }
    });
  }
  ~FifoRelease() { Stop(); }
  FifoRelease(const FifoRelease&) = delete;
  FifoRelease& operator=(const FifoRelease&) = delete;
  // True when something had waited on the FIFO.
  bool Stop() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bStop = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable()) m_thread.join();
    return m_bReleased;
  }

 private:
  std::string m_path;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_bStop = false;
  bool m_bReleased = false;
  std::thread m_thread;
};

inline bool IsFifo(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

}  // namespace testing_support
