// One run of the real daemon against a server that turns hostile where a
// test's failure rules say, for the tests of what such a server may make
// the daemon hold or write: a.png and b.png in change 1, c.png in change 2;
// a client root ("root" in the run's folder) that the client environment
// may name; the daemon's peak resident size sampled while it runs; and the
// files that appeared where the daemon should write nothing: the root and
// its temporary folder (TMPDIR) outside its own private store.

#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <string>

#include "engineserver_fixture.h"

namespace DaemonTest
{

class HostileRun
{
public:
    static constexpr qint64 mebibyte = 1024 * 1024;

    HostileRun();

    bool isValid() const { return server.isValid() && run.isValid(); }
    // The client root a test may name in the client environment.
    QString root() const { return run.filePath(QStringLiteral("root")); }
    // The daemon's TMPDIR.
    QString temporaryFolder() const { return run.filePath(QStringLiteral("tmp")); }

    // Runs the daemon over changes 1 and 2 to its end; its peak resident
    // size (VmHWM) goes to peak.
    DuvadadResult runDaemon(qint64 *peak);

    // Files under the root, and under TMPDIR but for the daemon's own
    // store, relative to their folder ("root/x.png", "tmp/x.png").
    QStringList strayFiles() const;
    // The daemon's log.
    QByteArray daemonLog() const;

    std::string context(const DuvadadResult &result) const
    {
        return daemonRunContext(server, run, result);
    }

    EngineServer server;
    DuvadadRun run;
};

// The peak of a run of the same changes on a sound server.
qint64 cleanRunPeak();

} // namespace DaemonTest
