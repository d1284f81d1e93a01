// Progress reports (see clientprogress.h).

#include "client/clientprogress.h"

// Setters store a value and raise its flag in changes. While running, Position, Increment and
// Update ask the timer whether DoReport may run, and ClientProgressReport::DoReport passes on the
// flagged values and clears the flags. The timer starts here, so running reports in the first 500
// ms only collect flags.
ProgressReport::ProgressReport(Timer::TickSource ticks) : timer(ticks)
{
    timer.Start();
}

void ProgressReport::Description(const StrPtr &text)
{
    // The caller may hand back our own buffer after editing it in place.
    if (text.Text() != description.Text()) description.Set(text);
    changes |= ChangedDescription;
}

void ProgressReport::Units(int u)
{
    units = u;
    changes |= ChangedUnits;
}

void ProgressReport::Total(int t)
{
    total = t;
    changes |= ChangedTotal;
}

void ProgressReport::Position(int p, int finishing)
{
    if (p != position)
    {
        position = p;
        changes |= ChangedPosition;
    }
    Update(finishing);
}

void ProgressReport::Increment(int delta, int finishing)
{
    if (delta)
    {
        // Wrap-around instead of overflow on absurd totals.
        position = static_cast<int>(static_cast<unsigned>(position) + static_cast<unsigned>(delta));
        changes |= ChangedPosition;
    }
    Update(finishing);
}

void ProgressReport::Update(int finishing)
{
    if (finishing == Running)
    {
        // A held-back call leaves the flags set: position 10 at 200 ms is not shown, and 20 at 600
        // ms is the first one reported.
        if (timer.ElapsedMs() < IntervalMs) return;
        timer.Restart();
    }
    DoReport(finishing);
}

ClientProgressReport::~ClientProgressReport()
{
    delete progress;
}

void ClientProgressReport::DoReport(int finishing)
{
    if (!progress) return;
    // Description and units share one call, so a change to either sends both.
    if (changes & (ChangedDescription | ChangedUnits)) progress->Description(description, units);
    if (changes & ChangedTotal) progress->Total(total);
    if (changes & ChangedPosition) progress->Update(position);
    changes = 0;
    if (finishing == Finished || finishing == FinishedFailed)
        progress->Done(finishing == FinishedFailed ? ClientProgress::DoneFailed
                                                   : ClientProgress::DoneSucceeded);
}
