// ConverterSandbox: the walls a converter program runs inside. Every
// converter whose conversion does not say "sandbox": false is started
// through bubblewrap (bwrap), which gives it a world of its own: the
// system's /usr and the few files of /etc programs need (the loader's
// cache, the fonts, ImageMagick's and Ghostscript's policies) read-only,
// its cell (rendercell.h) as its only writable folder and as its /tmp, a
// /proc and /dev of its own, and nothing else: no /home, nothing of the
// daemon's home (ticket, trust, log, status) but the converter program
// itself when it lives outside /usr, no network, its own process
// and IPC namespaces, no capabilities, a session of its own (no terminal
// to push input into) and its end with its parent's.
//
// The guard (support/platform/guardedprocess.h) starts bwrap as its
// program, so its memory, time, process and disk limits hold for bwrap and
// everything inside: the limits are inherited, and the processes inside
// are descendants of the guard like any other.
//
// Whether bwrap can run on this machine (it needs unprivileged user
// namespaces when the daemon is not root) is known by a trial run, made
// once per process.

#pragma once

#include <QString>
#include <QStringList>

namespace ConverterSandbox
{

// Where the cell appears inside the sandbox.
QString insideCell();

// The program that makes the sandbox.
QString programPath();

// bwrap's arguments up to the converter's program, for a cell at cellPath
// (empty: an empty /tmp of its own); a program outside /usr is bound
// read-only where it is.
QStringList arguments(const QString &cellPath, const QString &program);

struct Trial
{
    bool works = false;
    // Why not, in bwrap's own words or the start's failure.
    QString reason;
};

// The outcome of a trial run of bwrap with the converters' walls around
// /usr/bin/true; made once, at the first call.
const Trial &trial();

// What an administrator does when the trial failed.
QString mendText();

} // namespace ConverterSandbox
