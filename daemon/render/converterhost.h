// ConverterHost: the part of a render worker that starts converter
// programs. A worker confines itself before it decodes its first file
// (workersandbox.h): from then on it can exec nothing and open nothing for
// writing. So before that it forks its converter host, which keeps the
// rights a conversion needs (to make its cell, to start bwrap under a
// guard) and does nothing else: it takes the conversions and the disk limit
// once, at its start, and then, for each file, only an open descriptor of
// the input and the file's name (for its suffix), over a socket pair. It
// runs the conversion (ThumbPlugin, in a cell under the worker's store
// folder, inside its sandbox) and hands back the outcome and, after a
// success, the output as an open descriptor, its cell already removed. A
// worker taken over by a hostile file can therefore ask it for nothing but
// another conversion of a file the worker may read.
//
// The host is a child subreaper that ends what a converter's killed guard
// hands it; it ends with the worker (its parent-death signal, and the
// socket's end), and is in the worker's process group, which the daemon
// kills to end a worker.

#pragma once

#include <QList>
#include <QString>

#include "daemon/render/thumbrender.h"

class ConverterHost
{
public:
    ConverterHost() = default;
    // Closes the socket: the host ends, and is reaped.
    ~ConverterHost();
    ConverterHost(const ConverterHost &) = delete;
    ConverterHost &operator=(const ConverterHost &) = delete;

    // Forks the host, with what the worker's host gives a converter
    // (address space, resident sizes, wait) and the cell's disk limit; call
    // while this process has one thread. False when it could not be forked.
    // The cells are made in cellParent (the worker's folder).
    bool start(const ThumbConversionList &conversions, const ThumbRender::Host &limits,
               qint64 diskBytes, const QString &cellParent);
    bool isRunning() const { return socket >= 0; }

    struct Run
    {
        bool converted = false;
        QString failureReason;
        QList<ThumbRender::LogLine> log;
        // After a success: the output, open for reading (the caller closes
        // it), and its name as the converter was told it.
        int outputFd = -1;
        QString outputName;
    };

    // Converts the file open at inputFd (named name) in the host; a host
    // that is gone gives a failure with its reason.
    Run convert(const QString &name, int inputFd);

private:
    int socket = -1;
    int pid = -1;
};
