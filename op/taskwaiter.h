// Runs one operation from the main thread and waits for it: the
// constructor hands the operation to the context and returns once it has
// finished, once it is destroyed unfinished (a context that is shut down
// deletes what it is given), or once the time limit has passed. While it
// waits it delivers the thread's events, as the connection check does:
// the posted ones that carry the task's results and its completion, and
// the timers and notifiers that the task may need on its way, such as the
// back-off of a connection retry after a dropped link, or a stop that
// ends the work. It sleeps until an event comes, at most 100 ms.

#pragma once

#include <QObject>

namespace Op
{

class Context;
class Operation;

class TaskWaiter : public QObject
{
    Q_OBJECT

public:
    static constexpr int defaultTimeLimitMs = 120000;

    TaskWaiter(Operation *op, Context *context, int timeLimitMs = defaultTimeLimitMs);
    ~TaskWaiter() override;

    // The operation emitted finished.
    bool isFinished() const { return finishedFlag; }
    // The wait gave up at its limit (logged as a warning).
    bool timedOut() const { return timeLimitReached; }

private slots:
    void finished(const Op::Operation &op);

private:
    bool finishedFlag = false;
    bool operationGone = false;
    bool timeLimitReached = false;
};

} // namespace Op
