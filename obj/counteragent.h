// The agent that reads or writes one server counter, a named number the
// server keeps for its clients; the daemon keeps its place in the stream of
// submitted changes in one and makes a new agent for every read and write.
// Single-shot: one "counter" command, then done; the owner reads the value
// in its done handler. The value is read once, here, as a change number
// (decimal digits only, at most 2^63-1): a reply that holds anything else
// has no value, which owners tell apart from a counter at 0.

#pragma once

#include <QString>

#include "obj/agentsingleshot.h"
#include "op/tagdict.h"

namespace Obj
{

class CounterAgent : public AgentSingleShot
{
    Q_OBJECT
    Q_PROPERTY(QString counterName READ counterName)
    Q_PROPERTY(quint64 counterValue READ counterValue)
    Q_PROPERTY(bool hasCounterValue READ hasCounterValue)
    Q_PROPERTY(QString counterValueString READ counterValueString)

public:
    explicit CounterAgent(Agency *agency);

    // The name trimmed; an empty name ends with done(false) at once.
    void readCounter(const QString &name);
    // The name as given, the value as an unsigned decimal argument.
    void writeCounter(const QString &name, quint64 value);

    QString counterName() const { return name; }
    // 0 unless hasCounterValue().
    quint64 counterValue() const { return value; }
    // The reply's "value" is a change number.
    bool hasCounterValue() const { return valueRead; }
    // The reply's "value" as received; null when there was none.
    QString counterValueString() const { return valueText; }

private slots:
    // Connected by name (Op::connectOperationSlots), prefix "counter".
    void counterTaggedData(const Op::Operation &op, const Op::TagDict &data);
    void counterMessage(const Op::Operation &op, const Op::Message &msg);
    void counterDone(const Op::Operation &op);

private:
    void run(const QStringList &args, bool tagged);

    QString name;
    quint64 value = 0;
    bool valueRead = false;
    QString valueText;
};

} // namespace Obj
