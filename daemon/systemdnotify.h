// SystemdNotify: the daemon's word to systemd under Type=notify, through
// libsystemd's sd_notify to the socket NOTIFY_SOCKET names (nothing is sent
// without one): READY=1 once the start-up check passed and again after a
// reload, RELOADING=1 before one, STOPPING=1 at a stop, STATUS= with what
// the daemon does (the change under way, an outage), and WATCHDOG=1 from
// the main loop while systemd's watchdog (WatchdogSec=, WATCHDOG_USEC) asks
// for it, so that a daemon whose loop hangs is restarted.

#pragma once

#include <QObject>
#include <QString>

class QTimer;

namespace SystemdNotify
{

void ready();
void reloading();
void stopping();
// One line; the same text is not sent twice in a row.
void status(const QString &text);

// Half the watchdog's interval in milliseconds, 0 when systemd asks for no
// pings (no WATCHDOG_USEC, or one for another process).
int watchdogPingIntervalMs();

} // namespace SystemdNotify

// Sends WATCHDOG=1 at watchdogPingIntervalMs from the event loop of its
// thread (the main one): when that loop is held, the pings stop.
class WatchdogPinger : public QObject
{
    Q_OBJECT

public:
    explicit WatchdogPinger(QObject *parent = nullptr);
    // False when systemd asks for no pings.
    bool isActive() const { return timer != nullptr; }

private:
    QTimer *timer = nullptr; // a child
};
