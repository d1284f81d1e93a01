// The filtered pending change list, its refreshes and its sniffer (see
// pendingchangefilterformlist.h).

#include "obj/pendingchangefilterformlist.h"

#include "obj/formlistfilter.h"
#include "obj/pendingchange.h"
#include "obj/stash.h"
#include "op/context.h"
#include "op/message.h"
#include "op/operation.h"
#include "op/task.h"
#include "support/msgcatalog.h"

namespace Obj
{

namespace
{

// Must stay the same text as defaultChangeName() in obj/pendingchange.h, because handleUpdate
// looks the default change up under it.
const QString defaultPendingName = QStringLiteral("default");

// The messages by which a command says that a file stayed opened.
const ErrorId *const stillOpenedMessages[] = {
    &MsgDm::OpenedCantDeleted, &MsgDm::OpenedCantReplaced, &MsgDm::OpenedNotBeingChanged,
    &MsgDm::OpenedNotChanged, &MsgDm::OpenedLaterRevisionNotChanged};

} // namespace

PendingChangeFilterFormListOpenedFilesSniffer::PendingChangeFilterFormListOpenedFilesSniffer(
    Op::Context *context, PendingChangeFilterFormList *list)
    : Op::Sniffer(context), owner(list)
{
}

PendingChangeFilterFormListOpenedFilesSniffer::~PendingChangeFilterFormListOpenedFilesSniffer() =
    default;

// Each operation handed over gets its own message connection, which testSyncMessage drops again at
// the first match; a null operation is ignored.
void PendingChangeFilterFormListOpenedFilesSniffer::connectOperation(Op::Operation *op)
{
    if (op)
        connect(op, &Op::Operation::message, this,
                &PendingChangeFilterFormListOpenedFilesSniffer::testSyncMessage);
}

// Matches on the message id, so the wording of the text plays no part, and one match among the
// listed ids is enough. The command's type is not tested here: checkRefresh does that once the
// operation ends.
void PendingChangeFilterFormListOpenedFilesSniffer::testSyncMessage(const Op::Operation &op,
                                                                    const Op::Message &msg)
{
    bool stillOpened = false;
    for (const ErrorId *id : stillOpenedMessages)
        stillOpened = stillOpened || msg.isId(*id);
    if (!stillOpened) return;
    // One refresh per operation, once it is done.
    disconnect(&op, &Op::Operation::message, this,
               &PendingChangeFilterFormListOpenedFilesSniffer::testSyncMessage);
    // The owner pointer turns null once the list is destroyed, and then nothing is connected.
    if (owner)
        connect(&op, &Op::Operation::done, owner.data(),
                &PendingChangeFilterFormList::checkRefresh);
}

PendingChangeFilterFormList::PendingChangeFilterFormList(Stash *stash)
    : FormList(PendingChange::objectType, stash)
{
    // handleUpdate works only with a manager of this type and returns early for another.
    installManager(new PendingChangeFilterFormListMgr(this, QStringLiteral("Change")));
    // Without a stash or a context the list still works on request, but it follows no client
    // changes and sniffer() returns null.
    if (Op::Context *context = stash ? stash->context() : nullptr)
    {
        connect(context, qOverload<bool, bool, bool>(&Op::Context::clientChanged), this,
                &PendingChangeFilterFormList::handleClientChanged);
        openedFiles = new OpenedFilesSniffer(context, this);
    }
}

PendingChangeFilterFormList::~PendingChangeFilterFormList()
{
    // The context may have destroyed the sniffer already; the guarded pointer is then null and the
    // delete does nothing.
    delete openedFiles.data();
}

PendingChangeFilterFormListOpenedFilesSniffer *PendingChangeFilterFormList::sniffer() const
{
    return openedFiles.data();
}

Op::Operation *PendingChangeFilterFormList::createListOperation()
{
    Op::Operation *operation = Op::Task::create(Op::OpTypes_h::OT_Changes, QString());
    if (!operation) return nullptr;
    operation->addArgs({QStringLiteral("-s"), QStringLiteral("pending")});
    manager()->addFilterPaths(operation);
    manager()->appendLimit(operation);
    return operation;
}

// Looks the form up in the stash instead of building one, so the result is null when there is no
// stash or the object found is not a Form.
Ptr<Form> PendingChangeFilterFormList::createForm(const QString &name)
{
    Stash *current = stash();
    if (!current) return Ptr<Form>();
    const Ptr<Object> found = current->form(PendingChange::objectType, name);
    return Ptr<Form>(qobject_cast<Form *>(found.get()));
}

void PendingChangeFilterFormList::fetchFinished(bool ok, bool final)
{
    FormList::fetchFinished(ok, final);
    // A failed or partial listing adds no default change and starts no probes.
    if (ok && final) handleUpdate();
}

// Reached through the done signal that the sniffer connects; operations of other types leave the
// list as it is.
void PendingChangeFilterFormList::checkRefresh(const Op::Operation &op)
{
    switch (op.type())
    {
    case Op::OpTypes_h::OT_Change:
    case Op::OpTypes_h::OT_Submit:
    case Op::OpTypes_h::OT_Shelve:
    case Op::OpTypes_h::OT_Sync:
        setDirty(stash());
        break;
    default:
        break;
    }
}

void PendingChangeFilterFormList::handleClientChanged(bool differentClient, bool rootChanged,
                                                      bool viewChanged)
{
    // A switch to another client is left alone even if root and view changed with it: (true, true,
    // true) does nothing, while (false, false, true) marks the list dirty.
    if (!differentClient && (rootChanged || viewChanged)) setDirty(stash());
}

// The "changes" command reports numbered changes only, so the default change has to be put in
// after each listing. Every test below must pass first.
void PendingChangeFilterFormList::includeDefaultChange()
{
    Stash *current = stash();
    FormListFilter *listFilter = filter();
    if (!current || !listFilter) return;
    // Shelving needs a numbered change, so the default one can never match this filter.
    if (listFilter->hasOption(FormListFilter::ServerOptionShelved)) return;
    const Ptr<Object> held = current->defaultPendingChange();
    Form *defaultChange = qobject_cast<Form *>(held.get());
    if (!defaultChange) return;
    if (listFilter->hasOption(FormListFilter::ServerOptionFilterByStreamEdits))
    {
        const auto *change = qobject_cast<const PendingChange *>(defaultChange);
        const bool hasStream = change && change->hasStream();
        // With ShowOnlyStreamEdits set, only a change with a stream passes; without it, only one
        // that has none. A default change with a stream is therefore left out when just
        // FilterByStreamEdits is set.
        if (hasStream != listFilter->hasOption(FormListFilter::ServerOptionShowOnlyStreamEdits))
            return;
    }
    const Op::Context *context = current->context();
    if (!context || !context->hasValidClientRoot()) return;
    const Op::Configuration configuration = current->configuration();
    const QString user = manager()->filterUser();
    const QString client =
        manager()->filterValue(QStringLiteral("Client"), Query::ComparisonTypeEqualTo).toString();
    // An empty filter value matches everyone. With no user and the configured client the change
    // goes in; with another user it stays out whatever the client is.
    if (!user.isEmpty() && context->comparePaths(user, configuration.user()) != 0) return;
    if (!client.isEmpty() && context->comparePaths(client, configuration.client()) != 0) return;
    manager()->insertForm(Ptr<Form>(defaultChange));
    defaultChange->setDirty(current);
}

void PendingChangeFilterFormList::probe(const QString &name)
{
    const Ptr<Form> listed = form(name);
    auto *change = qobject_cast<PendingChange *>(listed.get());
    // Asks for a single record, enough to tell whether anything is opened, and only if the name is
    // in this list and a probe handle is set.
    if (change && probeHandle) change->requestFstat(stash(), PendingChange::OpenedProbe);
}

void PendingChangeFilterFormList::handleUpdate()
{
    if (!qobject_cast<PendingChangeFilterFormListMgr *>(manager())) return;
    // Comes before the probes so that the default change is already in the manager when it is
    // looked up below.
    includeDefaultChange();
    // Probing needs both this flag and the handle that probe() tests; the default change is
    // included without either.
    if (!probeListed) return;
    const FormListMgr::FormTable listed = filteredForms();
    for (auto it = listed.constBegin(); it != listed.constEnd(); ++it)
        probe(it.key());
    // Asks the manager, not the filtered table, so the default change is probed even if that table
    // lacks it.
    if (manager()->contains(defaultPendingName)) probe(defaultPendingName);
}

} // namespace Obj

#include "moc_pendingchangefilterformlist.cpp"
