// The script's own connection (see clientapilua.h).

#include "script/clientapilua.h"

#include <memory>

#include "script/clientuserlua.h"
#include "script/luausertype.h"
#include "support/error.h"

// Gives scripts a connection object of their own. Register builds the usertype; its methods pass
// Lua strings on as C strings and turn error state into 1 or 0. A script creates an object, which
// first goes through the host's set-ups, then applies settings, calls Init, runs commands with a
// ClientUser and ends with Final. The constructor keeps the raw host pointer, so the host has to
// exist for as long as scripts can create these objects.
ClientApiLua::~ClientApiLua() = default;

void ClientApiLua::Register(lua_State *L, int table, zvscript *host)
{
    // A relative index such as -1 would name another value once the calls below push onto the
    // stack, so it is made absolute first.
    table = lua_absindex(L, table);
    using Api = ClientApiLua;
    LuaUsertype<Api> type(L, "ClientApi");
    type.Constructor(LuaOverload(
        [host]
        {
            auto api = std::make_unique<Api>();
            // The set-ups run before the script gets the object, so its own settings come later
            // and can replace theirs. If one throws, the unique_ptr frees the object.
            for (const auto &setup : host->ClientApiSetups())
                setup(*api);
            return api;
        }));
    type.Method("Init",
                [](Api &api, Error &e)
                {
                    api.Init(&e);
                    return e.Test() ? 1 : 0;
                })
        .Method("Final",
                [](Api &api)
                {
                    Error e;
                    api.Final(&e);
                    // The error is local to this call, so the script gets only the 1 or 0 and no
                    // message text. Severities up to E_INFO count as success.
                    return e.GetSeverity() > E_INFO ? 1 : 0;
                })
        .Method("Run",
                [](Api &api, const std::string &command, ClientUserLua *user)
                {
                    // Checked before Run, so the command is not started when there is no object to
                    // receive its output.
                    if (!user)
                        throw LuaBindingError(
                            "ClientApi:Run needs a ClientUser object to deliver the output to");
                    api.Run(command.c_str(), user);
                })
        .Method("SetClient", [](Api &api, const std::string &v) { api.SetClient(v.c_str()); })
        .Method("SetHost", [](Api &api, const std::string &v) { api.SetHost(v.c_str()); })
        .Method("SetUser", [](Api &api, const std::string &v) { api.SetUser(v.c_str()); })
        .Method("SetPort", [](Api &api, const std::string &v) { api.SetPort(v.c_str()); })
        .Method("SetVersion", [](Api &api, const std::string &v) { api.SetVersion(v.c_str()); })
        .Method("SetProg", [](Api &api, const std::string &v) { api.SetProg(v.c_str()); })
        .Method("SetPassword", [](Api &api, const std::string &v) { api.SetPassword(v.c_str()); })
        .Method("SetVar", [](Api &api, const std::string &name, const std::string &value)
                { api.SetVar(name.c_str(), value.c_str()); })
        .Method("SetProtocol",
                LuaOverload([](Api &api, const std::string &name)
                            { api.SetProtocol(name.c_str()); },
                            [](Api &api, const std::string &name, const std::string &value)
                            { api.SetProtocol(name.c_str(), value.c_str()); }))
        .Method("GetPort",
                [](Api &api) { return std::string(api.GetPort().Text(), api.GetPort().Length()); })
        .Method("GetUser",
                [](Api &api) { return std::string(api.GetUser().Text(), api.GetUser().Length()); })
        .Method("IsUnicode", [](Api &api) { return api.IsUnicode(); })
        .Method("SetTrans", [](Api &api, int output, int content, int fnames, int dialog)
                { api.SetTrans(output, content, fnames, dialog); })
        .Method("Null", [](Api &) { return std::string(); });
    type.Publish(table);
}
