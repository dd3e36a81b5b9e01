// SPDX-License-Identifier: GPL-2.0-or-later
// A thread inherits the upper halves of its parent's AVX registers, and
// clearing them at its start leaves it as a thread of a quiet parent.
#include <gtest/gtest.h>

#include <thread>

#include "platform/VectorState.h"

namespace quillo::test {
namespace {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Fills ymm0 with ones, as drawing code compiled for AVX may leave it
// (AVX instructions only, no AVX2).
void DirtyUpperHalves() {
  __asm__ volatile("vpcmpeqd %%xmm0, %%xmm0, %%xmm0\n\t"
                   "vinsertf128 $1, %%xmm0, %%ymm0, %%ymm0" ::: "xmm0");
}
#endif

TEST(VectorState, AThreadStartsWithItsParentsUpperHalvesUntilItClearsThem) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (!__builtin_cpu_supports("avx")) GTEST_SKIP() << "no AVX";
  DirtyUpperHalves();
  if (!UpperVectorStateInUse()) GTEST_SKIP() << "the processor does not report XINUSE";
  bool inherited = false;
  bool afterClearing = true;
  std::thread child([&] {
    inherited = UpperVectorStateInUse();
    ClearInheritedVectorState();
    afterClearing = UpperVectorStateInUse();
  });
  child.join();
  EXPECT_TRUE(inherited);
  EXPECT_FALSE(afterClearing);
  ClearInheritedVectorState();
  EXPECT_FALSE(UpperVectorStateInUse());
#else
  GTEST_SKIP() << "not x86-64";
#endif
}

} // namespace
} // namespace quillo::test
