// Hostile images for the render limits tests, written by a small python3
// generator at test time: a progressive JPEG of many empty scans (tiny, but
// its decode walks every block once per scan), and "bomb" headers of a few
// bytes that announce a huge image (GIF, MNG, TIFF cut after its header).
// Also what the tests read of processes: the children of a process and the
// peak resident size of each (/proc/<pid>/status).

#pragma once

#include <QList>
#include <QString>

namespace DaemonTest
{

// A progressive grey JPEG of width x height with scans empty scans.
bool makeManyScanJpeg(const QString &path, int width, int height, int scans);

// A file of format "gif", "mng" or "tif" whose header announces width x
// height pixels and whose data is (nearly) all missing.
bool makeBombHeader(const QString &path, const QString &format, int width, int height);

// The processes whose parent is pid.
QList<qint64> childProcesses(qint64 pid);
// VmHWM of the process in bytes; -1 when it is gone.
qint64 peakResidentBytes(qint64 pid);
// The process exists and has not ended (a zombie has).
bool processRuns(qint64 pid);

} // namespace DaemonTest
