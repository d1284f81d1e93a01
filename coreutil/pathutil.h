// Text rules for depot paths and local paths.
//
// Depot paths begin with "//" and use '/'; local paths use the native
// separator ('/' here, '\' in a Windows build, where "\" alone stands for the
// list of drives above "C:\"). None of these helpers touches the file system.
// The helpers whose rule depends on the native separator take it as a last
// argument (default: this platform's), so the Windows rules stay testable;
// the comparisons that follow the paths' case rule take it as an argument
// (default: case-sensitive, as paths are on this platform).

#pragma once

#include <QChar>
#include <QDir>
#include <QString>
#include <QStringList>

inline QChar nativeSeparator()
{
    return QDir::separator();
}

QString depotPathPrefix();
QString nativeSeparatorString();
// "//" + name + "/".
QString depotRootPath(const QString &name);

bool isDepotPath(const QString &path);
bool isDepotRootPath(const QString &path);
// Not empty and not a depot path.
bool isLocalPath(const QString &path);
// "C:", "c:" or "C:\".
bool isDriveRoot(const QString &path);
bool isLocalRootPath(const QString &path, QChar separator = nativeSeparator());
bool isAllDrivesRoot(const QString &path, QChar separator = nativeSeparator());

// Ends with '\', or with '/' but not with "//".
bool endsWithSeparator(const QString &path);
QString withTrailingChar(const QString &text, QChar c);
// '/' for a depot path, the native separator otherwise.
QString withTrailingSeparator(const QString &path, QChar separator = nativeSeparator());
QString withoutTrailingSeparator(const QString &path);
// Both not empty and text starts with prefix.
bool startsWithPrefix(const QString &text, const QString &prefix);

// The position of the dot that starts the last component's extension, or -1
// (no dot, a dot only in a directory name, or a leading dot).
qsizetype extensionDotIndex(const QString &path, QChar separator = nativeSeparator());
// The text after the last separator, a trailing separator kept ("dir/").
QString lastPathComponent(const QString &text, QChar separator);
// "depot" of "//depot/a/b".
QString depotNameOf(const QString &path);
// "//depot/a/b.txt" gives "//", "depot", "a", "b.txt".
QStringList splitDepotPath(const QString &path);

QString parentPath(const QString &path, QChar separator = nativeSeparator());
QString localParentPath(const QString &path, QChar separator = nativeSeparator());

// The local path of a path under depotRootPath(name), below the local root;
// empty for a path that does not begin with that prefix (case-sensitive).
QString mapDepotPathToLocal(const QString &path, const QString &name, const QString &root,
                            QChar separator = nativeSeparator());
// "//client/rel/path" for a local path under the root; a path outside the
// root comes back unchanged.
QString localPathToClientSyntax(const QString &path, const QString &client, const QString &root,
                                Qt::CaseSensitivity cs = Qt::CaseSensitive,
                                QChar separator = nativeSeparator());
// Whether path lies in or at directory; always true for depot paths.
bool isPathUnder(const QString &path, const QString &directory,
                 Qt::CaseSensitivity cs = Qt::CaseSensitive, QChar separator = nativeSeparator());
