// The configure-show agent (see configureshowagent.h).

#include "obj/configureshowagent.h"

#include "obj/server.h"
#include "obj/stash.h"
#include "op/context.h"
#include "op/message.h"
#include "op/operation.h"

namespace Obj
{

// Runs three configure commands in a chain and merges their rows into the server object's table.
// run starts the first, and the Done slots start the others through runStep, whose prefix selects
// the slots that receive rows, messages and the end. The names gathered in the first step are
// shared state: storeValue passes over them, so the later steps add nothing for a configurable the
// connected server already reported. The chain ends in finish when a start or a command fails, or
// after the third command.
ConfigureShowAgent::ConfigureShowAgent(Agency *agency) : AgentSingleShot(agency) {}

Server *ConfigureShowAgent::server() const
{
    return qobject_cast<Server *>(serverHeld.get());
}

void ConfigureShowAgent::run()
{
    if (Stash *owner = stash()) serverHeld = owner->server();
    // Without a stash, or with a held object that is no Server, server() is null and the agent
    // fails before sending a command.
    if (!server() || !runStep({QStringLiteral("show")}, "processShow")) finish(false);
}

bool ConfigureShowAgent::runStep(const QStringList &args, const char *prefix)
{
    Op::Operation *op = Op::createOperation(*this, Op::OpTypes_h::OT_Configure);
    if (!op) return false;
    op->addArgs(args);
    op->setTagged(true);
    // The slots are connected before the operation runs, so no row or end can arrive unheard.
    Op::connectOperationSlots(op, this, prefix);
    return runOperation(op);
}

// Only errors are passed on; warnings and plain information are dropped, and an error here does
// not itself end the chain.
void ConfigureShowAgent::reportMessage(const Op::Operation &op, const Op::Message &msg)
{
    if (msg.isError()) emit message(msg, &op);
}

void ConfigureShowAgent::processShowTaggedData(const Op::Operation &, const Op::TagDict &dict)
{
    Server *depotSide = server();
    if (!depotSide) return;
    Server::Configurable row;
    // The row starts as a copy of the definition and then receives the reported value. A
    // configurable without a definition is skipped, and its name is not recorded.
    if (!depotSide->findConfigurable(QStringLiteral("any"),
                                     dict.value(QStringLiteral("Configurable")), &row))
        return;
    // Leaving before the name is recorded keeps such a configurable open for the later steps to
    // store.
    if (dict.value(QStringLiteral("Type")).contains(QLatin1String("configure"))) return;
    row.kind = Server::Configurable::ConnectedServerValue;
    row.serverName = dict.value(QStringLiteral("-"));
    row.value = dict.value(QStringLiteral("Value"));
    names.append(dict.value(QStringLiteral("Name")));
    // The name is already recorded at this point, so a STRING_N row is not stored here and later
    // rows of the same name are passed over.
    if (row.valueType != QLatin1String("STRING_N")) depotSide->setConfigurable(row);
}

void ConfigureShowAgent::storeValue(const Op::TagDict &dict, bool replace)
{
    Server *depotSide = server();
    if (!depotSide) return;
    const QString name = dict.value(QStringLiteral("Name"));
    if (names.contains(name, Qt::CaseSensitive)) return;
    Server::Configurable row;
    if (depotSide->findConfigurable(QStringLiteral("any"), name, &row))
    {
        row.kind = Server::Configurable::NamedServerValue;
        row.serverName = dict.value(QStringLiteral("ServerName"));
        row.value = dict.value(QStringLiteral("Value"));
        if (replace)
            depotSide->setConfigurable(row);
        else
            depotSide->configurables().append(row);
        return;
    }
    // A numbered configurable: a.b.3 is an instance of a.b.N.
    QStringList parts = name.split(QLatin1Char('.'));
    // For net.x.2 the number is "2" and the lookup below asks for net.x.N. split returns at least
    // one part, so last() is valid even for an empty name.
    const QString number = parts.last();
    parts.last() = QStringLiteral("N");
    Server::Configurable copy;
    const bool defined =
        depotSide->findConfigurable(QStringLiteral("any"), parts.join(QLatin1Char('.')), &copy);
    copy.kind = Server::Configurable::NamedServerValue;
    copy.serverName = dict.value(QStringLiteral("ServerName"));
    copy.value = dict.value(QStringLiteral("Value"));
    copy.instanceName = name;
    // The row is added even when no definition was found; it then carries the full name in
    // instanceName.
    depotSide->configurables().append(copy);
    // Without a definition there is no generic name to keep a number for.
    bool numeric = false;
    const int instance = number.toInt(&numeric);
    if (!defined || !numeric) return;
    QHash<QString, int> &highest = depotSide->highestInstances();
    const auto found = highest.constFind(copy.name);
    // The number only rises: after 2, an instance 5 replaces it, and a following 3 leaves it at 5.
    if (found == highest.constEnd() || found.value() < instance)
        highest.insert(copy.name, instance);
}

void ConfigureShowAgent::processShowMessage(const Op::Operation &op, const Op::Message &msg)
{
    reportMessage(op, msg);
}

void ConfigureShowAgent::processShowDone(const Op::Operation &op)
{
    // Success is tested first, so a failed command never starts the next one.
    if (!op.succeeded() ||
        !runStep({QStringLiteral("show"), QStringLiteral("any")}, "processShowAny"))
        finish(false);
}

void ConfigureShowAgent::processShowAnyTaggedData(const Op::Operation &, const Op::TagDict &dict)
{
    storeValue(dict, true);
}

void ConfigureShowAgent::processShowAnyMessage(const Op::Operation &op, const Op::Message &msg)
{
    reportMessage(op, msg);
}

void ConfigureShowAgent::processShowAnyDone(const Op::Operation &op)
{
    const QString serverId = context() ? context()->serverId() : QString();
    if (!op.succeeded() || !runStep({QStringLiteral("show"), serverId}, "processShowServerId"))
        finish(false);
}

void ConfigureShowAgent::processShowServerIdTaggedData(const Op::Operation &,
                                                       const Op::TagDict &dict)
{
    storeValue(dict, false);
}

void ConfigureShowAgent::processShowServerIdMessage(const Op::Operation &op, const Op::Message &msg)
{
    reportMessage(op, msg);
}

void ConfigureShowAgent::processShowServerIdDone(const Op::Operation &op)
{
    // This slot is reached only after the first two commands succeeded, so the third alone decides
    // the result.
    finish(op.succeeded());
}

} // namespace Obj

#include "moc_configureshowagent.cpp"
