// The one question every owner of server objects can be asked: the form of
// an object type by name. The stash (obj/stash.h) answers it through its
// form lists; code that only needs forms depends on this interface rather
// than on the whole stash.

#pragma once

#include <QObject>
#include <QString>

#include "coreutil/ptrutil.h"

namespace Obj
{

class Object;

class IStash
{
public:
    virtual ~IStash() = default;

    // The form of the type (ids 0 to 14) and name, found or created in the
    // form list of the type; null when there is none.
    virtual PtrUtil::Ptr<Object> form(int objectType, const QString &name) = 0;
};

} // namespace Obj

Q_DECLARE_INTERFACE(Obj::IStash, "IStash")
