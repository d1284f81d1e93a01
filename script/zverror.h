// ZVLua::ZVError: one error collected while a command of the script API ran
// (the script type "Message").  A copy of the error, snapped so that its
// texts are its own; shared between the result lists (resultlists.h) and
// every script value made from it (a std::shared_ptr<ZVError> usertype
// value), and destroyed by its last holder.

#pragma once

#include "support/error.h"

struct lua_State;

namespace ZVLua
{

class ZVError : public Error
{
public:
    ZVError() = default;
    explicit ZVError(const Error &source)
    {
        Error::operator=(source);
        // The source may refer to texts that go with it.
        Snap();
    }

    // The usertype "Message" (values: std::shared_ptr<ZVError>) into the
    // table at index.
    static void Register(lua_State *L, int index);
};

} // namespace ZVLua
