// SystemdNotify (see systemdnotify.h).

#include "daemon/systemdnotify.h"

#include <QByteArray>
#include <QTimer>

#include <systemd/sd-daemon.h>

#include <time.h>

#include <limits>

namespace
{

// Sends state lines to systemd and keeps its watchdog fed. Each function builds its own message
// and passes it through here; the pinger does so from a timer, so its pings depend on a running
// event loop.
void send(const QByteArray &state)
{
    // 0: NOTIFY_SOCKET stays set, for the words that follow.
    (void)sd_notify(0, state.constData());
}

} // namespace

namespace SystemdNotify
{

void ready()
{
    send("READY=1");
}

void reloading()
{
    // systemd 253 on also wants the monotonic clock of the reload's start.
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole microseconds: 2 s and 5000 ns give 2000005.
    const quint64 microseconds = quint64(now.tv_sec) * 1000000u + quint64(now.tv_nsec) / 1000u;
    send("RELOADING=1\nMONOTONIC_USEC=" + QByteArray::number(microseconds));
}

void stopping()
{
    send("STOPPING=1");
}

void status(const QString &text)
{
    static QString last;
    // Newlines separate assignments in a notify message, so the text is folded into one line
    // before it is compared and sent.
    QString line = text.simplified();
    if (line == last) return;
    last = line;
    send("STATUS=" + line.toUtf8());
}

int watchdogPingIntervalMs()
{
    uint64_t microseconds = 0;
    if (sd_watchdog_enabled(0, &microseconds) <= 0 || microseconds == 0) return 0;
    // Microseconds to milliseconds and halved in one step: 30000000 gives 15000.
    const uint64_t half = microseconds / 2000u;
    // Under 2000 microseconds the division gives 0, which would read as no watchdog, hence the
    // floor of 1.
    return int(qBound<uint64_t>(1, half, uint64_t(std::numeric_limits<int>::max())));
}

} // namespace SystemdNotify

WatchdogPinger::WatchdogPinger(QObject *parent) : QObject(parent)
{
    const int interval = SystemdNotify::watchdogPingIntervalMs();
    if (interval == 0) return;
    timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, []() { send("WATCHDOG=1"); });
    timer->start(interval);
    send("WATCHDOG=1");
}

#include "moc_systemdnotify.cpp"
