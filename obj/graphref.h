// A branch or tag reference of a graph depot's repository: its name and
// kind, the object it names (sha), the commit it points at (the target,
// which answers the commit's identifier and its repository), the commit's
// author and date, and for a tag its own author, date and message. Filled
// from one tagged record of the same field names, the dates as seconds
// since the epoch. Main thread only; the daemon does not use references.

#pragma once

#include <QDateTime>
#include <QDebug>
#include <QString>
#include <QStringList>

#include "obj/object.h"
#include "op/tagdict.h"

namespace Obj
{

class Commit;

class GraphRef : public Object
{
    Q_OBJECT
    Q_PROPERTY(QString repoName READ repoName)
    Q_PROPERTY(QString sha READ sha)
    Q_PROPERTY(QString commitSha READ commitSha)
    Q_PROPERTY(QString commitAuthor READ commitAuthor)
    Q_PROPERTY(QDateTime commitDate READ commitDate)
    Q_PROPERTY(QString refName READ refName)
    Q_PROPERTY(QString type READ refType)
    Q_PROPERTY(QString repo READ repo)
    Q_PROPERTY(QString author READ author)
    Q_PROPERTY(QDateTime date READ date)
    Q_PROPERTY(QString description READ description)

public:
    enum Type
    {
        Branch = 0,
        Tag = 1
    };
    Q_ENUM(Type)

    static constexpr int objectType = 31;

    // target: the commit the reference points at (held), or null.
    GraphRef(Stash *stash, const Ptr<Object> &target);

    static QStringList defaultFields();

    QString name() const override { return reference; }
    QString key() const override { return repoName() + QLatin1Char(':') + reference; }

    // Reads the fields from the record; the update finishes with success.
    void setFromTaggedData(const Op::TagDict &record);

    QString repoName() const;
    QString commitSha() const;
    QString sha() const { return objectSha; }
    QString commitAuthor() const { return commitAuthorName; }
    QDateTime commitDate() const { return commitTime; }
    QString refName() const { return reference; }
    QString refType() const { return kind; }
    QString repo() const { return repository; }
    QString author() const { return authorName; }
    QDateTime date() const { return time; }
    QString description() const { return message; }
    bool isLightweightTag() const { return lightweight; }

private:
    Commit *target() const;

    Ptr<Object> targetHeld;
    QString reference;
    QString repository;
    QString kind;
    QString commitAuthorName;
    QString objectSha;
    QDateTime time;
    QDateTime commitTime;
    QString authorName;
    QString message;
    bool lightweight = false;
};

// A hash of the reference's twelve facts, as the framework's debug stream
// writes one.
QDebug operator<<(QDebug debug, const GraphRef &ref);

} // namespace Obj
