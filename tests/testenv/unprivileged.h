// Runs a test as an unprivileged user. Root may write and read everything,
// so checks of "not writable" and "not readable" mean nothing when the
// suite runs as root (as CI does): there the test re-runs itself, alone, in
// a child process as user nobody (setpriv), and passes when the child does.
// Shared by the suites of every layer (tests/testenv).

#pragma once

#include <string>

enum class UnprivilegedRun
{
    Here,      // not root, or the child: go on with the checks
    InChild,   // a child as nobody ran them; its result is recorded
    Impossible // no child can run here (nobody cannot reach the binary)
};

// why receives the child's output when it could not run.
UnprivilegedRun runUnprivileged(std::string *why);

// Use at the top of a test body.
#define RUN_UNPRIVILEGED()                                                                         \
    do                                                                                             \
    {                                                                                              \
        std::string unprivilegedWhy;                                                               \
        const UnprivilegedRun unprivilegedRun = runUnprivileged(&unprivilegedWhy);                 \
        if (unprivilegedRun == UnprivilegedRun::Impossible)                                        \
            GTEST_SKIP() << "cannot run as user nobody here: " << unprivilegedWhy;                 \
        if (unprivilegedRun == UnprivilegedRun::InChild) return;                                   \
    } while (false)
