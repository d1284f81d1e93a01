// The graph reference record (see graphref.h).

#include "obj/graphref.h"

#include <QHash>
#include <QVariant>

#include "obj/commit.h"

namespace Obj
{

namespace
{

// Turns one tagged record into a reference's fields and answers commit questions through the held
// target object instead of the record. The two sources stay separate: repo() and sha() come from
// the record, repoName() and commitSha() from the target. Date texts pass through secondsOf, where
// an empty or unreadable number counts as 0 and gives the epoch.
QDateTime secondsOf(const QString &text)
{
    return QDateTime::fromSecsSinceEpoch(qint64(text.toUInt()));
}

} // namespace

GraphRef::GraphRef(Stash *stash, const Ptr<Object> &target)
    : Object(objectType, stash), targetHeld(target)
{
}

QStringList GraphRef::defaultFields()
{
    return {QStringLiteral("refName"),      QStringLiteral("repo"),
            QStringLiteral("repoName"),     QStringLiteral("type"),
            QStringLiteral("targetType"),   QStringLiteral("sha"),
            QStringLiteral("commitAuthor"), QStringLiteral("commitDate"),
            QStringLiteral("description")};
}

// The target is held as a plain Object and cast at each call; the result is null when there is
// none or it is no Commit, so callers must check it.
Commit *GraphRef::target() const
{
    return qobject_cast<Commit *>(targetHeld.get());
}

// Empty without a target commit, in which case key() is only a colon and the reference name, such
// as ":main".
QString GraphRef::repoName() const
{
    const Commit *commit = target();
    return commit ? commit->repoName() : QString();
}

QString GraphRef::commitSha() const
{
    const Commit *commit = target();
    return commit ? commit->commit() : QString();
}

// Overwrites every field taken from the record, so a tag it lacks leaves an empty text, not the
// earlier value. The held target is not touched.
void GraphRef::setFromTaggedData(const Op::TagDict &record)
{
    reference = record.value(QStringLiteral("refName"));
    repository = record.value(QStringLiteral("repo"));
    kind = record.value(QStringLiteral("type"));
    commitAuthorName = record.value(QStringLiteral("commitAuthor"));
    objectSha = record.value(QStringLiteral("sha"));
    time = secondsOf(record.value(QStringLiteral("date")));
    commitTime = secondsOf(record.value(QStringLiteral("commitDate")));
    authorName = record.value(QStringLiteral("author"));
    message = record.value(QStringLiteral("description"));
    // Only the exact text "1" sets this; an absent tag means false.
    lightweight = record.value(QStringLiteral("isLightweightTag")) == QLatin1String("1");
    // Comes last so that the fields are already in place when the update is reported finished.
    updateFinished(true);
}

QDebug operator<<(QDebug debug, const GraphRef &ref)
{
    const QHash<QString, QVariant> facts{
        {QStringLiteral("repoName"), ref.repoName()},
        {QStringLiteral("commitSha"), ref.commitSha()},
        {QStringLiteral("hashKey"), ref.key()},
        {QStringLiteral("name"), ref.name()},
        {QStringLiteral("refName"), ref.refName()},
        {QStringLiteral("repo"), ref.repo()},
        {QStringLiteral("type"), ref.refType()},
        {QStringLiteral("commitAuthor"), ref.commitAuthor()},
        {QStringLiteral("commitDate"), ref.commitDate()},
        {QStringLiteral("author"), ref.author()},
        {QStringLiteral("description"), ref.description()},
        {QStringLiteral("isLightweightTag"), ref.isLightweightTag()},
    };
    // Restores the stream's format settings on return, so the caller's output is not affected.
    QDebugStateSaver saver(debug);
    debug << facts;
    return debug;
}

} // namespace Obj

#include "moc_graphref.cpp"
