// RenderWorker: the daemon's own executable run as a render worker, one of
// the small pool of long-lived processes ThumbRenderPool starts. A worker
// reads Render requests from its standard input and writes its replies to
// its standard output (RenderProtocol), one file at a time, and renders
// each file with ThumbRender::render: before each decode it asks the daemon
// for the share of the memory budget the file's header says it needs, waits
// for the grant and holds its decoders to it (the image readers' allocation
// limit and its own address-space limit). It ends with its parent, at the
// end of its input, and on any request it cannot read.
//
// The worker mode is no user option: it takes a hidden first argument and
// an environment marker together, and main dispatches it before the
// command line is read.

#pragma once

#include <QByteArray>
#include <QStringList>

namespace RenderWorker
{

// The exit code of a worker whose memory ran out (an allocation failed
// under its limit).
constexpr int outOfMemoryExitCode = 86;
// The exit code of a worker that got a request it could not read.
constexpr int badRequestExitCode = 87;
// The exit code of a worker whose input cell could not be made, and of one
// whose system-call filter could not be installed.
constexpr int cellFailedExitCode = 88;
constexpr int confineFailedExitCode = 89;

// The arguments after the program and the environment entry
// ("NAME=value") that start a worker.
QStringList arguments();
QByteArray environmentEntry();
// The environment entry that names the daemon's store folder, in which the
// worker makes its own ("worker-<pid>-XXXXXX": its input cell, its
// converters' cells).
QByteArray storeEntry(const QString &storeFolder);

// True when this process was started as a worker.
bool isRequested(int argc, char **argv);

// The worker's life; its exit code. confines false leaves out its
// confinement (workersandbox.h): for the benchmark that weighs what the
// confinement costs, never for the daemon, whose main has no way to ask for
// it.
int run(int argc, char **argv, bool confines = true);

} // namespace RenderWorker
