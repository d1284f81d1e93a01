// RenderLimits: the bounds every render of the daemon keeps to, in one
// place. Renders run in worker processes (RenderWorker); the daemon and its
// workers together stay within a memory budget that does not grow with the
// core count: each process is counted at a fixed reserve, and the rest of
// the budget is handed out to the files being decoded, a share per file
// (RenderBudget). A file has a time limit, and a worker's reply has a size
// cap.
//
// Tests shorten or shrink the limits through the environment variable
// DUVADAD_TEST_RENDER_LIMITS ("time=2000,budget=...,workers=2"), which is
// for tests only and can only tighten them (TestSettings).

#pragma once

#include <QString>
#include <QtGlobal>

struct RenderLimits
{
    static constexpr qint64 mebibyte = 1024 * 1024;

    // The daemon and its workers together.
    qint64 budgetBytes = 1024 * mebibyte;
    // What the daemon's own process is counted at. These two reserves are
    // scaled for a sanitized build (Platform::BuildMemoryFactor).
    qint64 daemonReserveBytes = 64 * mebibyte;
    // What each idle worker is counted at: its resident base (about 23 MiB
    // idle with every image reader linked in, 27 MiB after its first files)
    // and the share it may use without a grant (headerShareBytes).
    qint64 workerReserveBytes = 48 * mebibyte;
    // The memory a worker may use before any grant: enough to read a
    // header, never enough for a decode.
    qint64 headerShareBytes = 16 * mebibyte;
    // A worker granted more than this for a decode gives its allocator's
    // freed pages back after the file, and is replaced only when its
    // resident size then stays above workerReserveBytes, what an idle
    // worker is counted at.
    qint64 replaceAboveBytes = 32 * mebibyte;
    // The share reserved while a converter program runs.
    qint64 converterShareBytes = 256 * mebibyte;
    // Address space a worker may map beyond its grant (code, stacks, the
    // PNG writer's buffers).
    qint64 addressSlackBytes = 128 * mebibyte;
    // Worker processes: min(cores, 8), fewer when the reserves would leave
    // less than a quarter of the budget to grant.
    int workers = 1;
    // Each file's work, not counting its wait for a share of the budget.
    int fileTimeMs = 30000;
    // A worker's start, until it is ready for its first file.
    int startTimeMs = 30000;
    // A worker's encoded result: a PNG preview of at most 16 MiB with its
    // texts.
    qint64 maxPngBytes = 16 * mebibyte;
    qint64 maxMessageBytes = 17 * mebibyte;

    // The limits for this machine (and the test variable, when set).
    static RenderLimits forThisMachine();

    // What the workers may be granted between them.
    qint64 grantableBytes() const;
    // "30 s", "2.5 s": the time limit as the log line's reason shows it.
    QString fileTimeText() const;
};
