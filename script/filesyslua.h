// FileSysLua: a FileSys whose file operations call script functions kept
// in its fields (an empty field does nothing and answers 0), and the
// usertype "FileSys" with the table "FileOpenMode".
//
// Under API version 1 a function receives the operation's arguments only;
// under any other the object first.  Stat and StatModeTime always receive
// the object.  A script reports a failure by setting the Error it is
// given; a Lua error in the function sets the operation's error.
//
// "Truncate" is one field over both truncate operations: a function
// assigned to it serves the plain one (error) and the sized one (size,
// error); reading it gives that function.

#pragma once

#include <string>

#include "script/luaprotectedfunction.h"
#include "support/filesys.h"

class FileSysLua : public FileSys
{
public:
    enum Slot
    {
        OpenSlot,
        WriteSlot,
        ReadSlot,
        ReadLineSlot,
        CloseSlot,
        StatSlot,
        StatModeTimeSlot,
        TruncateSlot,  // plain
        Truncate1Slot, // sized
        UnlinkSlot,
        RenameSlot,
        ChmodSlot,
        ChmodTimeSlot,
        SlotCount
    };

    FileSysLua(lua_State *L, const char *language, int apiVersion);
    ~FileSysLua() override;

    using FileSys::ChmodTime;
    using FileSys::Truncate;
    void Open(FileOpenMode mode, Error *e) override;
    void Write(const char *buf, int len, Error *e) override;
    int Read(char *buf, int len, Error *e) override;
    int ReadLine(StrBuf *line, Error *e) override;
    void Close(Error *e) override;
    int Stat() override;
    int64_t StatModeTime() override;
    int64_t StatAccessTime() override { return 0; }
    void Truncate(Error *e) override;
    void Truncate(int64_t offset, Error *e) override;
    void Unlink(Error *e = nullptr) override;
    void Rename(FileSys *target, Error *e) override;
    void Chmod(FilePermission perm, Error *e) override;
    void ChmodTime(Error *e) override;

    LuaObject Function(Slot slot) const { return slots[slot].Function(); }
    void SetFunction(Slot slot, const LuaObject &function)
    {
        slots[slot] = LuaProtectedFunction(function);
    }

    // Handed to the library as a file of this type.
    void Adopt(FileSysType kind) { type = kind; }

    LuaObject data;

    // Registers "FileSys" and "FileOpenMode" into the table at index.
    static void Register(lua_State *L, int table, const char *language, int apiVersion);

private:
    template <typename... Args> LuaProtectedResult Invoke(Slot slot, const Args &...args)
    {
        if (apiVersion == 1) return slots[slot].Call(args...);
        return slots[slot].Call(static_cast<FileSysLua *>(this), args...);
    }
    // The shared steps of an operation with an error: the call, the merge
    // of the script's error and the check; true when the results may be
    // used.
    template <typename... Args>
    bool Run(Slot slot, const char *place, Error *e, LuaProtectedResult &result,
             const Args &...args);

    lua_State *L;
    std::string language;
    int apiVersion;
    LuaProtectedFunction slots[SlotCount];
};
