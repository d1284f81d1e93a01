// The submitted change (see change.h).

#include "obj/change.h"

#include "obj/job.h"
#include "obj/jobformlist.h"
#include "obj/stash.h"
#include "obj/stream.h"
#include "obj/streamlogagent.h"
#include "obj/streamrevision.h"

namespace Obj
{

namespace
{

// The level from which a change's stream is the stream state's business.
constexpr int changeStreamStateLevel = 48;
constexpr int changeJobListType = 5;
constexpr int changeStreamType = 11;

} // namespace

// serverLevel() is protected in Changelist, so this free function takes the level from its caller.
// The call to stream() is virtual, so from level 48 each change class answers by its own rule.
bool changeHasStream(const Changelist &change, int serverLevel)
{
    if (serverLevel < changeStreamStateLevel) return !change.field("Stream").toString().isEmpty();
    return !change.stream().isEmpty();
}

Change::Change(Stash *stash, const QString &name) : Changelist(objectType, stash, name) {}

Change::~Change() = default;

QString Change::stream() const
{
    // At level 50 a change whose "streamStatus" is "streamOpened" gives an empty name here even
    // when its "Stream" field is filled. Without a stash the level counts as 0, so the plain field
    // decides.
    if (serverLevel() < changeStreamStateLevel || streamState() == StreamSubmitted)
        return field("Stream").toString();
    return QString();
}

bool Change::hasStream() const
{
    return changeHasStream(*this, serverLevel());
}

void Change::updateDidFinish(bool)
{
    // The entries are merged into the set, whether or not the update succeeded. Files already
    // there stay, duplicates collapse, and addFile() decodes the wildcard escapes.
    addFiles(field("Files").toStringList());
}

Ptr<Object> Change::streamRevision()
{
    const QString streamName = stream();
    if (streamName.isEmpty()) return Ptr<Object>();
    Stash *current = stash();
    if (!current) return Ptr<Object>();
    const uint changeNumber = uint(number());
    Ptr<Object> found = current->streamRevision(streamName, changeNumber);
    if (!found)
    {
        // The stream's form is wanted only for its owner; if it is not a Stream, the owner column
        // stays empty and the revision is still made.
        const Ptr<Object> streamForm = current->form(changeStreamType, streamName);
        const auto *streamObject = qobject_cast<const Stream *>(streamForm.get());
        // Stream name, change number, a second number, owner, three texts,
        // change text.
        const QStringList row = {streamName, QString::number(changeNumber),
                                 QString(),  streamObject ? streamObject->owner() : QString(),
                                 QString(),  QString(),
                                 QString(),  name()};
        found = current->newStreamRevision(row);
    }
    auto *revision = qobject_cast<StreamRevision *>(found.get());
    // This applies to a revision found in the stash too, since the describe record may report the
    // deletion after that revision was made.
    if (revision && isStreamDeleted()) revision->markDeleted();
    if (found && !found->isUpToDate())
    {
        // The agent ends itself; the log's rows fill the revision.
        auto *agent = new StreamLogAgent(current);
        agent->setStream(streamName);
        agent->run();
    }
    return found;
}

QHash<QString, Ptr<Object>> Change::relatedObjects(Stash *stash)
{
    ensureFullyLoaded();
    QHash<QString, Ptr<Object>> related;
    // The extra one is the entry under "stream".
    related.reserve(fileCount() + jobCount() + 1);
    if (const Ptr<Object> revision = streamRevision())
        related.insert(QStringLiteral("stream"), revision);
    // streamRevision() works with the change's own stash, so without the parameter the table still
    // holds the stream entry, but no files or jobs.
    if (!stash) return related;
    for (const QString &key : fileSet())
    {
        const Ptr<Object> revision = stash->findFileRevision(key);
        if (!revision)
        {
            // A revision the stash lost: the describe brings it back.
            update(stash, 0, true);
            // The partly filled table is dropped, stream entry included, so a caller does not take
            // it for the complete set.
            return {};
        }
        related.insert(revision->key(), revision);
    }
    const Ptr<Object> listObject = stash->formList(changeJobListType);
    if (auto *jobForms = qobject_cast<JobFormList *>(listObject.get()))
    {
        for (const QString &jobName : jobList())
        {
            // A job that the list does not return is skipped, while a lost file revision abandons
            // the whole table.
            if (const Ptr<Job> job = jobForms->job(jobName))
                related.insert(job->key(), Ptr<Object>(job.get()));
        }
    }
    return related;
}

} // namespace Obj

#include "moc_change.cpp"
