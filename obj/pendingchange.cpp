// The pending change (see pendingchange.h): its refresh by change -o and
// describe, the opened-file reports and their 50 ms announcement, the fstat
// runs over its opened and shelved files and the probe for unresolved
// files.

#include "obj/pendingchange.h"

#include <QTimer>

#include "coreutil/escapedpath.h"
#include "obj/change.h"
#include "obj/file.h"
#include "obj/fstatoptions.h"
#include "obj/job.h"
#include "obj/jobformlist.h"
#include "obj/shelvedfile.h"
#include "obj/stash.h"
#include "obj/stream.h"
#include "op/operation.h"
#include "op/optypes.h"
#include "support/msgcatalog.h"

namespace Obj
{

namespace
{

constexpr int pendingchangeStreamStateLevel = 48;
constexpr int pendingchangeJobListType = 5;
constexpr int pendingchangeStreamType = 11;

const char fstatDepotPathProperty[] = "Obj::FileManager::IsDepotPath";

} // namespace

QString defaultChangeName()
{
    return QStringLiteral("default");
}

PendingChange::PendingChange(Stash *stash, const QString &name)
    : Changelist(objectType, stash, name)
{
}

PendingChange::~PendingChange()
{
    describedStreamName.clear();
    shelved.clear();
}

Ptr<PendingChange> PendingChange::create(Stash *stash, const QString &name)
{
    Ptr<PendingChange> change(new PendingChange(stash, name));
    if (name == defaultChangeName() && stash)
    {
        const Op::Configuration configuration = stash->configuration();
        change->setField(QStringLiteral("User"), configuration.user());
        change->setField(QStringLiteral("Client"), configuration.client());
        change->markListLoaded();
    }
    return change;
}

void PendingChange::adoptConfiguredIdentity(Stash *stash)
{
    if (name() != defaultChangeName() || !stash) return;
    const Op::Configuration configuration = stash->configuration();
    if (configuration.user().isEmpty() || configuration.client().isEmpty()) return;
    setField(QStringLiteral("User"), configuration.user());
    setField(QStringLiteral("Client"), configuration.client());
    if (!isDirty()) setDirty(stash);
}

int PendingChange::comparePaths(const QString &a, const QString &b) const
{
    const Stash *current = const_cast<PendingChange *>(this)->stash();
    const bool sensitive = current && current->isCaseSensitive();
    return QString::compare(a, b, sensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

bool PendingChange::belongsToCurrentWorkspace() const
{
    const Stash *current = const_cast<PendingChange *>(this)->stash();
    if (!current) return false;
    const Op::Configuration configuration = current->configuration();
    return comparePaths(configuration.user(), user()) == 0 &&
           comparePaths(configuration.client(), client()) == 0;
}

bool PendingChange::exists() const
{
    if (name() == defaultChangeName()) return true;
    return Changelist::exists();
}

bool PendingChange::hasExpectedStatus() const
{
    return status() != QLatin1String("submitted");
}

int PendingChange::number() const
{
    if (name() == defaultChangeName()) return -2;
    if (name().startsWith(defaultChangeName())) return -1;
    return Changelist::number();
}

QString PendingChange::stream() const
{
    const QString streamField = field("Stream").toString();
    if (serverLevel() < pendingchangeStreamStateLevel) return streamField;
    const int state = streamState();
    if (state != StreamOpened && state != StreamOpenedShelved) return QString();
    if (belongsToCurrentWorkspace()) return streamField;
    if (streamField.isEmpty()) return QString();
    return streamField + QLatin1Char('@') + name();
}

bool PendingChange::hasStream() const
{
    return changeHasStream(*this, serverLevel());
}

void PendingChange::runChangeForm(Stash *stash)
{
    Op::Operation *operation = Op::createOperation(*this, Op::OpTypes_h::OT_Change);
    if (!operation)
    {
        updateFinished(false);
        return;
    }
    operation->addArg(QStringLiteral("-o"));
    if (number() > 0) operation->addArg(name());
    Op::connectOperationSlots(operation, this, "update");
    operation->setTagged(true);
    loading = true;
    stash->runOperation(operation);
}

void PendingChange::performUpdate(Stash *stash)
{
    if (!exists())
    {
        // Nothing on the server to fetch; the refresh must not stay
        // requested for ever.
        updateFinished(true);
        return;
    }
    if (refusesName() || !stash)
    {
        updateFinished(false);
        return;
    }
    if (!shelvedFiles && shelved.isEmpty() && describedStreamName.isEmpty())
    {
        runChangeForm(stash);
        return;
    }
    Op::Operation *operation = Op::createOperation(*this, Op::OpTypes_h::OT_Describe);
    if (!operation)
    {
        updateFinished(false);
        return;
    }
    operation->setTagged(true);
    operation->addArgs({QStringLiteral("-s"), QStringLiteral("-S"), name()});
    Op::connectOperationSlots(operation, this, "shelve");
    stash->runOperation(operation);
    shelvedDescribed = true;
}

void PendingChange::shelveTaggedData(const Op::Operation &, const Op::TagDict &dataDict)
{
    // The loop hands control to the event loop; the change and the record
    // must outlive it.
    Ptr<Object> guard;
    if (refCount() > 0) guard = this;
    const Op::TagDict record = dataDict;
    describedStreamName = record.value(QStringLiteral("stream"));
    if (record.value(QStringLiteral("Change")) != name()) return;

    Stash *current = stash();
    const int limit =
        current ? current->maxChangelistFileCount() : Stash::defaultMaxChangelistFileCount;
    const QString depotFileKey = QStringLiteral("depotFile");
    const bool overLimit = record.contains(depotFileKey + QString::number(limit));
    shelved.clear();
    YieldCounter yielder;
    for (int i = 0;; ++i)
    {
        const QString suffix = QString::number(i);
        const QString escaped = record.value(depotFileKey + suffix);
        if (escaped.isEmpty()) break;
        const QString revision = record.value(QStringLiteral("rev") + suffix);
        if (revision.isEmpty()) continue;
        const QString path = unescapePathWildcards(escaped);
        shelved.insert(path, int(revision.toUInt()));
        if (overLimit) continue;
        // The record already holds each file's state: no shelf fstat needed.
        Stash *owner = stash();
        if (!owner) continue;
        const Ptr<Object> found = owner->shelvedFile(path, name());
        if (auto *file = qobject_cast<ShelvedFile *>(found.get()))
            file->updateFromDescribe(record, i);
        yielder.step();
    }
}

void PendingChange::shelveMessage(const Op::Operation &, const Op::Message &msg)
{
    if (namesNoChange(msg)) setExists(false);
}

void PendingChange::shelveDone(const Op::Operation &)
{
    if (!exists()) return;
    Ptr<Object> guard;
    if (refCount() > 0) guard = this;
    notifyUpdated();
    emit shelvedFilesDone();
    Stash *current = stash();
    if (!current) return;
    current->recordObjectUpdate(Stash::SIG_STATUS_UPDATED, this, Stash::UpdateData());
    runChangeForm(current);
}

void PendingChange::updateDidFinish(bool ok)
{
    if (loading)
    {
        loading = false;
        if (!ok) return;
        markFullyLoaded();
        setJobs(field("Jobs").toStringList());
        setFiles(field("Files").toStringList());
        fstatNeeded = filesWithinLimit();
    }
    if (!belongsToCurrentWorkspace())
    {
        if (Stash *current = stash()) Changelist::performUpdate(current);
    }
}

void PendingChange::processDone(const Op::Operation &op)
{
    Ptr<Object> guard;
    if (refCount() > 0) guard = this;
    Changelist::processDone(op);
    if (!exists()) return;
    if (op.succeeded())
    {
        fstatNeeded = filesWithinLimit();
        updateFinished(true);
    }
    else
    {
        loading = false;
    }
}

void PendingChange::updateMessage(const Op::Operation &op, const Op::Message &msg)
{
    if (msg.isId(MsgDm::Unknown))
    {
        // The change is gone: the pending changes are listed again.
        if (Stash *current = stash())
        {
            if (const Ptr<Object> list = current->formList(objectType)) list->setDirty(current);
        }
        setExists(false);
    }
    Changelist::updateMessage(op, msg);
}

void PendingChange::applyListData(const Op::TagDict &record)
{
    const QString depotFile = record.value(QStringLiteral("depotFile"));
    if (!depotFile.isEmpty()) addFile(depotFile);
    if (!record.value(QStringLiteral("Status")).isEmpty())
        shelvedFiles = record.contains(QStringLiteral("shelved"));
    Changelist::applyListData(record);
}

void PendingChange::openedTaggedData(const Op::Operation &, const Op::TagDict &data)
{
    applyListData(data);
}

void PendingChange::openedDone(const Op::Operation &)
{
    markFullyLoaded();
    fstatNeeded = filesWithinLimit();
    updateFinished(true);
}

void PendingChange::startRefreshTimer()
{
    if (!refreshTimer)
    {
        refreshTimer = new QTimer(this);
        connect(refreshTimer, &QTimer::timeout, this, &PendingChange::timerUpdate);
    }
    refreshTimer->start(refreshDelayMs);
}

void PendingChange::timerUpdate()
{
    refreshTimer->stop();
    updateFinished(true);
}

void PendingChange::addOpenedFile(const Ptr<File> &file)
{
    if (loading || !file) return;
    openedFiles = true;
    const QString depotPath = file->depotPath(stash());
    if (depotPath.isEmpty() || fileSet().contains(depotPath)) return;
    addRawFile(depotPath);
    startRefreshTimer();
}

void PendingChange::removeOpenedFile(File *file)
{
    openedFiles = false;
    if (loading || !file) return;
    const QString depotPath = file->depotPath(stash());
    if (!depotPath.isEmpty() && removeFile(depotPath)) startRefreshTimer();
}

void PendingChange::requestFstat(Stash *stash, int mode)
{
    if (!stash) return;
    if (mode == OpenedFiles && !filesWithinLimit()) return;
    if (probePending) return;
    if (refusesName()) return;

    Op::Operation *operation = Op::createOperation(*this, Op::OpTypes_h::OT_Fstat);
    if (!operation) return;
    operation->setTagged(true);
    FstatOptions options;
    options.setClientMode(stash->hasClientRoot());
    QString path;
    if (mode == ShelvedFiles)
    {
        connect(operation, &Op::Operation::fstatData, this, &PendingChange::fstatShelvedData);
        connect(operation, &Op::Operation::done, this, &PendingChange::fstatShelvedDone);
        options.setOutputFlags(FstatOptions::OutputPermissions);
        options.setRestrictFlags(FstatOptions::RestrictShelved);
        path = QStringLiteral("//...");
    }
    else
    {
        if (comparePaths(stash->configuration().client(), client()) != 0)
        {
            // Only the workspace that has the files opened can list them.
            delete operation;
            return;
        }
        fstatNeeded = false;
        probeFoundUnresolved = false;
        operation->setProperty(fstatDepotPathProperty, false);
        connect(operation, &Op::Operation::fstatData, this, &PendingChange::fstatData);
        connect(operation, &Op::Operation::done, this, &PendingChange::fstatDone);
        if (mode == OpenedProbe || mode == UnresolvedProbe)
        {
            probePending = true;
            operation->addArg(QStringLiteral("-m1"));
        }
        options.setRestrictFlags(FstatOptions::RestrictClient |
                                 (mode == UnresolvedProbe ? FstatOptions::RestrictUnresolved
                                                          : FstatOptions::RestrictOpened));
        options.setOutputFlags(FstatOptions::OutputLocalPath | FstatOptions::OutputHeadDetails |
                               FstatOptions::OutputPermissions);
        path = stash->clientPathPrefix() + QStringLiteral("...");
    }
    operation->addArgs(options.arguments());
    QString changeName = name();
    if (changeName == newFormName) changeName = defaultChangeName();
    if (!probeRunning) openedFiles = false;
    unresolved = false;
    operation->addArgs({QStringLiteral("-e"), changeName, path});
    stash->runOperation(operation);
}

void PendingChange::fstatData(const Op::Operation &, const Op::Fstat &fstat)
{
    openedFiles = true;
    if (probeRunning && fstat.currentRecord().unresolved) probeFoundUnresolved = true;
}

void PendingChange::fstatDone(const Op::Operation &)
{
    Ptr<Object> guard;
    if (refCount() > 0) guard = this;
    probePending = false;
    Stash *current = stash();
    if (probeRunning)
    {
        if (probeFoundUnresolved != unresolved)
        {
            unresolved = probeFoundUnresolved;
            notifyUpdated();
            if (current)
                current->recordObjectUpdate(Stash::SIG_STATUS_UPDATED, this, Stash::UpdateData());
        }
        emit fstatPendingDone();
        probeRunning = false;
    }
    else if (openedFiles)
    {
        probeRunning = true;
        requestFstat(current, UnresolvedProbe);
    }
}

QHash<QString, Ptr<Object>> PendingChange::staleOpenedFiles(Stash *stash)
{
    ensureFullyLoaded();
    if (fstatNeeded) requestFstat(stash, OpenedFiles);
    QHash<QString, Ptr<Object>> stale;
    if (stash)
    {
        for (const QString &path : fileSet())
        {
            const Ptr<Object> file = stash->file(path);
            if (!file) continue;
            if (!fstatNeeded && file->isUpToDate()) continue;
            stale.insert(file->key(), file);
        }
    }
    fstatNeeded = false;
    return stale;
}

void PendingChange::fstatShelvedData(const Op::Operation &, const Op::Fstat &fstat)
{
    Stash *current = stash();
    if (!current) return;
    const QString path = fstat.plainDepotFile;
    Ptr<Object> found = current->findShelvedFile(path, name());
    if (!found)
    {
        if (shelved.size() > current->maxChangelistFileCount()) return;
        found = current->shelvedFile(path, name());
    }
    if (auto *file = qobject_cast<ShelvedFile *>(found.get())) file->updateFromFstat(fstat);
    if (!shelvedFiles) shelved.insert(path, fstat.currentRecord().haveRev);
}

void PendingChange::fstatShelvedDone(const Op::Operation &)
{
    if (!shelvedFiles && !shelved.isEmpty()) shelvedFiles = true;
    emit shelvedFilesDone();
}

QHash<QString, Ptr<Object>> PendingChange::relatedObjects(Stash *stash)
{
    ensureFullyLoaded();
    QHash<QString, Ptr<Object>> related;
    related.reserve(fileCount() + jobCount());
    if (!stash) return related;
    if (fstatNeeded) requestFstat(stash, OpenedFiles);
    const QString streamName = stream();
    if (!streamName.isEmpty())
    {
        const Ptr<Object> found = stash->form(pendingchangeStreamType, streamName);
        if (qobject_cast<Stream *>(found.get())) related.insert(QStringLiteral("stream"), found);
    }
    for (const QString &path : fileSet())
    {
        const Ptr<Object> file = stash->file(path);
        if (!file) continue;
        if (fstatNeeded) file->update(stash, 0, true);
        related.insert(file->key(), file);
    }
    fstatNeeded = false;
    const Ptr<Object> listObject = stash->formList(pendingchangeJobListType);
    if (auto *jobForms = qobject_cast<JobFormList *>(listObject.get()))
    {
        for (const QString &jobName : jobList())
        {
            const Ptr<Job> job = jobForms->job(jobName);
            if (!job) continue;
            if (!job->isUpToDate() && !job->isUpdating()) job->update(stash, 0, true);
            related.insert(job->key(), Ptr<Object>(job.get()));
        }
    }
    return related;
}

} // namespace Obj

#include "moc_pendingchange.cpp"
