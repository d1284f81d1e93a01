// The ClientUser of one parallel-transfer worker connection
// (op/transfertask.h). It runs on the worker's thread and never touches the
// owning task: messages and errors leave it as error lists in queued
// signals, which the transfer controller passes on to the task. Progress
// goes to the task's shared progress state when there is one.
//
// A worker has no one to ask and no console: prompts, form input, editors,
// diffs, merges and resolves fail the worker instead of reading standard
// input or starting a program, and the output callbacks go to the log.

#pragma once

#include <QObject>

#include "client/clientuser.h"
#include "op/task.h"

namespace Op
{
class HandOver;
class ProgressState;

// The error as an error list: its marshalled variables (formats without
// their markers) in order, decoded as UTF-8 for a unicode server, else with
// the local code page; pairs with an empty name or value are left out, and
// of names that repeat only the first is kept.
ErrorList errorToList(const Error &error, bool unicode);

} // namespace Op

class DelegateClientUser : public QObject, public ClientUser
{
    Q_OBJECT

public:
    // progressState: not owned, may be null (the worker reports no progress).
    // handOver: held while a list is handed to a queued signal, so that its
    // receiver can state the order (not owned, may be null).
    DelegateClientUser(bool unicode, Op::ProgressState *progressState,
                       Op::HandOver *handOver = nullptr);

    // Set by the first error or failed message; read once the worker ended.
    bool errorSeen() const { return seen; }

    void InputData(StrBuf *buf, Error *e) override;
    void HandleError(Error *err) override;
    void Message(Error *err) override;
    void OutputError(const char *text) override;
    void OutputInfo(char level, const char *text) override;
    void OutputBinary(const char *data, int length) override;
    void OutputText(const char *data, int length) override;
    void OutputStat(StrDict *record) override;
    void Prompt(const StrPtr &msg, StrBuf &rsp, int noEcho, int noOutput, Error *e) override;
    void Prompt(const StrPtr &msg, StrBuf &rsp, int noEcho, Error *e) override;
    using ClientUser::Prompt;
    void ErrorPause(char *text, Error *e) override;
    void Edit(FileSys *f, Error *e) override;
    void Diff(FileSys *f1, FileSys *f2, FileSys *out, int doPage, char *diffFlags,
              Error *e) override;
    void Diff(FileSys *f1, FileSys *f2, int doPage, char *diffFlags, Error *e) override;
    void Merge(FileSys *base, FileSys *leg1, FileSys *leg2, FileSys *result, Error *e) override;
    int Resolve(ClientActionResolve *r, int preview, Error *e) override;
    int Resolve(ClientMerge *m, Error *e) override;
    ClientProgress *CreateProgress(int type) override;
    ClientProgress *CreateProgress(int type, int64_t size) override;
    int ProgressIndicator() override;

signals:
    void sendMessage(const Op::ErrorList &list);
    void sendError(const Op::ErrorList &list);

private:
    // Fails the worker's command: what it asked for needs a person.
    void refuse(const char *what, Error *e);
    void send(bool error, const Op::ErrorList &list);
    void logOutput(const QString &text) const;

    // Written and read on the worker's thread only, then read by the
    // transfer after the worker's thread has ended.
    bool seen = false;
    const bool unicode;
    Op::ProgressState *const progressState;
    Op::HandOver *const handOver;
};
