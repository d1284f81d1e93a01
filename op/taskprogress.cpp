// Task progress (taskprogress.h).

#include "op/taskprogress.h"

#include "support/strbuf.h"

namespace Op
{

// Turns the client library's progress calls into tagged records for one receiver. Each
// TaskProgress keeps its own units, total and position, while the description and the failure flag
// live in the shared ProgressState. Total and Update store their number and then call report,
// which builds the record under the state's mutex.
ProgressState::ProgressState(ProgressReceiver *receiver) : receiver(receiver) {}

QString ProgressState::description() const
{
    std::lock_guard<std::mutex> locker(mutex);
    return sharedDescription;
}

bool ProgressState::failed() const
{
    std::lock_guard<std::mutex> locker(mutex);
    return hasFailed;
}

TaskProgress::TaskProgress(ProgressState *state) : state(state) {}

TaskProgress::~TaskProgress() = default;

// Sends no record itself; the text and units show up in the next one that report sends.
void TaskProgress::Description(const StrPtr &description, int unitsCode)
{
    std::lock_guard<std::mutex> locker(mutex);
    const QString text =
        QString::fromLatin1(description.Text(), static_cast<qsizetype>(description.Length()));
    if (state)
    {
        std::lock_guard<std::mutex> shared(state->mutex);
        if (state->sharedDescription != text) state->sharedDescription = text;
    }
    units = unitsCode;
}

void TaskProgress::Total(int newTotal)
{
    std::lock_guard<std::mutex> locker(mutex);
    total = newTotal;
    report("total");
}

int TaskProgress::Update(int newPosition)
{
    std::lock_guard<std::mutex> locker(mutex);
    position = newPosition;
    report("update");
    return 1;
}

// Only sets the shared flag, which failed() reads; no record goes out.
void TaskProgress::Done(int failed)
{
    std::lock_guard<std::mutex> locker(mutex);
    if (!state) return;
    std::lock_guard<std::mutex> shared(state->mutex);
    state->hasFailed = failed != 0;
}

// The caller must hold this object's mutex, since the fields are read here without taking it.
// Nothing is sent while the total is 0: Update(50) before any Total is silent, but after
// Total(200) it sends size 200 and progress 50.
void TaskProgress::report(const char *operation)
{
    if (!state) return;
    std::lock_guard<std::mutex> shared(state->mutex);
    if (total == 0 || !state->receiver) return;
    TagDict record;
    record.insert(QStringLiteral("func"), QString::fromLatin1(operation));
    record.insert(QStringLiteral("name"), state->sharedDescription);
    record.insert(QStringLiteral("units"), QString::number(units));
    record.insert(QStringLiteral("size"), QString::number(total));
    record.insert(QStringLiteral("progress"), QString::number(position));
    state->receiver->receiveProgress(record);
}

} // namespace Op
