// WorkerSandbox: what a render worker can reach once it has confined
// itself, which it does before it decodes its first file, once its
// converter host (converterhost.h) is forked. The framework's image plugins
// and the readers' modules are loaded later, on first use.
//
// Reads: only below readableRoots(): the system (/usr, with the
// framework's plugins, the fonts and their configuration), the loader's
// cache, the worker's own /proc entry, a few devices, the folders reader
// modules are loaded from, and the worker's input cell, where the daemon
// puts each file before it hands the worker its request. So a worker
// reads the font files PDF and SVG text needs, and the modules it loads
// later, through what the filter allows read-only under /usr and
// /etc/fonts; it cannot read the store folder the daemon prints into, the
// daemon's home (ticket, trust, log, status) or any other file.
// Writes: none: no open for writing, no file made, removed or renamed.
// Calls: only those decoding needs (support/platform/syscallfilter.h):
// no socket, no exec, no new process, no ptrace, no signal to another
// process, nor any other call not in its table. A forbidden call ends the
// worker, which tells the daemon the call's name first (a Forbidden
// frame), and the daemon gives the file the reason "the reader was
// stopped: it tried a forbidden system call, NAME".

#pragma once

#include <QString>
#include <QStringList>

namespace WorkerSandbox
{

// Every folder and file a confined worker may read, inputCell among them:
// the one place to extend when readers need more.
QStringList readableRoots(const QString &inputCell);

// Confines this process (one thread only). False with *why when the
// system-call filter could not be installed; a kernel without Landlock
// leaves the reads unbounded, which *note then says (true).
// A forbidden call is told, as a Forbidden frame, to reportFd (the pipe
// to the owner).
bool confine(const QString &inputCell, int reportFd, QString *why, QString *note);

// The reason a worker's exit code gives, when it stands for a forbidden
// call (callName: the name its Forbidden frame told, maybe empty); empty
// otherwise.
QString forbiddenCallReason(int exitCode, const QByteArray &callName);

} // namespace WorkerSandbox
