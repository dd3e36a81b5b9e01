// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/VectorState.h"

#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#define QUILLO_X86_VECTOR_STATE 1
#endif

namespace quillo {

#ifdef QUILLO_X86_VECTOR_STATE
namespace {

// Intel SDM vol. 1, 13.6: XGETBV with ECX = 1 returns XINUSE, where
// supported (CPUID.(EAX=0DH,ECX=1):EAX bit 2).
constexpr unsigned kXsaveLeaf = 0x0D;
constexpr unsigned kXgetbvEcx1Bit = 1u << 2;
constexpr unsigned kXinUseSelector = 1;
// XINUSE components: 2 is YMM_Hi128, 6 is ZMM_Hi256 (the upper halves of
// the sixteen low registers).
constexpr uint64_t kUpperHalves = (1ull << 2) | (1ull << 6);

bool CanReadInUse() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid_count(kXsaveLeaf, 1, &eax, &ebx, &ecx, &edx)) return false;
  return (eax & kXgetbvEcx1Bit) != 0;
}

} // namespace

void ClearInheritedVectorState() {
  if (__builtin_cpu_supports("avx")) __asm__ volatile("vzeroupper");
}

bool UpperVectorStateInUse() {
  if (!__builtin_cpu_supports("avx") || !CanReadInUse()) return false;
  uint32_t low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(kXinUseSelector));
  return ((uint64_t(high) << 32 | low) & kUpperHalves) != 0;
}
#else
void ClearInheritedVectorState() {}

bool UpperVectorStateInUse() { return false; }
#endif

} // namespace quillo
