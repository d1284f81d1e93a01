// Script callbacks of a command (see clientuserlua.h).

#include "script/clientuserlua.h"

#include <memory>

#include "script/filesyslua.h"
#include "script/luamapview.h"
#include "script/luausertype.h"
#include "script/zvscriptimpl53.h"
#include "support/strdict.h"

namespace
{

// An Error made for a script call and shared with it: the script may keep
// it, so Lua owns it and the reference keeps it alive here.
class SharedError
{
public:
    // The order matters: the pointer and the reference are both taken while the Error is still on
    // the stack. After the pop, only the reference in object keeps Lua from collecting what error
    // points to.
    explicit SharedError(lua_State *L)
    {
        LuaStack::PushOwned(L, Error());
        error = LuaStack::ToUsertype<Error>(L, -1);
        object = LuaObject(L, -1);
        lua_pop(L, 1);
    }
    const LuaObject &Object() const { return object; }
    // Merges what the script set into e.
    void MergeInto(Error *e) const
    {
        // An Error the script left untouched fails Test, so nothing is merged and e keeps its
        // state.
        if (error->Test()) e->Merge(*error);
    }

private:
    // Borrowed from Lua, not owned: it is valid only as long as object holds its reference.
    Error *error = nullptr;
    LuaObject object;
};

// A snapped copy of err owned by Lua.
LuaObject ErrorCopy(lua_State *L, const Error &err)
{
    Error copy(err);
    copy.Snap();
    LuaStack::PushOwned(L, std::move(copy));
    LuaObject object(L, -1);
    lua_pop(L, 1);
    return object;
}

std::string Mismatch(const LuaObject &value, const char *expected)
{
    // With "string" expected and a value whose type name is "number", the text reads "stack index
    // 1, expected string, received number".
    return std::string("stack index 1, expected ") + expected + ", received " + value.TypeName();
}

// Names the record carries for the client's own use.
bool Hidden(const std::string &name)
{
    // OutputStat leaves these keys out: a record with the keys func and depotFile reaches the
    // script with depotFile alone.
    return name == "func" || name == "specFormatted" || name == "altArg";
}

} // namespace

// The order has to match the Slot enum, because Place and Register index this array by slot. A
// name in the wrong position would tie a script field to another callback.
const char *const ClientUserLua::slotNames[SlotCount] = {
    "InputData",   "OutputText", "OutputBinary", "OutputInfo", "OutputStat", "HandleError",
    "OutputError", "Message",    "Edit",         "Prompt",     "ErrorPause", "File"};

ClientUserLua::ClientUserLua(lua_State *L, const char *language, int apiVersion)
    : L(L), language(language), apiVersion(apiVersion)
{
}

ClientUserLua::~ClientUserLua() = default;

std::string ClientUserLua::Place(Slot slot) const
{
    return std::string("ClientUserLua::") + slotNames[slot];
}

bool ClientUserLua::Failed(Slot slot, const LuaProtectedResult &result, Error *e)
{
    return zvscript::impl53::CheckCallResult(language.c_str(), Place(slot).c_str(), result.valid,
                                             result.error.c_str(), e);
}

void ClientUserLua::Discard(Slot slot, const LuaProtectedResult &result)
{
    // Takes the failure report and is dropped on return, so the command carries on as if the
    // callback had succeeded.
    Error local;
    Failed(slot, result, &local);
}

void ClientUserLua::TakeString(Slot slot, const LuaProtectedResult &result, StrBuf *buf, Error *e)
{
    // On a failed call, or a result that is not a string, buf is left as it was and only e tells
    // the caller.
    if (Failed(slot, result, e)) return;
    std::string text;
    if (!result.First().AsString(text))
        return zvscript::impl53::ReportException(language.c_str(), Place(slot).c_str(),
                                                 Mismatch(result.First(), "string").c_str(), e);
    buf->Set(text.data(), static_cast<unsigned>(text.size()));
}

void ClientUserLua::InputData(StrBuf *buf, Error *e)
{
    if (!slots[InputDataSlot].Valid()) return ClientUser::InputData(buf, e);
    SharedError shared(L);
    const LuaProtectedResult result = Invoke(InputDataSlot, shared.Object());
    // Merged before the result is checked, so an error the script set itself is kept even when the
    // function then fails or returns the wrong type.
    shared.MergeInto(e);
    TakeString(InputDataSlot, result, buf, e);
}

void ClientUserLua::OutputText(const char *data, int length)
{
    if (!slots[OutputTextSlot].Valid()) return ClientUser::OutputText(data, length);
    // The text up to its first zero byte; the length stays the whole one.
    Discard(OutputTextSlot, Invoke(OutputTextSlot, data, length));
}

void ClientUserLua::OutputBinary(const char *data, int length)
{
    if (!slots[OutputBinarySlot].Valid()) return ClientUser::OutputBinary(data, length);
    Discard(OutputBinarySlot, Invoke(OutputBinarySlot, data, length));
}

void ClientUserLua::OutputInfo(char level, const char *text)
{
    if (!slots[OutputInfoSlot].Valid()) return ClientUser::OutputInfo(level, text);
    // The level is passed as a one-character string, so level '0' arrives in the script as "0"
    // rather than as a character code.
    Discard(OutputInfoSlot, Invoke(OutputInfoSlot, std::string(1, level), text));
}

void ClientUserLua::OutputStat(StrDict *record)
{
    if (!slots[OutputStatSlot].Valid()) return ClientUser::OutputStat(record);
    LuaMapView::Entries entries;
    StrRef name, value;
    // VarAt answers zero past the last variable, which ends the loop. Names and values are copied
    // by length into entries, so the view does not depend on the record's memory.
    for (int i = 0; record->VarAt(i, name, value); ++i)
    {
        std::string key(name.Text(), name.Length());
        if (!Hidden(key))
            entries.emplace_back(std::move(key), std::string(value.Text(), value.Length()));
    }
    LuaMapView::Push(L, std::move(entries));
    // The reference is taken before the pop, so the view stays alive through the call while the
    // stack is back at its former height.
    LuaObject view(L, -1);
    lua_pop(L, 1);
    Discard(OutputStatSlot, Invoke(OutputStatSlot, view));
}

void ClientUserLua::HandleError(Error *err)
{
    if (!slots[HandleErrorSlot].Valid()) return ClientUser::HandleError(err);
    // The script gets a copy, so whatever it does to the object does not change err, which belongs
    // to the caller.
    Discard(HandleErrorSlot, Invoke(HandleErrorSlot, ErrorCopy(L, *err)));
}

void ClientUserLua::OutputError(const char *text)
{
    if (!slots[OutputErrorSlot].Valid()) return ClientUser::OutputError(text);
    Discard(OutputErrorSlot, Invoke(OutputErrorSlot, text));
}

void ClientUserLua::Message(Error *err)
{
    if (!slots[MessageSlot].Valid()) return ClientUser::Message(err);
    Discard(MessageSlot, Invoke(MessageSlot, ErrorCopy(L, *err)));
}

void ClientUserLua::Edit(FileSys *f, Error *e)
{
    if (!slots[EditSlot].Valid()) return ClientUser::Edit(f, e);
    SharedError shared(L);
    // The function gets the file's path, not the FileSys object. Its return value is ignored; only
    // a failed call or the shared error reaches e.
    const LuaProtectedResult result = Invoke(EditSlot, f->Path()->Text(), shared.Object());
    shared.MergeInto(e);
    Failed(EditSlot, result, e);
}

void ClientUserLua::Prompt(Error *msg, StrBuf &rsp, int noEcho, Error *e)
{
    if (!slots[PromptSlot].Valid()) return ClientUser::Prompt(msg, rsp, noEcho, e);
    SharedError shared(L);
    // The present content of rsp is handed to the function as its second argument after the
    // message. rsp itself changes only in TakeString, once a string has come back.
    const std::string current(rsp.Text(), rsp.Length());
    const LuaProtectedResult result =
        Invoke(PromptSlot, ErrorCopy(L, *msg), current, noEcho, shared.Object());
    shared.MergeInto(e);
    TakeString(PromptSlot, result, &rsp, e);
}

void ClientUserLua::ErrorPause(char *text, Error *e)
{
    if (!slots[ErrorPauseSlot].Valid()) return ClientUser::ErrorPause(text, e);
    SharedError shared(L);
    const LuaProtectedResult result = Invoke(ErrorPauseSlot, text, shared.Object());
    shared.MergeInto(e);
    Failed(ErrorPauseSlot, result, e);
}

FileSys *ClientUserLua::File(int kind)
{
    if (!slots[FileSlot].Valid()) return ClientUser::File(kind);
    const LuaProtectedResult result = Invoke(FileSlot, kind);
    Error local;
    if (!Failed(FileSlot, result, &local))
    {
        const LuaObject first = result.First();
        // Release works on a stack slot, so the result is pushed first and popped again straight
        // after. A null answer means the value was no FileSysLua and leads to the mismatch report
        // below.
        first.Push(L);
        FileSysLua *file = LuaStack::Release<FileSysLua>(L, -1);
        lua_pop(L, 1);
        if (file)
        {
            file->Adopt(static_cast<FileSysType>(kind));
            return file;
        }
        // File has no error argument, so the report ends in the local error and the base's file
        // object is returned instead.
        zvscript::impl53::ReportException(language.c_str(), Place(FileSlot).c_str(),
                                          Mismatch(first, "FileSys").c_str(), &local);
    }
    // The library's callers need a usable file object whatever the script
    // did.
    return ClientUser::File(kind);
}

void ClientUserLua::Register(lua_State *L, int table, zvscript *host, const char *language)
{
    // Creating the usertype and its properties may move the stack top, so Publish needs an index
    // that does not depend on it.
    table = lua_absindex(L, table);
    // The constructor lambda runs long after Register has returned. It captures this copy, so the
    // caller's language pointer need not stay valid.
    const std::string name = language;
    LuaUsertype<ClientUserLua> type(L, "ClientUser");
    type.Constructor(LuaOverload(
        [L, host, name]
        {
            // The API version is read from the host now and stored in the object. A later change
            // in the host affects new objects only, not how existing ones pass their arguments.
            auto user = std::make_unique<ClientUserLua>(L, name.c_str(), host->apiVersion);
            for (const auto &setup : host->ClientUserSetups())
                setup(*user);
            return user;
        }));
    for (int slot = 0; slot < SlotCount; ++slot)
    {
        // Captured by value, so each pair of accessors keeps its own slot after the loop variable
        // has moved on and gone.
        const auto which = static_cast<Slot>(slot);
        type.Property(
            slotNames[slot], [which](ClientUserLua &self) { return self.Function(which); },
            [which](ClientUserLua &self, LuaObject function)
            { self.SetFunction(which, function); });
    }
    // Free storage for the script: none of the callbacks reads it. Under API version 1 functions
    // do not receive the object, so there they reach it only through a variable of their own.
    type.Property(
        "data", [](ClientUserLua &self) { return self.data; },
        [](ClientUserLua &self, LuaObject value) { self.data = std::move(value); });
    type.Publish(table);
}
