// The next-change agent (see nextchangeagent.h).

#include "obj/nextchangeagent.h"

#include "obj/unsigneddecimal.h"
#include "op/operation.h"

namespace Obj
{

NextChangeAgent::NextChangeAgent(Agency *agency) : AgentSingleShot(agency) {}

void NextChangeAgent::find(quint64 from)
{
    start = from;
    number = 0;
    found = false;
    Op::Operation *op = Op::createOperation(*this, Op::OpTypes_h::OT_Changes);
    if (!op)
    {
        finish(false);
        return;
    }
    op->addArgs({QStringLiteral("-s"), QStringLiteral("submitted"), QStringLiteral("-e"),
                 QString::number(from), QStringLiteral("-m"), QStringLiteral("1")});
    op->setLogInfo(true);
    Op::connectOperationSlots(op, this, "changes");
    op->setTagged(true);
    if (!runOperation(op)) finish(false);
}

void NextChangeAgent::changesTaggedData(const Op::Operation &, const Op::TagDict &data)
{
    // The lowest row that answers the question, whatever order a server
    // that sends more than one row chose. A row below the number asked
    // from is no answer: without another the caller walks on as though
    // none came.
    // The task renames the listing's fields as for a form ("change" is
    // "Change").
    quint64 value = 0;
    if (!readChangeNumber(data.value(QStringLiteral("Change")), &value) || value < start) return;
    if (!found || value < number) number = value;
    found = true;
}

void NextChangeAgent::changesMessage(const Op::Operation &op, const Op::Message &msg)
{
    emit message(msg, &op);
}

void NextChangeAgent::changesDone(const Op::Operation &op)
{
    finish(op.succeeded());
}

} // namespace Obj

#include "moc_nextchangeagent.cpp"
