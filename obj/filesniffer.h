// The file sniffer: it listens to the file-changing commands that run
// through a context (add, delete, edit, revert, resolve, reopen, sync,
// submit, integrate, copy, merge, move, populate, unshelve, obliterate),
// collects from their messages and tagged output which files changed and
// which directories must be looked at again, and when the last command of a
// burst is done announces them in one go: the files, the directories, or,
// after more than 501 files or an obliterate, only that everything must be
// refreshed. The context adapter (obj/filesniffercontextadapter.h) feeds it
// the context's operations; the file manager listens. Main thread only.
//
// Local paths follow the native separator, which tests can set to "\" to
// run the Windows rules (drive letters, "\\" network paths).

#pragma once

#include <QChar>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include "op/message.h"
#include "op/tagdict.h"

namespace Op
{
class Operation;
}

namespace Obj
{

class FileSniffer : public QObject
{
    Q_OBJECT

public:
    // A file is added only while fewer than this many are listed; the next
    // one turns the burst into a full refresh.
    static constexpr int fileLimit = 501;
    // The marks of directories to look at again.
    enum DirectoryMark
    {
        DepotSideChanged = 0,
        LocalRereadNeeded = 1
    };

    explicit FileSniffer(QObject *parent = nullptr);

    // Listens to the signals the operation's type calls for; each
    // operation that gets a done connection opens (or joins) the burst.
    void connectOperation(Op::Operation *op);
    void setClientRoot(const QString &root) { clientRoot = root; }
    QString root() const { return clientRoot; }
    void setNativeSeparator(QChar native) { separator = native; }
    int pendingOperationCount() const { return pendingOperations; }

signals:
    void dirtyFiles(const QStringList &files);
    void dirtyDirs(const QStringList &dirty, const QStringList &refresh);
    void refreshAll();
    void filesSubmitted();

public slots:
    // The two ways of noting a change; the readers use them too.
    void sniffedFile(const QString &path);
    void sniffedFileAddDelete(const QString &depotPath, const QString &localPath);

private slots:
    void message(const Op::Operation &op, const Op::Message &msg);
    void taggedData(const Op::Operation &op, const Op::TagDict &data);
    void done(const Op::Operation &op);

private:
    QString normalized(const QString &path) const;
    QString parentOf(const QString &path, QChar sep) const;

    QStringList changedFiles;
    QMap<QString, int> dirMarks;
    bool refreshAllPending = false;
    QString clientRoot;
    int pendingOperations = 0;
    QStringList dirtyDirList;
    QStringList refreshDirList;
    QChar separator;
};

} // namespace Obj
