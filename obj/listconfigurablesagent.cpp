// The configurables listing agent (see listconfigurablesagent.h).

#include "obj/listconfigurablesagent.h"

#include "obj/configureshowagent.h"
#include "obj/server.h"
#include "obj/stash.h"
#include "op/message.h"
#include "op/operation.h"

namespace Obj
{

// Runs two steps in a fixed order to fill the server object: run requests the definitions, their
// rows are appended as they arrive, and processDone starts a second agent for the values only if
// that command succeeded. Failures on the way end the agent with false.
ListConfigurablesAgent::ListConfigurablesAgent(Agency *agency) : AgentSingleShot(agency) {}

Server *ListConfigurablesAgent::server() const
{
    return qobject_cast<Server *>(serverHeld.get());
}

void ListConfigurablesAgent::run()
{
    // The server object is fetched once and held, so rows arriving later go to the same object.
    if (Stash *owner = stash()) serverHeld = owner->server();
    Op::Operation *op =
        server() ? Op::createOperation(*this, Op::OpTypes_h::OT_Configure) : nullptr;
    if (!op)
    {
        finish(false);
        return;
    }
    op->addArgs({QStringLiteral("help")});
    // Tagged output is what delivers the definitions as dictionaries to processTaggedData.
    op->setTagged(true);
    Op::connectOperationSlots(op, this, "process");
    if (!runOperation(op)) finish(false);
}

void ListConfigurablesAgent::processTaggedData(const Op::Operation &, const Op::TagDict &dict)
{
    // No name is left out (see the header).
    if (Server *depotSide = server()) depotSide->appendListedConfigurable(dict, QStringList());
}

void ListConfigurablesAgent::processMessage(const Op::Operation &op, const Op::Message &msg)
{
    if (msg.isError()) emit message(msg, &op);
}

void ListConfigurablesAgent::processDone(const Op::Operation &op)
{
    if (!op.succeeded())
    {
        finish(false);
        return;
    }
    auto *values = new ConfigureShowAgent(agency());
    // Connected before run, so an immediate end is not missed. Naming this agent as context drops
    // the connection if it goes first.
    connect(values, &AgentSingleShot::done, this,
            [this](bool success, const Agent &) { finish(success); });
    values->run();
}

} // namespace Obj

#include "moc_listconfigurablesagent.cpp"
