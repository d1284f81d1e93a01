// The error usertypes (see scripterror.h).

#include "script/scripterror.h"

#include <memory>
#include <optional>

#include "script/luausertype.h"
#include "script/zverror.h"
#include "support/strbuf.h"

namespace
{

// Indexed directly by severity, so a caller must pass KnownSeverity first. The last two entries
// are the same word: FmtSeverity does not tell a fatal error from a failed one, IsFatal does.
const char *const severityNames[] = {"empty", "info", "warning", "error", "error"};

bool KnownSeverity(int severity)
{
    // Relies on the severities being consecutive from E_EMPTY to E_FATAL. It guards the index into
    // severityNames and keeps Set from storing a value that has no name.
    return severity >= E_EMPTY && severity <= E_FATAL;
}

// The text of an error for Lua. An error with severity 0 gives "" without being formatted, and the
// length is passed along so that a zero byte in the text does not cut it short.
std::string Formatted(const Error &e, int flags)
{
    if (!e.GetSeverity()) return std::string();
    StrBuf text;
    e.Fmt(&text, flags);
    return std::string(text.Text(), static_cast<size_t>(text.Length()));
}

// The first message's identifier of a set error, or null.
const ErrorId *FirstId(const Error &e)
{
    return e.GetSeverity() && e.GetErrorCount() > 0 ? e.GetId(0) : nullptr;
}

// Builds the name-to-number table scripts use with Set and GetSeverity. The table argument must be
// an absolute index: the new table is pushed before it is used, so a relative index would point at
// the wrong slot.
void RegisterSeverity(lua_State *L, int table)
{
    const struct
    {
        const char *name;
        int value;
    } severities[] = {{"E_EMPTY", E_EMPTY},
                      {"E_INFO", E_INFO},
                      {"E_WARN", E_WARN},
                      {"E_FAILED", E_FAILED},
                      {"E_FATAL", E_FATAL}};
    lua_createtable(L, 0, 5);
    for (const auto &severity : severities)
    {
        lua_pushinteger(L, severity.value);
        lua_setfield(L, -2, severity.name);
    }
    lua_setfield(L, table, "ErrorSeverity");
}

// Each lambda that calls id.Id() gets a temporary ErrorId whose text pointer borrows from the
// script's object. It is used up within the same expression and must not be stored.
void RegisterErrorId(lua_State *L, int table)
{
    using Id = ScriptErrorId;
    LuaUsertype<Id> type(L, "ErrorId");
    type.Constructor(LuaOverload([] { return Id(); }))
        .Method("code", [](Id &id) { return id.Code(); })
        .Method("fmt", [](Id &id) { return id.Fmt(); })
        .Method("SubCode", [](Id &id) { return id.Id().SubCode(); })
        .Method("SubSystem", [](Id &id) { return id.Id().SubSystem(); })
        .Method("Generic", [](Id &id) { return id.Id().Generic(); })
        .Method("ArgCount", [](Id &id) { return id.Id().ArgCount(); })
        .Method("Severity", [](Id &id) { return id.Id().Severity(); })
        .Method("UniqueCode", [](Id &id) { return id.Id().UniqueCode(); });
    type.Publish(table);
}

// The Is... methods return the numbers 1 and 0, not booleans. Lua treats 0 as true, so a script
// has to compare the result. IsError covers E_FAILED and above, so a fatal error answers 1 to both
// IsError and IsFatal.
void RegisterErrorType(lua_State *L, int table)
{
    LuaUsertype<Error> type(L, "Error");
    // Shared by Fmt and __tostring, so tostring(e) and e:Fmt() give the same text.
    auto fmt = [](Error &e) { return Formatted(e, Error::EF_NEWLINE); };
    type.Constructor(LuaOverload([] { return Error(); }))
        .Method("clone",
                [](Error &e)
                {
                    Error copy(e);
                    // Gives the copy its own text, so that it does not depend on strings the
                    // original refers to.
                    copy.Snap();
                    return copy;
                })
        .Method("Test", [](Error &e) { return e.Test(); })
        .Method("Fmt", fmt)
        .Meta("__tostring", fmt)
        .Method("Clear", [](Error &e) { e.Clear(); })
        .Method("IsInfo", [](Error &e) { return e.GetSeverity() == E_INFO ? 1 : 0; })
        .Method("IsWarning", [](Error &e) { return e.GetSeverity() == E_WARN ? 1 : 0; })
        .Method("IsError", [](Error &e) { return e.GetSeverity() >= E_FAILED ? 1 : 0; })
        .Method("IsFatal", [](Error &e) { return e.GetSeverity() == E_FATAL ? 1 : 0; })
        .Method("GetSeverity", [](Error &e) { return e.GetSeverity(); })
        .Method("FmtSeverity",
                [](Error &e) -> std::string
                {
                    const int severity = e.GetSeverity();
                    return KnownSeverity(severity) ? severityNames[severity] : "unknown";
                })
        .Method("GetGeneric", [](Error &e) { return e.GetGeneric(); })
        .Method("Set", LuaFunction::Counted(
                           3,
                           [](Error &e, int severity, const std::string &text)
                           {
                               // The severity names the text everywhere
                               // (Fmt, FmtSeverity); an unknown one is
                               // refused rather than stored.
                               if (!KnownSeverity(severity))
                                   throw LuaBindingError("severity " + std::to_string(severity) +
                                                         " is not one of ErrorSeverity");
                               // Only the severity is filled in, the other four parts stay 0. The
                               // format pointer borrows from text, which ends with this call, so
                               // Snap has to follow Set before returning.
                               const ErrorId id{ErrorId::Make(severity, 0, 0, 0, 0), text.c_str()};
                               e.Set(id);
                               // The text is this frame's: the error keeps
                               // its own copy.
                               e.Snap();
                           }))
        .Method("GetErrorCount", [](Error &e) { return e.GetSeverity() ? e.GetErrorCount() : 0; })
        .Method("GetId",
                [](Error &e, int index) -> std::optional<ScriptErrorId>
                {
                    // Indexes start at 0, unlike Lua's own: with two messages, 0 and 1 are valid
                    // while -1 and 2 give no value. An unset error counts as having none.
                    const int count = e.GetSeverity() ? e.GetErrorCount() : 0;
                    if (index < 0 || index >= count) return std::nullopt;
                    const ErrorId *id = e.GetId(index);
                    if (!id) return std::nullopt;
                    return ScriptErrorId(*id);
                })
        .Method("CheckId",
                [](Error &e, ScriptErrorId &id)
                {
                    // Looks at the first message only. If the match is the second of three
                    // messages, CheckId gives 0 and CheckIds gives 1.
                    const ErrorId *first = FirstId(e);
                    return first && first->Matches(id.Id()) ? 1 : 0;
                })
        .Method("CheckIds",
                [](Error &e, ScriptErrorId &id)
                {
                    if (!e.GetSeverity()) return 0;
                    for (int i = 0; i < e.GetErrorCount(); ++i)
                        if (const ErrorId *held = e.GetId(i); held && held->Matches(id.Id()))
                            return 1;
                    return 0;
                })
        .Method("Snap", [](Error &e) { e.Snap(); })
        .Method("Dump", [](Error &e, const std::string &label) { e.Dump(label.c_str()); });
    type.Publish(table);
}

} // namespace

void ScriptError::Register(lua_State *L, int table)
{
    // The functions below push values before storing into the table. Left at -1, the index would
    // name the new ErrorSeverity table itself once that is pushed, and it would be stored in
    // itself.
    table = lua_absindex(L, table);
    RegisterSeverity(L, table);
    RegisterErrorId(L, table);
    RegisterErrorType(L, table);
}

void ScriptError::RegisterMessage(lua_State *L, int table)
{
    table = lua_absindex(L, table);
    using Shared = std::shared_ptr<ZVLua::ZVError>;
    // The usertype is the shared pointer, not the error, so a value held by Lua keeps the error
    // alive after the list it came from is gone. No constructor is registered here.
    LuaUsertype<Shared> type(L, "Message");
    type.Method("msgid",
                [](Shared &m)
                {
                    // The unique code of the first message, or 0 when the error is not set or
                    // holds no message.
                    const ErrorId *first = FirstId(*m);
                    return first ? first->UniqueCode() : 0;
                })
        .Method("generic", [](Shared &m) { return m->GetGeneric(); })
        .Method("serverity", [](Shared &m) { return m->GetSeverity(); })
        .Method("to_s", [](Shared &m) { return Formatted(*m, 0); })
        .Method("inspect",
                [](Shared &m)
                {
                    // For generic code 2, severity 3 and the text "no such file" this gives
                    // "[Gen:2/Sev:3]: no such file". Like to_s it formats with flags 0, not with
                    // the EF_NEWLINE that Fmt uses.
                    return "[Gen:" + std::to_string(m->GetGeneric()) +
                           "/Sev:" + std::to_string(m->GetSeverity()) + "]: " + Formatted(*m, 0);
                });
    type.Publish(table);
}
