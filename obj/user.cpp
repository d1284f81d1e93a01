// The user form and its groups (see user.h).

#include "obj/user.h"

#include "coreutil/stringcache.h"
#include "obj/objectcache.h"

namespace Obj
{

const QString User::newSpecName = QStringLiteral("x_new_spec_name_x");

User::User(Stash *stash, const QString &name) : Form(objectType, stash)
{
    setName(ObjectCache::stringPool()->intern(name));
}

User::~User() = default;

void User::setGroupList(const QStringList &groupList)
{
    // Stored before the update is finished, so that a receiver reacting at once already reads the
    // new groups.
    groups = groupList;
    updateFinished(true);
}

void User::performUpdate(Stash *stash)
{
    if (name() == newSpecName)
    {
        // The update must still be ended, or whoever waits for it would get no result.
        updateFinished(true);
        return;
    }
    Form::performUpdate(stash);
}

} // namespace Obj

#include "moc_user.cpp"
