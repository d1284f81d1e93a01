// The server-side half of the object store: for every identity (a user
// connected to a server) the object cache keeps one server object, and
// every stash of that identity finds its shared depot-side objects through
// it: the form lists (one per list type, made on first use), the depot
// files, depot directories (the depot root "//" among them), file
// revisions and shelved files (each in a table keyed by path, folded to
// lower case unless the server is case-sensitive), the stream revisions
// of each stream by change number, the form specifications, and the
// table of the server's configurables.
//
// The tables hold one count each. A collection step, driven by the object
// cache's 60-second chain, works on one table at a time (files, revisions,
// directories, shelved files, the idle lists) and examines at most 1000
// entries, removing those that nobody else holds and that are expired.
// Main thread only.

#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

#include "obj/object.h"
#include "op/tagdict.h"

namespace Op
{
class FormDescList;
}

namespace Obj
{

class FormList;

// One step of a bounded purge of a table of paths: starts at the resume
// key (or the beginning when it is empty or gone), examines at most
// `limit` entries, keeps an entry whose parent directory in the table is
// updating, removes the expired ones (only the table holding them) and
// leaves the resume key at the entry where it stopped (empty at the end).
// Returns the number of entries examined.
int purgeTable(QHash<QString, Ptr<Object>> &table, QString &resumeKey, qint64 now,
               int limit = 1000);

class Server : public Object
{
    Q_OBJECT

public:
    // One row of the configurables table.
    struct Configurable
    {
        enum Kind
        {
            // A value set for one named server.
            NamedServerValue = 2,
            // A value of the connected server.
            ConnectedServerValue = 3,
            // The description of a configurable.
            Description = 4
        };
        int kind = Description;
        QString serverName;
        QString name;
        QString instanceName;
        QString valueType;
        QString reserved;
        QString category;
        QString value;
        QString defaultValue;
        QString minValue;
        QString maxValue;
        QString recommendedValue;
        QString applicability;
        QString supportLevel;
        QString restartRequired;
        QString description;
        QString url;
    };

    // The order of the collection phases.
    enum CollectionPhase
    {
        CollectFiles = 0,
        CollectRevisions = 1,
        CollectDirectories = 2,
        CollectShelvedFiles = 3,
        CollectLists = 4
    };

    static constexpr int collectionStepEntries = 1000;

    // Called by the object cache only.
    Server(Stash *stash, const QString &identityKey);
    ~Server() override;

    QString name() const override { return identity; }
    // The key of a path in the tables.
    QString keyOf(const QString &path) const;

    Ptr<Object> directory(const QString &path);
    Ptr<Object> findDirectory(const QString &path) const;
    Ptr<Object> file(const QString &path);
    Ptr<Object> findFile(const QString &path) const;
    // text: a depot path, "#" and a revision.
    Ptr<Object> fileRevision(const QString &text);
    Ptr<Object> findFileRevision(const QString &text) const;
    // Null for an empty path or one that is not a depot path.
    Ptr<Object> shelvedFile(const QString &path, const QString &change);
    Ptr<Object> findShelvedFile(const QString &path, const QString &change) const;
    // Always a new object, filed under the row's stream (row[0]) by its
    // change number (row[1]); replaces one of the same number.
    Ptr<Object> newStreamRevision(const QStringList &row);
    Ptr<Object> streamRevision(const QString &stream, uint change) const;

    // Found or created; null for a type without a list.
    Ptr<FormList> formList(int type);
    Op::FormDescList *formDescList() const { return descriptions; }

    QList<Configurable> &configurables() { return configurableRows; }
    QHash<QString, int> &highestInstances() { return instances; }
    void setConfigurable(const Configurable &row);
    // One row of the configurables listing, as its agent hands it over: a
    // description row (kind 4) appended as it is, unless its name is one
    // of the excluded (case-sensitive). False when it was left out.
    bool appendListedConfigurable(const Op::TagDict &row, const QStringList &excluded);
    // The first row of that server and name (exact); false leaves *row.
    bool findConfigurable(const QString &serverName, const QString &name, Configurable *row) const;

    // One collection step: runs the phase due and moves on to the next.
    void collectGarbage();
    int nextCollectionPhase() const { return phase; }

    int fileCount() const { return int(fileTable.size()); }
    int directoryCount() const { return int(directoryTable.size()); }
    int revisionCount() const { return int(revisionTable.size()); }
    int shelvedFileCount() const { return int(shelvedFileTable.size()); }

signals:
    void configurablesLoaded();

private:
    using Table = QHash<QString, Ptr<Object>>;
    using StreamRevisions = QMap<uint, Ptr<Object>>;

    void purgeFiles(qint64 now);
    void purgeRevisions(qint64 now);
    void purgeShelvedFiles(qint64 now);
    void clearIdleLists(qint64 now);

    // By list type, in the order branch, submitted change, client, depot,
    // group, job, label, pending change, user, stream, remote, repo.
    Ptr<FormList> lists[12];
    Table fileTable;
    Table directoryTable;
    Ptr<Object> rootDirectory;
    QString directoryResumeKey;
    Table revisionTable;
    Table shelvedFileTable;
    int phase = CollectRevisions;
    Op::FormDescList *descriptions; // a child
    QString identity;
    bool caseSensitive;
    QList<Configurable> configurableRows;
    QHash<QString, int> instances;
    QMap<QString, std::shared_ptr<StreamRevisions>> streamRevisions;
};

} // namespace Obj
