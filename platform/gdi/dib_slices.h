// Conversion of a picture in slices of rows on several threads.
#pragma once

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

namespace gdi {

// Work in slices of whole rows on several threads where the picture is
// large enough to pay for them; each slice writes only its own rows, so the
// result is the same whatever the threads' order. A slice whose thread
// cannot be started is done on the calling thread.
inline constexpr std::uint64_t kPixelsPerSlice = std::uint64_t{1} << 20;
inline constexpr unsigned kMaxSlices = 8;

template <typename Fn>
struct Slice {
  const Fn* pfn = nullptr;
  std::int64_t y0 = 0, y1 = 0;
  pthread_t thread{};
  bool bStarted = false;

  static void* Run(void* p) {
    const auto* s = static_cast<const Slice*>(p);
    (*s->pfn)(s->y0, s->y1);
    return nullptr;
  }
};

// The pixels a slice must have and the threads there are; tests and
// fuzzers make slices small and the threads many, so that small pictures
// reach every slice boundary on any machine. 0 keeps the default.
struct SliceGrain {
  std::atomic<std::uint64_t> pixels{0};
  std::atomic<unsigned> cores{0};
};
inline SliceGrain& GetSliceGrain() {
  static SliceGrain grain;
  return grain;
}

// How many slices a picture of rows x pixels is converted in.
inline unsigned SliceCount(std::int64_t rows, std::uint64_t pixels) {
  const SliceGrain& grain = GetSliceGrain();
  const std::uint64_t perSlice = grain.pixels != 0 ? grain.pixels.load() : kPixelsPerSlice;
  const unsigned cores =
      grain.cores != 0 ? grain.cores.load() : std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::max<std::uint64_t>(
      1, std::min<std::uint64_t>(
             {std::uint64_t{kMaxSlices}, cores, pixels / perSlice, static_cast<std::uint64_t>(rows)})));
}

// Calls fn(y0, y1) for each of n slices of [0, rows), n <= rows, so each
// slice holds at least one row.
template <typename Fn>
void RunSlices(unsigned n, std::int64_t rows, const Fn& fn) {
  if (n <= 1) {
    fn(std::int64_t{0}, rows);
    return;
  }
  std::array<Slice<Fn>, kMaxSlices> slices{};
  for (unsigned i = 0; i < n; ++i) {
    slices[i].pfn = &fn;
    slices[i].y0 = rows * i / n;
    slices[i].y1 = rows * (i + 1) / n;
  }
  for (unsigned i = 1; i < n; ++i) {
    slices[i].bStarted = pthread_create(&slices[i].thread, nullptr, &Slice<Fn>::Run, &slices[i]) == 0;
  }
  fn(slices[0].y0, slices[0].y1);
  for (unsigned i = 1; i < n; ++i) {
    if (slices[i].bStarted) {
      pthread_join(slices[i].thread, nullptr);
    } else {
      fn(slices[i].y0, slices[i].y1);
    }
  }
}

template <typename Fn>
void ForEachSlice(std::int64_t rows, std::uint64_t pixels, const Fn& fn) {
  RunSlices(SliceCount(rows, pixels), rows, fn);
}

}  // namespace gdi
