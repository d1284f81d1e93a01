// The task of "resolve": resolves one integrated file in two runs without a
// person at a console. The start run ("startResolve" = "yes") copies the
// pending merge's base, theirs and result files to the caller's paths and
// reports the chunk counts and the suggested action (or the texts of an
// action resolve), leaving the file unresolved; the accept run
// ("acceptResolve" = "yes") applies the caller's decision word. Only the
// resolve whose workspace file and integration source match the caller's
// variables is worked on; any other is skipped, and after a warning or a
// failure every resolve of the run is.
//
// A copy that fails is reported with its error: in the start run no chunk
// record follows, and an edited result that could not be put in place is
// never accepted (the file stays unresolved).

#pragma once

#include "op/task.h"

namespace Op
{

class TaskResolve : public Task
{
    Q_OBJECT

public:
    TaskResolve();

    void Message(Error *err) override;
    void OutputStat(StrDict *record) override;
    int Resolve(ClientActionResolve *r, int preview, Error *e) override;
    int Resolve(ClientMerge *m, Error *e) override;

    // The merge status of a decision word; "AcceptNone" (1) for any other.
    static int statusOfWord(const QString &word);
    // The word of a status 1 to 5; empty for any other.
    static QString wordOfStatus(int status);

private:
    bool isStartRun() const;
    bool isAcceptRun() const;
    void matchMessage(const Error &err);
    // Copies the bytes of the file at from to the path (parent directories
    // made); a failure is reported through Message and gives false. Paths
    // are the bytes the file system takes (the caller's variables as UTF-8).
    bool copyFile(const char *from, const char *to);
    void postRecord(const TagDict &record);

    // Task thread only.
    bool matched = false;
    bool errorSeen = false;
};

} // namespace Op
