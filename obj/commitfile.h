// One file of a commit of a graph depot: its depot path, the action the
// commit took on it, the commit's identifier and the repository. Made only
// by a commit reading its tagged record; up to date from creation, as it
// has nothing to fetch. Main thread only.

#pragma once

#include <QString>
#include <QStringList>

#include "obj/object.h"

namespace Obj
{

class CommitFile : public Object
{
    Q_OBJECT
    Q_PROPERTY(QString path READ path)
    Q_PROPERTY(QString action READ action)
    Q_PROPERTY(QString commit READ commit)
    Q_PROPERTY(QString reponame READ reponame)

public:
    static constexpr int objectType = 15;

    CommitFile(Stash *stash, const QString &path, const QString &action, const QString &commit,
               const QString &reponame);

    static QStringList defaultFields();

    // The path, an at sign and the commit, run together.
    QString name() const override;

    QString path() const { return filePath; }
    QString action() const { return fileAction; }
    QString commit() const { return commitSha; }
    QString reponame() const { return repository; }

private:
    QString filePath;
    QString fileAction;
    QString commitSha;
    QString repository;
};

} // namespace Obj
