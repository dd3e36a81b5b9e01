// SPDX-License-Identifier: GPL-2.0-or-later
// The vector registers' state a new thread inherits from the one that
// started it. On x86-64 a thread starts with a copy of its parent's
// registers: when the parent (a window's thread, after the toolkit's drawing
// code) left the upper halves of the AVX registers in use, every SSE
// instruction of the child pays for merging them. A job's analysis of
// 100,000 files took half as long again in the window as in qdefrag.
#pragma once

namespace quillo {

// Clears the upper halves of the calling thread's AVX registers where the
// processor has them (VZEROUPPER); nothing elsewhere. For the start of a
// long-running thread.
void ClearInheritedVectorState();

// Whether the calling thread's upper AVX register halves are in use, as the
// processor's XINUSE bits tell; false where they cannot be read.
bool UpperVectorStateInUse();

} // namespace quillo
