// Pattern parsing, matching, expansion and the covers test of view maps.
//
// Matching is a backtracking walk: each wildcard first takes all it may and
// gives back one byte per retry, so it ends up with the longest text that
// lets the rest match, earlier wildcards before later ones.  The stack holds
// one entry per wildcard, which is why usable patterns are bounded.

#include "support/mappattern.h"

#include "support/ascii.h"
#include "support/debug.h"
#include "support/tunables.h"

namespace
{

using Ascii::Fold;

// Modes other than -1 belong to the pattern itself and override the process-wide StrPtr::caseMode;
// -1 defers to it.
bool EqualFolds(int mode)
{
    return mode == 1 || (mode == -1 && StrPtr::caseMode == 1);
}

// Ordering folds under client case mode 2 too: such patterns sort without
// regard to case but match exactly.
bool OrderFolds(int mode)
{
    return mode == 1 || (mode == -1 && StrPtr::caseMode != 0);
}

} // namespace

bool PatternElement::Equal(unsigned char other) const
{
    return EqualFolds(caseMode) ? Fold(c) == Fold(other) : c == other;
}

int PatternElement::Order(unsigned char other) const
{
    return OrderFolds(caseMode) ? Fold(c) - Fold(other) : c - other;
}

MapPattern &MapPattern::operator=(const MapPattern &other)
{
    if (this == &other) return *this;
    text = other.text;
    delete[] elements;
    // The PK_END element at index end is copied as well, because the walks rely on it to stop.
    elements = new PatternElement[other.end + 1];
    for (int i = 0; i <= other.end; ++i)
        elements[i] = other.elements[i];
    tail = other.tail;
    end = other.end;
    fixedLen = other.fixedLen;
    isWild = other.isWild;
    wildCount = other.wildCount;
    caseMode = other.caseMode;
    usable = other.usable;
    return *this;
}

// Splits the text into elements and numbers the wildcards by span slot: positionals 0 to 9 by
// their digit, stars from 10, ellipses from 20. "ab*c%%3d" gives six elements before PK_END, with
// fixedLen 2, tail 5 and wildcard numbers 10 and 3.
void MapPattern::Set(const StrPtr &source)
{
    text.Set(source.Text(), source.Length());
    delete[] elements;
    const unsigned len = text.Length();
    const char *t = text.Text();
    // Each element uses up at least one byte, so len + 1 entries hold the longest case and PK_END.
    elements = new PatternElement[len + 1];

    int n = 0, stars = 0, ellipses = 0;
    wildCount = 0;
    fixedLen = -1;
    tail = 0;
    for (unsigned i = 0; i < len;)
    {
        PatternElement &el = elements[n];
        el.c = static_cast<unsigned char>(t[i]);
        el.number = 0;
        el.caseMode = caseMode;
        // Without a digit after them, two percent signs are plain characters. The bound on i keeps
        // the look-ahead inside the text.
        if (t[i] == '%' && i + 2 < len && t[i + 1] == '%' && Ascii::IsDigit(t[i + 2]))
        {
            el.kind = PK_POSITIONAL;
            el.number = static_cast<unsigned char>(t[i + 2] - '0');
            i += 3;
        }
        else if (t[i] == '.' && i + 2 < len && t[i + 1] == '.' && t[i + 2] == '.')
        {
            el.kind = PK_ELLIPSIS;
            // Numbers beyond the span slots mark an unusable pattern.
            el.number = static_cast<unsigned char>(ellipses < maxPerKind ? 20 + ellipses : 255);
            ++ellipses;
            i += 3;
        }
        else if (t[i] == '*')
        {
            el.kind = PK_STAR;
            el.number = static_cast<unsigned char>(stars < maxPerKind ? 10 + stars : 255);
            ++stars;
            ++i;
        }
        else
        {
            el.kind = t[i] == '/' ? PK_SLASH : PK_CHAR;
            ++i;
        }
        if (el.IsWild())
        {
            ++wildCount;
            if (fixedLen < 0) fixedLen = n;
            tail = n + 1;
        }
        ++n;
    }
    elements[n] = {0, 0, PK_END, caseMode};
    end = n;
    // Without a wildcard the fixed part is the entire pattern and tail stays 0, so TailsAgree can
    // compare back to the first element.
    if (fixedLen < 0) fixedLen = n;
    isWild = wildCount > 0;
    // These bounds keep wildcard numbers within the span slots and the backtracking stacks of
    // Match and Covers within maxWildcards. Repeated positionals count each time.
    usable = stars <= maxPerKind && ellipses <= maxPerKind && wildCount <= maxWildcards;
}

void MapPattern::SetCaseMode(int mode)
{
    // Also kept in the pattern, so that a later Set gives new elements the same mode.
    caseMode = mode;
    for (int i = 0; i <= end; ++i)
        elements[i].caseMode = mode;
}

// On success spans holds offsets into path; on failure it may hold leftovers of the last attempt.
// "a*b" against "aXbYb" first lets the star take "XbYb", then gives back one byte, and matches
// with the star at 1 to 4, "XbY".
bool MapPattern::Match(const StrPtr &path, WildcardSpans &spans) const
{
    spans.Reset();
    if (!usable) return false;
    const int len = static_cast<int>(path.Length());
    const unsigned char *p = reinterpret_cast<const unsigned char *>(path.Text());
    if (len < fixedLen) return false;

    if (isWild)
    {
        // The literals behind the last wildcard can only match the end of the path, so a wrong
        // ending is refused before any backtracking. Order may fold where Equal does not, so
        // passing this test is not yet a match.
        const int run = end - tail;
        if (run > len) return false;
        for (int k = 1; k <= run; ++k)
            if (elements[end - k].Order(p[len - k]) != 0) return false;
    }

    // The fixed prefix is compared again: under client case mode 2 the
    // callers' ordering comparison folded it, while matching must not.
    struct Open
    {
        int element;
        int start;
        int end;
    } stack[maxWildcards];
    int depth = 0;
    int ei = 0, pos = 0;
    const bool trace = Tunables::Get(DT_MAP) >= 6;
    long steps = 0;

    for (;;)
    {
        // Running out of steps counts as no match.
        if (++steps > stepLimit) return false;
        const PatternElement &el = elements[ei];
        if (trace) Debug::Printf("matching %c vs %s\n", el.c ? el.c : '$', path.Text() + pos);
        bool ok;
        if (el.kind == PK_END)
        {
            if (pos == len) return true;
            ok = false;
        }
        else if (!el.IsWild())
        {
            ok = pos < len && el.Equal(p[pos]);
            if (ok)
            {
                ++ei;
                ++pos;
                continue;
            }
        }
        else
        {
            int stop = len;
            if (el.kind != PK_ELLIPSIS)
                for (stop = pos; stop < len && p[stop] != '/';)
                    ++stop;
            spans.span[el.number] = {pos, stop};
            // A retry resumes behind the wildcard on top of the stack, so each wildcard has at
            // most one entry at a time and depth stays within wildCount.
            stack[depth++] = {ei, pos, stop};
            pos = stop;
            ++ei;
            continue;
        }

        // Backtrack: the newest wildcard gives back one byte.
        while (!ok && depth > 0)
        {
            Open &top = stack[depth - 1];
            if (top.end > top.start)
            {
                --top.end;
                spans.span[elements[top.element].number].end = top.end;
                pos = top.end;
                ei = top.element + 1;
                ok = true;
            }
            else
            {
                --depth;
            }
        }
        if (!ok) return false;
    }
}

// Compares only the fixed prefix, and the sign is that of path against pattern. Bytes before pos
// are taken as already equal, and pos is left at the first difference: "abd" against "abc*" stops
// at 2 and answers 1. A path that ends too early sorts first.
int MapPattern::MatchHead(const StrPtr &path, int &pos) const
{
    const int len = static_cast<int>(path.Length());
    if (pos < 0) pos = 0;
    for (; pos < fixedLen; ++pos)
    {
        if (pos >= len) return -1;
        const int d = elements[pos].Order(path[static_cast<unsigned>(pos)]);
        if (d != 0) return -d;
    }
    return 0;
}

// Spans are offsets into from. to is cleared before from is read, so the two must be different
// buffers.
void MapPattern::Expand(const StrPtr &from, StrBuf &to, const WildcardSpans &spans) const
{
    const bool trace = Tunables::Get(DT_MAP) >= 6;
    if (trace) Debug::Printf("Expand %s\n", text.Text());
    to.Clear();
    const int len = static_cast<int>(from.Length());
    for (int i = 0; i < end; ++i)
    {
        const PatternElement &el = elements[i];
        if (!el.IsWild())
        {
            to.Extend(static_cast<char>(el.c));
            continue;
        }
        // Number 255 marks a wildcard without a span slot; it contributes no text.
        if (el.number >= WildcardSpans::slotCount) continue;
        // Spans may be stale or belong to a wildcard the matched side does
        // not have: clamp them to the text.
        int s = spans.span[el.number].start, e = spans.span[el.number].end;
        if (s < 0) s = 0;
        if (e > len) e = len;
        if (trace)
            Debug::Printf("... %d %p to '%.*s'\n", el.number, static_cast<const void *>(&el),
                          e > s ? e - s : 0, from.Text() + s);
        if (e > s) to.Extend(from.Text() + s, e - s);
    }
    to.Terminate();
    if (trace) Debug::Printf("Expanded to %s\n", to.Text());
}

// Walks like Match, but over the elements of other instead of bytes, so a wildcard here may take
// wildcards there. "a..." covers "a*b", while "a*" does not cover "a...". False also results when
// a pattern is unusable or the steps run out, so it means only that cover was not shown.
bool MapPattern::Covers(const MapPattern &other) const
{
    if (!usable || !other.usable) return false;
    const PatternElement *b = other.elements;
    struct Open
    {
        int element;
        int start;
        int end;
    } stack[maxWildcards];
    int depth = 0;
    int ai = 0, bi = 0;
    long steps = 0;

    for (;;)
    {
        if (++steps > coversStepLimit) return false;
        const PatternElement &a = elements[ai];
        bool ok;
        if (a.kind == PK_END)
        {
            if (b[bi].kind == PK_END) return true;
            ok = false;
        }
        else if (!a.IsWild())
        {
            // Kind and byte must be identical, with no case folding.
            ok = b[bi].kind == a.kind && b[bi].c == a.c;
            if (ok)
            {
                ++ai;
                ++bi;
                continue;
            }
        }
        else
        {
            int stop = bi;
            // A star or positional can't take a slash, nor an ellipsis, which could stand for one.
            if (a.kind == PK_ELLIPSIS)
                stop = other.end;
            else
                while (b[stop].kind != PK_SLASH && b[stop].kind != PK_ELLIPSIS &&
                       b[stop].kind != PK_END)
                    ++stop;
            stack[depth++] = {ai, bi, stop};
            bi = stop;
            ++ai;
            continue;
        }

        while (!ok && depth > 0)
        {
            Open &top = stack[depth - 1];
            if (top.end > top.start)
            {
                --top.end;
                bi = top.end;
                ai = top.element + 1;
                ok = true;
            }
            else
            {
                --depth;
            }
        }
        if (!ok) return false;
    }
}

// Compares the literal endings backwards until either pattern reaches its last wildcard. "*.c" and
// "*.h" disagree at once; "*c" and "*.c" agree, as only one byte is compared.
bool MapPattern::TailsAgree(const MapPattern &other) const
{
    int i = end, j = other.end;
    while (i > tail && j > other.tail)
    {
        --i;
        --j;
        if (elements[i].Order(other.elements[j].c) != 0) return false;
    }
    return true;
}

int MapPattern::CompareFixed(const MapPattern &other) const
{
    const int n = fixedLen < other.fixedLen ? fixedLen : other.fixedLen;
    for (int i = 0; i < n; ++i)
    {
        const int d = elements[i].Order(other.elements[i].c);
        if (d != 0) return d;
    }
    // When one prefix begins the other, the shorter sorts first: "ab*" against "abc*" gives -1.
    // Zero means equal prefixes, not equal patterns.
    return fixedLen - other.fixedLen;
}
