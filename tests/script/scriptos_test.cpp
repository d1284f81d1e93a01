// The changed os functions and the embedded module searcher.  The exit
// statuses of os.execute are compared with lua5.3 in impl53_test.cpp; here
// the parts that differ from the interpreter on purpose.

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "script/luaobject.h"
#include "script/scriptos.h"
#include "script/zvscript.h"
#include "script_fixture.h"

namespace scriptos_test
{

using namespace ScriptFixture;

namespace
{

std::string RunCollected(zvscript &host, const char *script, Error *e)
{
    Error prelude;
    host.runString(OutputPrelude, &prelude);
    host.runString(script, e);
    return Collected(host);
}

// The process's state letter and group from /proc (0 when it is gone).
char ProcessState(int pid, int *group = nullptr)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t name = stat.rfind(')');
    if (name == std::string::npos) return 0;
    char state = 0;
    int parent = 0;
    int pgrp = 0;
    std::istringstream(stat.substr(name + 1)) >> state >> parent >> pgrp;
    if (group) *group = pgrp;
    return state;
}

bool Live(char state)
{
    return state != 0 && state != 'Z' && state != 'X';
}

// True when pid still runs after a grace of some seconds (a killed process
// is gone, or a zombie, at once).
bool StillRuns(int pid)
{
    for (int i = 0; i < 100 && Live(ProcessState(pid)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return Live(ProcessState(pid));
}

// The running (not zombie) processes of the group.
std::vector<int> LiveMembers(int group)
{
    std::vector<int> members;
    DIR *proc = opendir("/proc");
    if (!proc) return members;
    while (const dirent *entry = readdir(proc))
    {
        const int pid = std::atoi(entry->d_name);
        int pgrp = 0;
        if (pid > 0 && Live(ProcessState(pid, &pgrp)) && pgrp == group) members.push_back(pid);
    }
    closedir(proc);
    return members;
}

} // namespace

TEST(ScriptOs, ExecuteClosesTheChildsInput)
{
    Error e;
    zvscript host(1, 20191, &e);
    // cat would wait for ever on an input that stays open.
    EXPECT_EQ(RunCollected(host, "print(os.execute('cat; exit 4'))", &e), "nil\texit\t4\n")
        << Text(e);
}

TEST(ScriptOs, ExecuteShellIsNeverTakenFromConfiguration)
{
    // ComSpec names the shell only where the platform has one; a value of
    // it is never run.
    setenv("ComSpec", "/nonexistent/shell", 1);
    Error e;
    zvscript host(1, 20191, &e);
    EXPECT_EQ(RunCollected(host, "print(os.execute('exit 0'))", &e), "true\texit\t0\n") << Text(e);
    unsetenv("ComSpec");
}

TEST(ScriptOs, ExecuteEndsAtTheTimeLimit)
{
    Error e;
    zvscript host(1, 20191, &e);
    host.SetTimeLimit(1000000000LL);
    EXPECT_FALSE(host.runString("os.execute('sleep 30')", &e));
    EXPECT_EQ(Text(e), "Script ran over time limit of 00:00:01.");
}

TEST(ScriptOs, ExecuteEndsTheCommandsWholeGroupAtTheTimeLimit)
{
    // Each command writes the shell's id (its group's) and then the id of
    // the sleep it starts, in the foreground or in the background.
    const char *commands[] = {
        "echo $$ > '%s'; sh -c 'echo $$ >> \"$0\"; exec sleep 30' '%s'; true",
        "echo $$ > '%s'; sleep 30 & echo $! >> '%s'; wait",
    };
    const std::string dir = MakeTempDir();
    const std::string ids = dir + "/ids";
    for (const char *command : commands)
    {
        SCOPED_TRACE(command);
        std::string line(command);
        for (size_t at; (at = line.find("%s")) != std::string::npos;)
            line.replace(at, 2, ids);
        Error e;
        zvscript host(1, 20191, &e);
        host.SetTimeLimit(2000000000LL);
        EXPECT_FALSE(host.runString(("os.execute([[" + line + "]])").c_str(), &e));
        EXPECT_EQ(Text(e), "Script ran over time limit of 00:00:02.");

        int group = 0;
        int sleeper = 0;
        std::istringstream(ReadFile(ids)) >> group >> sleeper;
        ASSERT_GT(group, 1);
        ASSERT_GT(sleeper, 1);
        // Killed processes may stay zombies until their new parent reaps
        // them; none may still run.
        EXPECT_FALSE(StillRuns(sleeper)) << "the sleep outlived the limit";
        EXPECT_TRUE(LiveMembers(group).empty()) << "a process of the group outlived the limit";
        if (StillRuns(sleeper)) kill(sleeper, SIGKILL);
    }
    RemoveTree(dir);
}

TEST(ScriptOs, RefusedFunctions)
{
    struct Case
    {
        const char *script;
        const char *message;
    };
    const Case cases[] = {
        {"os.setlocale('C')", "The os_setlocale() function is unavailable."},
        {"os.setlocale()", "The os_setlocale() function is unavailable."},
        {"os.exit(0)", "The os_exit() function is unavailable."},
    };
    for (const Case &c : cases)
    {
        Error e;
        zvscript host(1, 20191, &e);
        const std::string out = RunCollected(
            host, (std::string("print(select(2, pcall(function() ") + c.script + " end)))").c_str(),
            &e);
        EXPECT_EQ(out.substr(out.find("]:1: ")), std::string("]:1: ") + c.message + "\n")
            << c.script;
    }
}

TEST(ScriptOs, ExitIsReportedToTheCaller)
{
    Error e;
    zvscript host(1, 20191, &e);
    EXPECT_FALSE(host.runString("os.exit(1)", &e));
    EXPECT_EQ(Text(e), "The Lua os.exit() function was called.");

    Error define;
    ASSERT_TRUE(host.runString("function leave() os.exit() end", &define));
    Error call;
    EXPECT_FALSE(host.callFunction("leave", &call).has_value());
    EXPECT_EQ(Text(call), "The Lua os.exit() function was called.");
    EXPECT_TRUE(call.CheckId(ScriptOs::OsExitCalled));
}

TEST(ScriptOs, OptionFilterKeepsTheExitMarker)
{
    Error e;
    zvscript host(1, 20191, &e);
    host.ConfigBinding(2,
                       zvscript::OptionFilter([](SCR_BINDING_LUA_OPTS option)
                                              { return option != SCR_BINDING_LUA_OPTS_OS_EXIT; }),
                       &e);
    // The script swallows the error; the host's own later report cannot
    // replace the marker, so the call still tells of os.exit.
    ASSERT_TRUE(host.runString("function leave() pcall(os.exit) error('later') end", &e));
    Error call;
    host.callFunction("leave", &call);
    EXPECT_EQ(Text(call), "The Lua os.exit() function was called.");
}

TEST(ScriptSearcher, EmbeddedModules)
{
    const std::string dir = MakeTempDir();
    WriteFile(dir + "/argparse.lua", "return 'from disk'");
    struct Case
    {
        const char *name;
        const char *script;
        const char *output;
    };
    const std::string path = "package.path = '" + dir + "/?.lua' ";
    const Case cases[] = {
        {"embedded",
         "package.path = '' local a = require 'argparse' print(type(a), a.version, "
         "package.loaded.argparse == a)",
         "table\t0.7.1\ttrue\n"},
        {"disk wins", "print(require 'argparse')", "from disk\n"},
        {"unknown", "package.path = '' print(select(2, pcall(require, 'nosuch')))",
         "module 'nosuch' not found:\n\tno field package.preload['nosuch']\n"},
        {"url layer",
         "package.path = '' local c = require 'cURL' print(type(c.easy), "
         "select(2, package.searchers[#package.searchers]('cURL.utils')), c.OPT_URL == "
         "lcurl.OPT_URL)",
         "function\t@Internal/cURL.utils\ttrue\n"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Error e;
        zvscript host(1, 20191, &e);
        const std::string script =
            (std::string(c.name) == "disk wins" ? path : std::string()) + c.script;
        EXPECT_EQ(RunCollected(host, script.c_str(), &e), c.output) << Text(e);
    }
    RemoveTree(dir);
}

} // namespace scriptos_test
