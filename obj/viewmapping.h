// Path translations through the current workspace: depot paths to client
// syntax and local paths and back, through the client view ("View" lines)
// and the chosen root of the context's client record (op/clientroot.h),
// with texts encoded as the server expects (UTF-8 for a unicode server).
// The file objects ask whether they are mapped, the file manager maps
// paths of the other syntax, the object cache asks whether a path lies in
// the view.
//
// Each function comes twice: for a context (its client record and server
// protocol) and for a client record and the unicode flag, which is what the
// first reads and what tests give directly. Building the view map of a
// large view costs far more than one translation, so the map of the last
// view used on the calling thread is kept until a different view (or
// encoding) is asked for. Main thread use; the kept map is per thread.

#pragma once

#include <QString>
#include <QStringList>

namespace Op
{
class ClientRoot;
class Context;
} // namespace Op

namespace Obj
{

// The client-syntax path of a plain depot path; empty when the view does
// not map it.
QString depotToClientPath(const QString &depotPath, const Op::ClientRoot &root, bool unicode);
// The local path: empty as well without a usable root.
QString depotToLocalPath(const QString &depotPath, const Op::ClientRoot &root, bool unicode);
// The depot paths of a client path in marked form (a '*' is a wildcard,
// "**%" a literal asterisk; a leading "-" or "+" asks as an exclude or
// overlay line), overlay matches first.
QStringList clientToDepotPaths(const QString &clientPath, const Op::ClientRoot &root, bool unicode);
// The depot paths of a local path; its asterisks are part of names.
QStringList localToDepotPaths(const QString &localPath, const Op::ClientRoot &root, bool unicode);
// A local path containing "..." always is; an empty path never is.
bool isPathInClientView(const QString &path, const Op::ClientRoot &root, bool unicode);
// The local directory of a depot directory; empty when unmapped.
QString depotDirectoryToLocal(const QString &depotDirectory, const Op::ClientRoot &root,
                              bool unicode);
// The depot directories of a local directory.
QStringList localDirectoryToDepot(const QString &localDirectory, const Op::ClientRoot &root,
                                  bool unicode);

// The same through the context's client record and server protocol; a null
// context maps nothing.
QString depotToClientPath(const QString &depotPath, const Op::Context *context);
QString depotToLocalPath(const QString &depotPath, const Op::Context *context);
QStringList clientToDepotPaths(const QString &clientPath, const Op::Context *context);
QStringList localToDepotPaths(const QString &localPath, const Op::Context *context);
bool isPathInClientView(const QString &path, const Op::Context *context);
QString depotDirectoryToLocal(const QString &depotDirectory, const Op::Context *context);
QStringList localDirectoryToDepot(const QString &localDirectory, const Op::Context *context);

} // namespace Obj
