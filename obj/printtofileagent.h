// The agent that prints one file revision into a local file of the
// temporary file store and says where it is: one "print -o <local> <file>"
// whose content the client library's file services write. A revision
// without a limit goes to a fresh uniquely named file carrying the depot
// file's extension; a revision with limits gets a stable place that mirrors
// the depot path under a folder for the server, so an exact revision is
// printed once and found again. Both names come from what a server sent,
// so the extension keeps only letters and digits and the final path must
// lie inside the store, else the print is refused and reported. Warnings
// and failures of the print, and a refusal, reach the owner as message.
// Single-shot; it may finish inside run().

#pragma once

#include <QString>

#include "obj/agentsingleshot.h"
#include "op/filespecarg.h"

namespace Obj
{

class PrintToFileAgent : public AgentSingleShot
{
    Q_OBJECT

public:
    explicit PrintToFileAgent(Agency *agency);

    // Stores the revision and computes the local path.
    void setFileSpec(const Op::FileSpecArg &spec);
    Op::FileSpecArg fileSpec() const { return spec; }
    // Prints, or reports at once (no target, or an exact revision printed
    // before).
    void run();

    // Empty when the print did not produce the file.
    QString localPath() const { return local; }
    // What the server said it printed, "<depotFile><depotRev>".
    QString printedRevision() const { return printed; }

    // The most bytes the printed file may have (0, the default: no limit).
    // A print that delivers more is stopped at that size: nothing more is
    // written, the file is removed and passedMaxBytes() tells so.
    void setMaxBytes(qint64 bytes) { maxBytes = bytes; }
    bool passedMaxBytes() const { return passedMax; }

    // The name of the mirror folder of a local personal server: a digest of
    // its port text, the same from run to run.
    static QString mirrorFolderDigest(const QString &port);

signals:
    void filePath(const QString &path);

private slots:
    // Connected by name (Op::connectOperationSlots), prefix "print".
    //
    // Each run of the print starts afresh: a run the scheduler retried
    // after a dropped connection is judged by its own messages only.
    void printStart(const Op::Operation &op);
    void printMessage(const Op::Operation &op, const Op::Message &msg);
    void printDone(const Op::Operation &op);

private:
    QString mirrorFolder() const;

    Op::FileSpecArg spec;
    QString local;
    QString printed;
    bool errorSeen = false;
    qint64 maxBytes = 0;
    bool passedMax = false;
    // The computed path left the store; run() reports the refusal.
    bool refused = false;
    // The store's folder could not be made: the system's error code, which
    // run() reports as this machine's failure, not the server's.
    int storeError = 0;
};

} // namespace Obj
