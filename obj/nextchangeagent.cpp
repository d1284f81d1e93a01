// The next-change agent (see nextchangeagent.h).

#include "obj/nextchangeagent.h"

#include "obj/unsigneddecimal.h"
#include "op/message.h"
#include "op/operation.h"
#include "support/errorid.h"
#include "support/msgcatalog.h"

namespace Obj
{

NextChangeAgent::NextChangeAgent(Agency *agency) : AgentSingleShot(agency) {}

void NextChangeAgent::find(quint64 from)
{
    start = from;
    found.clear();
    dropped = false;
    refusal = false;
    below = false;
    Op::Operation *op = Op::createOperation(*this, Op::OpTypes_h::OT_Changes);
    if (!op)
    {
        finish(false);
        return;
    }
    op->addArgs({QStringLiteral("-s"), QStringLiteral("submitted"), QStringLiteral("-e"),
                 QString::number(from)});
    op->setLogInfo(true);
    // A server without the option says so as a usage error: the asker
    // walks without it, and nobody else needs to hear of it.
    op->addIgnoredErrorCode(MsgServer::IllegalCommandUsageTryZv.code);
    op->addIgnoredGeneric(EV_USAGE);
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
    if (!readChangeNumber(data.value(QStringLiteral("Change")), &value)) return;
    if (value < start)
    {
        below = true;
        return;
    }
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
    if (msg.isFailure() &&
        (msg.isId(MsgServer::IllegalCommandUsageTryZv) || msg.generic() == EV_USAGE))
        refusal = true;
    emit message(msg, &op);
}

void NextChangeAgent::changesDone(const Op::Operation &op)
{
    finish(op.succeeded());
}

} // namespace Obj

#include "moc_nextchangeagent.cpp"
