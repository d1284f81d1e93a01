// The user list and its detached users (see userformlist.h).

#include "obj/userformlist.h"

#include "obj/form.h"
#include "obj/stash.h"
#include "obj/user.h"
#include "op/task.h"

namespace Obj
{

UserFormList::UserFormList(Stash *stash) : FormList(14, stash)
{
    installManager(new FormListMgr(this, QStringLiteral("User")));
}

UserFormList::~UserFormList() = default;

Op::Operation *UserFormList::createListOperation()
{
    Op::Operation *operation = Op::Task::create(Op::OpTypes_h::OT_Users, QString());
    if (!operation) return nullptr;
    operation->addArg(QStringLiteral("-a"));
    // Read when the listing is built: a permission learnt later counts
    // from the next listing.
    const Stash *current = stash();
    if (current && current->maximumPermission() == Op::OpTypes_h::MP_Super)
        operation->addArg(QStringLiteral("-l"));
    return operation;
}

Ptr<Form> UserFormList::user(const QString &name)
{
    return listedOrDetached(name, detached);
}

Ptr<Form> UserFormList::createForm(const QString &name)
{
    return Ptr<Form>(new User(stash(), name));
}

} // namespace Obj

#include "moc_userformlist.cpp"
