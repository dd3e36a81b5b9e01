// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace quillo {

// Readies the allocator for an analysis that keeps a record per file:
// every thread allocates from one heap, freed memory stays in it, and the
// heap is backed by 2 MiB pages where the kernel offers them on request.
// A page fault per 4 KiB was a quarter of the analysis on a virtual
// machine. Call first thing in main, before other threads exist.
void PrepareProcessHeap();

// Hands the memory that is free in the heap back to the system: a program
// that goes on after a job (the window) calls it when the job ends, since
// the prepared heap keeps what is freed.
void ReturnFreedMemory();

} // namespace quillo
