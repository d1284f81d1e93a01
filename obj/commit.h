// One commit of a graph depot: its identifier, tree and parents, author and
// committer with their dates, the message and the files it touches. It is
// read from one tagged record of the command that describes it
// (updateTaggedData); the end of that command announces the file list with
// filesLoaded. Dates are seconds since the epoch, 0 for none. Main thread
// only; the daemon does not use commits.

#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "obj/object.h"
#include "op/tagdict.h"

namespace Op
{
class Message;
class Operation;
} // namespace Op

namespace Obj
{

class Commit : public Object
{
    Q_OBJECT
    Q_PROPERTY(QString commit READ commit)
    Q_PROPERTY(QString tree READ tree)
    Q_PROPERTY(QString action READ action)
    Q_PROPERTY(QStringList parents READ parents)
    Q_PROPERTY(QString author READ author)
    Q_PROPERTY(QDateTime date READ date)
    Q_PROPERTY(QString committer READ committer)
    Q_PROPERTY(QDateTime committerDate READ committerDate)
    Q_PROPERTY(QString description READ description)

public:
    static constexpr int objectType = 30;

    Commit(Stash *stash, const QString &repoName, const QString &action);

    static QStringList defaultFields();

    // The commit's identifier.
    QString name() const override { return commitSha; }
    QString key() const override { return repository + QLatin1Char('@') + commitSha; }

    QString repoName() const { return repository; }
    QString commit() const { return commitSha; }
    QString tree() const { return treeSha; }
    QString action() const { return commitAction; }
    QStringList parents() const { return parentShas; }
    QString author() const { return authorName; }
    QDateTime date() const;
    quint32 dateSeconds() const { return authorDate; }
    QString committer() const { return committerName; }
    QDateTime committerDate() const;
    quint32 committerDateSeconds() const { return commitDate; }
    QString description() const { return message; }
    bool loadingFiles() const { return loading; }
    // The commit's files, in the order read.
    QList<Ptr<Object>> files() const { return fileList; }

signals:
    void filesLoaded();

protected slots:
    // Connected by name (Op::connectOperationSlots), prefix "update".
    // Reads the header and the files from one record; the update then
    // finishes with success.
    void updateTaggedData(const Op::Operation &op, const Op::TagDict &dataDict);
    void updateMessage(const Op::Operation &op, const Op::Message &msg);
    void updateDone(const Op::Operation &op);

private:
    quint32 dateOf(const QString &text);

    QString repository;
    QString commitSha;
    QString treeSha;
    QString commitAction;
    QStringList parentShas;
    QString authorName;
    quint32 authorDate = 0;
    QString committerName;
    quint32 commitDate = 0;
    QString message;
    bool loading = true;
    QList<Ptr<Object>> fileList;
};

} // namespace Obj
