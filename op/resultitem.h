// One result of a running task, as it travels from the pool thread that runs
// the command to the task's own thread, and the posted event that carries it.
// The task turns each item into one of the operation's signals there
// (op/task.h). Every member is an implicitly shared value, so copies are
// cheap and safe to hand across threads.

#pragma once

#include <QByteArray>
#include <QEvent>
#include <QString>

#include "op/fstat.h"
#include "op/message.h"
#include "op/tagdict.h"

namespace Op
{

struct ResultItem
{
    enum Kind : qint32
    {
        Start = 0,
        Message = 1,
        Text = 2,
        Binary = 3,
        TaggedData = 4,
        FstatData = 5,
        Progress = 6,
        Done = 7,
    };

    ResultItem() = default;
    explicit ResultItem(Kind kind) : kind(kind) {}
    // A Message item.
    explicit ResultItem(const Op::Message &message) : kind(Message), message(message) {}

    Kind kind = Start;
    QString text;
    QByteArray data;
    Op::Message message;
    TagDict tags;
    Fstat fstat;
    qint32 current = 0;
    qint32 total = 0;
};

// The event of type 1001 that hands one item to its task.
class ResultEvent : public QEvent
{
public:
    static constexpr QEvent::Type eventType = static_cast<QEvent::Type>(QEvent::User + 1);

    explicit ResultEvent(const ResultItem &item) : QEvent(eventType), resultItem(item) {}

    const ResultItem &item() const { return resultItem; }

private:
    ResultItem resultItem;
};

} // namespace Op
