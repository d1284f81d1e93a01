// The crypto library's process-wide start for programs whose worker threads
// use it (digests of transferred files, TLS) and may still be winding down
// while the process exits.
//
// By default the library frees its state in an exit handler, which also
// retires the per-thread clean-up; a thread of a pool that is ending just
// then (its owner saw it finish before the thread itself was gone) keeps its
// per-thread error state for ever, and the leak checker of a sanitized
// build reports it. Started without the exit handler, the library keeps its
// state until the process is gone and every thread frees its own.

#pragma once

// Call first thing in main, before any thread or any use of the library.
void CryptoLibraryStartWithoutExitCleanup();
