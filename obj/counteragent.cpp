// The counter agent (see counteragent.h).

#include "obj/counteragent.h"

#include "obj/unsigneddecimal.h"
#include "op/operation.h"

namespace Obj
{

// Runs one counter command per request and reports its end through finish. A read or a write
// stores the name and value first, then run builds the operation and starts it; a tagged reply
// fills the value fields through counterTaggedData, and counterDone passes on whether the
// operation succeeded. An empty name, or an operation that can't be created or started, ends in
// finish(false).
CounterAgent::CounterAgent(Agency *agency) : AgentSingleShot(agency) {}

void CounterAgent::readCounter(const QString &counterName)
{
    name = counterName.trimmed();
    value = 0;
    valueRead = false;
    valueText = QString();
    if (name.isEmpty())
    {
        finish(false);
        return;
    }
    run({name}, true);
}

void CounterAgent::writeCounter(const QString &counterName, quint64 counterValue)
{
    name = counterName;
    value = counterValue;
    valueRead = true;
    if (name.isEmpty())
    {
        finish(false);
        return;
    }
    run({name, QString::number(counterValue)}, false);
}

void CounterAgent::run(const QStringList &args, bool tagged)
{
    Op::Operation *op = Op::createOperation(*this, Op::OpTypes_h::OT_Counter);
    if (!op)
    {
        finish(false);
        return;
    }
    op->addArgs(args);
    op->setLogInfo(true);
    Op::connectOperationSlots(op, this, "counter");
    op->setTagged(tagged);
    // One counter, one value.
    op->boundAnswerToRecords(1);
    if (!runOperation(op)) finish(false);
}

void CounterAgent::counterTaggedData(const Op::Operation &, const Op::TagDict &data)
{
    valueText = data.value(QStringLiteral("value"));
    quint64 number = 0;
    // Flag and number come from this one parse: a reply of "42" gives true and 42, while "abc"
    // gives false and 0 and stays readable in valueText.
    valueRead = readChangeNumber(valueText, &number);
    value = valueRead ? number : 0;
}

void CounterAgent::counterMessage(const Op::Operation &op, const Op::Message &msg)
{
    emit message(msg, &op);
}

void CounterAgent::counterDone(const Op::Operation &op)
{
    finish(op.succeeded());
}

} // namespace Obj

#include "moc_counteragent.cpp"
