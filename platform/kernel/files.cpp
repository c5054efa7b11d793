// Files under the Win16 names: disk files opened without waiting and kept
// to regular ones, or bytes served from memory; both read through a
// read-ahead, so that many small reads and seeks cost few reads beneath.
#include "platform/kernel/kernel.h"

#include "platform/kernel/kernel_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

using kernel::FileEntry;
using kernel::GetKernelState;
using kernel::kDirectReadBytes;
using kernel::kFirstFileHandle;
using kernel::kFirstReadAheadBytes;
using kernel::kLastFileHandle;
using kernel::kReadAheadBytes;

namespace {

// The most one read(2) gives on Linux.
constexpr std::size_t kMaxSystemRead = 0x7FFFF000;

FileEntry* FindFile(HFILE h) {
  auto& files = GetKernelState().m_files;
  auto it = files.find(h);
  return it == files.end() ? nullptr : &it->second;
}

HFILE NewFileHandle(FileEntry entry) {
  kernel::CKernelState& k = GetKernelState();
  // Look for a free one, from where the last one was given.
  for (HFILE nTries = kFirstFileHandle; nTries <= kLastFileHandle; ++nTries) {
    const HFILE h = k.m_nNextFile;
    k.m_nNextFile = k.m_nNextFile >= kLastFileHandle ? kFirstFileHandle : k.m_nNextFile + 1;
    if (!k.m_files.contains(h)) {
      k.m_files.emplace(h, std::move(entry));
      return h;
    }
  }
  if (entry.fd >= 0) ::close(entry.fd);
  return HFILE_ERROR;
}

// One read of the file's own bytes at `offset`, beneath the read-ahead:
// for a disk file one system call. Gives the count read (0 at the end of
// the file) or -1 on an error.
std::int64_t ReadSource(FileEntry* f, std::uint64_t offset, BYTE* out, std::size_t cb) {
  kernel::CKernelState& k = GetKernelState();
  ++k.m_nFileCalls;
  if (k.m_nReadableBytes == 0) return -1;
  if (k.m_nReadableBytes > 0)
    cb = static_cast<std::size_t>(std::min<std::uint64_t>(cb, k.m_nReadableBytes));
  std::int64_t got = 0;
  if (f->pMemory) {
    const std::uint64_t size = f->pMemory->bytes.size();
    const std::uint64_t n = offset < size ? std::min<std::uint64_t>(cb, size - offset) : 0;
    if (n != 0) std::memcpy(out, f->pMemory->bytes.data() + offset, n);
    got = static_cast<std::int64_t>(n);
  } else {
    ssize_t n = 0;
    do {
      n = ::pread(f->fd, out, std::min(cb, kMaxSystemRead), static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    got = n;
  }
  if (got > 0) {
    if (k.m_nReadableBytes > 0) k.m_nReadableBytes -= got;
    f->lSourceEnd = offset + static_cast<std::uint64_t>(got);
  }
  return got;
}

// Reads ahead from `pos`, at least cbAtLeast bytes where the file has them
// (cbAtLeast is under kReadAheadBytes). The read-ahead doubles while each
// one begins where the last read ended and starts small again after a
// jump. Gives what ReadSource gave; the bytes held before stay on 0 or -1.
std::int64_t ReadAhead(FileEntry* f, std::uint64_t pos, std::size_t cbAtLeast) {
  f->nReadAhead =
      pos == f->lSourceEnd ? std::min(2 * f->nReadAhead, kReadAheadBytes) : kFirstReadAheadBytes;
  const std::int64_t got = ReadSource(f, pos, f->pBuffer.get(), std::max(f->nReadAhead, cbAtLeast));
  if (got > 0) {
    f->lBufferStart = pos;
    f->nBuffered = static_cast<std::size_t>(got);
  }
  return got;
}

// Whether the file has its read-ahead buffer; without one (no memory for
// it) every read goes to the file.
bool HasBuffer(FileEntry* f) {
  if (!f->pBuffer) f->pBuffer.reset(new (std::nothrow) BYTE[kReadAheadBytes]);
  return f->pBuffer != nullptr;
}

}  // namespace

// ---- Files ---------------------------------------------------------------

HFILE _lopen(LPCSTR lpPathName, int iReadWrite) {
  if (lpPathName == nullptr || iReadWrite != static_cast<int>(OF_READ)) return HFILE_ERROR;
  kernel::CKernelState& k = GetKernelState();
  if (auto it = k.m_memoryFiles.find(lpPathName); it != k.m_memoryFiles.end()) {
    FileEntry entry;
    entry.pMemory = it->second;
    return NewFileHandle(std::move(entry));
  }
  // Opened without waiting, so a FIFO with no writer is refused at once
  // rather than holding the open until one comes.
  const int fd = ::open(lpPathName, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return HFILE_ERROR;
  struct stat st {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return HFILE_ERROR;
  }
  FileEntry entry;
  entry.fd = fd;
  return NewFileHandle(std::move(entry));
}

HFILE OpenFile(LPCSTR lpFileName, OFSTRUCT* lpReOpenBuff, UINT uStyle) {
  const HFILE h = _lopen(lpFileName, static_cast<int>(uStyle));
  if (lpReOpenBuff != nullptr) {
    std::memset(lpReOpenBuff, 0, sizeof *lpReOpenBuff);
    lpReOpenBuff->cBytes = static_cast<BYTE>(sizeof *lpReOpenBuff);
    lpReOpenBuff->nErrCode = h == HFILE_ERROR ? 2 : 0;  // 2: file not found
    if (lpFileName != nullptr) {
      std::strncpy(lpReOpenBuff->szPathName, lpFileName, sizeof lpReOpenBuff->szPathName - 1);
    }
  }
  return h;
}

UINT _lread(HFILE hFile, void* lpBuffer, UINT cb) {
  kernel::CKernelState& k = GetKernelState();
  if (k.m_readObserver) k.m_readObserver(cb);
  FileEntry* f = FindFile(hFile);
  if (f == nullptr || (lpBuffer == nullptr && cb != 0)) return static_cast<UINT>(HFILE_ERROR);
  auto* out = static_cast<BYTE*>(lpBuffer);
  std::size_t done = 0;
  bool bFailed = false;
  while (done < cb) {
    const std::uint64_t pos = f->lPos + done;
    const std::size_t left = cb - done;
    if (pos >= f->lBufferStart && pos - f->lBufferStart < f->nBuffered) {
      const auto at = static_cast<std::size_t>(pos - f->lBufferStart);
      const std::size_t n = std::min(left, f->nBuffered - at);
      std::memcpy(out + done, f->pBuffer.get() + at, n);
      done += n;
      continue;
    }
    // A large read goes straight into the caller's buffer; a small one
    // takes what follows with it.
    std::int64_t got = 0;
    if (left < kDirectReadBytes && HasBuffer(f)) {
      got = ReadAhead(f, pos, left);
    } else {
      got = ReadSource(f, pos, out + done, left);
      if (got > 0) done += static_cast<std::size_t>(got);
    }
    if (got <= 0) {
      bFailed = got < 0;
      break;
    }
  }
  if (done < cb) f->bReachedEnd = true;
  if (bFailed && done == 0) return static_cast<UINT>(HFILE_ERROR);
  // Bytes delivered before a failure were read: the position passes them.
  f->lPos += done;
  return static_cast<UINT>(done);
}

LONG _llseek(HFILE hFile, LONG lOffset, int iOrigin) {
  FileEntry* f = FindFile(hFile);
  if (f == nullptr) return -1;
  std::int64_t base = 0;
  switch (iOrigin) {
    case FILE_BEGIN: base = 0; break;
    case FILE_CURRENT: base = static_cast<std::int64_t>(f->lPos); break;
    case FILE_END:
      if (f->pMemory) {
        base = static_cast<std::int64_t>(f->pMemory->bytes.size());
      } else {
        struct stat st {};
        ++GetKernelState().m_nFileCalls;
        if (::fstat(f->fd, &st) != 0) return -1;
        base = st.st_size;
      }
      break;
    default: return -1;
  }
  // From beyond 4 GiB no offset reaches a position a LONG can give back,
  // and the sum need not be formed.
  if (base > 0xFFFFFFFF) return -1;
  const std::int64_t target = base + lOffset;
  if (target < 0 || target > 0x7FFFFFFF) return -1;
  // Reads say where they read, so a seek moves the position alone.
  f->lPos = static_cast<std::uint64_t>(target);
  return static_cast<LONG>(target);
}

HFILE _lclose(HFILE hFile) {
  auto& files = GetKernelState().m_files;
  auto it = files.find(hFile);
  if (it == files.end()) return HFILE_ERROR;
  if (it->second.fd >= 0) ::close(it->second.fd);
  files.erase(it);
  return 0;
}

namespace kernel {

std::size_t OpenFileCount() { return GetKernelState().m_files.size(); }

void RegisterMemoryFile(const std::string& path, std::span<const BYTE> bytes) {
  auto file = std::make_shared<MemoryFile>();
  file->owned.assign(bytes.begin(), bytes.end());
  file->bytes = file->owned;
  GetKernelState().m_memoryFiles[path] = std::move(file);
}

void ServeMemoryBytes(const std::string& path, std::span<const BYTE> bytes) {
  auto file = std::make_shared<MemoryFile>();
  file->bytes = bytes;
  GetKernelState().m_memoryFiles[path] = std::move(file);
}

void UnregisterMemoryFile(const std::string& path) { GetKernelState().m_memoryFiles.erase(path); }

HFILE OpenMemoryBytes(std::span<const BYTE> bytes) {
  auto file = std::make_shared<MemoryFile>();
  file->bytes = bytes;
  FileEntry entry;
  entry.pMemory = std::move(file);
  return NewFileHandle(std::move(entry));
}

bool ReadReachedEnd(HFILE hFile) {
  const FileEntry* f = FindFile(hFile);
  return f != nullptr && f->bReachedEnd;
}

int OpenError(LPCSTR lpPathName) {
  if (lpPathName == nullptr) return EINVAL;
  if (GetKernelState().m_memoryFiles.count(lpPathName) != 0) return 0;
  const int fd = ::open(lpPathName, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno;
  struct stat st {};
  int nError = 0;
  if (::fstat(fd, &st) != 0) {
    nError = errno;
  } else if (S_ISDIR(st.st_mode)) {
    nError = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    nError = ENODEV;
  }
  ::close(fd);
  return nError;
}

void SetReadObserver(std::function<void(UINT requested)> observer) {
  GetKernelState().m_readObserver = std::move(observer);
}

std::uint64_t FileCallCount() { return GetKernelState().m_nFileCalls; }

void FailFileReadsAfter(std::int64_t bytes) {
  GetKernelState().m_nReadableBytes = bytes < 0 ? -1 : bytes;
}

}  // namespace kernel
