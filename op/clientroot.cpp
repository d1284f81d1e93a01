// The client workspace record (clientroot.h).

#include "op/clientroot.h"

#include "coreutil/pathutil.h"
#include "op/rootutil.h"

namespace Op
{

ClientRoot::ClientRoot(const QString &clientName, const QString &root, const QStringList &altRoots,
                       const QStringList &view, const QStringList &changeView)
{
    // Leaves before any member is set, so a client without a root keeps neither its name nor its
    // view.
    if (clientName.isEmpty() || root.isEmpty()) return;
    client = clientName;
    viewLines = view;
    changeViewLines = changeView;
    rootPath = RootUtil(root, altRoots).selectedRoot();
}

bool ClientRoot::canMap(const QString &path) const
{
    // nullRoot is checked apart from the path because setNullRoot leaves rootPath filled: an
    // unloaded client still reports its root but maps nothing.
    return !rootPath.isEmpty() && !nullRoot && !path.isEmpty();
}

QString ClientRoot::clientPathToLocal(const QString &path) const
{
    if (!canMap(path)) return QString();
    return mapDepotPathToLocal(path, client, rootPath);
}

QString ClientRoot::localPathToClient(const QString &path) const
{
    // Unlike clientPathToLocal, failure here returns the input, not an empty string.
    if (!canMap(path)) return path;
    return localPathToClientSyntax(path, client, rootPath, Qt::CaseSensitive);
}

} // namespace Op
