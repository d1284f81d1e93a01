// Path translations through the client view (see viewmapping.h).

#include "obj/viewmapping.h"

#include <memory>

#include "coreutil/escapedpath.h"
#include "coreutil/pathutil.h"
#include "obj/clientviewmap.h"
#include "op/clientroot.h"
#include "op/context.h"

namespace Obj
{

namespace
{

// The view map of the last view translated through on this thread. Equal
// views that share their list data compare in constant time, so asking
// with the context's record again and again costs no line comparison.
struct KeptView
{
    QStringList lines;
    bool unicode = false;
    std::unique_ptr<ClientViewMap> map;
};

// The returned reference points into the kept map, so it holds only until the next call on this
// thread with another view or encoding. Use it at once and do not store it.
ClientViewMap &viewMapOf(const Op::ClientRoot &root, bool unicode)
{
    thread_local KeptView kept;
    const QStringList lines = root.view();
    // The encoding is compared as well as the lines, because the map is built for one encoding.
    // The first call on a thread finds no map and builds one even for an empty view.
    if (!kept.map || kept.unicode != unicode || kept.lines != lines)
    {
        kept.map = std::make_unique<ClientViewMap>(unicode);
        kept.map->setLines(lines);
        kept.lines = lines;
        kept.unicode = unicode;
    }
    return *kept.map;
}

// Asks the view by joining it with a second view of one line that maps the path to itself; the
// join then yields the depot side of every match. That is why one path can give several results,
// and why wildcards and the exclude and overlay signs work here but not in depotToClientPath.
QStringList depotPathsOfMarked(const QString &marked, const Op::ClientRoot &root, bool unicode)
{
    ClientViewMap &view = viewMapOf(root, unicode);
    QString path = marked;
    int type = ClientViewMap::Include;
    if (path.startsWith(QLatin1Char('-')))
        type = ClientViewMap::Exclude;
    else if (path.startsWith(QLatin1Char('+')))
        type = ClientViewMap::Overlay;
    // The sign is not part of the path and must stand outside the quotes. "-//ws/a b" is cut to
    // "//ws/a b" and becomes the line -"//ws/a b" "//ws/a b".
    if (type != ClientViewMap::Include) path.remove(0, 1);
    // The view speaks the server's escaped form, in which a literal
    // asterisk is "%2A" and '*' stays a wildcard.
    ClientViewMap single(unicode);
    const QString escaped = escapeMarkedPath(path);
    const QString prefix = type == ClientViewMap::Exclude   ? QStringLiteral("-")
                           : type == ClientViewMap::Overlay ? QStringLiteral("+")
                                                            : QString();
    // Quoted, so that blanks in names stay inside the one word.
    single.setLines({prefix + QLatin1Char('"') + escaped + QStringLiteral("\" \"") + escaped +
                     QLatin1Char('"')});
    QStringList depotPaths = view.join(single, true);
    // The join answers in the view's escaped form, while callers expect plain depot paths.
    for (QString &entry : depotPaths)
        entry = unescapePathWildcards(entry);
    return depotPaths;
}

// The asterisks are marked first because the result goes to depotPathsOfMarked, where a bare '*'
// would match other names too. A path outside the root comes back in local syntax, still marked.
QString localMarked(const QString &localPath, const Op::ClientRoot &root)
{
    return root.localPathToClient(markLiteralAsterisks(localPath));
}

bool isUnicodeContext(const Op::Context *context)
{
    return context->serverProtocol().isUnicode();
}

} // namespace

// The path is escaped for the lookup and the answer unescaped, since the view lines hold escaped
// text: an asterisk in a file name is looked up as "%2A" and returned as '*'.
QString depotToClientPath(const QString &depotPath, const Op::ClientRoot &root, bool unicode)
{
    if (depotPath.isEmpty()) return QString();
    QString client;
    if (!viewMapOf(root, unicode).translate(escapePathWildcards(depotPath), &client))
        return QString();
    return unescapePathWildcards(client);
}

// Two steps, first the view and then the root. An unmapped path and a missing root both end as an
// empty string, so the caller cannot tell them apart.
QString depotToLocalPath(const QString &depotPath, const Op::ClientRoot &root, bool unicode)
{
    const QString client = depotToClientPath(depotPath, root, unicode);
    return client.isEmpty() ? QString() : root.clientPathToLocal(client);
}

QStringList clientToDepotPaths(const QString &clientPath, const Op::ClientRoot &root, bool unicode)
{
    if (clientPath.isEmpty()) return QStringList();
    return depotPathsOfMarked(clientPath, root, unicode);
}

QStringList localToDepotPaths(const QString &localPath, const Op::ClientRoot &root, bool unicode)
{
    if (localPath.isEmpty()) return QStringList();
    return depotPathsOfMarked(localMarked(localPath, root), root, unicode);
}

// A depot path is only matched against the view, so the answer does not depend on a usable root. A
// local path goes through the root first and counts as mapped when at least one depot path comes
// back.
bool isPathInClientView(const QString &path, const Op::ClientRoot &root, bool unicode)
{
    if (path.isEmpty()) return false;
    if (!isDepotPath(path))
    {
        if (path.contains(QLatin1String("..."))) return true;
        return !localToDepotPaths(path, root, unicode).isEmpty();
    }
    return viewMapOf(root, unicode).match(escapePathWildcards(path)) != 0;
}

// Translates a wildcard below the directory instead of the directory itself, because view lines
// map files. "//depot/main" is asked as "//depot/main/...", which may give "/ws/main/...", and
// cutting the end leaves "/ws/main".
QString depotDirectoryToLocal(const QString &depotDirectory, const Op::ClientRoot &root,
                              bool unicode)
{
    if (depotDirectory.isEmpty()) return QString();
    QString pattern = depotDirectory;
    // A trailing slash is optional for the caller; adding one blindly would produce "//", which
    // the view would not match.
    if (!pattern.endsWith(QLatin1Char('/'))) pattern += QLatin1Char('/');
    // The "..." survives the escaping of the depot path as a wildcard.
    const QString local = depotToLocalPath(pattern + QLatin1String("..."), root, unicode);
    // Four characters are the separator and the three dots. The size test also catches the empty
    // result of an unmapped directory.
    return local.size() >= 4 ? local.chopped(4) : QString();
}

QStringList localDirectoryToDepot(const QString &localDirectory, const Op::ClientRoot &root,
                                  bool unicode)
{
    if (localDirectory.isEmpty()) return QStringList();
    QString directory = localDirectory;
    // Still a local path here, so it takes the native separator; the depot results below are cut
    // at '/'.
    if (!directory.endsWith(nativeSeparator())) directory += nativeSeparator();
    // The asterisk added here is the wildcard; those of the name are not.
    const QString marked = localMarked(directory, root) + QLatin1Char('*');
    QStringList depotDirectories = depotPathsOfMarked(marked, root, unicode);
    for (QString &entry : depotDirectories)
        entry = entry.left(entry.lastIndexOf(QLatin1Char('/')));
    return depotDirectories;
}

// The overloads from here on read the client record and the encoding anew on each call, so a
// changed workspace takes effect with the next translation.
QString depotToClientPath(const QString &depotPath, const Op::Context *context)
{
    return context ? depotToClientPath(depotPath, context->clientInfo(), isUnicodeContext(context))
                   : QString();
}

QString depotToLocalPath(const QString &depotPath, const Op::Context *context)
{
    return context ? depotToLocalPath(depotPath, context->clientInfo(), isUnicodeContext(context))
                   : QString();
}

QStringList clientToDepotPaths(const QString &clientPath, const Op::Context *context)
{
    return context
               ? clientToDepotPaths(clientPath, context->clientInfo(), isUnicodeContext(context))
               : QStringList();
}

QStringList localToDepotPaths(const QString &localPath, const Op::Context *context)
{
    return context ? localToDepotPaths(localPath, context->clientInfo(), isUnicodeContext(context))
                   : QStringList();
}

bool isPathInClientView(const QString &path, const Op::Context *context)
{
    return context && isPathInClientView(path, context->clientInfo(), isUnicodeContext(context));
}

QString depotDirectoryToLocal(const QString &depotDirectory, const Op::Context *context)
{
    return context ? depotDirectoryToLocal(depotDirectory, context->clientInfo(),
                                           isUnicodeContext(context))
                   : QString();
}

QStringList localDirectoryToDepot(const QString &localDirectory, const Op::Context *context)
{
    return context ? localDirectoryToDepot(localDirectory, context->clientInfo(),
                                           isUnicodeContext(context))
                   : QStringList();
}

} // namespace Obj
