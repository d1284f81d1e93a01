// The workspaces list's listing (see clientformlist.h).

#include "obj/clientformlist.h"

#include "obj/client.h"

#include "op/task.h"

namespace Obj
{

// Supplies the workspace list with its command and its forms: createListOperation builds a clients
// command carrying the manager's limit, and createForm makes a new Client on each call instead of
// looking up an existing one.
ClientFormList::ClientFormList(Stash *stash) : FormList(2, stash)
{
    installManager(new FormListMgr(this, QStringLiteral("Client")));
}

ClientFormList::~ClientFormList() = default;

Op::Operation *ClientFormList::createListOperation()
{
    Op::Operation *operation = Op::Task::create(Op::OpTypes_h::OT_Clients, QString());
    if (operation) manager()->appendLimit(operation);
    return operation;
}

Ptr<Form> ClientFormList::createForm(const QString &name)
{
    return Ptr<Form>(new Client(stash(), name));
}

} // namespace Obj

#include "moc_clientformlist.cpp"
