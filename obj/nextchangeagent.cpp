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
    found.clear();
    dropped = false;
    Op::Operation *op = Op::createOperation(*this, Op::OpTypes_h::OT_Changes);
    if (!op)
    {
        finish(false);
        return;
    }
    op->addArgs({QStringLiteral("-s"), QStringLiteral("submitted"), QStringLiteral("-e"),
                 QString::number(from)});
    op->setLogInfo(true);
    Op::connectOperationSlots(op, this, "changes");
    op->setTagged(true);
    if (!runOperation(op)) finish(false);
}

quint64 NextChangeAgent::completeThrough() const
{
    return dropped ? *found.rbegin() : maxChangeNumber;
}

void NextChangeAgent::changesTaggedData(const Op::Operation &, const Op::TagDict &data)
{
    // A row below the number asked from answers nothing. The task renames
    // the listing's fields as for a form ("change" is "Change").
    quint64 value = 0;
    if (!readChangeNumber(data.value(QStringLiteral("Change")), &value) || value < start) return;
    found.insert(value);
    // Past the bound the highest goes: what is kept stays complete up to
    // the highest number kept.
    if (found.size() > maxChanges)
    {
        found.erase(std::prev(found.end()));
        dropped = true;
    }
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
