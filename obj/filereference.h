// A file's entry at one commit of a graph depot: the commit, its tree, the
// file's blob and action, the commit's parents, author, committer, their
// dates (seconds since the epoch, 0 for none) and message. Filled from one
// tagged record of the same field names ("parent0", "parent1", ... for the
// parents; "desc" for the message). Main thread only; the daemon does not
// use references.

#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "obj/object.h"
#include "op/tagdict.h"

namespace Obj
{

class FileReference : public Object
{
    Q_OBJECT
    Q_PROPERTY(QString commit READ commit)
    Q_PROPERTY(QString tree READ tree)
    Q_PROPERTY(QString blob READ blob)
    Q_PROPERTY(QString action READ action)
    Q_PROPERTY(QStringList parents READ parents)
    Q_PROPERTY(QString author READ author)
    Q_PROPERTY(QDateTime date READ date)
    Q_PROPERTY(QString committer READ committer)
    Q_PROPERTY(QDateTime committerDate READ committerDate)
    Q_PROPERTY(QString description READ description)

public:
    static constexpr int objectType = 19;

    // path: the file's depot path, which names the reference.
    FileReference(Stash *stash, const QString &path);

    static QStringList defaultFields();

    QString name() const override { return filePath; }
    QString key() const override { return filePath + QLatin1Char('@') + commitSha; }

    // Reads the fields from the record; the update finishes with success.
    void setFromTaggedData(const Op::TagDict &record);

    QString commit() const { return commitSha; }
    QString tree() const { return treeSha; }
    QString blob() const { return blobSha; }
    QString action() const { return fileAction; }
    QStringList parents() const { return parentShas; }
    QString author() const { return authorName; }
    QDateTime date() const { return QDateTime::fromSecsSinceEpoch(qint64(authorDate)); }
    QString committer() const { return committerName; }
    QDateTime committerDate() const { return QDateTime::fromSecsSinceEpoch(qint64(commitDate)); }
    QString description() const { return message; }

private:
    QString filePath;
    QString commitSha;
    QString treeSha;
    QString blobSha;
    QString fileAction;
    QStringList parentShas;
    QString authorName;
    quint32 authorDate = 0;
    QString committerName;
    quint32 commitDate = 0;
    QString message;
};

} // namespace Obj
