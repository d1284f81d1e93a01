// The file argument of a command: a depot or local path, written in the
// server's escaped syntax or in plain text (coreutil/escapedpath.h), and an
// optional revision suffix: a free revision text after "@", or else the
// revision limits (op/filespeclimit.h). Form list filters, file objects,
// the file manager, the agents and the daemon build one per file they
// name on a command line. A value type.

#pragma once

#include <QString>

#include "coreutil/escapedpath.h"
#include "op/filespeclimit.h"

namespace Op
{

class FileSpecArg
{
public:
    FileSpecArg() = default;
    static FileSpecArg fromEscaped(const QString &escapedPath);
    static FileSpecArg fromPlain(const QString &plainPath);

    QString escapedPath() const;
    QString plainPath() const;

    // The text followed by "@" and the revision text when there is one,
    // else by the limits' text.
    QString withRevision(const QString &pathText) const;
    QString escapedPathWithRevision() const { return withRevision(escapedPath()); }
    QString plainPathWithRevision() const { return withRevision(plainPath()); }

    // "*", "..." or "%%1" to "%%9" in the escaped path with its suffix.
    bool hasWildcards() const;
    // One file at one revision at most: no wildcard and no revision range
    // (a "," in the path with its suffix).
    bool namesOneFile() const;
    bool isDepotPath() const;
    bool isDepotRoot() const;
    bool isEmpty() const;

    QString revision() const { return revisionText; }
    void setRevision(const QString &revision) { revisionText = revision; }
    FileSpecLimit limit() const { return revisionLimit; }
    void setLimit(const FileSpecLimit &limit) { revisionLimit = limit; }

private:
    // The missing forms are derived, and kept, when first asked for.
    mutable EscapedPath path;
    FileSpecLimit revisionLimit;
    QString revisionText;
};

} // namespace Op
