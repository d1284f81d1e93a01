// The usertype "Message" over ZVLua::ZVError (see zverror.h).

#include "script/zverror.h"

#include <memory>
#include <string>

#include "script/luausertype.h"
#include "support/errorid.h"

namespace
{

using Held = std::shared_ptr<ZVLua::ZVError>;

// Formats the whole error into one string, copied by length before the local buffer goes.
std::string Text(const Held &m)
{
    StrBuf text;
    m->Fmt(&text);
    return std::string(text.Text(), text.Length());
}

} // namespace

void ZVLua::ZVError::Register(lua_State *L, int index)
{
    const int table = lua_absindex(L, index);
    LuaUsertype<Held> type(L, "Message");
    // An object without errors has no first id to ask, so msgid gives 0 for it. With several
    // errors the code is that of the first.
    type.Method("msgid",
                [](Held &m)
                {
                    const ErrorId *first = m->GetErrorCount() > 0 ? m->GetId(0) : nullptr;
                    return first ? first->UniqueCode() : 0;
                })
        .Method("generic", [](Held &m) { return m->GetGeneric(); })
        // The name is spelled this way.
        .Method("serverity", [](Held &m) { return m->GetSeverity(); })
        .Method("to_s", [](Held &m) { return Text(m); })
        .Method("inspect",
                [](Held &m)
                {
                    // For generic code 4 and severity 3 the result starts with "[Gen:4/Sev:3]: ",
                    // followed by the same text to_s gives.
                    return "[Gen:" + std::to_string(m->GetGeneric()) +
                           "/Sev:" + std::to_string(m->GetSeverity()) + "]: " + Text(m);
                });
    type.Publish(table);
}
