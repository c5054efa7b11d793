// Files under the Win16 names: disk files opened without waiting and kept
// to regular ones, or bytes served from memory.
#include "platform/kernel/kernel.h"

#include "platform/kernel/kernel_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using kernel::FileEntry;
using kernel::GetKernelState;
using kernel::kFirstFileHandle;
using kernel::kLastFileHandle;

namespace {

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
  if (f->pMemory) {
    const std::uint64_t size = f->pMemory->size();
    const std::uint64_t left = f->lPos < size ? size - f->lPos : 0;
    const std::uint64_t n = cb < left ? cb : left;
    if (n != 0) std::memcpy(lpBuffer, f->pMemory->data() + f->lPos, n);
    f->lPos += n;
    return static_cast<UINT>(n);
  }
  auto* out = static_cast<BYTE*>(lpBuffer);
  UINT done = 0;
  while (done < cb) {
    const ssize_t got = ::read(f->fd, out + done, cb - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return done != 0 ? done : static_cast<UINT>(HFILE_ERROR);
    }
    if (got == 0) break;
    done += static_cast<UINT>(got);
  }
  f->lPos += done;
  return done;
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
        base = static_cast<std::int64_t>(f->pMemory->size());
      } else {
        struct stat st {};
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
  if (f->fd >= 0 && ::lseek(f->fd, static_cast<off_t>(target), SEEK_SET) < 0) return -1;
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
  GetKernelState().m_memoryFiles[path] =
      std::make_shared<const std::vector<BYTE>>(bytes.begin(), bytes.end());
}

void UnregisterMemoryFile(const std::string& path) { GetKernelState().m_memoryFiles.erase(path); }

void SetReadObserver(std::function<void(UINT requested)> observer) {
  GetKernelState().m_readObserver = std::move(observer);
}

}  // namespace kernel
