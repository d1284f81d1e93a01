// ZVLua::ZVLua: the script API's client object "ZV".  A script creates one
// with ZV.ZV.new(), sets connection settings as properties, connects, runs
// commands and gets their output as Lua arrays, converts forms between
// text and tables, and disconnects.  Failures are Lua errors or false
// results by the exception level: 0 raises nothing, 1 raises for errors,
// 2 (the default) also for warnings, for connecting twice and for
// disconnecting when not connected.
//
// Every command reports through the owned client-user bridge
// (clientuserzvlua.h), whose result lists keep what the last command
// produced.  When the library reports its fatal disconnecting error during
// a command, the connection is ended here once Run has returned.
// Variables of the object's environment are read with the method
// env(name).  Used on the script's thread only.

#pragma once

#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "client/clientapi.h"
#include "support/environment.h"

class zvscript;

namespace ZVLua
{

class ClientUserZVLua;
class SpecManager;

class ZVLua
{
public:
    enum Flag
    {
        Tagged = 0x01,
        Connected = 0x02,
        FactsKnown = 0x04,
        Unicode = 0x08,
        CaseInsensitive = 0x10,
        Track = 0x20,
        Streams = 0x40,
        Graph = 0x80,
    };

    ZVLua();
    ZVLua(const ZVLua &) = delete;
    ZVLua &operator=(const ZVLua &) = delete;
    ~ZVLua();

    ClientApi &Api() { return *client; }
    ClientUserZVLua &Bridge() { return *bridge; }
    SpecManager &Specs() { return *specs; }
    Environment &Enviro() { return *enviro; }

    // The usertype "ZV" into the table at index; new runs host's ClientApi
    // set-ups (null: none).
    static void Register(lua_State *L, int index, const zvscript *host);

    // The operations behind the script's names; L is the calling thread.
    // Those that can raise take it for the script position.
    bool Connect(lua_State *L);
    bool Disconnect(lua_State *L);
    bool IsConnected(lua_State *L);
    // The output array, or false (pushed); raises by the exception level.
    int Run(lua_State *L, const std::string &command, const std::vector<std::string> &args);
    // Pushes the text or false.
    int FormatSpec(lua_State *L, const std::string &type, int table);
    int ParseSpec(lua_State *L, const std::string &type, const std::string &text);
    // A fact of the server: runs "info" first when the facts are not known.
    void LearnFacts(lua_State *L, const char *property);
    void SetCharset(lua_State *L, const char *name);
    void SetDebug(int level);
    void SetTrack(lua_State *L, bool on);
    void SetApiLevel(int level);
    bool IsIgnored(const std::string &path);

    bool Has(Flag flag) const { return (flags & flag) != 0; }
    void SetFlag(Flag flag, bool on) { flags = on ? (flags | flag) : (flags & ~flag); }

    std::string prog = "unnamed zvlua script";
    std::string version;
    std::string ticketFile;
    std::string trustFile;
    int depth = 0;
    int debug = 0;
    int exceptionLevel = 2;
    int apiLevel = 96;
    int serverLevel = 0;
    int maxResults = 0;
    int maxScanRows = 0;
    int maxLockTime = 0;

private:
    void Trace(const char *text) const;
    void ForgetFacts();
    void LearnFromProtocol();

    std::unique_ptr<SpecManager> specs;
    std::unique_ptr<ClientUserZVLua> bridge;
    std::unique_ptr<ClientApi> client;
    std::unique_ptr<Environment> enviro;
    unsigned flags = 0xC1;
};

} // namespace ZVLua
