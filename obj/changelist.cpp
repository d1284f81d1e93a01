// The changelist base (see changelist.h): the describe refresh, the
// describe record into fields, files, jobs and revisions, and the file and
// job sets.

#include "obj/changelist.h"

#include <QCoreApplication>

#include <algorithm>

#include "coreutil/escapedpath.h"
#include "coreutil/stringcache.h"
#include "obj/filerevision.h"
#include "obj/formvalues.h"
#include "obj/objectcache.h"
#include "obj/stash.h"
#include "op/numberedtags.h"
#include "op/operation.h"
#include "op/optypes.h"
#include "support/msgcatalog.h"

namespace Obj
{

namespace
{

// Refreshes a changelist with one "describe" operation and turns its tagged record into form
// fields, a file set, a job set and, for submitted changes, filled file revisions. performUpdate()
// starts the operation, processTaggedData() stores the record, processMessage() notes that the
// change does not exist, and processDone() ends the refresh. The file set is the shared state:
// describe rebuilds it, the add and remove methods edit it, and fillDerivedFields() writes it back
// to the "Files" field. Long records yield to the event loop, so other code can run while the set
// is only partly filled.
constexpr int listSubmittedChangeType = 1;

const QString depotFileKey = QStringLiteral("depotFile");
const QString revKey = QStringLiteral("rev");

// The decimal text of an index, shared through the string pool.
QString indexText(int i)
{
    return ObjectCache::stringPool()->number(quint32(i));
}

} // namespace

Changelist::Changelist(int type, Stash *stash, const QString &name) : Form(type, stash)
{
    setName(name);
}

Changelist::~Changelist()
{
    jobs.clear();
    files.clear();
}

bool Changelist::exists() const
{
    // The status test is virtual. With the version here, a form that has no "Status" field yet
    // does not exist, whatever its own flag says.
    return Form::exists() && hasExpectedStatus();
}

bool Changelist::hasExpectedStatus() const
{
    return status() == QLatin1String("submitted");
}

QString Changelist::stream() const
{
    return field("Stream").toString();
}

bool Changelist::hasStream() const
{
    return !field("Stream").toString().isEmpty();
}

int Changelist::number() const
{
    // A name that is not a number, such as "default", gives 0.
    return name().toInt();
}

int Changelist::streamState() const
{
    const QString text = field("streamStatus").toString();
    if (text == QLatin1String("streamOpened")) return StreamOpened;
    if (text == QLatin1String("streamShelved")) return StreamShelved;
    if (text == QLatin1String("streamOpenedShelved")) return StreamOpenedShelved;
    if (text == QLatin1String("streamSubmitted")) return StreamSubmitted;
    return StreamNone;
}

QString Changelist::status() const
{
    return field("Status").toString();
}

QString Changelist::client() const
{
    return field("Client").toString();
}

bool Changelist::filesWithinLimit() const
{
    // stash() is not a const method, hence the cast; nothing is changed through the pointer.
    const Stash *current = const_cast<Changelist *>(this)->stash();
    const int limit =
        current ? current->maxChangelistFileCount() : Stash::defaultMaxChangelistFileCount;
    // A change with exactly as many files as the limit is still within it.
    return limit >= files.size();
}

QStringList Changelist::escapedFileList() const
{
    QStringList result;
    result.reserve(files.size());
    for (const QString &path : files)
        result.append(escapePathWildcards(path));
    return result;
}

void Changelist::fillDerivedFields()
{
    setField(QStringLiteral("Files"), QVariant(escapedFileList()));
}

void Changelist::addFile(const QString &path)
{
    files.insert(unescapePathWildcards(path));
}

void Changelist::addFiles(const QStringList &paths)
{
    for (const QString &path : paths)
        addFile(path);
}

void Changelist::addRawFile(const QString &path)
{
    // The path is stored as given, so a literal "%40" stays "%40", where addFile() would turn it
    // into "@".
    files.insert(path);
}

void Changelist::setFiles(const QStringList &paths)
{
    files.clear();
    addFiles(paths);
}

bool Changelist::removeFile(const QString &path)
{
    // The path must be spelled as it is stored: decoded, and with its "#" and revision where the
    // set holds them. Otherwise nothing is removed and the result is false.
    return files.remove(path);
}

void Changelist::setJobs(const QStringList &names)
{
    jobs = QSet<QString>(names.cbegin(), names.cend());
}

int Changelist::serverLevel() const
{
    const Stash *current = const_cast<Changelist *>(this)->stash();
    // Level 0 makes callers that compare levels take the branch for old servers, as
    // Change::stream() does.
    return current ? current->serverVersion().level() : 0;
}

bool Changelist::refusesName()
{
    if (!name().startsWith(QLatin1Char('-'))) return false;
    // The name would be read as an option of the command.
    qWarning("Obj::Changelist: refused to run a command for the change named \"%s\": a name cannot "
             "begin with \"-\"",
             qPrintable(name()));
    return true;
}

bool Changelist::namesNoChange(const Op::Message &msg)
{
    return msg.isId(MsgDm::InvalidChangelistNumber) || msg.isId(MsgDm::NoNoSuchChangelist);
}

void Changelist::YieldCounter::step()
{
    // The first pass comes at file 100, the next after 1000 more, then after 4000 and 9000 more. A
    // change of 50000 files thus yields only five times, at files 100, 1100, 5100, 14100 and
    // 30100.
    if (--left > 0) return;
    QCoreApplication::processEvents();
    ++passes;
    left = passes * passes * 1000;
}

void Changelist::performUpdate(Stash *stash)
{
    if (refusesName() || !stash)
    {
        // A refresh that cannot start must still be ended, so both early exits report failure;
        // otherwise processDone() does it.
        updateFinished(false);
        return;
    }
    Op::Operation *operation = Op::createOperation(*this, Op::OpTypes_h::OT_Describe);
    if (!operation)
    {
        updateFinished(false);
        return;
    }
    operation->setTagged(true);
    const Op::MaxPerm permission = stash->maximumPermission();
    // The server accepts "-f" only from administrators, so it is added only when the known
    // permission is high enough.
    if (permission == Op::OpTypes_h::MP_Admin || permission == Op::OpTypes_h::MP_Super)
        operation->addArg(QStringLiteral("-f"));
    operation->addArg(QStringLiteral("-s"));
    if (describeShelved()) operation->addArg(QStringLiteral("-S"));
    operation->addArg(name());
    // The slots are found by name, so renaming processTaggedData(), processMessage() or
    // processDone() would break the connection. Connecting before the operation runs keeps early
    // results from being missed.
    Op::connectOperationSlots(operation, this, "process");
    stash->runOperation(operation);
}

void Changelist::processTaggedData(const Op::Operation &, const Op::TagDict &data)
{
    // The loop below hands control to the event loop; a receiver there
    // may let the last outside owner go, and the operation's record must
    // stay whatever the operation does meanwhile.
    Ptr<Object> guard;
    // An object that no pointer owns is left unguarded, because the guard would then be its only
    // owner and would delete it when this method returns.
    if (refCount() > 0) guard = this;
    const Op::TagDict record = data;

    const QString change = record.value(QStringLiteral("Change"));
    // A record for another change is ignored before any field or set is touched.
    if (change != name()) return;
    const uint changeNumber = name().toUInt();
    setField(QStringLiteral("Change"), change);

    auto store = [&](const char *from, const char *to)
    {
        const QString value = record.value(QString::fromLatin1(from));
        // An empty or absent value leaves the field as it was, so a refresh does not blank out
        // earlier values.
        if (!value.isEmpty()) setField(QString::fromLatin1(to), value);
    };
    store("User", "User");
    store("Client", "Client");
    const QString streamName = record.value(QStringLiteral("stream"));
    if (!streamName.isEmpty())
    {
        setField(QStringLiteral("Stream"), streamName);
        if (record.contains(QStringLiteral("streamDeleted"))) streamDeleted = true;
    }
    store("streamStatus", "streamStatus");
    store("changeIdentity", "Identity");
    store("changeImportedBy", "ImportedBy");

    Stash *current = stash();
    QString date = record.value(QStringLiteral("Date"));
    if (!date.isEmpty())
    {
        date = dateFieldToEpochSeconds(date, current ? current->serverTimeZoneOffset() : 0,
                                       current && current->useServerTimeZone());
        setField(QStringLiteral("Date"), date);
    }
    const QString description = record.value(QStringLiteral("Description"));
    if (!description.isEmpty()) setField(QStringLiteral("Description"), description);
    // Only the first line is kept: "Fix crash\nDetails" gives "Fix crash".
    const QString shortDescription = description.section(QLatin1Char('\n'), 0, 0);
    store("Status", "Status");
    QString changeType = record.value(QStringLiteral("changeType"));
    if (changeType.isEmpty()) changeType = record.value(QStringLiteral("Type"));
    if (!changeType.isEmpty()) setField(QStringLiteral("Type"), changeType);

    const int limit =
        current ? current->maxChangelistFileCount() : Stash::defaultMaxChangelistFileCount;
    // File tags count from 0, so with a limit of 3 the tag "depotFile3" means at least four files.
    // Such a change still gets its full file set, but its revision objects are not filled.
    const bool overLimit = record.contains(depotFileKey + QString::number(limit));
    const bool submitted = type() == listSubmittedChangeType;
    const bool shelved = record.contains(QStringLiteral("shelved"));
    const QString user = record.value(QStringLiteral("User"));
    const QString clientName = record.value(QStringLiteral("Client"));

    files.clear();
    YieldCounter yielder;
    for (int i = 0;; ++i)
    {
        const QString suffix = indexText(i);
        const QString escaped = record.value(depotFileKey + suffix);
        // The numbering must have no gaps, as the first missing index ends the list.
        if (escaped.isEmpty()) break;
        const QString path = unescapePathWildcards(escaped);
        const QString revision = record.value(revKey + suffix);
        if (revision.isEmpty())
        {
            files.insert(path);
            continue;
        }
        // A submitted file is stored like "//depot/a.txt#3", the key that Change::relatedObjects()
        // looks up. For other changes the plain path is stored, unless the record is marked as
        // shelved, in which case a file with a revision is left out of the set.
        if (submitted)
            files.insert(path + QLatin1Char('#') + revision);
        else if (!shelved)
            files.insert(path);
        if (overLimit) continue;
        if (submitted && current)
        {
            const Ptr<Object> found = current->fileRevision(path, revision);
            if (auto *fileRevision = qobject_cast<FileRevision *>(found.get()))
            {
                // The whole record is passed with the index, since the values of this file are the
                // tags numbered i.
                fileRevision->updateFromTaggedData(record, i);
                fileRevision->setChangeInfo(changeNumber, date, user, clientName, description,
                                            shortDescription);
            }
        }
        yielder.step();
    }

    // The job set is replaced, so a record without job tags empties it.
    setJobs(Op::readNumberedTaggedValues(record, QStringLiteral("job")));
}

void Changelist::processMessage(const Op::Operation &, const Op::Message &msg)
{
    // Other messages have no effect here. The flag makes exists() false, which processDone() then
    // tests.
    if (namesNoChange(msg)) setExists(false);
}

void Changelist::processDone(const Op::Operation &op)
{
    Ptr<Object> guard;
    if (refCount() > 0) guard = this;
    if (!exists())
    {
        // A change that does not exist counts as an answer, so the refresh ends as successful, but
        // it is not marked fully loaded and "Jobs" keeps its old value.
        updateFinished(true);
        return;
    }
    if (op.succeeded()) markFullyLoaded();
    QStringList names = jobList();
    // The set has no fixed order; sorting gives the field the same value for the same jobs.
    std::sort(names.begin(), names.end());
    setField(QStringLiteral("Jobs"), QVariant(names));
    updateFinished(op.succeeded());
}

} // namespace Obj

#include "moc_changelist.cpp"
