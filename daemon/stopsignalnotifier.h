// StopSignalNotifier: SIGTERM and SIGINT as a signal of the main thread's
// event loop, so that a stop from a supervisor or the console takes the
// daemon's ordinary shutdown (the same as after its end change) instead of
// ending the process in the middle of a change; SIGHUP as a request to read
// the configuration again (reloadRequested), as administrators expect of a
// daemon.

#pragma once

#include <QObject>

class QSocketNotifier;

class StopSignalNotifier : public QObject
{
    Q_OBJECT

public:
    // Installs the process's stop-signal handlers (once) and watches them.
    explicit StopSignalNotifier(QObject *parent = nullptr);

    // Installs the handlers only, ahead of the notifier: a stop that
    // arrives before the event loop runs waits in the pipe for it instead
    // of taking the signal's default action (death, exit status 128 + n).
    static void installHandlers();
    ~StopSignalNotifier() override;

    // False when the handlers could not be installed.
    bool isWatching() const { return notifier != nullptr; }

    // The process's notifier while one exists (the program makes one), so
    // that the engine hears a stop from its construction on.
    static StopSignalNotifier *instance();

signals:
    void stopRequested(int signalNumber);
    void reloadRequested();

private slots:
    void takeSignals();

private:
    QSocketNotifier *notifier = nullptr; // a child
};
