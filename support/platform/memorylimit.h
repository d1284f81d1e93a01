// The address-space limit of this process, for the daemon's render
// workers: a worker holds its decoders to the share of the memory budget it
// was granted by lowering its own soft RLIMIT_AS before each decode, so an
// allocation past the share fails instead of growing the process.

#pragma once

namespace Platform
{

// The address space this process has mapped now (VmSize), in bytes; -1 with
// errno set when it cannot be read.
long long AddressSpaceSize();

// Sets the soft RLIMIT_AS to bytes (kept under the hard limit); bytes < 0
// raises it to the hard limit.  Children started afterwards inherit it.
// Returns 0, or -1 with errno set.
int SetAddressSpaceLimit(long long bytes);

// Lets the allocator keep up to bytes of freed memory at the top of its
// heap instead of giving it back at once: a process that makes and frees the
// same buffers for every small file (a compressor's state, say) would give
// them back and fault them in again each time. Returns 0, or -1.
int KeepFreedHeap(long long bytes);

// Lets the allocator serve requests below bytes from its heap, where a
// freed buffer is reused by the next, instead of mapping each afresh (and
// faulting its pages in again) above its default of 128 KiB, which a set
// KeepFreedHeap no longer raises by itself. Returns 0, or -1.
int HeapServesBelow(long long bytes);

// Gives the freed memory of the allocator's heap back to the system
// (malloc_trim), free pages in its middle included. Returns 0, or -1 when
// nothing could be given back.
int GiveBackFreedHeap();

// The resident size of process pid (its own when pid is 0) in bytes, from
// /proc/<pid>/statm; -1 with errno set when it cannot be read.
long long ResidentSize(int pid);

// How many times its size a process of this build is: 1, or more in a
// build with the address sanitizer, whose shadow memory and quarantine grow
// every process. Budgets that count processes at a fixed size scale by it.
int BuildMemoryFactor();

} // namespace Platform
