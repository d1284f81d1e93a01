// The commit file record (see commitfile.h).

#include "obj/commitfile.h"

namespace Obj
{

// Holds four values fixed at construction, where the object also finishes its own update. Its name
// joins path and commit, so one path in two commits gives two different names.
CommitFile::CommitFile(Stash *stash, const QString &path, const QString &action,
                       const QString &commit, const QString &reponame)
    : Object(objectType, stash), filePath(path), fileAction(action), commitSha(commit),
      repository(reponame)
{
    updateFinished(true);
}

QStringList CommitFile::defaultFields()
{
    return {QStringLiteral("name"), QStringLiteral("commit"), QStringLiteral("reponame")};
}

QString CommitFile::name() const
{
    return filePath + QLatin1Char('@') + commitSha;
}

} // namespace Obj

#include "moc_commitfile.cpp"
