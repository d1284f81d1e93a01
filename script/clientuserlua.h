// ClientUserLua: a ClientUser whose callbacks call script functions kept in
// its fields, and the usertype "ClientUser" that scripts make it through.
//
// A callback whose field holds no function runs the ClientUser base
// unchanged.  Under API version 1 a function receives the callback's
// arguments only; under any other it receives the object first.  A Lua
// error in a callback with an error argument reaches the command through
// that error; in the others it is dropped.  A File function that fails or
// returns no script FileSys falls back to the library's own file object.

#pragma once

#include <string>

#include "client/clientuser.h"
#include "net/keepalive.h"
#include "script/luaprotectedfunction.h"
#include "script/zvscript.h"

class ClientUserLua : public ClientUser, public KeepAlive
{
public:
    // The script-function fields, in their order.
    enum Slot
    {
        InputDataSlot,
        OutputTextSlot,
        OutputBinarySlot,
        OutputInfoSlot,
        OutputStatSlot,
        HandleErrorSlot,
        OutputErrorSlot,
        MessageSlot,
        EditSlot,
        PromptSlot,
        ErrorPauseSlot,
        FileSlot,
        SlotCount
    };
    static const char *const slotNames[SlotCount];

    ClientUserLua(lua_State *L, const char *language, int apiVersion);
    ~ClientUserLua() override;

    using ClientUser::Prompt;
    void InputData(StrBuf *buf, Error *e) override;
    void OutputText(const char *data, int length) override;
    void OutputBinary(const char *data, int length) override;
    void OutputInfo(char level, const char *text) override;
    void OutputStat(StrDict *record) override;
    void HandleError(Error *err) override;
    void OutputError(const char *text) override;
    void Message(Error *err) override;
    void Edit(FileSys *f, Error *e) override;
    void Prompt(Error *msg, StrBuf &rsp, int noEcho, Error *e) override;
    void ErrorPause(char *text, Error *e) override;
    FileSys *File(int kind) override;

    bool IsAlive() override { return true; }

    // The function in a field (nil when empty), and a new one (nil empties it).
    LuaObject Function(Slot slot) const { return slots[slot].Function(); }
    void SetFunction(Slot slot, const LuaObject &function)
    {
        slots[slot] = LuaProtectedFunction(function);
    }

    LuaObject data;

    // Registers "ClientUser" into the table at index.
    // Its new runs the host's ClientUser set-ups on every object.
    static void Register(lua_State *L, int table, zvscript *host, const char *language);

private:
    template <typename... Args> LuaProtectedResult Invoke(Slot slot, const Args &...args)
    {
        if (apiVersion == 1) return slots[slot].Call(args...);
        return slots[slot].Call(static_cast<ClientUserLua *>(this), args...);
    }
    // The context name of a slot's runtime-error message.
    std::string Place(Slot slot) const;
    // Reports a callback's failure into e; true when it failed.
    bool Failed(Slot slot, const LuaProtectedResult &result, Error *e);
    // Checks a callback without an error argument; failures are dropped.
    void Discard(Slot slot, const LuaProtectedResult &result);
    // Sets buf to a callback's string result; a failure, or a result of
    // another type, goes into e instead.
    void TakeString(Slot slot, const LuaProtectedResult &result, StrBuf *buf, Error *e);

    lua_State *L;
    std::string language;
    int apiVersion;
    LuaProtectedFunction slots[SlotCount];
};
