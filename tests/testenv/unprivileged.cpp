// The unprivileged re-run (unprivileged.h), in plain POSIX calls, so that
// suites of every layer can use it, with Qt or without.

#include "tests/testenv/unprivileged.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

std::string ThisProgram()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// Runs argv with HOME and TMPDIR at /tmp, its output and errors merged into
// output; false when it did not end within the limit (it is killed then).
bool RunMerged(const std::vector<std::string> &argv, int limitMs, std::string *output, int *status)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return false;
    const pid_t child = fork();
    if (child < 0)
    {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return false;
    }
    if (child == 0)
    {
        dup2(pipeEnds[1], 1);
        dup2(pipeEnds[1], 2);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        setenv("HOME", "/tmp", 1);
        setenv("TMPDIR", "/tmp", 1);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    bool ended = true;
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
        {
            ended = false;
            break;
        }
        pollfd readable{pipeEnds[0], POLLIN, 0};
        if (poll(&readable, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        output->append(buffer, static_cast<size_t>(n));
    }
    close(pipeEnds[0]);
    if (!ended) kill(child, SIGKILL);
    waitpid(child, status, 0);
    return ended;
}

} // namespace

UnprivilegedRun runUnprivileged(std::string *why)
{
    if (geteuid() != 0) return UnprivilegedRun::Here;
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    std::string output;
    int status = 0;
    if (!RunMerged({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                    ThisProgram(), filter},
                   120000, &output, &status))
    {
        ADD_FAILURE() << "the unprivileged run did not end\n" << output;
        return UnprivilegedRun::InChild;
    }
    if (output.find("[ RUN      ]") == std::string::npos)
    {
        // The test program never started as nobody (unreachable path, or
        // no setpriv).
        *why = output;
        return UnprivilegedRun::Impossible;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return UnprivilegedRun::InChild;
}
