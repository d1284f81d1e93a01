// File arguments with their revision suffix (see filespecarg.h).

#include "op/filespecarg.h"

#include "coreutil/pathutil.h"
#include "coreutil/stringcache.h"

namespace Op
{

// Sets the path only. Revision text and limits stay empty, so withRevision adds no suffix until
// one is set.
FileSpecArg FileSpecArg::fromEscaped(const QString &escapedPath)
{
    FileSpecArg arg;
    arg.path = EscapedPath::fromEscaped(escapedPath);
    return arg;
}

FileSpecArg FileSpecArg::fromPlain(const QString &plainPath)
{
    FileSpecArg arg;
    arg.path = EscapedPath::fromPlain(plainPath);
    return arg;
}

QString FileSpecArg::escapedPath() const
{
    return path.escaped().escapedForm();
}

QString FileSpecArg::plainPath() const
{
    return path.plain();
}

// The revision text wins over the limits: with revision "12" and a head limit, "//depot/a" becomes
// "//depot/a@12".
QString FileSpecArg::withRevision(const QString &pathText) const
{
    if (!revisionText.isEmpty()) return pathText + QLatin1Char('@') + revisionText;
    return pathText + revisionLimit.toString();
}

bool FileSpecArg::hasWildcards() const
{
    return containsWildcards(escapedPathWithRevision());
}

bool FileSpecArg::namesOneFile() const
{
    // The suffix is included because a range such as "#2,#5" shows only there.
    const QString text = escapedPathWithRevision();
    return !containsWildcards(text) && !text.contains(QLatin1Char(','));
}

bool FileSpecArg::isDepotPath() const
{
    // The leading "::" picks the free function over this member of the same name.
    return ::isDepotPath(escapedPath());
}

bool FileSpecArg::isDepotRoot() const
{
    return isDepotRootPath(escapedPath());
}

// Looks at the stored forms without deriving one. A revision alone still counts as empty.
bool FileSpecArg::isEmpty() const
{
    return path.escapedForm().isEmpty() && path.markedForm().isEmpty() &&
           path.plainForm().isEmpty();
}

} // namespace Op
