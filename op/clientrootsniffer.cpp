// The client-root sniffer (clientrootsniffer.h).

#include "op/clientrootsniffer.h"

#include "coreutil/escapedpath.h"
#include "coreutil/localcodepage.h"
#include "op/context.h"
#include "op/numberedtags.h"
#include "op/operation.h"
#include "op/resultitem.h"
#include "op/task.h"
#include "support/error.h"
#include "support/msgcatalog.h"

namespace Op
{

ClientRootSniffer::ClientRootSniffer(Context *context) : Sniffer(context) {}

ClientRootSniffer::~ClientRootSniffer() = default;

void ClientRootSniffer::configurationChanging(const Op::Configuration &newConfiguration,
                                              const Op::Configuration &oldConfiguration)
{
    if (newConfiguration.isEquivalent(oldConfiguration, true)) return;
    // As with a new form, only a usable record becomes the previous one, so
    // events keep comparing with the last good record: going to another
    // client and back, with no form in between, announces nothing.
    if (!current.isNullRoot()) previous = current;
    // Until the next client form arrives the record has no root, so no path is mapped with the old
    // client's view.
    current = ClientRoot();
}

// Picks the client commands that can change the record. For the configured client "ws", both "-o"
// and "-o ws" are followed, while "-o other" is ignored because its form would overwrite the
// record with another workspace. A save is followed whatever its client, as the name is checked
// once its message arrives.
void ClientRootSniffer::connectOperation(Op::Operation *op)
{
    if (op->type() != OpTypes_h::OT_Client) return;
    const QStringList args = op->args();
    if (args.isEmpty()) return;
    if (args.first() == QLatin1String("-i"))
    {
        connect(op, &Operation::message, this, &ClientRootSniffer::clientSavedMessage);
    }
    else if (args.first() == QLatin1String("-o"))
    {
        const QString client = context()->configuration().client();
        if (!client.isEmpty() && (args.size() == 1 || args.at(1) == client))
            connect(op, &Operation::taggedData, this, &ClientRootSniffer::onClientUpdatedMessage);
    }
}

// The message tells only that a client was saved, not its new root or view, so the form is fetched
// again. The name test keeps saves of other clients from causing a fetch.
void ClientRootSniffer::clientSavedMessage(const Op::Operation &op, const Op::Message &msg)
{
    Q_UNUSED(op);
    if (!msg.isId(MsgDm::Saved)) return;
    const QHash<QString, QString> arguments = msg.arguments();
    if (arguments.value(QStringLiteral("domainType")) != QLatin1String("Client") ||
        arguments.value(QStringLiteral("domainName")) != context()->configuration().client())
        return;
    Task *fetch = Task::create(OpTypes_h::OT_Client, QString());
    // Without a name the command reads the current client, one of the two forms connectOperation
    // accepts. It must be tagged, as the record is built from tagged fields.
    fetch->addArg(QStringLiteral("-o"));
    fetch->setTagged(true);
    context()->runOperation(fetch);
}

// Fills the message's parameters in the order of the list. The bytes must be encoded by the same
// flag that is given to Op::Message, or names outside ASCII would be read back wrongly.
void ClientRootSniffer::addFailure(Task *task, const ErrorId &id,
                                   const QStringList &arguments) const
{
    const bool unicode = context()->serverProtocol().isUnicode();
    Error e;
    e.Set(id);
    for (const QString &argument : arguments)
    {
        const QByteArray bytes = unicode ? argument.toUtf8() : LocalCodePage::fromUnicode(argument);
        e << bytes.constData();
    }
    task->queueResultFirst(ResultItem(Op::Message(e, unicode)));
}

void ClientRootSniffer::onClientUpdatedMessage(const Op::Operation &op, const Op::TagDict &data)
{
    // Only a task has pending results to add a message to.
    Task *task = qobject_cast<Task *>(const_cast<Op::Operation *>(&op));
    if (!task) return;

    const QString name = data.value(QStringLiteral("Client"));
    const QString host = data.value(QStringLiteral("Host"));
    const QString root = unescapePathWildcards(data.value(QStringLiteral("Root")));
    const QStringList altRoots = readNumberedTaggedValues(data, QStringLiteral("AltRoots"));
    const QStringList view = readNumberedTaggedValues(data, QStringLiteral("View"));
    const QStringList changeView = readNumberedTaggedValues(data, QStringLiteral("ChangeView"));
    const QString configuredClient = context()->configuration().client();

    // An empty host means the client is not bound to a machine. Leaving here, before the records
    // are touched, keeps the last record in use.
    if (!host.isEmpty() && host.compare(context()->host(), Qt::CaseInsensitive) != 0)
    {
        // Put first, not posted: a posted result arriving after the task's
        // done would be dropped, and the check would pass a workspace this
        // machine may not use.
        addFailure(task, MsgDm::ClientClientCanOnlyUsed, {configuredClient, host});
        return;
    }

    // Must come before current is replaced. An unusable record is skipped, so a client that is
    // unloaded and later reloaded unchanged is compared with its state before the unloading and
    // announces nothing.
    if (!current.isNullRoot()) previous = current;
    current = ClientRoot(name, root, altRoots, view, changeView);

    if (current.isNullRoot())
    {
        addFailure(task, MsgFramework::ClientClientHasNoRoot,
                   {configuredClient, context()->host()});
        return;
    }
    if (data.contains(QStringLiteral("IsUnloaded")) &&
        data.value(QStringLiteral("IsUnloaded")).toInt() != 0)
    {
        // Set after the record is built, so the name and view stay readable while mapping stops.
        // It also keeps this record from becoming previous when the next form arrives.
        current.setNullRoot(true);
        addFailure(task, MsgDm::HasBeenUnloadedMustReloaded,
                   {QStringLiteral("Client"), configuredClient});
        return;
    }

    // For the first usable form previous is still empty, so the event has changes and is sent, but
    // its rootChanged and viewChanged are false.
    const ClientChangeEvent event(previous.clientName(), current.clientName(), previous.root(),
                                  current.root(), previous.view(), current.view(),
                                  previous.changeView(), current.changeView());
    if (event.hasChanges()) emit clientChanged(event);
}

} // namespace Op

#include "moc_clientrootsniffer.cpp"
