// The processes under a process: the resident size of a tree counts its
// grandchildren and never its root, a process's children are found from
// any of its threads, and a stopped process is told from a running one.
// sh, sleep and python3 (which touches a known amount of memory) play the
// tree; ps, reading the kernel's own account, is the oracle of its size.

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "filetree_fixture.h"
#include "support/platform/process.h"
#include "support/platform/processtree.h"

namespace processtree_test
{

namespace
{

constexpr long long mebibyte = 1024 * 1024;

// Polls the condition for up to 30 seconds.
template <typename Condition> bool waitFor(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The resident size ps gives for the processes, summed, in bytes.
long long residentByPs(const std::vector<int> &pids)
{
    std::string command = "ps -o rss= -p ";
    for (size_t i = 0; i < pids.size(); ++i)
        command += (i ? "," : "") + std::to_string(pids[i]);
    FILE *ps = popen(command.c_str(), "r");
    if (!ps) return -1;
    long long sum = 0;
    for (long long kib = 0; fscanf(ps, "%lld", &kib) == 1;)
        sum += kib * 1024;
    pclose(ps);
    return sum;
}

class ProcessTree : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(scratch.Ok()); }

    void TearDown() override
    {
        for (int pid : started)
        {
            // The whole tree: every process of it stays in the root's group.
            Platform::KillProcessGroup(pid);
            int exitCode = 0;
            Platform::WaitProcess(pid, &exitCode);
        }
    }

    // Starts sh -c script as a child of the test, in a group of its own.
    int startShell(const std::string &script)
    {
        std::vector<std::string> words = {"sh", "-c", script};
        std::vector<char *> argv;
        for (std::string &word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        const int pid = Platform::SpawnProcessGroupLeader(
            argv.data(), nullptr, Platform::inheritDescriptor, Platform::inheritDescriptor,
            Platform::inheritDescriptor);
        if (pid > 0) started.push_back(pid);
        return pid;
    }

    FileTreeTest::ScratchDir scratch;
    std::vector<int> started;
};

} // namespace

// sh, its child sh, and the grandchild python3 holding 40 MiB: the tree
// under the root counts both below it, and what ps says they hold; the
// python3 process has nothing under it. The root's children are found
// whichever of its threads started them (here sh has one; the subreaper's
// case, with many, is the guard's and the worker's).
TEST_F(ProcessTree, TheResidentSizeOfATreeCountsEveryDescendantButTheRoot)
{
    const std::string touch = scratch.Path("touch.py");
    const std::string pidFile = scratch.Path("pid");
    std::ofstream(touch) << "import os, sys, time\n"
                            "b = bytearray(40 << 20)\n"
                            "b[::4096] = b'x' * len(b[::4096])\n"
                            "open(sys.argv[1] + '.new', 'w').write('%d' % os.getpid())\n"
                            "os.rename(sys.argv[1] + '.new', sys.argv[1])\n"
                            "time.sleep(600)\n";
    const int root = startShell("sh -c \"python3 '" + touch + "' '" + pidFile + "'; :\"; :");
    ASSERT_GT(root, 0);
    int python = 0;
    ASSERT_TRUE(waitFor(
        [&]() { return (python = std::atoi(FileTreeTest::ReadFile(pidFile).c_str())) > 0; }));
    int middle[4] = {0, 0, 0, 0};
    ASSERT_EQ(Platform::ChildrenOf(root, middle, 4), 1);
    int below[4] = {0, 0, 0, 0};
    ASSERT_EQ(Platform::ChildrenOf(middle[0], below, 4), 1);
    EXPECT_EQ(below[0], python);

    const long long pageBytes = sysconf(_SC_PAGESIZE);
    const long long tree = Platform::TreeResidentBytes(root, pageBytes);
    const long long oracle = residentByPs({middle[0], python});
    EXPECT_GE(tree, 40 * mebibyte);
    // The two read at moments apart: a page or two may come or go.
    EXPECT_NEAR(double(tree), double(oracle), double(mebibyte));
    EXPECT_EQ(Platform::TreeResidentBytes(python, pageBytes), 0);
}

TEST_F(ProcessTree, AStoppedProcessIsToldFromARunningOne)
{
    const int pid = startShell("exec sleep 600");
    ASSERT_GT(pid, 0);
    struct Step
    {
        const char *name;
        int signal; // 0: none
        bool stopped;
    };
    const Step steps[] = {
        {"running", 0, false},
        {"stopped", SIGSTOP, true},
        {"continued", SIGCONT, false},
    };
    for (const Step &step : steps)
    {
        SCOPED_TRACE(step.name);
        if (step.signal != 0)
        {
            ASSERT_EQ(::kill(pid, step.signal), 0);
        }
        EXPECT_TRUE(waitFor([&]() { return Platform::ProcessIsStopped(pid) == step.stopped; }));
    }
    Platform::KillProcess(pid);
    int exitCode = 0;
    ASSERT_EQ(Platform::WaitProcess(pid, &exitCode), 0);
    started.clear();
    EXPECT_FALSE(Platform::ProcessIsStopped(pid));
}

} // namespace processtree_test
