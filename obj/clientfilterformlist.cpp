// The filtered workspace list (see clientfilterformlist.h).

#include "obj/clientfilterformlist.h"

#include "obj/form.h"
#include "obj/formlistmgr.h"
#include "obj/stash.h"
#include "op/operation.h"
#include "op/task.h"

namespace Obj
{

namespace
{

// Lists workspaces through a command of its own while sharing the form objects the stash holds.
// createListOperation builds the command with the manager's limit, createForm looks a name up in
// the stash, and the two stash signals mark the list dirty.
constexpr int listedType = 2;

} // namespace

ClientFilterFormList::ClientFilterFormList(Stash *stash) : FormListSelfDirtying(listedType, stash)
{
    installManager(new FormListMgr(this, QStringLiteral("Client")));
    if (stash)
    {
        connect(stash, &Stash::formUnloaded, this, &ClientFilterFormList::handleFormUnloaded);
        connect(stash, &Stash::formReloaded, this, &ClientFilterFormList::handleFormReloaded);
    }
}

ClientFilterFormList::~ClientFilterFormList() = default;

Op::Operation *ClientFilterFormList::createListOperation()
{
    Op::Operation *operation = Op::Task::create(Op::OpTypes_h::OT_Clients, QString());
    if (!operation) return nullptr;
    manager()->appendLimit(operation);
    return operation;
}

Ptr<Form> ClientFilterFormList::createForm(const QString &name)
{
    Stash *current = stash();
    if (!current) return Ptr<Form>();
    // A lookup that finds nothing, or an object that is no Form, ends as an empty pointer, just as
    // a missing stash does.
    const Ptr<Object> found = current->form(listedType, name);
    return Ptr<Form>(qobject_cast<Form *>(found.get()));
}

void ClientFilterFormList::handleFormUnloaded(Obj::Form *form)
{
    // The type test keeps forms of other types from marking this list dirty.
    if (form && form->type() == listedType) setDirty(stash());
}

void ClientFilterFormList::handleFormReloaded(Obj::Form *form)
{
    if (form && form->type() == listedType) setDirty(stash());
}

} // namespace Obj

#include "moc_clientfilterformlist.cpp"
