// TestSettings: the settings tests give the daemon through environment
// variables of their own, so that a run can be short (a render's time
// limit, the connection back-off) without the daemon growing options an
// administrator would see. Each variable holds "name=value,name=value".
//
// A value can only tighten: one that is not a positive number, or that is
// not below the daemon's own value, leaves the daemon's own, and so does a
// name the variable does not know. A variable left set in a service's
// environment therefore never lifts a limit; and the daemon names each one
// that is set at its start, on the console and in the log.
//
// For tests only: the README tells an administrator no more than that they
// can only tighten and that the daemon names them. The names, with the
// daemon's own value in brackets:
// - DUVADAD_TEST_RENDER_LIMITS, read by RenderLimits: "time", a file's time
//   in ms (30000); "budget", the bytes of the daemon and its workers (1 GiB);
//   "workers", how many (one per core, at most 8); "converter", the bytes a
//   converter program is held to (256 MiB); "stop", how long a stop waits
//   for the renders under way, in ms (30000).
// - DUVADAD_TEST_LINK_RETRY, read by the converter: "first" and "max", the
//   first and the longest wait before a link is tried again, in ms (500 and
//   30000).
// - DUVADAD_TEST_REPORT_INTERVALS, read by the converter: "progress", the
//   least time between two progress lines of a catch-up, in ms (30000).

#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace TestSettings
{

extern const char renderLimitsVariable[];
extern const char linkRetryVariable[];
extern const char reportIntervalsVariable[];
// DUVADAD_TEST_READERS=1: the test-only readers of a render worker are on
// (a file named "*.zvsocket" makes the worker call socket(), which its
// filter forbids). Lifts no limit.
extern const char testReadersVariable[];
bool testReaders();

// The variable's value for name where it is below own, else own.
qint64 tightened(const char *variable, const char *name, qint64 own);

// One line for each of the variables that is set, naming it and its value.
QStringList startNotices();
// Shows those lines, on the console and in the log; once, at the start.
void announce();

} // namespace TestSettings
