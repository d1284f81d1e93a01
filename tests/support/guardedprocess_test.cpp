// A program under a guard: its exit code and exec failures come back as a
// plain spawn's would, its address-space limit is the one the kernel shows
// in /proc/self/limits, and however its run ends (by itself, abandoned, at
// the time limit, over its memory limit, or by the owner's end) nothing it
// started is left: not a background child, not one that left the session
// with setsid, not one orphaned on the way. The output file goes only when
// the run was cut short. A guard the program kills or stops leaves nothing
// to an owner that is a subreaper either. The programs are sh, setsid,
// sleep, grep and python3 (which touches memory).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/platform/guardedprocess.h"
#include "support/platform/process.h"
#include "support/platform/processtree.h"

namespace guardedprocess_test
{

namespace
{

class GuardedProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/guardedprocess-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }

    void TearDown() override
    {
        const std::string command = "rm -rf '" + folder + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    std::string path(const std::string &name) const { return folder + "/" + name; }

    static std::string readAll(const std::string &file)
    {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static bool exists(const std::string &file)
    {
        struct stat st;
        return ::stat(file.c_str(), &st) == 0;
    }

    // Starts sh -c script under a guard, its standard streams on /dev/null
    // (a process left behind by a fault must not hold the test's own).
    int start(const std::string &script, Platform::GuardedRun *run, long long addressSpace = 0,
              int timeLimitMs = 0, long long treeResident = 0)
    {
        const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        words = {"sh", "-c", script};
        argv.clear();
        for (std::string &word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        output = path("out.png");
        Platform::GuardedProgram program;
        program.argv = argv.data();
        program.inputFd = nothing;
        program.outputFd = nothing;
        program.errorFd = nothing;
        program.addressSpaceBytes = addressSpace;
        program.timeLimitMs = timeLimitMs;
        program.treeResidentBytes = treeResident;
        program.abandonedOutputPath = output.c_str();
        const int rc = Platform::SpawnGuarded(program, run);
        ::close(nothing);
        return rc;
    }

    // Waits (bounded) for the guard's end and reaps it; its exit code, or
    // -1000 when it did not end within a minute.
    static int reap(const Platform::GuardedRun &run)
    {
        if (Platform::PollProcess(run.guardPid, 60000) != 1) return -1000;
        int exitCode = -1;
        if (Platform::WaitProcess(run.guardPid, &exitCode) != 0) return -1001;
        return exitCode;
    }

    // The numbers the script wrote to the file, once there are count.
    std::vector<long> pidsFrom(const std::string &file, size_t count)
    {
        std::vector<long> pids;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline)
        {
            pids.clear();
            std::istringstream in(readAll(file));
            long pid = 0;
            while (in >> pid)
                pids.push_back(pid);
            if (pids.size() >= count) return pids;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return pids;
    }

    // Every pid is gone (ESRCH), none left running or adopted by init.
    static void expectAllGone(const std::vector<long> &pids)
    {
        for (long pid : pids)
        {
            errno = 0;
            EXPECT_EQ(::kill(pid_t(pid), 0), -1) << pid;
            EXPECT_EQ(errno, ESRCH) << pid;
        }
    }

    std::string folder;
    std::string output;
    std::vector<std::string> words;
    std::vector<char *> argv;
};

} // namespace

TEST_F(GuardedProcessTest, ExitCodesAndExecFailuresComeBackAsASpawnsWould)
{
    const std::string notExecutable = path("plain.txt");
    std::ofstream(notExecutable) << "echo never\n";
    struct Case
    {
        const char *name;
        std::vector<std::string> argv;
        int spawnErrno; // 0: started
        int exitCode;
    };
    const Case cases[] = {
        {"exit code", {"sh", "-c", "exit 7"}, 0, 7},
        {"ended by a signal", {"sh", "-c", "kill -9 $$"}, 0, 128 + SIGKILL},
        {"success", {"true"}, 0, 0},
        {"missing program", {"/no/such/converter"}, ENOENT, 0},
        {"not on PATH", {"no-such-converter-on-path"}, ENOENT, 0},
        {"not executable", {notExecutable}, EACCES, 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> copies = c.argv;
        std::vector<char *> vector;
        for (std::string &word : copies)
            vector.push_back(word.data());
        vector.push_back(nullptr);
        Platform::GuardedProgram program;
        program.argv = vector.data();
        program.inputFd = Platform::inheritDescriptor;
        program.outputFd = Platform::inheritDescriptor;
        program.errorFd = Platform::inheritDescriptor;
        Platform::GuardedRun run;
        errno = 0;
        const int rc = Platform::SpawnGuarded(program, &run);
        if (c.spawnErrno != 0)
        {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(errno, c.spawnErrno);
            EXPECT_EQ(run.guardPid, -1);
            continue;
        }
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(reap(run), c.exitCode);
        Platform::ReleaseGuarded(&run);
    }
}

// The kernel's own account of the program's limits.
TEST_F(GuardedProcessTest, TheProgramHasItsAddressSpaceLimit)
{
    const std::string limits = path("limits.txt");
    Platform::GuardedRun run;
    ASSERT_EQ(start("grep '^Max address space' /proc/self/limits > '" + limits + "'", &run,
                    300LL * 1024 * 1024),
              0);
    ASSERT_EQ(reap(run), 0);
    Platform::ReleaseGuarded(&run);
    std::istringstream line(readAll(limits));
    std::string max, address, space, soft, hard, unit;
    line >> max >> address >> space >> soft >> hard >> unit;
    EXPECT_EQ(soft, "314572800");
    EXPECT_EQ(hard, "314572800");
}

// A pipe the owner holds (such as a worker's reply pipe, whose end tells
// the daemon the worker is gone) ends when the owner closes it, even while
// the guard and its program run.
TEST_F(GuardedProcessTest, TheGuardHoldsNoneOfTheOwnersDescriptors)
{
    int owners[2] = {-1, -1};
    ASSERT_EQ(::pipe(owners), 0);
    Platform::GuardedRun run;
    ASSERT_EQ(start("exec sleep 600", &run), 0);
    ::close(owners[1]);
    pollfd end{owners[0], POLLIN, 0};
    EXPECT_EQ(::poll(&end, 1, 10000), 1);
    char byte = 0;
    EXPECT_EQ(::read(owners[0], &byte, 1), 0);
    ::close(owners[0]);
    Platform::AbandonGuarded(&run);
    EXPECT_EQ(reap(run), 128 + SIGKILL);
}

TEST_F(GuardedProcessTest, NothingTheProgramStartedOutlivesItsRun)
{
    enum class End
    {
        ByItself,  // the program exits (with 0), its children still running
        Abandoned, // the owner gives it up
        TimeLimit, // the guard's own limit
        OwnersEnd  // the control pipe closes without a word
    };
    struct Case
    {
        const char *name;
        End end;
        bool outputRemoved;
        // What the guard tells, where the owner still listens.
        Platform::GuardedEnd told;
    };
    const Case cases[] = {
        {"the program ends by itself", End::ByItself, false, Platform::GuardedEnd::ProgramEnded},
        {"the owner abandons it", End::Abandoned, true, Platform::GuardedEnd::GuardLost},
        {"the time limit passes", End::TimeLimit, true, Platform::GuardedEnd::TimeLimit},
        {"the owner ends", End::OwnersEnd, true, Platform::GuardedEnd::GuardLost},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string pids = path("pids.txt");
        ::unlink(pids.c_str());
        const std::string script =
            "echo output > '" + path("out.png") +
            "'\n"
            "sleep 600 & echo $! >> '" +
            pids +
            "'\n"
            "setsid sleep 600 & echo $! >> '" +
            pids + "'\n" +
            (c.end == End::ByItself ? "while [ ! -e '" + path("go") + "' ]; do sleep 0.02; done\n"
                                    : "exec sleep 600\n");
        Platform::GuardedRun run;
        ASSERT_EQ(start(script, &run, 0, c.end == End::TimeLimit ? 1500 : 0), 0);
        const std::vector<long> started = pidsFrom(pids, 2);
        ASSERT_EQ(started.size(), 2u);
        for (long pid : started)
            ASSERT_EQ(::kill(pid_t(pid), 0), 0) << pid;
        // It ends by itself once the test has seen its children run.
        if (c.end == End::ByItself) std::ofstream(path("go")) << "go\n";
        if (c.end == End::Abandoned) Platform::AbandonGuarded(&run);
        if (c.end == End::OwnersEnd) Platform::ReleaseGuarded(&run);
        const int exitCode = reap(run);
        EXPECT_EQ(Platform::GuardedEndOf(run), c.told);
        Platform::ReleaseGuarded(&run);
        EXPECT_EQ(exitCode, c.end == End::ByItself ? 0 : 128 + SIGKILL);
        // The guard ends only once it has reaped every descendant.
        expectAllGone(started);
        EXPECT_EQ(exists(path("out.png")), !c.outputRemoved);
    }
}

// Three children of 48 MiB each, every one of them within the limit alone:
// one in the program's group, one that left it with setsid and one
// orphaned (its parent subshell has ended, so it is the guard's child).
// All three pass 140 MiB together, any two of them do not, so a kind left
// uncounted would let them run on; the guard ends them all, with the
// output. The same three within 512 MiB run until the program ends.
TEST_F(GuardedProcessTest, TheGuardHoldsTheProgramsWholeTreeToItsMemoryLimit)
{
    constexpr long long mebibyte = 1024 * 1024;
    struct Case
    {
        const char *name;
        long long limit;
        Platform::GuardedEnd told;
        int exitCode;
    };
    const Case cases[] = {
        {"together past the limit", 140 * mebibyte, Platform::GuardedEnd::OverMemory,
         128 + SIGKILL},
        {"together within the limit", 512 * mebibyte, Platform::GuardedEnd::ProgramEnded, 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string pids = path("pids.txt");
        ::unlink(pids.c_str());
        // Each writes its pid once its memory is touched, and holds it.
        const std::string touch = path("touch.py");
        std::ofstream(touch) << "import os, sys, time\n"
                                "b = bytearray(48 << 20)\n"
                                "b[::4096] = b'x' * len(b[::4096])\n"
                                "open(sys.argv[1], 'a').write('%d\\n' % os.getpid())\n"
                                "time.sleep(600)\n";
        const std::string child = "python3 '" + touch + "' '" + pids + "'";
        const std::string script = "echo output > '" + path("out.png") + "'\n" + child +
                                   " &\nsetsid " + child + " &\n( " + child + " & )\n" +
                                   "while [ \"$(cat '" + pids +
                                   "' 2>/dev/null | wc -l)\" -lt 3 ]; do sleep 0.02; done\n"
                                   // All three held long enough for the guard to look.
                                   "sleep 1\n";
        Platform::GuardedRun run;
        ASSERT_EQ(start(script, &run, 0, 0, c.limit), 0);
        const int exitCode = reap(run);
        EXPECT_EQ(Platform::GuardedEndOf(run), c.told);
        Platform::ReleaseGuarded(&run);
        EXPECT_EQ(exitCode, c.exitCode);
        // Those that had touched their memory by the end.
        std::vector<long> started;
        std::istringstream in(readAll(pids));
        for (long pid = 0; in >> pid;)
            started.push_back(pid);
        if (c.told == Platform::GuardedEnd::ProgramEnded)
        {
            EXPECT_EQ(started.size(), 3u);
        }
        expectAllGone(started);
        EXPECT_EQ(exists(path("out.png")), c.told == Platform::GuardedEnd::ProgramEnded);
    }
}

// A program that kills its guard, or stops it, after starting children in
// its group, out of it with setsid and orphaned: an owner that is a
// subreaper (a forked child of the test here, so that the test process
// adopts nothing) kills a stopped guard with what it guards, hears no word
// from either guard, and ends whatever it was handed; nothing is left once
// it has ended.
TEST_F(GuardedProcessTest, AKilledOrStoppedGuardLeavesNothingToASubreaperOwner)
{
    struct Case
    {
        const char *name;
        const char *signal;
    };
    const Case cases[] = {
        {"killed", "KILL"},
        {"stopped", "STOP"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string pids = path("pids.txt");
        ::unlink(pids.c_str());
        const std::string record = " & echo $! >> '" + pids + "'";
        const std::string script = "sleep 600" + record + "\nsetsid sleep 600" + record +
                                   "\n( sleep 600" + record + " )\nkill -" + c.signal +
                                   " $PPID\nexec sleep 600\n";
        // The owner's exit code: 0 when all went as it should.
        const pid_t owner = ::fork();
        ASSERT_GE(owner, 0);
        if (owner == 0)
        {
            if (Platform::BecomeChildSubreaper() != 0) ::_exit(10);
            Platform::GuardedRun run;
            if (start(script, &run) != 0) ::_exit(11);
            int exitCode = -1;
            for (int slices = 0; Platform::ReapProcess(run.guardPid, &exitCode) == 0; ++slices)
            {
                if (slices > 3000) ::_exit(12);
                if (Platform::GuardedIsStopped(run))
                {
                    Platform::KillGuarded(&run);
                    Platform::WaitProcess(run.guardPid, &exitCode);
                    break;
                }
                Platform::PollProcess(run.guardPid, 20);
            }
            const bool told = Platform::GuardedEndOf(run) != Platform::GuardedEnd::GuardLost;
            Platform::ReleaseGuarded(&run);
            Platform::EndAllChildren();
            ::_exit(told ? 13 : exitCode == 128 + SIGKILL ? 0 : 14);
        }
        int ownerExit = -1;
        ASSERT_EQ(Platform::PollProcess(owner, 60000), 1);
        ASSERT_EQ(Platform::WaitProcess(owner, &ownerExit), 0);
        EXPECT_EQ(ownerExit, 0);
        const std::vector<long> started = pidsFrom(pids, 3);
        ASSERT_EQ(started.size(), 3u);
        expectAllGone(started);
    }
}

} // namespace guardedprocess_test
