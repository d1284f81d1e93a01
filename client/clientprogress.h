// Progress of long client operations.
//
// ClientProgress is what a user interface (the console, the framework's
// tasks, scripts) implements to show progress; ClientUser::CreateProgress
// hands one out.  ProgressReport collects a description, units, a total and
// a position as a transfer goes on and passes on only what changed, at most
// once every 500 ms while running; the final report is never held back.
// ClientProgressReport is the report the file services keep per file, over
// an owned ClientProgress.

#pragma once

#include "support/strbuf.h"
#include "support/timer.h"

class ClientProgress
{
public:
    // Kinds asked of ClientUser::CreateProgress by the file services.
    static constexpr int TypeSendFile = 1;
    static constexpr int TypeReceiveFile = 2;

    // Units codes passed to Description by the file services.
    static constexpr int UnitsKBytes = 3; // position and total in 1024-byte units
    static constexpr int UnitsChunks = 5; // counted in chunks

    // The one convention of Done: 0 for a successful end, 2 for a failed
    // one, so that indicators testing for 2 and indicators testing for
    // nonzero agree.  Every caller and implementation keeps to it.
    static constexpr int DoneSucceeded = 0;
    static constexpr int DoneFailed = 2;

    virtual ~ClientProgress() = default;
    virtual void Description(const StrPtr &description, int units) = 0;
    virtual void Total(int total) = 0;
    virtual int Update(int position) = 0;
    virtual void Done(int failed) = 0;
};

class ProgressReport
{
public:
    // Finishing codes of Position, Increment and Update.
    static const int Running = 0;
    static const int Finished = 1;
    static const int FinishedFailed = 2;

    // Change flags.
    static const int ChangedDescription = 1;
    static const int ChangedUnits = 2;
    static const int ChangedTotal = 4;
    static const int ChangedPosition = 8;

    // The throttle of in-progress reports.
    static const int IntervalMs = 500;

    // The tick source is for tests; null reads the system's tick counter.
    explicit ProgressReport(Timer::TickSource ticks = nullptr);
    ProgressReport(const ProgressReport &) = delete;
    ProgressReport &operator=(const ProgressReport &) = delete;
    virtual ~ProgressReport() = default;

    virtual void Description(const StrPtr &text);
    virtual void Units(int units);
    virtual void Total(int total);
    virtual void Position(int position, int finishing);
    virtual void Increment(int delta, int finishing);
    virtual void Update(int finishing);
    virtual void DoReport(int finishing) {}

    const StrPtr &GetDescription() const { return description; }
    int GetUnits() const { return units; }
    int GetTotal() const { return total; }
    int GetPosition() const { return position; }
    int GetChanges() const { return changes; }

protected:
    int changes = 0;
    StrBuf description;
    int units = 0;
    int total = -1; // unknown
    int position = 0;
    Timer timer;
};

class ClientProgressReport : public ProgressReport
{
public:
    // Takes ownership of progress (null reports nothing).
    explicit ClientProgressReport(ClientProgress *progress, Timer::TickSource ticks = nullptr)
        : ProgressReport(ticks), progress(progress)
    {
    }
    ~ClientProgressReport() override;

    void DoReport(int finishing) override;

    ClientProgress *Progress() const { return progress; }

private:
    ClientProgress *progress;
};
