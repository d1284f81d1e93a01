// External conversion: renders a preview of a format the framework's image
// readers don't know by running the converter program a configured
// ThumbConversion names. The input path and an output path inside the
// folder "zvthumbs" beside the input (or a folder the caller names) replace
// "$FILEIN" and "$FILEOUT" in the conversion's arguments; the program runs
// without a shell, each argument passed as one, under a guard process
// (support/platform/guardedprocess.h) that ends it and everything it
// started when it ends, at its time limit, when they pass their memory
// limit together and when this process ends in any way, and with an
// environment that holds none of the client library's credentials. A
// guard that stops is killed with everything under it. Its standard output
// and error are read as they come, and only a bounded head of each is kept.
// The caller reads outputFile() as an image afterwards; test mode (duvadad
// -test) runs the same conversion and prints what happened.

#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class ThumbConversion;

class ThumbPlugin
{
public:
    // How long convert waits for the program to start and then to end.
    static constexpr int defaultWaitMs = 30000;
    // The head of the program's standard output and of its standard error
    // that is kept (for the log and test mode); the rest is read and
    // dropped.
    static constexpr int outputHeadBytes = 64 * 1024;

    // Where the lines of the log go: level and text. The default writes
    // them to the daemon's log category "Thumb.ThumbPlugin".
    using LogSink = std::function<void(int level, const QString &text)>;

    // conversions in configuration order, the first match winning; with
    // testOutput the command, the program's output and the result are
    // printed on standard output.
    ThumbPlugin(const QList<ThumbConversion> &conversions, bool testOutput);
    ~ThumbPlugin();
    ThumbPlugin(const ThumbPlugin &) = delete;
    ThumbPlugin &operator=(const ThumbPlugin &) = delete;

    // Runs the conversion whose extensions hold the input's suffix (compared
    // upper-cased). True when the program started, ended within the wait
    // and exited with code 0. False when nothing matches, the output folder
    // can't be made, or the program fails to start, is still running after
    // the wait (it is then killed with everything it started) or fails; the
    // output file is then removed.
    bool convert(const QString &inputPath);
    // A conversion's extensions hold the input's suffix.
    bool handles(const QString &inputPath) const;
    // The variable carries one of the client library's credentials (a
    // password, a ticket, the files that hold them), which no converter,
    // nor a render worker, is given.
    static bool isCredentialVariable(const QString &name);

    // The output path the last conversion told its program to write.
    QString outputFile() const;
    // The output path a conversion of inputPath is told to write in
    // "zvthumbs" beside it, as convert makes it; empty when no conversion
    // matches or the one that does names no output. The daemon removes it
    // after a render that did not complete.
    static QString outputFileFor(const QList<ThumbConversion> &conversions,
                                 const QString &inputPath);
    // Why the last convert failed, as a report line gives it ("the converter
    // exited with code 1: <the first line of its standard error>"); empty
    // after a success or when no conversion matched.
    QString failureReason() const;

    // Replaces the two waits of convert (milliseconds each); tests shorten
    // them. The start is known at once (a program that cannot be run fails
    // its start), so the second bounds the whole run.
    void setWaitLimits(int startMs, int finishMs);
    // The output goes into this folder (which must exist) instead of
    // "zvthumbs" beside the input.
    void setOutputFolder(const QString &folder);
    // The program's address-space limit (RLIMIT_AS) in bytes; 0, the
    // default, keeps this process's.
    void setAddressSpaceLimit(qint64 bytes);
    // The resident sizes of the program and everything it started, summed,
    // may not pass bytes: the guard ends them all when they do. 0, the
    // default, sets no such limit.
    void setTreeResidentLimit(qint64 bytes);
    // This process is a child subreaper whose only children are the
    // converter's guards (a render worker): after each run it ends every
    // process handed to it, which is what a killed guard leaves.
    void setEndsAdoptedProcesses(bool ends);
    void setLogSink(LogSink sink);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
