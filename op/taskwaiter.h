// Runs one operation from the main thread and waits for it: the
// constructor hands the operation to the context and returns once it has
// finished, once it is destroyed unfinished (a context that is shut down
// deletes what it is given), or once the time limit has passed. While it
// waits it sleeps in steps of 100 ms and delivers the thread's posted
// events between them, which carry the task's results and its completion;
// timers do not fire meanwhile.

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
