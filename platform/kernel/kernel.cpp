#include "platform/kernel/kernel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

struct Block {
  BYTE* pData = nullptr;
  std::size_t cbSize = 0;
  unsigned nLocks = 0;
};

struct FileEntry {
  int fd = -1;                                     // a disk file
  std::shared_ptr<const std::vector<BYTE>> memory;  // or bytes served from memory
  std::uint64_t lPos = 0;
};

// From this size on, zero-filled memory is fresh pages that the system
// has already cleared.
constexpr std::size_t kFreshPagesBytes = 1 << 20;

std::uint64_t CapFromEnvironment() {
  constexpr std::uint64_t kDefaultCap = 1ull << 30;
  const char* value = std::getenv("KELVORAN_MEMORY_CAP");
  if (value == nullptr || *value == '\0') return kDefaultCap;
  char* end = nullptr;
  errno = 0;
  const unsigned long long cap = std::strtoull(value, &end, 10);
  if (errno != 0 || end == value || *end != '\0') return kDefaultCap;
  return cap;
}

struct Kernel {
  std::uint64_t cap = CapFromEnvironment();
  long failAfter = -1;

  std::uintptr_t nextHandle = 1;
  std::unordered_map<HGLOBAL, Block> blocks;
  std::map<std::uintptr_t, HGLOBAL> byAddress;  // first byte -> block
  std::size_t nLocks = 0;

  std::unordered_set<void*> heap;

  std::map<HFILE, FileEntry> files;
  HFILE nextFile = 5;
  std::map<std::string, std::shared_ptr<const std::vector<BYTE>>> memoryFiles;
  std::function<void(UINT)> readObserver;

  // Whether one more allocation of `bytes` may go ahead.
  bool Admit(std::uint64_t bytes) {
    if (bytes > cap) return false;
    if (failAfter == 0) {
      failAfter = -1;
      return false;
    }
    if (failAfter > 0) --failAfter;
    return true;
  }

  Block* Find(HGLOBAL h) {
    auto it = blocks.find(h);
    return it == blocks.end() ? nullptr : &it->second;
  }
};

Kernel& K() {
  static Kernel kernel;
  return kernel;
}

std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

FileEntry* FindFile(HFILE h) {
  auto it = K().files.find(h);
  return it == K().files.end() ? nullptr : &it->second;
}

HFILE NewFileHandle(FileEntry entry) {
  Kernel& k = K();
  // File handles stay small positive numbers; look for a free one.
  for (int tries = 0; tries < 0x7FFF; ++tries) {
    const HFILE h = k.nextFile;
    k.nextFile = k.nextFile >= 0x7FFE ? 5 : k.nextFile + 1;
    if (!k.files.contains(h)) {
      k.files.emplace(h, std::move(entry));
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
  Kernel& k = K();
  if (auto it = k.memoryFiles.find(lpPathName); it != k.memoryFiles.end()) {
    FileEntry entry;
    entry.memory = it->second;
    return NewFileHandle(std::move(entry));
  }
  const int fd = ::open(lpPathName, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return HFILE_ERROR;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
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
  if (K().readObserver) K().readObserver(cb);
  FileEntry* f = FindFile(hFile);
  if (f == nullptr || (lpBuffer == nullptr && cb != 0)) return static_cast<UINT>(HFILE_ERROR);
  if (f->memory) {
    const std::uint64_t size = f->memory->size();
    const std::uint64_t left = f->lPos < size ? size - f->lPos : 0;
    const std::uint64_t n = cb < left ? cb : left;
    if (n != 0) std::memcpy(lpBuffer, f->memory->data() + f->lPos, n);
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
    case 0: base = 0; break;
    case 1: base = static_cast<std::int64_t>(f->lPos); break;
    case 2:
      if (f->memory) {
        base = static_cast<std::int64_t>(f->memory->size());
      } else {
        struct stat st {};
        if (::fstat(f->fd, &st) != 0) return -1;
        base = st.st_size;
      }
      break;
    default: return -1;
  }
  const std::int64_t target = base + lOffset;
  if (target < 0 || target > 0x7FFFFFFF) return -1;
  if (f->fd >= 0 && ::lseek(f->fd, static_cast<off_t>(target), SEEK_SET) < 0) return -1;
  f->lPos = static_cast<std::uint64_t>(target);
  return static_cast<LONG>(target);
}

HFILE _lclose(HFILE hFile) {
  auto it = K().files.find(hFile);
  if (it == K().files.end()) return HFILE_ERROR;
  if (it->second.fd >= 0) ::close(it->second.fd);
  K().files.erase(it);
  return 0;
}

// ---- Memory blocks -------------------------------------------------------

HGLOBAL GlobalAlloc(UINT uFlags, DWORD dwBytes) {
  Kernel& k = K();
  if (!k.Admit(dwBytes)) return nullptr;
  const std::size_t n = dwBytes != 0 ? dwBytes : 1;  // every block has a first byte
  void* p = (uFlags & GMEM_ZEROINIT) != 0 ? std::calloc(n, 1) : std::malloc(n);
  if (p == nullptr) return nullptr;
  const auto h = reinterpret_cast<HGLOBAL>(k.nextHandle++);
  k.blocks.emplace(h, Block{static_cast<BYTE*>(p), dwBytes, 0});
  k.byAddress.emplace(Address(p), h);
  return h;
}

HGLOBAL GlobalReAlloc(HGLOBAL hMem, DWORD dwBytes, UINT uFlags) {
  Kernel& k = K();
  Block* b = k.Find(hMem);
  if (b == nullptr || b->nLocks != 0) return nullptr;
  if (!k.Admit(dwBytes)) return nullptr;
  const std::size_t n = dwBytes != 0 ? dwBytes : 1;
  const bool zeroGrowth = (uFlags & GMEM_ZEROINIT) != 0 && dwBytes > b->cbSize;
  void* p = nullptr;
  if (zeroGrowth && dwBytes >= kFreshPagesBytes) {
    // A large block comes zeroed from the system: no need to clear it again.
    p = std::calloc(n, 1);
    if (p == nullptr) return nullptr;
    std::memcpy(p, b->pData, b->cbSize);
    std::free(b->pData);
  } else {
    p = std::realloc(b->pData, n);
    if (p == nullptr) return nullptr;
    if (zeroGrowth) std::memset(static_cast<BYTE*>(p) + b->cbSize, 0, dwBytes - b->cbSize);
  }
  k.byAddress.erase(Address(b->pData));
  b->pData = static_cast<BYTE*>(p);
  b->cbSize = dwBytes;
  k.byAddress.emplace(Address(p), hMem);
  return hMem;
}

void* GlobalLock(HGLOBAL hMem) {
  Block* b = K().Find(hMem);
  if (b == nullptr) return nullptr;
  ++b->nLocks;
  ++K().nLocks;
  return b->pData;
}

BOOL GlobalUnlock(HGLOBAL hMem) {
  Block* b = K().Find(hMem);
  if (b == nullptr || b->nLocks == 0) return FALSE;
  --b->nLocks;
  --K().nLocks;
  return b->nLocks != 0 ? TRUE : FALSE;
}

HGLOBAL GlobalHandle(const void* p) {
  auto it = K().byAddress.find(Address(p));
  return it == K().byAddress.end() ? nullptr : it->second;
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
  Kernel& k = K();
  auto it = k.blocks.find(hMem);
  if (it == k.blocks.end()) return hMem;
  k.nLocks -= it->second.nLocks;
  k.byAddress.erase(Address(it->second.pData));
  std::free(it->second.pData);
  k.blocks.erase(it);
  return nullptr;
}

DWORD GlobalSize(HGLOBAL hMem) {
  const Block* b = K().Find(hMem);
  return b == nullptr ? 0 : static_cast<DWORD>(b->cbSize);
}

// ---- Heap blocks ---------------------------------------------------------

void* _fmalloc(std::size_t size) {
  Kernel& k = K();
  if (!k.Admit(size)) return nullptr;
  void* p = std::malloc(size != 0 ? size : 1);
  if (p != nullptr) k.heap.insert(p);
  return p;
}

void _ffree(void* p) {
  if (p == nullptr) return;
  if (K().heap.erase(p) != 0) std::free(p);
}

// ---- Text ----------------------------------------------------------------

LPSTR AnsiUpper(LPSTR lpString) {
  if (lpString == nullptr) return nullptr;
  for (char* c = lpString; *c != '\0'; ++c) {
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  }
  return lpString;
}

// ---- Services for tests, fuzzers and the tools ---------------------------

namespace kernel {

std::uint64_t MemoryCap() { return K().cap; }
void SetMemoryCap(std::uint64_t bytes) { K().cap = bytes; }
std::size_t BlockCount() { return K().blocks.size(); }
std::size_t HeapBlockCount() { return K().heap.size(); }
std::size_t LockCount() { return K().nLocks; }
std::size_t OpenFileCount() { return K().files.size(); }

unsigned LockCountOf(HGLOBAL hMem) {
  const Block* b = K().Find(hMem);
  return b == nullptr ? 0 : b->nLocks;
}

std::size_t BytesFrom(const void* p) {
  const auto& byAddress = K().byAddress;
  auto it = byAddress.upper_bound(Address(p));
  if (it == byAddress.begin()) return 0;
  --it;
  const Block* b = K().Find(it->second);
  if (b == nullptr || b->nLocks == 0) return 0;
  const std::uintptr_t offset = Address(p) - it->first;
  return offset < b->cbSize ? b->cbSize - offset : 0;
}

void FailAllocationAfter(long n) { K().failAfter = n < 0 ? -1 : n; }

void RegisterMemoryFile(const std::string& path, std::span<const BYTE> bytes) {
  K().memoryFiles[path] = std::make_shared<const std::vector<BYTE>>(bytes.begin(), bytes.end());
}

void UnregisterMemoryFile(const std::string& path) { K().memoryFiles.erase(path); }
void ClearMemoryFiles() { K().memoryFiles.clear(); }

void SetReadObserver(std::function<void(UINT requested)> observer) {
  K().readObserver = std::move(observer);
}

}  // namespace kernel
