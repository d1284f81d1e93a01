// Identifiers of the calling thread and the process, and random numbers in a
// range.  The trace prefix shows the thread
// identifier; temporary file names use all three.

#pragma once

// The system's identifier of the calling thread.
int CurrentThreadId();

// The system's identifier of the process.
int CurrentProcessId();

// low + (r / 4) mod (high - low + 1) in unsigned arithmetic, with r 32 bits
// from the system's cryptographic generator: a value from low to high
// inclusive.  When high - low + 1 wraps to 0 (the whole 32-bit range) the
// result is low + r / 4.
unsigned RandomInRange(unsigned low, unsigned high);
