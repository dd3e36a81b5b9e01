// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/ProcessHeap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace quillo {

namespace {

// Address space the heap takes when it first grows; memory is only used as
// it is touched.
constexpr size_t kHeapReserveBytes = 256u << 20;
// Free memory at the heap's top goes back to the system only beyond this,
// well above the reserve, so the reserve is not handed back at once.
constexpr size_t kKeepFreedBytes = 1u << 30;
constexpr size_t kHugePageBytes = 2u << 20;
// Allocations this small come from the heap, not from a mapping of their
// own; enough of them make it grow.
constexpr size_t kProbeBytes = 64u << 10;
constexpr size_t kMaxProbes = 64;

uintptr_t RoundUp(uintptr_t value, size_t unit) { return (value + unit - 1) / unit * unit; }
uintptr_t RoundDown(uintptr_t value, size_t unit) { return value / unit * unit; }

} // namespace

void PrepareProcessHeap() {
  // One arena: the engine's thread allocates from the heap prepared below,
  // not from an arena of its own.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_TRIM_THRESHOLD, int(kKeepFreedBytes));
  mallopt(M_TOP_PAD, int(kHeapReserveBytes));

  // Make the heap take its reserve now, then ask for large pages over it.
  void* before = sbrk(0);
  if (before == reinterpret_cast<void*>(-1)) return;
  std::array<void*, kMaxProbes> probes{};
  size_t count = 0;
  while (count < kMaxProbes && sbrk(0) == before) probes[count++] = malloc(kProbeBytes);
  for (size_t i = 0; i < count; ++i) free(probes[i]);
  void* after = sbrk(0);
  uintptr_t from = RoundUp(reinterpret_cast<uintptr_t>(before), kHugePageBytes);
  uintptr_t to = RoundDown(reinterpret_cast<uintptr_t>(after), kHugePageBytes);
  // Only a hint: without it the heap works as before.
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

void ReturnFreedMemory() { malloc_trim(0); }

} // namespace quillo
