// The text rules of depot and local paths (pathutil.h).

#include "coreutil/pathutil.h"

namespace
{

// QString::lastIndexOf counts a negative start from the end; the rules here
// mean "nothing to search".
qsizetype lastIndexBefore(const QString &text, QChar c, qsizetype from)
{
    // A one-character text searched from size - 2 starts at -1, which QString would take as its
    // last character and so find the very separator to be skipped.
    return from < 0 ? -1 : text.lastIndexOf(c, from);
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

QString withSeparatorsTurned(QString text, QChar from, QChar to)
{
    // The text is a copy, so replacing in place leaves the caller's string alone.
    return from == to ? text : text.replace(from, to);
}

} // namespace

QString depotPathPrefix()
{
    static const QString prefix = QStringLiteral("//");
    return prefix;
}

QString nativeSeparatorString()
{
    static const QString separator = QString(nativeSeparator());
    return separator;
}

QString depotRootPath(const QString &name)
{
    return depotPathPrefix() + name + u'/';
}

bool isDepotPath(const QString &path)
{
    return path.startsWith(depotPathPrefix());
}

bool isDepotRootPath(const QString &path)
{
    return path == depotPathPrefix();
}

bool isLocalPath(const QString &path)
{
    return !path.isEmpty() && !isDepotPath(path);
}

bool isDriveRoot(const QString &path)
{
    // Only a backslash is accepted as the third character, so "C:/" is not a drive root.
    const qsizetype n = path.size();
    if (n != 2 && n != 3) return false;
    if (!isAsciiLetter(path.at(0)) || path.at(1) != u':') return false;
    return n == 2 || path.at(2) == u'\\';
}

bool isLocalRootPath(const QString &path, QChar separator)
{
    return path.size() == 1 && path.at(0) == separator;
}

bool isAllDrivesRoot(const QString &path, QChar separator)
{
    // With '/' as the separator this is false for every path, which keeps the drive-list branches
    // below out of play.
    return separator == u'\\' && path == QStringLiteral("\\");
}

bool endsWithSeparator(const QString &path)
{
    if (path.isEmpty()) return false;
    if (path.endsWith(u'\\')) return true;
    // The exception for "//" keeps withoutTrailingSeparator from cutting the depot root down to
    // "/".
    return path.endsWith(u'/') && !path.endsWith(QStringLiteral("//"));
}

QString withTrailingChar(const QString &text, QChar c)
{
    // An empty text also gets the character, so "" becomes "/".
    return text.endsWith(c) ? text : text + c;
}

QString withTrailingSeparator(const QString &path, QChar separator)
{
    return withTrailingChar(path, isDepotPath(path) ? QChar(u'/') : separator);
}

QString withoutTrailingSeparator(const QString &path)
{
    return endsWithSeparator(path) ? path.chopped(1) : path;
}

bool startsWithPrefix(const QString &text, const QString &prefix)
{
    return !text.isEmpty() && !prefix.isEmpty() && text.startsWith(prefix);
}

qsizetype extensionDotIndex(const QString &path, QChar separator)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    qsizetype sep = path.lastIndexOf(separator);
    // A depot path has no backslash to find, so with a Windows separator the search falls back to
    // '/'. In "/a/b.txt" the separator is at 2 and the dot at 4, so 4 is returned; in
    // "/a/.profile" the dot at 3 is not beyond 2 + 1, so the result is -1.
    if (sep < 0) sep = path.lastIndexOf(u'/');
    // A dot that starts the last component names no extension (".profile").
    return dot > sep + 1 ? dot : -1;
}

QString lastPathComponent(const QString &text, QChar separator)
{
    // Without this test the search below would find the first slash and return "/".
    if (text == depotPathPrefix()) return text;
    // Starting one before the last character skips a trailing separator: in "a/dir/" the search
    // starts at 4, finds 1 and gives "dir/".
    const qsizetype found = lastIndexBefore(text, separator, text.size() - 2);
    return found >= 0 ? text.mid(found + 1) : text;
}

QString depotNameOf(const QString &path)
{
    const QStringList parts = splitDepotPath(path);
    // For a depot path, part 0 is the "//" itself, so the name is part 1; "//" alone has no second
    // part and gives an empty name.
    return parts.size() > 1 ? parts.at(1) : QString();
}

QStringList splitDepotPath(const QString &path)
{
    if (path == depotPathPrefix()) return {depotPathPrefix()};
    // Splitting an empty text with KeepEmptyParts would give one empty part instead of none.
    if (path.isEmpty()) return {};
    // "//depot/a/" loses its last slash, then its prefix, and "depot/a" is split. The prefix is
    // put back as a part of its own, decided by path because t no longer has it.
    QString t = withoutTrailingSeparator(path);
    if (t.startsWith(depotPathPrefix())) t.remove(0, 2);
    if (t.endsWith(depotPathPrefix())) t.chop(1);
    QStringList parts = t.split(u'/', Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (isDepotPath(path)) parts.prepend(depotPathPrefix());
    return parts;
}

QString parentPath(const QString &path, QChar separator)
{
    if (!isDepotPath(path)) return localParentPath(path, separator);
    if (isDepotRootPath(path)) return QString();
    // The search starts before the last character, or before the last two when a separator ends
    // the path. "//depot/a/" has 10 characters, so it starts at 7, finds the slash there and gives
    // "//depot".
    const qsizetype from = path.size() - (endsWithSeparator(path) ? 3 : 2);
    const qsizetype found = lastIndexBefore(path, u'/', from);
    // Index 1 is the second slash of the prefix, so "//depot" has the parent "//" and not "/".
    if (found == 1) return depotPathPrefix();
    return found > 0 ? path.left(found) : QString();
}

QString localParentPath(const QString &path, QChar separator)
{
    const QString root(separator);
    if (path == root) return QString();
    // The parent of a drive is the list of drives. "C:\a" therefore climbs to "C:" and then to
    // "\", whose own parent is empty.
    if (isDriveRoot(path)) return root;
    const qsizetype from = path.size() - (endsWithSeparator(path) ? 3 : 2);
    const qsizetype found = lastIndexBefore(path, separator, from);
    // A separator at index 0 is the root itself; left(0) would lose it, and "/a" would have no
    // parent.
    if (found == 0) return root;
    return found > 0 ? path.left(found) : QString();
}

QString mapDepotPathToLocal(const QString &path, const QString &name, const QString &root,
                            QChar separator)
{
    // A path of another client (or none at all) has no place below this
    // root; cutting the prefix blindly would map it somewhere wrong.
    const QString prefix = depotRootPath(name);
    if (name.isEmpty() || !path.startsWith(prefix)) return QString();
    const QString rest = path.mid(prefix.size());
    // Below the drive list the rest already begins with its drive, so nothing goes in front:
    // "C:/a" only has its slashes turned. With the root "/home/ws", "//ws/a/b.txt" becomes
    // "/home/ws/a/b.txt".
    const QString local =
        isAllDrivesRoot(root, separator) ? rest : withTrailingChar(root, u'/') + rest;
    return withSeparatorsTurned(local, u'/', separator);
}

QString localPathToClientSyntax(const QString &path, const QString &client, const QString &root,
                                Qt::CaseSensitivity cs, QChar separator)
{
    QString relative;
    if (isAllDrivesRoot(root, separator))
    {
        // The drive stays in the result as its first component: "C:\a" becomes "//ws/C:/a" for the
        // client ws.
        relative = withSeparatorsTurned(path, separator, u'/');
    }
    else
    {
        // Both sides are closed with a separator before comparing, so "/ws2/a" does not count as
        // below "/ws", while "/ws" itself does.
        if (!isDepotPath(path) && !isDepotPath(root) && !isLocalRootPath(root, separator) &&
            !withTrailingChar(path, separator).startsWith(withTrailingChar(root, separator), cs))
            return path;
        // A root written with its trailing separator ("C:\", "/") is cut at
        // its own length, one written without it one further.
        const bool rootEndsInSeparator = root.endsWith(separator) || root.endsWith(u'/');
        // For the root "/ws" the cut is 4, which leaves "a" of "/ws/a"; for "/" it is 1. A path
        // equal to the root leaves nothing, and the result is the bare "//client/".
        const qsizetype cut = rootEndsInSeparator ? root.size() : root.size() + 1;
        relative = withSeparatorsTurned(path.mid(cut), separator, u'/');
    }
    return depotRootPath(client) + relative;
}

bool isPathUnder(const QString &path, const QString &directory, Qt::CaseSensitivity cs,
                 QChar separator)
{
    if (isDepotPath(path) || isDepotPath(directory)) return true;
    // A lone "\" needs this shortcut, because "C:\a" lies below the drive list but does not begin
    // with a backslash.
    if (isLocalRootPath(directory, separator)) return true;
    return withTrailingChar(path, separator).startsWith(withTrailingChar(directory, separator), cs);
}
