// The worker's ClientUser (delegateclientuser.h).

#include "op/delegateclientuser.h"

#include <QSet>

#include "coreutil/debuglog.h"
#include "coreutil/localcodepage.h"
#include "op/handover.h"
#include "op/taskprogress.h"
#include "support/error.h"
#include "support/strbufdict.h"

namespace
{

// Said when a worker is asked for something only a person could give.
// Outside the catalogue: nothing recognises it by number.
const ErrorId WorkerCannotAsk = {ErrorId::Make(E_FAILED, 1, EV_CLIENT, 14, 900),
                                 "A parallel transfer connection cannot ask for %what%."};

// The length is passed along, so the text need not end at a null byte. The unicode flag must match
// the mode of the connection the bytes came from, or non-ASCII characters come out wrong.
QString decoded(const StrPtr &text, bool unicode)
{
    return unicode ? QString::fromUtf8(text.Text(), static_cast<qsizetype>(text.Length()))
                   : LocalCodePage::toUnicode(text.Text(), static_cast<qsizetype>(text.Length()));
}

} // namespace

namespace Op
{

// Flattens the error into name and value pairs that can travel in a signal without the Error
// object. Order is kept, pairs with an empty name or value are dropped, and the first of several
// equal names wins: a=1, b=, a=2 becomes just a=1.
ErrorList errorToList(const Error &error, bool unicode)
{
    StrBufDict dict;
    error.Marshall1(dict);
    ErrorList list;
    QSet<QString> taken;
    StrRef name;
    StrRef value;
    // VarAt returns zero past the last variable, which ends the loop; skipped pairs still advance
    // i.
    for (int i = 0; dict.VarAt(i, name, value); ++i)
    {
        const QString n = decoded(name, unicode);
        const QString v = decoded(value, unicode);
        if (n.isEmpty() || v.isEmpty() || taken.contains(n)) continue;
        taken.insert(n);
        list.append(qMakePair(n, v));
    }
    return list;
}

} // namespace Op

DelegateClientUser::DelegateClientUser(bool unicode, Op::ProgressState *progressState,
                                       Op::HandOver *handOver)
    : ClientUser(0, -1), unicode(unicode), progressState(progressState), handOver(handOver)
{
    DisableCleanup();
}

void DelegateClientUser::send(bool error, const Op::ErrorList &list)
{
    // Starts without a mutex, so with no handOver the signal goes out unlocked. Otherwise the lock
    // lasts until the method returns, and directly connected slots run under it; being recursive,
    // it lets the same thread enter again.
    std::unique_lock<std::recursive_mutex> hold;
    if (handOver) hold = handOver->hold();
    if (error)
        emit sendError(list);
    else
        emit sendMessage(list);
}

void DelegateClientUser::HandleError(Error *err)
{
    // Set before the signal, so a directly connected slot already finds the failure recorded.
    seen = true;
    send(true, Op::errorToList(*err, unicode));
}

void DelegateClientUser::Message(Error *err)
{
    // A failure that the server sends as a message is still a failure of
    // the worker: the transfer must not report success for it.
    if (err->GetSeverity() >= E_FAILED) seen = true;
    send(false, Op::errorToList(*err, unicode));
}

// Plain error text takes the same path as a library error, so it also marks the worker as failed.
// Null becomes an empty text.
void DelegateClientUser::OutputError(const char *text)
{
    Error e;
    e.Set(MsgFramework::Msg2) << (text ? text : "");
    HandleError(&e);
}

// Ordinary command output ends here: it reaches the debug log at level 2 and is not sent to the
// receivers of sendMessage or sendError.
void DelegateClientUser::logOutput(const QString &text) const
{
    static DebugLog::Category *const category = DebugLog::Category::get("ParallelTransfer");
    if (category->isEnabled(2))
        DebugLog::write(2, "ParallelTransfer", QStringLiteral("worker output: ") + text);
}

void DelegateClientUser::OutputInfo(char level, const char *text)
{
    Q_UNUSED(level);
    logOutput(decoded(StrRef(text ? text : ""), unicode));
}

void DelegateClientUser::OutputBinary(const char *data, int length)
{
    Q_UNUSED(data);
    logOutput(QStringLiteral("%1 bytes of binary data").arg(length));
}

void DelegateClientUser::OutputText(const char *data, int length)
{
    // Null data or a length of 0 or less becomes an empty text. Without the check, -1 would turn
    // into 4294967295 in a 32-bit unsigned.
    const StrRef text(data ? data : "", data && length > 0 ? static_cast<unsigned>(length) : 0);
    logOutput(decoded(text, unicode));
}

void DelegateClientUser::OutputStat(StrDict *record)
{
    Q_UNUSED(record);
    logOutput(QStringLiteral("a tagged record"));
}

// Common end of every request for user input or a user's tool. With an Error it fills that in and
// returns, since calling HandleError as well would report the refusal twice; without one it must
// report the refusal itself.
void DelegateClientUser::refuse(const char *what, Error *e)
{
    // The library reports the error it is handed (once, through
    // HandleError) and breaks the command off.
    seen = true;
    if (e)
    {
        e->Set(WorkerCannotAsk) << what;
        return;
    }
    Error refusal;
    refusal.Set(WorkerCannotAsk) << what;
    HandleError(&refusal);
}

void DelegateClientUser::InputData(StrBuf *buf, Error *e)
{
    // Emptied and terminated before refusing, so a caller that reads the buffer in spite of the
    // error finds an empty string and no earlier content.
    buf->Clear();
    buf->Terminate();
    refuse("input", e);
}

void DelegateClientUser::Prompt(const StrPtr &msg, StrBuf &rsp, int noEcho, int noOutput, Error *e)
{
    Q_UNUSED(msg);
    Q_UNUSED(noEcho);
    Q_UNUSED(noOutput);
    rsp.Clear();
    rsp.Terminate();
    refuse("an answer", e);
}

void DelegateClientUser::Prompt(const StrPtr &msg, StrBuf &rsp, int noEcho, Error *e)
{
    // The qualified name bypasses virtual dispatch, so an override of the longer overload in a
    // subclass is not reached from here. The shorter Diff and the sized CreateProgress forward in
    // the same way.
    DelegateClientUser::Prompt(msg, rsp, noEcho, 0, e);
}

void DelegateClientUser::ErrorPause(char *text, Error *e)
{
    Q_UNUSED(text);
    refuse("a key press", e);
}

void DelegateClientUser::Edit(FileSys *f, Error *e)
{
    Q_UNUSED(f);
    refuse("an edit", e);
}

void DelegateClientUser::Diff(FileSys *f1, FileSys *f2, FileSys *out, int doPage, char *diffFlags,
                              Error *e)
{
    Q_UNUSED(f1);
    Q_UNUSED(f2);
    Q_UNUSED(out);
    Q_UNUSED(doPage);
    Q_UNUSED(diffFlags);
    refuse("a diff", e);
}

void DelegateClientUser::Diff(FileSys *f1, FileSys *f2, int doPage, char *diffFlags, Error *e)
{
    DelegateClientUser::Diff(f1, f2, nullptr, doPage, diffFlags, e);
}

void DelegateClientUser::Merge(FileSys *base, FileSys *leg1, FileSys *leg2, FileSys *result,
                               Error *e)
{
    Q_UNUSED(base);
    Q_UNUSED(leg1);
    Q_UNUSED(leg2);
    Q_UNUSED(result);
    refuse("a merge", e);
}

int DelegateClientUser::Resolve(ClientActionResolve *r, int preview, Error *e)
{
    Q_UNUSED(r);
    Q_UNUSED(preview);
    refuse("a resolve", e);
    // The 0 carries no choice; the refusal is in the error, or in seen when e is null.
    return 0;
}

int DelegateClientUser::Resolve(ClientMerge *m, Error *e)
{
    Q_UNUSED(m);
    refuse("a resolve", e);
    return 0;
}

ClientProgress *DelegateClientUser::CreateProgress(int type)
{
    Q_UNUSED(type);
    // Each call makes a new object on the same progressState, which must outlive them all. No
    // pointer is kept here, so the object belongs to the caller.
    return progressState ? new Op::TaskProgress(progressState) : nullptr;
}

ClientProgress *DelegateClientUser::CreateProgress(int type, int64_t size)
{
    Q_UNUSED(size);
    return DelegateClientUser::CreateProgress(type);
}

int DelegateClientUser::ProgressIndicator()
{
    // Answers 1 even without a progressState; CreateProgress then returns null.
    return 1;
}

#include "moc_delegateclientuser.cpp"
