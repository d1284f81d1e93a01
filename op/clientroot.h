// The framework's record of the current client workspace: its name, its
// view and change-view lines and the one root chosen for this machine
// (Op::RootUtil), through which client-syntax paths ("//client/rest") and
// local paths are mapped into each other. The client-root sniffer builds a
// new record from every client form it sees; the context hands out copies.
// A plain value.

#pragma once

#include <QString>
#include <QStringList>

namespace Op
{

class ClientRoot
{
public:
    // Empty: no client, no root (isNullRoot).
    ClientRoot() = default;
    // The root is chosen among root and altRoots; with an empty client
    // name or root the record stays entirely empty.
    ClientRoot(const QString &clientName, const QString &root, const QStringList &altRoots,
               const QStringList &view, const QStringList &changeView);

    QString clientName() const { return client; }
    QStringList view() const { return viewLines; }
    QStringList changeView() const { return changeViewLines; }
    QString root() const { return rootPath; }

    // No usable root: none was chosen, or the server reported the client
    // unloaded.
    bool isNullRoot() const { return rootPath.isEmpty() || nullRoot; }
    void setNullRoot(bool on) { nullRoot = on; }

    // The local path of a path in this client's syntax; empty without a
    // usable root and for a path of another client.
    QString clientPathToLocal(const QString &path) const;
    // The client-syntax path of a local path under the root (compared
    // case-sensitively, as local paths are here); any other path comes back
    // unchanged.
    QString localPathToClient(const QString &path) const;

private:
    bool canMap(const QString &path) const;

    QString client;
    QStringList viewLines;
    QStringList changeViewLines;
    QString rootPath;
    bool nullRoot = false;
};

} // namespace Op
