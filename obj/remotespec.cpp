// The remote spec form (see remotespec.h).

#include "obj/remotespec.h"

namespace Obj
{

RemoteSpec::RemoteSpec(Stash *stash, const QString &name) : Form(objectType, stash)
{
    setName(name);
}

RemoteSpec::~RemoteSpec() = default;

} // namespace Obj

#include "moc_remotespec.cpp"
