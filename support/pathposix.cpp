// POSIX path syntax (see pathposix.h).

#include "support/pathposix.h"

// Handles paths where only "/" separates and bytes compare exactly, so case matters. Building goes
// through SetSlashed, which glues root and relative text together unchanged, and Join, which also
// lets an absolute local path replace the root and uses StripLast for each leading "..". Going the
// other way, GetSlashed and LiesUnder share StripRoot, which moves a view past the root without
// touching the path's own text.
int PathPosix::StripRoot(StrPtr &rest, const StrPtr &root)
{
    const char *p = rest.Text();
    const char *r = root.Text();
    const unsigned pLength = rest.Length();
    const unsigned rLength = root.Length();
    unsigned i = 0;
    bool lastRootSeparator = false;
    for (; i < pLength && i < rLength; ++i)
    {
        if (p[i] != r[i]) return 0;
        lastRootSeparator = r[i] == '/';
    }
    // The path ran out before the root did, so it lies above it. A path equal to the root passes
    // and leaves rest empty.
    if (i < rLength) return 0;
    // "/ws" must not take in "/wsx".
    if (i < pLength && !lastRootSeparator && p[i] != '/') return 0;
    if (i < pLength && p[i] == '/') ++i;
    rest.Set(p + i, pLength - i);
    return 1;
}

void PathPosix::SetSlashed(const StrPtr &root, const StrPtr &relative)
{
    StrBuf rootCopy, relativeCopy;
    const StrPtr *r = &root;
    const StrPtr *rel = &relative;
    // Clear below would wipe an argument that shares this path's buffer, so such an argument is
    // copied first.
    if (Aliases(root)) r = &(rootCopy = root);
    if (Aliases(relative)) rel = &(relativeCopy = relative);

    Clear();
    if (!IsNullRoot(*r))
    {
        Append(r);
        if (Length() && Text()[Length() - 1] != '/') Append("/", 1);
    }
    Append(rel);
}

int PathPosix::GetSlashed(const StrPtr &root, StrBuf &target)
{
    StrPtr part(Text(), Length());
    // On a mismatch target is left untouched; on success the result is added after whatever target
    // already holds.
    if (!IsNullRoot(root) && !StripRoot(part, root)) return 0;

    // Appending to ourselves would move the bytes part points at.
    StrBuf partCopy;
    if (&target == this) part = partCopy = part;

    if (part.Length() && part[0] != '/') target.Append("/", 1);
    target.Append(&part);
    return 1;
}

int PathPosix::StripLast(StrBuf *last)
{
    const char *t = Text();
    const unsigned n = Length();

    // The root is the leading run of separators.
    unsigned rootEnd = 0;
    while (rootEnd < n && t[rootEnd] == '/')
        ++rootEnd;
    if (rootEnd == n)
    {
        if (last && last != this) last->Clear();
        return 0;
    }

    // n stands for "no separator found". "/a/b" gives cut 2, component start 3 and keep 2; "/a"
    // finds none, so both fall back to rootEnd, 1, and the root survives.
    unsigned lastSeparator = n;
    unsigned separatorBefore = n;
    for (unsigned i = rootEnd; i < n; ++i)
        if (t[i] == '/')
        {
            separatorBefore = lastSeparator;
            lastSeparator = i;
        }
    // A trailing separator stays with the component: "a/b/" gives "b/".
    const unsigned cut = lastSeparator == n - 1 ? separatorBefore : lastSeparator;
    const unsigned componentStart = cut < n ? cut + 1 : rootEnd;
    const unsigned keep = cut < n ? cut : rootEnd;

    SplitLast(last, componentStart, keep);
    return 1;
}

void PathPosix::Join(const StrPtr &root, const StrPtr &local)
{
    StrBuf rootCopy(root);
    StrBuf localCopy;
    StrPtr rest(local.Text(), local.Length());
    if (Aliases(local))
    {
        localCopy = local;
        rest.Set(localCopy.Text(), localCopy.Length());
    }

    Clear();
    if (rest.Length() && rest.Text()[0] == '/')
    {
        Append(&rest);
        return;
    }

    Append(&rootCopy);
    // Only leading "." and ".." resolve, as in the Windows syntax.
    for (;;)
    {
        const char *l = rest.Text();
        const unsigned len = rest.Length();
        if (len >= 2 && l[0] == '.' && l[1] == '.' && (len == 2 || l[2] == '/'))
        {
            rest.Set(l + (len == 2 ? 2 : 3), len - (len == 2 ? 2 : 3));
            // The result is ignored because at the root nothing is removed: "/" joined with "../x"
            // gives "/x".
            StripLast(nullptr);
        }
        else if (len >= 1 && l[0] == '.' && (len == 1 || l[1] == '/'))
            rest.Set(l + (len == 1 ? 1 : 2), len - (len == 1 ? 1 : 2));
        else
            break;
    }
    if (Length() && rest.Length() && Text()[Length() - 1] != '/') Append("/", 1);
    Append(&rest);
}

int PathPosix::LiesUnder(const StrPtr &root)
{
    StrPtr rest(Text(), Length());
    return StripRoot(rest, root);
}
