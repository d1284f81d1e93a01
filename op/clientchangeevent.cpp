// The change record of the client workspace (clientchangeevent.h).

#include "op/clientchangeevent.h"

namespace Op
{

ClientChangeEvent::ClientChangeEvent(const QString &oldClientName, const QString &newClientName,
                                     const QString &oldRoot, const QString &newRoot,
                                     const QStringList &oldView, const QStringList &newView,
                                     const QStringList &oldChangeView,
                                     const QStringList &newChangeView)
    : oldClient(oldClientName), newClient(newClientName), oldRootPath(oldRoot),
      newRootPath(newRoot), oldViewLines(oldView), newViewLines(newView),
      oldChangeViewLines(oldChangeView), newChangeViewLines(newChangeView)
{
}

// Wider than rootChanged and viewChanged together: a root or view that was unknown before, or has
// become unknown, counts too.
bool ClientChangeEvent::hasChanges() const
{
    return differentClient() || differentRoot() || oldViewLines != newViewLines ||
           oldChangeViewLines != newChangeViewLines;
}

bool ClientChangeEvent::differentClient() const
{
    return oldClient != newClient;
}

bool ClientChangeEvent::differentRoot() const
{
    return oldRootPath != newRootPath;
}

// Going from an empty root to "/ws" makes differentRoot true but this false, since there was no
// earlier root to move away from.
bool ClientChangeEvent::rootChanged() const
{
    return !oldRootPath.isEmpty() && !newRootPath.isEmpty() && oldRootPath != newRootPath;
}

// Only the views must be known. An empty change view is a valid state, so gaining the first change
// view line counts as a change even when the view stays the same.
bool ClientChangeEvent::viewChanged() const
{
    return !oldViewLines.isEmpty() && !newViewLines.isEmpty() &&
           (oldViewLines != newViewLines || oldChangeViewLines != newChangeViewLines);
}

} // namespace Op
