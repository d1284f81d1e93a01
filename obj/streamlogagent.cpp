// The stream-log agent (see streamlogagent.h).

#include "obj/streamlogagent.h"

#include "obj/stash.h"
#include "obj/streamrevision.h"
#include "op/operation.h"

namespace Obj
{

StreamLogAgent::StreamLogAgent(Agency *agency) : AgentSingleShot(agency) {}

// setStream() has to come first, as the path is read here and again for each entry. An operation
// that cannot be made or started ends the run at once with failure; otherwise
// processStreamlogDone() ends it.
void StreamLogAgent::run()
{
    Op::Operation *op = Op::createOperation(*this, Op::OpTypes_h::OT_Streamlog);
    if (!op)
    {
        finish(false);
        return;
    }
    // Tagged output is what delivers the entries as named fields to processStreamlogTaggedData().
    op->setTagged(true);
    op->addArgs({QStringLiteral("-l"), streamPath});
    Op::connectOperationSlots(op, this, "processStreamlog");
    if (!runOperation(op)) finish(false);
}

void StreamLogAgent::processStreamlogTaggedData(const Op::Operation &, const Op::TagDict &data)
{
    Stash *current = stash();
    if (!current) return;
    // The first index without a change ends the loop: with change0 and change1 present and no
    // change2, two rows are filed. Entries after a gap would not be read.
    for (int i = 0;; ++i)
    {
        const QString index = QString::number(i);
        const QString change = data.value(QStringLiteral("change") + index);
        if (change.isEmpty()) break;
        const auto field = [&](const char *name)
        { return data.value(QLatin1String(name) + index); };
        const QStringList row = {
            streamPath,      change,        field("time"),   field("user"),
            field("client"), field("desc"), field("action"), field("associatedChange")};
        bool ok = false;
        const uint number = change.toUInt(&ok);
        // A change that is not a number is looked up as 0, the same value the revision itself
        // stores for such text.
        Ptr<Object> revision = current->streamRevision(streamPath, ok ? number : 0);
        if (!revision) revision = current->newStreamRevision(row);
        // A new revision gets the row a second time on purpose: update() also reports the refresh
        // as finished, which the constructor does not.
        if (auto *entry = qobject_cast<StreamRevision *>(revision.get())) entry->update(row);
    }
}

void StreamLogAgent::processStreamlogMessage(const Op::Operation &op, const Op::Message &msg)
{
    if (msg.isError()) emit message(msg, &op);
}

void StreamLogAgent::processStreamlogDone(const Op::Operation &op)
{
    finish(op.succeeded());
}

} // namespace Obj

#include "moc_streamlogagent.cpp"
