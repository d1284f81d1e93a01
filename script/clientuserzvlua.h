// ZVLua::ClientUserZVLua: the callback object of every command a "ZV"
// object runs.  It turns each callback into an entry of the result lists,
// answers input requests and prompts from a queue the script filled
// beforehand, turns tagged output into Lua tables through the
// `SpecManager`, writes diffs into the output, and lends the library a
// keep-alive check and the script transfer bridge.  It calls no script
// function: a script sees what a command produced only after it ended.
//
// The library's fatal "disconnecting" error is only noted here: the
// connection is torn down by the owner once Run has returned
// (TakeFatalDisconnect), never from inside a callback of the running
// command.  Used on the script's thread only.

#pragma once

#include <deque>
#include <memory>
#include <string>

#include <lua.hpp>

#include "client/clientuser.h"
#include "net/keepalive.h"
#include "script/luaobject.h"
#include "script/resultlists.h"

namespace ZVLua
{

class SpecManager;
class ZVLua;

class ClientUserZVLua : public ClientUser, public KeepAlive
{
public:
    ClientUserZVLua(ZVLua *owner, SpecManager *specs);
    ~ClientUserZVLua() override;

    void InputData(StrBuf *buf, Error *e) override;
    void HandleError(Error *err) override;
    void Message(Error *err) override;
    void OutputBinary(const char *data, int length) override;
    void OutputText(const char *data, int length) override;
    void OutputStat(StrDict *varList) override;
    using ClientUser::Prompt;
    void Prompt(const StrPtr &msg, StrBuf &rsp, int noEcho, Error *e) override;
    using ClientUser::Diff;
    void Diff(FileSys *f1, FileSys *f2, int doPage, char *diffFlags, Error *e) override;
    int Resolve(ClientActionResolve *r, int preview, Error *e) override;
    int Resolve(ClientMerge *m, Error *e) override;
    using ClientUser::CreateProgress;
    ClientProgress *CreateProgress(int type) override;
    int ProgressIndicator() override;
    void Finished() override;

    bool IsAlive() override { return alive != 0; }

    // A string is queued a line at a time, anything else whole.
    bool SetInput(const LuaObject &value, lua_State *L);
    void ResetResults();

    void SetCommand(const std::string &name) { command.Set(name.c_str()); }
    void SetDebugLevel(int level) { debugLevel = level; }
    void SetTrack(bool on) { track = on ? 1 : 0; }
    void SetState(lua_State *state) { L = state; }
    ResultLists &Results() { return *results; }

    // Whether the library reported its fatal disconnecting error since
    // the last question.
    bool TakeFatalDisconnect();

private:
    void Trace(int above, const char *text) const;

    StrBuf command;
    SpecManager *specs;
    std::unique_ptr<ResultLists> results;
    std::deque<LuaObject> input;
    int debugLevel = 0;
    int alive = 0;
    int track = 0;
    ZVLua *owner;
    lua_State *L = nullptr;
    bool fatalDisconnect = false;
};

} // namespace ZVLua
