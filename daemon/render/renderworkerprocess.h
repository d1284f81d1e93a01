// RenderWorkerProcess: one render worker as the daemon sees it: the child
// process (the daemon's own executable in worker mode, leading a process
// group of its own), the pipe pair to it, and the frames that come back. The
// pipes are non-blocking and watched by socket notifiers, so the main
// thread never waits on a worker; waitForDone-style callers drive them
// through readFd() and readAvailable() instead of the event loop.

#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include "daemon/render/renderprotocol.h"

class QSocketNotifier;

class RenderWorkerProcess : public QObject
{
    Q_OBJECT

public:
    RenderWorkerProcess(const QString &program, qint64 maxMessageBytes, QObject *parent = nullptr);
    // Ends the worker's whole process group and reaps it.
    ~RenderWorkerProcess() override;

    // Starts the worker; false with the system's reason.
    bool start(QString *error);

    // Queues a frame for the worker; it goes out as the pipe takes it.
    void send(RenderProtocol::Kind kind, const QByteArray &payload);
    // Ends the worker's process group at once; ended() follows.
    void kill();

    int pid() const { return processId; }
    // The worker's own store folder (its input cell, its converters'
    // cells), removed with everything in it once the worker has been
    // reaped.
    void setStoreFolder(const QString &folder) { storeFolder = folder; }
    // The descriptor replies arrive on (-1 once the worker is gone).
    int readFd() const { return fromWorker; }
    // Reads what the pipe holds now and emits what it brings.
    void readAvailable();
    // Writes what is queued as far as the pipe takes it.
    void flush();

signals:
    void frameReceived(RenderProtocol::Kind kind, const QByteArray &payload);
    // A frame over its cap or of no known kind: the worker is not to be
    // trusted any further.
    void badFrame();
    // The worker has ended (its reply pipe closed) and been reaped;
    // exitCode as Platform::WaitProcess gives it.
    void ended(int exitCode);

private:
    void closePipes();
    int reap();

    void removeStoreFolder();

    QString programPath;
    QString storeFolder;
    int processId = -1;
    int toWorker = -1;
    int fromWorker = -1;
    QSocketNotifier *readNotifier = nullptr;  // a child
    QSocketNotifier *writeNotifier = nullptr; // a child
    RenderProtocol::FrameReader reader;
    QByteArray pending;
    bool hasEnded = false;
};
