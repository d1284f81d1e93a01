// The signal state a spawned child should start with (platform code only).
//
// A child inherits the signal mask and ignored dispositions across exec.  The
// interrupt handler keeps SIGINT blocked and SIGPIPE ignored in this process
// (signals.h), so every posix_spawn of ours passes its attributes through
// here: empty mask, SIGINT and SIGPIPE back to their defaults.

#pragma once

#include <spawn.h>

namespace Platform
{

// Adds POSIX_SPAWN_SETSIGMASK and POSIX_SPAWN_SETSIGDEF to initialised
// attributes.  Returns 0 or an errno value.
int ResetChildSignals(posix_spawnattr_t *attr);

} // namespace Platform
