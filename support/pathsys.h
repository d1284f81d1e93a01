// Path objects: one local file or directory path that knows the local syntax.
//
// The StrBuf part is the path text; callers set and read it with the string
// operations and then call the path operations on it.  Besides the local
// form there is the slash form: a path relative to a root, "/" between its
// components, as paths travel to and from the server and into view maps.
// The root text "null" stands for "no root" in SetSlashed and GetSlashed.
//
// Containment (LiesUnder, GetSlashed) is purely textual: nothing resolves
// ".." components or links.  Callers that take paths from a server refuse
// ".." components before asking.
//
// Arguments are NUL-terminated texts; results are 1 for true, 0 for false.
// Files and other modules make path objects through Create and use them
// through this interface only.

#pragma once

#include <memory>

#include "support/strbuf.h"

class PathSys : public StrBuf
{
public:
    PathSys() = default;
    PathSys(const PathSys &) = default;
    PathSys &operator=(const PathSys &) = default;
    virtual ~PathSys() = default;
    using StrBuf::operator=;

    // This = root joined with a slash-form relative path, in local form.
    virtual void SetSlashed(const StrPtr &root, const StrPtr &relative) = 0;
    // This = a local path text resolved against a root directory.
    virtual void Join(const StrPtr &root, const StrPtr &local) = 0;
    // Appends this path's part below root, in slash form, to target; 0 (and
    // target untouched) when this path is not under root.
    virtual int GetSlashed(const StrPtr &root, StrBuf &target) = 0;
    // Cuts the last component off; it goes to last when given.  0 when
    // there was nothing to cut.
    virtual int StripLast(StrBuf *last) = 0;
    // 1 when this path lies at or under root.
    virtual int LiesUnder(const StrPtr &root) = 0;
    // The charset of the text, for syntaxes that step by character.
    virtual void SetCharSet(int charset) {}

    // A new, empty path object of this platform's syntax, owned by the caller.
    static PathSys *Create();
    static std::unique_ptr<PathSys> CreateUnique();

    // The name of this platform's path syntax ("UNIX" here, "NT" on
    // Windows), which the client reports as its operating system.
    static const char *PlatformName();

protected:
    // Whether root is the literal "null" that means "no root".
    static bool IsNullRoot(const StrPtr &root);
    // Whether text points into this object's own buffer, so that an
    // operation must copy it before rewriting the path.
    bool Aliases(const StrPtr &text) const;
    // Cuts the text to its first n bytes (n at most the length).
    void Truncate(unsigned n);
    // The end of StripLast: hands the bytes from componentStart on to last
    // (when given; last may be this path itself) and keeps the first keep.
    void SplitLast(StrBuf *last, unsigned componentStart, unsigned keep);
};
