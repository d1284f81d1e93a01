// The resolve task (taskresolve.h).

#include "op/taskresolve.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

#include "client/clientactionresolve.h"
#include "client/clientmerge.h"
#include "op/message.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/msgcatalog.h"
#include "support/strdict.h"

namespace Op
{

namespace
{

// Runs a resolve from operation variables instead of prompting: a start run copies the merge's
// files out and reports the choices, an accept run applies a decision already made. Message and
// OutputStat come first and set matched when the server names the wanted source and revisions. The
// two Resolve methods then act only if matched is set and errorSeen is not. Decision words and
// status numbers are translated through one table, and a return of 1, the number of AcceptNone,
// leaves the file unresolved.
struct DecisionWord
{
    const char *word;
    int status;
};

// Read in both directions, so words and numbers must each stay unique. The numbers are what
// Resolve returns to the client library.
const DecisionWord decisionWords[] = {
    {"AcceptNone", 1},   {"AcceptMerged", 2}, {"AcceptEdit", 3},
    {"AcceptTheirs", 4}, {"AcceptYours", 5},
};

// The messages that announce a merge; others leave matched as it was.
const ErrorId *const announcements[] = {&MsgDm::MergingUsingBase, &MsgDm::Merging, &MsgDm::Vs,
                                        &MsgDm::MergeUsingBase};

// A missing variable and an empty one both give empty bytes; present tells them apart.
QByteArray variableBytes(const Error &err, const char *name, bool *present = nullptr)
{
    StrDict *dict = err.GetDict();
    StrPtr *value = dict ? dict->GetVar(name) : nullptr;
    if (present) *present = value != nullptr;
    if (!value) return QByteArray();
    return QByteArray(value->Text(), static_cast<qsizetype>(value->Length()));
}

QByteArray recordBytes(StrDict *record, const char *name, bool *present = nullptr)
{
    StrPtr *value = record->GetVar(name);
    if (present) *present = value != nullptr;
    if (!value) return QByteArray();
    return QByteArray(value->Text(), static_cast<qsizetype>(value->Length()));
}

} // namespace

TaskResolve::TaskResolve() : Task(OpTypes_h::OT_Resolve, nullptr) {}

// An unknown or empty word counts as AcceptNone, so a misspelt decision leaves the file unresolved
// rather than accepting something.
int TaskResolve::statusOfWord(const QString &word)
{
    for (const DecisionWord &entry : decisionWords)
        if (word == QLatin1String(entry.word)) return entry.status;
    return 1;
}

// A status outside the table gives an empty string, which Resolve takes as a sign to post no
// record.
QString TaskResolve::wordOfStatus(int status)
{
    for (const DecisionWord &entry : decisionWords)
        if (entry.status == status) return QString::fromLatin1(entry.word);
    return QString();
}

bool TaskResolve::isStartRun() const
{
    return variable(QStringLiteral("startResolve")) == QLatin1String("yes");
}

// If both variables say "yes", the start run wins, so a task is never both.
bool TaskResolve::isAcceptRun() const
{
    return !isStartRun() && variable(QStringLiteral("acceptResolve")) == QLatin1String("yes");
}

void TaskResolve::Message(Error *err)
{
    // Warnings count as well as errors, since both rank above E_INFO. Once this is set, both
    // Resolve methods return 1 without doing anything.
    if (err->GetSeverity() > E_INFO) errorSeen = true;
    if ((isStartRun() || isAcceptRun()) && err->GetErrorCount() > 0)
    {
        bool announced = false;
        for (const ErrorId *id : announcements)
            if (err->CheckId(*id)) announced = true;
        if (announced) matchMessage(*err);
    }
    Task::Message(err);
}

void TaskResolve::matchMessage(const Error &err)
{
    // Cleared first, so that every early return below leaves no match over from an earlier file.
    matched = false;
    const QString localPath = variable(QStringLiteral("localPath"));
    const QString fromFile = variable(QStringLiteral("serverFromFile"));
    const QString startRev = variable(QStringLiteral("startFromRev"));
    const QString endRev = variable(QStringLiteral("endFromRev"));
    if (localPath.isEmpty() || fromFile.isEmpty() || startRev.isEmpty() || endRev.isEmpty()) return;
    const QString messagePath = fromServerText(variableBytes(err, "localPath").constData());
    // Both sides take the platform's separators, so a path that differs only in slash direction
    // still matches.
    if (QDir::toNativeSeparators(messagePath) != QDir::toNativeSeparators(localPath)) return;
    if (fromServerText(variableBytes(err, "fromFile").constData()) != fromFile) return;
    bool hasRev = false;
    const QString fromRev = QString::fromLatin1(variableBytes(err, "fromRev", &hasRev));
    if (!hasRev) return;
    // Two revisions of -1 mean that the source is known by its change, which is compared in the
    // other branch.
    if (startRev != QLatin1String("-1") || endRev != QLatin1String("-1"))
    {
        // "#3,#5" or "#5".
        const QString rest = fromRev.mid(1);
        // For "#3,#5" rest is "3,#5" and the comma is at 1, so start is "3" and end, taken from
        // position 3 to skip the second "#", is "5". For "#5" there is no comma: start is "5" and
        // end is "-1".
        const qsizetype comma = rest.indexOf(QLatin1Char(','));
        const QString start = comma < 0 ? rest : rest.left(comma);
        const QString end = comma < 0 ? QStringLiteral("-1") : rest.mid(comma + 2);
        matched = start == startRev && end == endRev;
    }
    else
    {
        // "@=12" for a source given by change.
        matched = fromRev.mid(2) == variable(QStringLiteral("fromChange"));
    }
}

void TaskResolve::OutputStat(StrDict *record)
{
    if (isStartRun() || isAcceptRun())
    {
        bool hasFromFile = false;
        const QByteArray fromFile = recordBytes(record, "fromFile", &hasFromFile);
        // A record without "fromFile" leaves an earlier match standing.
        if (hasFromFile)
        {
            matched = false;
            if (fromServerText(fromFile.constData()) == variable(QStringLiteral("serverFromFile")))
            {
                bool numeric = false;
                const qlonglong start =
                    variable(QStringLiteral("startFromRev")).toLongLong(&numeric);
                // The record's start revision is expected one below the requested one: a request
                // for 3 to 5 matches a record with 2 and 5. A request starting at 1 expects "0"
                // and also takes "none".
                const QString expected = QString::number(numeric ? start - 1 : -1);
                const QString recordStart =
                    fromServerText(recordBytes(record, "startFromRev").constData());
                const QString recordEnd =
                    fromServerText(recordBytes(record, "endFromRev").constData());
                matched = (recordStart == expected || (expected == QLatin1String("0") &&
                                                       recordStart == QLatin1String("none"))) &&
                          recordEnd == variable(QStringLiteral("endFromRev"));
            }
        }
    }
    Task::OutputStat(record);
}

// Both paths are UTF-8. Missing target directories are created, and the binary type on both sides
// keeps the content from being translated. A failure goes through Message, so an error there also
// sets errorSeen and stops later Resolve calls.
bool TaskResolve::copyFile(const char *from, const char *to)
{
    QDir().mkpath(QFileInfo(QString::fromUtf8(to)).absolutePath());
    std::unique_ptr<FileSys> source(FileSys::Create(FTY_BINARY));
    std::unique_ptr<FileSys> target(FileSys::Create(FTY_BINARY));
    source->Set(StrRef(from));
    target->Set(StrRef(to));
    Error e;
    source->Copy(target.get(), PERM_READWRITE, &e);
    if (!e.Test()) return true;
    Message(&e);
    return false;
}

void TaskResolve::postRecord(const TagDict &record)
{
    ResultItem item(ResultItem::TaggedData);
    item.tags = record;
    postResult(item);
}

// A start run changes nothing in the merge's outcome: it returns 1 whether or not the copies
// succeed. An accept run returns the status to apply.
int TaskResolve::Resolve(ClientMerge *m, Error *e)
{
    Q_UNUSED(e);
    if (errorSeen || !matched || !m) return 1;
    if (isStartRun())
    {
        const QString basePath = variable(QStringLiteral("baseFile"));
        const QString resultPath = variable(QStringLiteral("resultFile"));
        const QString theirPath = variable(QStringLiteral("theirFile"));
        if (basePath.isEmpty() || resultPath.isEmpty() || theirPath.isEmpty()) return 1;
        // A copy the caller cannot have makes the record a lie: the run
        // fails with the copy's error instead.
        bool copied = true;
        // A file the merge does not have is skipped, not treated as a failure. The first copy that
        // fails stops the others.
        if (FileSys *base = m->GetBaseFile())
            copied = copyFile(base->Path()->Text(), basePath.toUtf8().constData());
        if (copied && m->GetResultFile())
            copied = copyFile(m->GetResultFile()->Path()->Text(), resultPath.toUtf8().constData());
        if (copied && m->GetTheirFile())
            copied = copyFile(m->GetTheirFile()->Path()->Text(), theirPath.toUtf8().constData());
        if (!copied) return 1;
        TagDict record;
        record.insert(QStringLiteral("yourChunks"), QString::number(m->GetYourChunks()));
        record.insert(QStringLiteral("theirChunks"), QString::number(m->GetTheirChunks()));
        record.insert(QStringLiteral("baseChunks"), QString::number(m->GetBothChunks()));
        record.insert(QStringLiteral("conflictChunks"), QString::number(m->GetConflictChunks()));
        // The automatic result is only reported as advice; the return below still leaves the file
        // unresolved.
        record.insert(QStringLiteral("recommendedAction"),
                      QString::number(m->AutoResolve(ClientMerge::MODE_AUTO)));
        postRecord(record);
        return 1;
    }
    if (isAcceptRun())
    {
        const QString word = variable(QStringLiteral("resolveStatus"));
        if (word.isEmpty()) return 1;
        int status = statusOfWord(word);
        // An edit is first put in place of the merge's result file, then DetectResolve determines
        // the status. The order matters, as detection has to see the edited content.
        if (status == ClientMerge::RESOLVE_EDITED)
        {
            const QString edited = variable(QStringLiteral("resultFile"));
            FileSys *result = m->GetResultFile();
            if (!edited.isEmpty() && result)
            {
                // Accepting the merge's own result in place of the edit
                // would lose the edit: the file stays unresolved.
                const QByteArray editedPath = edited.toUtf8();
                if (!copyFile(editedPath.constData(), result->Path()->Text())) return 1;
            }
            status = m->DetectResolve();
        }
        // Posted because the status may no longer be the one the caller asked for: AcceptEdit can
        // come out of DetectResolve as another word.
        const QString finalWord = wordOfStatus(status);
        if (!finalWord.isEmpty()) postRecord(TagDict{{QStringLiteral("resolveStatus"), finalWord}});
        return status;
    }
    return 1;
}

// Handles resolves that choose between actions instead of merging content, so no files are copied.
// A start run reports the proposed actions as text.
int TaskResolve::Resolve(ClientActionResolve *r, int preview, Error *e)
{
    Q_UNUSED(preview);
    Q_UNUSED(e);
    if (errorSeen || !matched || !r) return 1;
    if (isStartRun())
    {
        const bool unicode = isConnectionUnicode();
        auto text = [unicode](const Error &message)
        { return Op::Message(message, unicode).text(); };
        TagDict record;
        record.insert(QStringLiteral("resolveActionPreview"), QString());
        record.insert(QStringLiteral("resolveType"), text(r->type));
        record.insert(QStringLiteral("mergeAction"), text(r->actionMerge));
        record.insert(QStringLiteral("yoursAction"), text(r->actionYours));
        record.insert(QStringLiteral("theirAction"), text(r->actionTheirs));
        record.insert(QStringLiteral("recommendedAction"), QString::number(r->AutoResolve(0)));
        record.insert(QStringLiteral("moveReaddIntegConflictIgnored"), text(r->moveReaddIgnored));
        record.insert(QStringLiteral("moveReaddIntegConflictSkip"), text(r->moveReaddSkip));
        postRecord(record);
        return 1;
    }
    // The word comes from its own variable, "resolveActionStatus"; if that is not set, the result
    // is 1. Unlike a content merge, no record is posted.
    if (isAcceptRun()) return statusOfWord(variable(QStringLiteral("resolveActionStatus")));
    return 1;
}

} // namespace Op

#include "moc_taskresolve.cpp"
