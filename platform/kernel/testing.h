// The kernel's counters and fault injection, for tests, fuzzers and
// benchmarks: what is held and open now, failures made on purpose, and
// files served from memory under a path.
#pragma once

#include "platform/kernel/kernel.h"
#include "platform/kernel/limits.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace kernel {

// Live movable blocks, heap blocks, locks held and files open.
std::size_t BlockCount();
std::size_t HeapBlockCount();
std::size_t LockCount();
std::size_t OpenFileCount();
// Locks held on one block (0 for a bad handle).
unsigned LockCountOf(HGLOBAL hMem);

// Bytes copied so far from a block's old place to its new one when a growth
// moved it.
std::uint64_t BytesMoved();

// Every no of the total cap so far, from FitsTotalCap or from an allocation
// or reservation it refused.
std::uint64_t TotalCapRefusals();

// Whether blocks of 2 MiB and over are asked for on huge pages (the default),
// or come from the C heap as small ones do (the default under the address
// sanitizer, which then knows their bounds).
void SetHugePages(bool bOn);
bool HugePages();

// Makes the mapping call for large blocks (mmap, mremap or madvise) after
// `n` more successful ones fail; a negative n turns the failure off. A
// failed call leaves its pages as they were. With bAndAfter, every call
// after it fails too, and large blocks get no room from the C heap either,
// as when the system has no memory left.
void FailMappingCallAfter(long n, bool bAndAfter = false);
// The mapping calls made so far, failed ones included.
std::uint64_t MappingCallCount();
// The bytes of the pages the kernel holds mapped now.
std::uint64_t MappedBytes();

// Makes the allocation after `n` more successful ones fail (movable and
// heap blocks alike); a negative n turns the failure off.
void FailAllocationAfter(long n);

// Serves `bytes` to _lopen/OpenFile under `path` instead of the disk. The
// bytes are copied; a later registration under the same path replaces them.
void RegisterMemoryFile(const std::string& path, std::span<const BYTE> bytes);
// The same without a copy: the caller keeps `bytes` unchanged until the
// path is unregistered and every handle opened on it is closed.
void ServeMemoryBytes(const std::string& path, std::span<const BYTE> bytes);
void UnregisterMemoryFile(const std::string& path);

// Called with the byte count asked of every _lread; empty to stop.
void SetReadObserver(std::function<void(UINT requested)> observer);

// The calls made beneath the open files so far: each read of a file's bytes
// (one system call for a disk file, one copy for a file served from
// memory) and each query of a disk file's size. _lread makes one only for
// bytes its read-ahead does not hold; _llseek only to find a file's end.
std::uint64_t FileCallCount();
// Makes the reads beneath _lread give `bytes` more bytes, then fail as a
// failing disk does, until called again; a negative count lifts the limit.
void FailFileReadsAfter(std::int64_t bytes);

}  // namespace kernel
