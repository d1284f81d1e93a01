// The changed os functions (see scriptos.h).

#include "script/scriptos.h"

#include <string>
#include <vector>

#include "script/zvscriptimpl53.h"
#include "support/commandargs.h"
#include "support/debug.h"
#include "support/msgcatalog.h"
#include "support/platform/host.h"
#include "support/platform/process.h"
#include "support/tunables.h"

const ErrorId ScriptOs::OsExitCalled = {ErrorId::Make(4, 0, 0, MsgScript::subsystem, 25),
                                        "The Lua os.exit() function was called."};

namespace
{

// The shell of one os.execute, the leader of a process group of its own:
// at the time limit the whole group is ended, so nothing a compound
// command started ("sleep 100; true", "sleep 100 & wait") outlives it.
class ShellGroup
{
public:
    ShellGroup() = default;
    ShellGroup(const ShellGroup &) = delete;
    ShellGroup &operator=(const ShellGroup &) = delete;
    // Reached with a running shell only when the wait is left early.
    ~ShellGroup() { End(); }

    bool Start(const CommandArgs &args, const char *display, int inputFd, Error *e)
    {
        std::vector<char *> argv;
        for (int i = 0; i < args.Count(); ++i)
            argv.push_back(args.Arg(i)->Text());
        argv.push_back(nullptr);
        pid = Platform::SpawnProcessGroupLeader(argv.data(), nullptr, inputFd,
                                                Platform::inheritDescriptor,
                                                Platform::inheritDescriptor);
        if (pid < 0) e->SetSysError("Execution Failed", display);
        return pid > 0;
    }

    // True once the shell has ended within milliseconds (left for Wait).
    bool PollExit(int milliseconds) const
    {
        return pid <= 0 || Platform::PollProcess(pid, milliseconds) != 0;
    }

    // Reaps the shell: its exit code (128 + the signal for an end by a
    // signal), or -1 when the wait fails.
    int Wait()
    {
        int code = -1;
        if (pid > 0 && Platform::WaitProcess(pid, &code) < 0) code = -1;
        pid = -1;
        return code;
    }

    // Ends every process of the group and reaps the shell.
    void End()
    {
        if (pid <= 0) return;
        Platform::KillProcessGroup(pid);
        Wait();
    }

private:
    int pid = -1; // also the group's id
};

std::string Trimmed(const char *text)
{
    std::string command = text ? text : "";
    const char *blanks = " \t\r\n\f\v";
    const size_t first = command.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    const size_t last = command.find_last_not_of(blanks);
    return command.substr(first, last - first + 1);
}

std::string Shell()
{
    StrBuf shell;
    if (Platform::EnvironmentVariable("SHELL", shell) && shell.Length() && shell.Text()[0] == '/')
        return shell.Text();
    return "/bin/sh";
}

int Execute(lua_State *L)
{
    zvscript::impl53 *engine = zvscript::impl53::FromState(L);
    return engine->Host()->os_execute(L);
}

int SetLocale(lua_State *L)
{
    return luaL_error(L, "The os_setlocale() function is unavailable.");
}

int Exit(lua_State *L)
{
    zvscript::impl53 *engine = zvscript::impl53::FromState(L);
    {
        Error marker;
        marker.Set(ScriptOs::OsExitCalled);
        engine->Host()->SetRealError(&marker);
    }
    return luaL_error(L, "The os_exit() function is unavailable.");
}

} // namespace

int ScriptOs::Open(lua_State *L)
{
    luaopen_os(L);
    lua_pushcfunction(L, ::Execute);
    lua_setfield(L, -2, "execute");
    lua_pushcfunction(L, SetLocale);
    lua_setfield(L, -2, "setlocale");
    lua_pushcfunction(L, Exit);
    lua_setfield(L, -2, "exit");
    return 1;
}

int ScriptOs::Execute(zvscript *host, Error *engineError, lua_State *L)
{
    const bool hasCommand = !lua_isnoneornil(L, 1);
    const std::string command = Trimmed(luaL_optstring(L, 1, nullptr));

    CommandArgs args;
    const std::string shell = Shell();
    args.AddArg(shell.c_str());
    args.AddArg("-c");
    args.AddArg(command.c_str());

    // The child's standard input is a pipe whose writing end closes at
    // once: a command that reads it sees its end instead of waiting.
    int input[2] = {-1, -1};
    Error e;
    ShellGroup runner;
    if (Platform::MakePipe(input) < 0)
        e.SetSysError("pipe", command.c_str());
    else
    {
        Platform::CloseDescriptor(input[1]);
        runner.Start(args, command.c_str(), input[0], &e);
        Platform::CloseDescriptor(input[0]);
    }
    if (e.Test())
    {
        if (!hasCommand)
        {
            lua_pushboolean(L, 0);
            return 1;
        }
        StrBuf text;
        e.Fmt(text);
        std::string message = "zv/os_execute: ";
        message += text.Text();
        while (!message.empty() && message.back() == '\n')
            message.pop_back();
        lua_pushlstring(L, message.data(), message.size());
        return lua_error(L);
    }

    while (!runner.PollExit(100))
    {
        // Checked even on a cancelled host: a command never outlives the
        // time limit.
        if (host->checkTime())
        {
            if (!host->Cancelled())
            {
                engineError->Clear();
                host->SetLimitMessage(true, engineError);
                host->Cancel(*engineError);
            }
            if (Tunables::Get(DT_SCRIPT) > 3)
                Debug::Printf("SCRIPT zv/os_execute scriptCancelMsg block\n");
            runner.End();
            return luaL_error(L, "zv/os_execute");
        }
    }
    const int code = runner.Wait();
    if (!hasCommand)
    {
        lua_pushboolean(L, code == 0);
        return 1;
    }
    const int signal = Platform::SignalOfExitCode(code);
    if (code == 0)
        lua_pushboolean(L, 1);
    else
        lua_pushnil(L);
    lua_pushstring(L, signal ? "signal" : "exit");
    lua_pushinteger(L, signal ? signal : code);
    return 3;
}
