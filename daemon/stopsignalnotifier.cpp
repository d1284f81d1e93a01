// StopSignalNotifier (see stopsignalnotifier.h): the platform layer's pipe
// of stop signals, read when the event loop sees it readable.

#include "daemon/stopsignalnotifier.h"

#include <QSocketNotifier>

#include <csignal>

#include "support/platform/stopsignals.h"

namespace
{

// Carries stop signals from the platform layer's pipe into the event loop, where takeSignals emits
// them as Qt signals. The newest notifier is the one instance() returns.
StopSignalNotifier *current = nullptr;

} // namespace

StopSignalNotifier::StopSignalNotifier(QObject *parent) : QObject(parent)
{
    current = this;
    const int descriptor = Platform::StopSignalsInstall();
    // Without a descriptor the notifier stays null, which isWatching reports.
    if (descriptor < 0) return;
    notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &StopSignalNotifier::takeSignals);
}

StopSignalNotifier::~StopSignalNotifier()
{
    // A notifier made later may have taken the place; it must not be cleared here.
    if (current == this) current = nullptr;
}

StopSignalNotifier *StopSignalNotifier::instance()
{
    return current;
}

void StopSignalNotifier::installHandlers()
{
    (void)Platform::StopSignalsInstall();
}

void StopSignalNotifier::takeSignals()
{
    // One activation can stand for several signals, so it takes them until 0 comes back.
    while (const int signalNumber = Platform::StopSignalsTake())
    {
        if (signalNumber == SIGHUP)
            emit reloadRequested();
        else
            emit stopRequested(signalNumber);
    }
}

#include "moc_stopsignalnotifier.cpp"
