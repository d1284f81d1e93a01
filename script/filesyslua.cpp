// Script file operations (see filesyslua.h).

#include "script/filesyslua.h"

#include <cmath>
#include <cstring>

#include "script/luausertype.h"
#include "script/zvscriptimpl53.h"

namespace
{

// A new Error shared with the script (Lua owns it; the reference keeps it).
LuaObject NewError(lua_State *L, Error *&error)
{
    LuaStack::PushOwned(L, Error());
    error = LuaStack::ToUsertype<Error>(L, -1);
    // The reference is taken before the pop; with neither in place the collector could free the
    // Error while the raw pointer is still in use. The pointer is therefore good only as long as
    // the returned object.
    LuaObject object(L, -1);
    lua_pop(L, 1);
    return object;
}

// index counts the script's results from 1, as Lua does, not from 0 like result.values.
std::string Mismatch(int index, const LuaObject &value, const char *expected)
{
    return "stack index " + std::to_string(index) + ", expected " + expected + ", received " +
           value.TypeName();
}

// An integer result; a number with an integral value is accepted.
bool IntegerOf(const LuaObject &value, long long &out)
{
    // A true integer is taken as it is. Otherwise 5.0 gives 5, while 5.5, infinities and NaN are
    // refused. The bound of 9.0e18 lies below the largest long long, about 9.22e18, so the cast
    // cannot overflow.
    if (value.AsInteger(out)) return true;
    double number = 0;
    if (!value.AsNumber(number) || !std::isfinite(number) || std::floor(number) != number ||
        std::fabs(number) > 9.0e18)
        return false;
    out = static_cast<long long>(number);
    return true;
}

// FileSys.new: any number of arguments; exactly one becomes the data.
class NewFile : public LuaCallable
{
public:
    // Keeps the state given at registration for the files it makes. The state passed to Call may
    // be another one, such as a coroutine's, and is used for the arguments and the result.
    NewFile(lua_State *L, std::string language, int apiVersion)
        : L(L), language(std::move(language)), apiVersion(apiVersion)
    {
    }
    bool Matches(lua_State *, int) const override { return true; }
    int Call(lua_State *state, int first) override
    {
        auto file = std::make_unique<FileSysLua>(L, language.c_str(), apiVersion);
        // With first at 2 and the top at 2 there is one argument, which is stored; with the top at
        // 1 or 4 there are none or three, and data keeps its default.
        if (lua_gettop(state) - first + 1 == 1) file->data = LuaObject(state, first);
        // Handing over the unique_ptr makes Lua the owner of the new file.
        return LuaStack::Traits<std::unique_ptr<FileSysLua>>::Push(state, std::move(file));
    }

private:
    lua_State *L;
    std::string language;
    int apiVersion;
};

} // namespace

FileSysLua::FileSysLua(lua_State *L, const char *language, int apiVersion)
    : L(L), language(language), apiVersion(apiVersion)
{
}

FileSysLua::~FileSysLua() = default;

template <typename... Args>
bool FileSysLua::Run(Slot slot, const char *place, Error *e, LuaProtectedResult &result,
                     const Args &...args)
{
    // The script reports trouble through this Error, passed after the other arguments. Its content
    // is merged into e before the call itself is checked, so it is not lost if the call failed as
    // well. e must not be null, and the result is true when CheckCallResult finds nothing wrong.
    Error *shared = nullptr;
    const LuaObject error = NewError(L, shared);
    result = Invoke(slot, args..., error);
    if (shared->Test()) e->Merge(*shared);
    return !zvscript::impl53::CheckCallResult(language.c_str(), place, result.valid,
                                              result.error.c_str(), e);
}

void FileSysLua::Open(FileOpenMode mode, Error *e)
{
    // Recorded before the slot is tested, so the mode is known even if the script has no Open
    // function. As in the other operations here, an unset slot means doing nothing and reporting
    // nothing.
    this->mode = mode;
    if (!slots[OpenSlot].Valid()) return;
    LuaProtectedResult result;
    // Goes over as a number, the same one that Register publishes under FileOpenMode.
    Run(OpenSlot, "FileSysLua::Open", e, result, static_cast<int>(mode));
}

void FileSysLua::Write(const char *buf, int len, Error *e)
{
    if (!slots[WriteSlot].Valid()) return;
    // Every byte, zero bytes included.
    const std::string bytes(buf, len > 0 ? static_cast<size_t>(len) : 0);
    LuaProtectedResult result;
    Run(WriteSlot, "FileSysLua::Write", e, result, bytes, len);
}

int FileSysLua::Read(char *buf, int len, Error *e)
{
    if (!slots[ReadSlot].Valid()) return 0;
    LuaProtectedResult result;
    if (!Run(ReadSlot, "FileSysLua::Read", e, result, len)) return 0;
    // The script returns the text first and the count second. A missing result becomes an empty
    // object, so it ends in the mismatch report and not in a read past the list.
    const LuaObject text = result.values.size() > 0 ? result.values[0] : LuaObject();
    const LuaObject count = result.values.size() > 1 ? result.values[1] : LuaObject();
    std::string bytes;
    long long n = 0;
    if (!text.AsString(bytes) || !count.AsInteger(n))
    {
        const std::string what =
            !text.AsString(bytes) ? Mismatch(1, text, "string") : Mismatch(2, count, "integer");
        zvscript::impl53::ReportException(language.c_str(), "FileSysLua::Read", what.c_str(), e);
        return 0;
    }
    // A count outside 0 to len is answered with 0 and no error, and buf is left untouched.
    if (n < 0 || n > len) return 0;
    // Never more than the string holds: the count is the script's word,
    // the string's length is the fact.
    const size_t copied = std::min(static_cast<size_t>(n), bytes.size());
    // With len 10, a count of 8 and a string of 5 bytes, 5 are copied and 5 is returned. No
    // terminating zero is added.
    std::memcpy(buf, bytes.data(), copied);
    return static_cast<int>(copied);
}

int FileSysLua::ReadLine(StrBuf *line, Error *e)
{
    if (!slots[ReadLineSlot].Valid()) return 0;
    LuaProtectedResult result;
    if (!Run(ReadLineSlot, "FileSysLua::ReadLine", e, result)) return 0;
    // The other way round from Read: the number comes first, the text second. The number may be a
    // float with an integral value, such as 1.0.
    const LuaObject number = result.values.size() > 0 ? result.values[0] : LuaObject();
    const LuaObject text = result.values.size() > 1 ? result.values[1] : LuaObject();
    long long n = 0;
    std::string bytes;
    if (!IntegerOf(number, n) || !text.AsString(bytes))
    {
        const std::string what =
            !IntegerOf(number, n) ? Mismatch(1, number, "number") : Mismatch(2, text, "string");
        zvscript::impl53::ReportException(language.c_str(), "FileSysLua::ReadLine", what.c_str(),
                                          e);
        return 0;
    }
    // The line takes its length from the text, while the script's number is returned unchanged and
    // not compared with it. On failure line keeps its old content.
    line->Set(bytes.data(), static_cast<unsigned>(bytes.size()));
    return static_cast<int>(n);
}

void FileSysLua::Close(Error *e)
{
    if (!slots[CloseSlot].Valid()) return;
    LuaProtectedResult result;
    Run(CloseSlot, "FileSysLua::close", e, result);
}

int FileSysLua::Stat()
{
    if (!slots[StatSlot].Valid()) return 0;
    // Always with the object, whatever the API version.
    const LuaProtectedResult result = slots[StatSlot].Call(static_cast<FileSysLua *>(this));
    // Starts at 0, which is also the answer for an unset slot and a failed call, so a caller
    // cannot tell these from a script that returned 0.
    long long flags = 0;
    // No error argument to report through: anything but an integer is 0.
    if (!result.valid || !result.First().AsInteger(flags)) return 0;
    return static_cast<int>(flags);
}

int64_t FileSysLua::StatModeTime()
{
    if (!slots[StatModeTimeSlot].Valid()) return 0;
    const LuaProtectedResult result = slots[StatModeTimeSlot].Call(static_cast<FileSysLua *>(this));
    long long time = 0;
    // Less strict than Stat: a time given as a float, such as 1000.0, is accepted as 1000.
    if (!result.valid || !IntegerOf(result.First(), time)) return 0;
    return time;
}

void FileSysLua::Truncate(Error *e)
{
    if (!slots[TruncateSlot].Valid()) return;
    LuaProtectedResult result;
    Run(TruncateSlot, "FileSysLua::Truncate", e, result);
}

// Register stores the script's one Truncate function in this slot as well, so the script tells the
// two forms apart by the offset that comes before the error.
void FileSysLua::Truncate(int64_t offset, Error *e)
{
    if (!slots[Truncate1Slot].Valid()) return;
    LuaProtectedResult result;
    Run(Truncate1Slot, "FileSysLua::Truncate1", e, result, static_cast<long long>(offset));
}

void FileSysLua::Unlink(Error *e)
{
    if (!slots[UnlinkSlot].Valid()) return;
    // Callers may pass no Error, but Run dereferences it, so a local one takes its place and is
    // dropped.
    Error ignored;
    LuaProtectedResult result;
    Run(UnlinkSlot, "FileSysLua::Unlink", e ? e : &ignored, result);
}

void FileSysLua::Rename(FileSys *target, Error *e)
{
    if (!slots[RenameSlot].Valid()) return;
    // The script's function has to expect either a file object or a string as the target. target
    // must not be null, since the library branch asks it for its path.
    LuaProtectedResult result;
    // A script file is passed as itself; a library file as its path.
    if (auto *script = dynamic_cast<FileSysLua *>(target))
        Run(RenameSlot, "FileSysLua::Rename", e, result, script);
    else
        Run(RenameSlot, "FileSysLua::Rename", e, result, std::string(target->Path()->Text()));
}

void FileSysLua::Chmod(FilePermission perm, Error *e)
{
    // Kept whether or not the script has a Chmod function, as Open does with the mode.
    this->perms = perm;
    if (!slots[ChmodSlot].Valid()) return;
    LuaProtectedResult result;
    Run(ChmodSlot, "FileSysLua::Chmod", e, result, static_cast<int>(perm));
}

void FileSysLua::ChmodTime(Error *e)
{
    if (!slots[ChmodTimeSlot].Valid()) return;
    LuaProtectedResult result;
    Run(ChmodTimeSlot, "FileSysLua::ChmodTime", e, result);
}

void FileSysLua::Register(lua_State *L, int table, const char *language, int apiVersion)
{
    // Made absolute because the index is used again after other values are pushed: a -1 would by
    // then mean the FileOpenMode table itself.
    table = lua_absindex(L, table);
    const std::string name = language;
    LuaUsertype<FileSysLua> type(L, "FileSys");
    type.Constructor(std::unique_ptr<LuaCallable>(new NewFile(L, name, apiVersion)));
    // "Truncate" is left out of this list because its setter has to fill two slots.
    const struct
    {
        const char *name;
        Slot slot;
    } fields[] = {{"Open", OpenSlot},
                  {"Write", WriteSlot},
                  {"Read", ReadSlot},
                  {"ReadLine", ReadLineSlot},
                  {"Close", CloseSlot},
                  {"Stat", StatSlot},
                  {"StatModeTime", StatModeTimeSlot},
                  {"Unlink", UnlinkSlot},
                  {"Rename", RenameSlot},
                  {"Chmod", ChmodSlot},
                  {"ChmodTime", ChmodTimeSlot}};
    for (const auto &field : fields)
    {
        // Copied so that the lambdas capture a value: they outlive this function, and the fields
        // array does not.
        const Slot which = field.slot;
        type.Property(
            field.name, [which](FileSysLua &self) { return self.Function(which); },
            [which](FileSysLua &self, LuaObject function) { self.SetFunction(which, function); });
    }
    type.Property(
        "Truncate", [](FileSysLua &self) { return self.Function(TruncateSlot); },
        [](FileSysLua &self, LuaObject function)
        {
            self.SetFunction(TruncateSlot, function);
            self.SetFunction(Truncate1Slot, function);
        });
    // Gives the script a copy of the path text, which it cannot assign to.
    type.ReadOnly("Path", [](FileSysLua &self) { return std::string(self.Path()->Text()); });
    // The same field that FileSys.new fills from a single argument, so a script can attach its own
    // state to the file either way.
    type.Property(
        "data", [](FileSysLua &self) { return self.data; },
        [](FileSysLua &self, LuaObject value) { self.data = std::move(value); });
    // Done after the constructor and all the properties have been added, so the type is complete
    // when the table receives it.
    type.Publish(table);

    const struct
    {
        const char *name;
        int value;
    } modes[] = {{"FOM_READ", FOM_READ},
                 {"FOM_WRITE", FOM_WRITE},
                 {"FOM_RW", FOM_RW},
                 {"FOM_UWRITE", FOM_UWRITE}};
    // The 4 is a size hint for the named entries. It does not limit the table, but should follow
    // the list above.
    lua_createtable(L, 0, 4);
    for (const auto &mode : modes)
    {
        lua_pushinteger(L, mode.value);
        lua_setfield(L, -2, mode.name);
    }
    lua_setfield(L, table, "FileOpenMode");
}
