// Windows path syntax (see pathnt.h).

#include "support/pathnt.h"

#include <memory>

#include "support/ascii.h"
#include "support/charstep.h"
#include "support/clientcharset.h"

namespace
{

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// One character at a time through the charset's stepper, never past end
// (a stepper stops only at a zero byte, and a view may have none there).
class CharWalk
{
public:
    CharWalk(const char *start, const char *stop, int charset)
        : step(CharStep::Create(start, charset)), pos(start), end(stop)
    {
    }

    bool Done() const { return pos >= end; }
    const char *Pos() const { return pos; }

    // Moves over the current character; returns its length.
    unsigned Next()
    {
        const char *from = pos;
        const char *to = step->Next();
        pos = to > end ? end : to;
        return static_cast<unsigned>(pos - from);
    }

private:
    std::unique_ptr<CharStep> step;
    const char *pos;
    const char *end;
};

// Characters match when both are separators or when they are equal with
// ASCII letters folded.  Only single-byte characters fold: the trail byte
// of a double-byte character may look like a letter without being one.
bool CharsMatch(const char *a, unsigned aLen, const char *b, unsigned bLen)
{
    if (aLen == 1 && bLen == 1)
        return Ascii::Fold(static_cast<unsigned char>(*a)) ==
                   Ascii::Fold(static_cast<unsigned char>(*b)) ||
               (IsSeparator(*a) && IsSeparator(*b));
    return aLen == bLen && std::memcmp(a, b, aLen) == 0;
}

} // namespace

PathNT::PathNT() : charset(ClientCharSet()) {}

void PathNT::TerminateText()
{
    if (buffer != SharedEmpty()) Terminate();
}

int PathNT::EndsWithSeparator()
{
    TerminateText();
    CharWalk walk(Text(), End(), charset);
    const char *lastChar = nullptr;
    unsigned lastLength = 0;
    while (!walk.Done())
    {
        lastChar = walk.Pos();
        lastLength = walk.Next();
    }
    return lastChar && lastLength == 1 && IsSeparator(*lastChar);
}

int PathNT::StripRoot(StrPtr &rest, const StrPtr &root) const
{
    CharWalk path(rest.Text(), rest.End(), charset);
    CharWalk under(root.Text(), root.End(), charset);
    bool lastRootSeparator = false;
    while (!path.Done() && !under.Done())
    {
        const char *p = path.Pos();
        const char *r = under.Pos();
        const unsigned pLength = path.Next();
        const unsigned rLength = under.Next();
        if (!CharsMatch(p, pLength, r, rLength)) return 0;
        lastRootSeparator = rLength == 1 && IsSeparator(*r);
    }
    if (!under.Done()) return 0;
    // "c:\ws" must not take in "c:\wsx": the root ends on a separator,
    // or the path ends or continues with one.
    if (!path.Done() && !lastRootSeparator && !IsSeparator(*path.Pos())) return 0;
    const char *at = path.Pos();
    if (!path.Done() && IsSeparator(*at)) ++at;
    rest.Set(at, static_cast<unsigned>(rest.End() - at));
    return 1;
}

void PathNT::SetSlashed(const StrPtr &root, const StrPtr &relative)
{
    StrBuf rootCopy, relativeCopy;
    const StrPtr *r = &root;
    const StrPtr *rel = &relative;
    if (Aliases(root)) r = &(rootCopy = root);
    if (Aliases(relative)) rel = &(relativeCopy = relative);

    Clear();
    if (!IsNullRoot(*r))
    {
        Append(r);
        if (Length() && !EndsWithSeparator()) Append("\\", 1);
    }
    const unsigned from = Length();
    Append(rel);
    // Byte by byte: no supported charset has "/" as a trail byte.
    for (unsigned i = from; i < Length(); ++i)
        if (buffer[i] == '/') buffer[i] = '\\';
}

int PathNT::GetSlashed(const StrPtr &root, StrBuf &target)
{
    TerminateText();
    StrPtr part(Text(), Length());
    if (!IsNullRoot(root) && !StripRoot(part, root)) return 0;

    // Appending to ourselves would move the bytes part points at.
    StrBuf partCopy;
    if (&target == this) part = partCopy = part;

    if (part.Length() && part[0] != '/') target.Append("/", 1);
    const unsigned from = target.Length();
    target.Append(&part);
    CharWalk walk(target.Text() + from, target.End(), charset);
    while (!walk.Done())
    {
        char *c = const_cast<char *>(walk.Pos());
        if (walk.Next() == 1 && *c == '\\') *c = '/';
    }
    return 1;
}

int PathNT::StripLast(StrBuf *last)
{
    TerminateText();
    const char *t = Text();
    const unsigned n = Length();

    // The path's own root: a drive, or a share "\\server\share".
    unsigned rootEnd = 0;
    if (n >= 2 && t[0] != 0 && t[1] == ':')
        rootEnd = 2;
    else if (n >= 2 && ((t[0] == '\\' && t[1] == '\\') || (t[0] == '/' && t[1] == '/')))
    {
        rootEnd = n;
        int separators = 0;
        CharWalk walk(t + 2, t + n, charset);
        while (!walk.Done())
        {
            const char *c = walk.Pos();
            if (walk.Next() == 1 && IsSeparator(*c) && ++separators == 2)
            {
                rootEnd = static_cast<unsigned>(c - t);
                break;
            }
        }
    }
    if (rootEnd < n && IsSeparator(t[rootEnd])) ++rootEnd;

    if (rootEnd == n)
    {
        if (last && last != this) last->Clear();
        return 0;
    }

    // The last separator, and the one before it for a trailing separator.
    const char *lastSeparator = nullptr;
    const char *separatorBefore = nullptr;
    CharWalk walk(t + rootEnd, t + n, charset);
    while (!walk.Done())
    {
        const char *c = walk.Pos();
        if (walk.Next() == 1 && IsSeparator(*c))
        {
            separatorBefore = lastSeparator;
            lastSeparator = c;
        }
    }
    const char *cut = lastSeparator == t + n - 1 ? separatorBefore : lastSeparator;
    const unsigned componentStart = cut ? static_cast<unsigned>(cut - t) + 1 : rootEnd;
    const unsigned keep = cut ? static_cast<unsigned>(cut - t) : rootEnd;

    SplitLast(last, componentStart, keep);
    return 1;
}

void PathNT::Join(const StrPtr &root, const StrPtr &local)
{
    StrBuf rootCopy(root);
    StrBuf localCopy;
    StrPtr rest(local.Text(), local.Length());
    if (Aliases(local))
    {
        localCopy = local;
        rest.Set(localCopy.Text(), localCopy.Length());
    }
    const char *r = rootCopy.Text();
    unsigned rLength = rootCopy.Length();
    const bool rootHasDrive = rLength >= 2 && r[1] == ':';

    Clear();
    if (rest.Length() >= 2 && rest[1] == ':')
    {
        const bool sameDrive =
            rootHasDrive && Ascii::Fold(static_cast<unsigned char>(r[0])) == Ascii::Fold(rest[0]);
        Append(rest.Text(), 2);
        rest.Set(rest.Text() + 2, rest.Length() - 2);
        // "D:x" is relative to that drive's current directory: resolvable
        // against the root only when the root is on the same drive; for any
        // other drive the text stays as it is, for the system to resolve.
        if (!rest.Length() || !IsSeparator(rest.Text()[0]))
        {
            if (!sameDrive)
            {
                Append(&rest);
                return;
            }
            r += 2;
            rLength -= 2;
        }
    }
    else if (rest.Length() >= 2 && rest[0] == '\\' && rest[1] == '\\')
    {
        // A share brings its own root.
    }
    else if (rootHasDrive)
    {
        Append(r, 2);
        r += 2;
        rLength -= 2;
    }

    if (rest.Length() && IsSeparator(rest.Text()[0]))
    {
        Append(&rest);
        return;
    }

    Append(r, static_cast<int>(rLength));
    for (;;)
    {
        const char *l = rest.Text();
        const unsigned len = rest.Length();
        if (len >= 2 && l[0] == '.' && l[1] == '.' && (len == 2 || IsSeparator(l[2])))
        {
            rest.Set(l + (len == 2 ? 2 : 3), len - (len == 2 ? 2 : 3));
            StripLast(nullptr);
        }
        else if (len >= 1 && l[0] == '.' && (len == 1 || IsSeparator(l[1])))
            rest.Set(l + (len == 1 ? 1 : 2), len - (len == 1 ? 1 : 2));
        else
            break;
    }
    if (Length() && rest.Length() && !EndsWithSeparator()) Append("\\", 1);
    Append(&rest);
}

int PathNT::LiesUnder(const StrPtr &root)
{
    TerminateText();
    StrPtr rest(Text(), Length());
    return StripRoot(rest, root);
}
