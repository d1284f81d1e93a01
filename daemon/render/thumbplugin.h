// External conversion: renders a preview of a format the framework's image
// readers don't know by running the converter program a configured
// ThumbConversion names. Each conversion gets a cell of its own
// (rendercell.h): the input is put in as "input.<suffix>", and the paths
// of that name and of an output beside it replace "$FILEIN" and "$FILEOUT"
// in the conversion's arguments; the converter's TMPDIR, TMP, TEMP,
// MAGICK_TEMPORARY_PATH and HOME are the cell, whose size beyond the input
// the guard holds to the disk limit. Unless the conversion opts out, the program runs
// inside the converter sandbox (convertersandbox.h), which shows it its
// cell as /tmp and nothing else writable. The program runs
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
    // What a conversion's cell may hold ("settings"."converterDiskLimit").
    static constexpr qint64 defaultDiskLimitBytes = qint64(256) * 1024 * 1024;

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
    // upper-cased), in a new cell; the input's content is read from
    // inputFd when given (from its start), else from inputPath (never
    // through a link). True when the program started, ended within the
    // wait and exited with code 0; the cell then stays, with the output,
    // until the next convert, removeCell or the plugin's end. False when
    // nothing matches, the cell can't be made, or the program fails to
    // start, is still running after the wait (it is then killed with
    // everything it started), writes more than the disk limit or fails;
    // the cell is then removed.
    bool convert(const QString &inputPath, int inputFd = -1);
    // The cell of the last conversion, while it stays.
    QString cellPath() const;
    // Removes the last conversion's cell now.
    void removeCell();
    // A conversion's extensions hold the input's suffix.
    bool handles(const QString &inputPath) const;
    // The variable carries one of the client library's credentials (a
    // password, a ticket, the files that hold them), which no converter,
    // nor a render worker, is given.
    static bool isCredentialVariable(const QString &name);

    // The output path (in its cell, as this process sees it) the last
    // conversion told its program to write.
    QString outputFile() const;
    // Why the last convert failed, as a report line gives it ("the converter
    // exited with code 1: <the first line of its standard error>"); empty
    // after a success or when no conversion matched.
    QString failureReason() const;

    // Replaces the two waits of convert (milliseconds each); tests shorten
    // them. The start is known at once (a program that cannot be run fails
    // its start), so the second bounds the whole run.
    void setWaitLimits(int startMs, int finishMs);
    // The cells are made in this folder (which must exist) instead of this
    // process's store folder (coreutil/tempfile.h).
    void setCellParent(const QString &folder);
    // The most a conversion's cell may hold, its files together (the
    // program's RLIMIT_FSIZE and the guard's watch of the cell); <= 0 gives
    // defaultDiskLimitBytes.
    void setDiskLimit(qint64 bytes);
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
