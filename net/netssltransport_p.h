// Internals of the TLS transport shared with tests (not a private class):
// the locks under which each side's process-wide context is built, so that a
// test can hold one and see a connect give up instead of building unlocked.

#pragma once

#include <mutex>

// The lock of the accepting side's context, or of the connecting side's.
std::timed_mutex &NetSslContextLock(bool accepting);
