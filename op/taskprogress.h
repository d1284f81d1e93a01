// Progress of the file-moving tasks (submit, sync and their parallel
// transfer workers). The client library asks a task for one progress
// object per stream it reports (ClientUser::CreateProgress); each is an
// Op::TaskProgress, and all those of one task share one Op::ProgressState,
// which hands every record to the task, its Op::ProgressReceiver, as a
// small tagged record: "func" ("total" or "update"), "name" (the
// description set last by any stream), "units", "size" and "progress".
//
// Several progress objects of one task may report at once from different
// threads (one per transfer worker). Lock order: the object's own mutex,
// then the state's; the receiver is called with the state's mutex held and
// must not call back into the progress objects.
//
// The locks are the standard library's: a QMutex orders threads inside the
// Qt library, where the thread sanitizer cannot see it.
//
// Totals and positions are kept in 64 bits, so no stream size the library
// can report overflows on the way to the record.

#pragma once

#include <QString>

#include <mutex>

#include "client/clientprogress.h"
#include "op/tagdict.h"

namespace Op
{

class ProgressReceiver
{
public:
    virtual ~ProgressReceiver() = default;
    // Called with the state's mutex held, on the reporting thread.
    virtual void receiveProgress(const Op::TagDict &record) = 0;
};

// Shared by all progress objects of one task; made and owned by the task.
class ProgressState
{
public:
    // receiver: the owning task; not owned, may be null (nothing is
    // reported then).
    explicit ProgressState(ProgressReceiver *receiver);

    QString description() const;
    bool failed() const;

private:
    friend class TaskProgress;

    ProgressReceiver *const receiver;
    mutable std::mutex mutex;
    QString sharedDescription; // guarded by mutex
    bool hasFailed = false;    // guarded by mutex
};

class TaskProgress : public ClientProgress
{
public:
    // state: not owned, may be null (then nothing is reported).
    explicit TaskProgress(ProgressState *state);
    ~TaskProgress() override;

    void Description(const StrPtr &description, int units) override;
    void Total(int total) override;
    int Update(int position) override;
    void Done(int failed) override;

private:
    void report(const char *operation);

    std::mutex mutex;
    int units = 0;
    qint64 total = 0;
    qint64 position = 0;
    ProgressState *const state;
};

} // namespace Op
