// Root selection (rootutil.h). The log texts are the ones operators grep
// for when a workspace lands in an unexpected place.

#include "op/rootutil.h"

#include <QDir>
#include <QFileInfo>

#include "coreutil/debuglog.h"
#include "coreutil/frameworkutil.h"
#include "coreutil/pathutil.h"

namespace Op
{

namespace
{

const char *const category = "Op.RootUtil";

DebugLog::Category *rootLog()
{
    // Looked up on first use and kept, so later calls cost no new lookup.
    static DebugLog::Category *const log = DebugLog::Category::get(category);
    return log;
}

void rootLogLine(int level, const QString &text)
{
    // Repeats the level test for callers that pass text without testing first. Those that join
    // strings test beforehand, to avoid building a line nobody will see.
    if (rootLog()->isEnabled(level)) DebugLog::write(level, category, text);
}

} // namespace

RootUtil::RootUtil(const QString &root, const QStringList &altRoots)
    : formRoot(root), alternativeRoots(altRoots)
{
    pickRoot();
}

// Runs the candidates through checkRoot, which writes its choice into selected, then tidies
// whatever was left there.
void RootUtil::pickRoot()
{
    const QStringList candidates = QStringList(formRoot) + alternativeRoots;
    if (rootLog()->isEnabled(1))
        rootLogLine(1, QStringLiteral("pickRoot from: \n\t") +
                           candidates.join(QStringLiteral("\n\t")));
    DebugLog::ScopedIndent indent;

    // "null" is special only when it stands alone. With alternatives present it goes through the
    // loop as a relative path and is skipped.
    if (alternativeRoots.isEmpty() && formRoot == QLatin1String("null"))
    {
        // A workspace without a root of its own spans the whole file system.
        rootLogLine(1, QStringLiteral("null root, selecting '") + nativeSeparatorString() +
                           QStringLiteral("'"));
        selected = nativeSeparatorString();
        return;
    }

    // A tentative choice does not end the loop: if /a is missing but could be created and /b
    // exists, /a is selected first and /b then replaces it.
    for (const QString &candidate : candidates)
    {
        if (checkRoot(candidate)) break;
    }

    selected = normalizeLocalPath(selected);
    // The size test keeps a bare "/" from being chopped to an empty string, which would read as no
    // usable root.
    if (selected.size() > 1 && selected.endsWith(nativeSeparator())) selected.chop(1);
    if (rootLog()->isEnabled(1))
        rootLogLine(1, QStringLiteral("final selection, cleaned up: ") + selected);
}

bool RootUtil::checkRoot(const QString &candidate)
{
    if (QDir::isRelativePath(candidate))
    {
        rootLogLine(1, QStringLiteral("skipping '/' relative path"));
        return false;
    }
    // A candidate that names an existing plain file fails here and again in isOnWritableDrive,
    // where the file is its own nearest ancestor and not a directory.
    if (QFileInfo(candidate).isDir())
    {
        selected = candidate;
        if (rootLog()->isEnabled(1))
            rootLogLine(1, QStringLiteral("root exists, selected: ") + candidate);
        return true;
    }
    if (rootLog()->isEnabled(1)) rootLogLine(1, QStringLiteral("root doesn't exist: ") + candidate);
    // The empty test keeps the earliest creatable candidate, since a later missing one must not
    // displace it, and it also spares the later ones the walk up the file system.
    if (selected.isEmpty() && couldDirExist(candidate))
    {
        selected = candidate;
        if (rootLog()->isEnabled(1))
            rootLogLine(1, QStringLiteral("root doesn't exist but could, tentatively selected: ") +
                               candidate);
    }
    return false;
}

bool RootUtil::couldDirExist(const QString &path)
{
    if (rootLog()->isEnabled(2)) rootLogLine(2, QStringLiteral("couldDirExist: ") + path);
    DebugLog::ScopedIndent indent;
    return isOnWritableDrive(path);
}

bool RootUtil::isOnWritableDrive(const QString &path)
{
    // Without this check a relative path would be tested against the process's current directory.
    if (QDir::isRelativePath(path)) return false;
    // The nearest ancestor that exists is where the workspace would be
    // created; "/" always exists, so the walk ends.
    QString ancestor = QDir::cleanPath(path);
    // For /data/ws/alice with only /data present, the walk tries /data/ws/alice, then /data/ws,
    // and stops at /data.
    while (!QFileInfo::exists(ancestor))
    {
        const QString parent = QFileInfo(ancestor).path();
        // A path that is its own parent cannot get any shorter, so giving up here prevents an
        // endless loop.
        if (parent == ancestor) return false;
        ancestor = parent;
    }
    if (rootLog()->isEnabled(3))
        rootLogLine(3, QStringLiteral("checking nearest existing ancestor ") + ancestor);
    DebugLog::ScopedIndent indent;
    const QFileInfo info(ancestor);
    // Only this one ancestor decides: if it is read-only the answer is false, even when a
    // directory further up is writable.
    if (info.isDir() && info.isWritable())
    {
        if (rootLog()->isEnabled(2))
            rootLogLine(2, QStringLiteral("ancestor ") + ancestor +
                               QStringLiteral(" is a writable directory, accepted"));
        return true;
    }
    rootLogLine(3, QStringLiteral("not a writable directory, skipped"));
    return false;
}

} // namespace Op
