// The remote mappings list's listing (see remoteformlist.h).

#include "obj/remoteformlist.h"

#include "obj/remotespec.h"
#include "op/task.h"

namespace Obj
{

// Supplies what the form list base needs for remote mappings: a manager that takes each form's
// name from "RemoteID", a listing operation that gets the row limit, and a RemoteSpec on the
// list's stash for a name.
RemoteFormList::RemoteFormList(Stash *stash) : FormList(9, stash)
{
    installManager(new FormListMgr(this, QStringLiteral("RemoteID")));
}

RemoteFormList::~RemoteFormList() = default;

Op::Operation *RemoteFormList::createListOperation()
{
    Op::Operation *operation = Op::Task::create(Op::OpTypes_h::OT_Remotes, QString());
    // The limit goes only onto an operation that was made; a null one is returned as it is.
    if (operation) manager()->appendLimit(operation);
    return operation;
}

Ptr<Form> RemoteFormList::createForm(const QString &name)
{
    return Ptr<Form>(new RemoteSpec(stash(), name));
}

} // namespace Obj

#include "moc_remoteformlist.cpp"
