// StrUtil: hex and percent escapes, wildcard escapes, the
// message language of Error formats, variable expansion, quoted splitting.
//
// The message language, walked left to right by ExpandMessage:
//   %'text'%                  a literal, copied without looking into it
//   %%                        one "%"
//   %name%                    the value of name (nothing when it has none)
//   [before%name%after|else]  before, value and after when the value is
//                             not empty, else the else text (optional)
// Character classes are the "C" locale's, written out so that no locale
// setting of the process changes them.

#include "support/strutil.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "support/ascii.h"
#include "support/debug.h"
#include "support/strdict.h"

namespace
{

const char *const upperHex = Ascii::upperHexDigits;
const char *const lowerHex = Ascii::lowerHexDigits;

using Ascii::HexValue;
using Ascii::IsAlnum;
using Ascii::IsHexDigit;
using Ascii::IsPrint;

inline void AppendEscape(StrBuf &out, unsigned char c)
{
    char escape[3] = {'%', upperHex[c >> 4], upperHex[c & 15]};
    out.Append(escape, 3);
}

inline bool IsWildcard(unsigned char c)
{
    return c == '@' || c == '#' || c == '%' || c == '*';
}

// The first occurrence of c in [from, end), or null.
inline const char *Find(const char *from, const char *end, char c)
{
    if (from >= end) return nullptr;
    return static_cast<const char *>(std::memchr(from, c, static_cast<size_t>(end - from)));
}

// The first occurrence of the two bytes a b in [from, end), or null.
inline const char *FindPair(const char *from, const char *end, char a, char b)
{
    for (const char *p = Find(from, end, a); p; p = Find(p + 1, end, a))
        if (p + 1 < end && p[1] == b) return p;
    return nullptr;
}

// The last occurrence of c in [from, end), or null.
inline const char *FindLast(const char *from, const char *end, char c)
{
    for (const char *p = end; p > from; --p)
        if (p[-1] == c) return p - 1;
    return nullptr;
}

inline void AppendRange(StrBuf &out, const char *from, const char *to)
{
    if (to > from) out.Append(from, static_cast<int>(to - from));
}

// Whether [text, text + n) lies (partly) in out's buffer, where writing to
// out would change or free it.
inline bool LiesIn(const StrBuf &out, const char *text, unsigned n)
{
    if (!n || out.Text() == StrPtr::SharedEmpty()) return false;
    return text < out.Text() + out.Size() && text + n > out.Text();
}

// The value of a placeholder name: looked up cut to 63 bytes, as the
// indexed names are built.
StrPtr *LookUp(StrDict *vars, const char *name, const char *end)
{
    if (!vars) return nullptr;
    char key[64];
    size_t n = std::min<size_t>(static_cast<size_t>(end - name), sizeof(key) - 1);
    std::memcpy(key, name, n);
    key[n] = 0;
    return vars->FindVar(StrRef(key, static_cast<unsigned>(n)));
}

} // namespace

void StrUtil::DumpBytes(const StrPtr &bytes)
{
    StrBuf line;
    for (unsigned i = 0; i < bytes.Length(); ++i)
    {
        unsigned char c = bytes[i];
        if (IsPrint(c))
        {
            line.Extend(static_cast<char>(c));
        }
        else
        {
            char hex[4] = {'<', lowerHex[c >> 4], lowerHex[c & 15], '>'};
            line.Extend(hex, 4);
        }
    }
    line.Append("\n");
    Debug::Printf("%s", line.Text());
}

void StrUtil::PercentEncode(const StrPtr &in, StrBuf &out, int escapePercent, int alnumOnly)
{
    out.Clear();
    for (unsigned i = 0; i < in.Length(); ++i)
    {
        unsigned char c = in[i];
        bool keep = alnumOnly ? c < 0x80 && IsAlnum(c) : c >= 0x80 || IsPrint(c);
        if (escapePercent && c == '%') keep = false;
        if (keep)
            out.Extend(static_cast<char>(c));
        else
            AppendEscape(out, c);
    }
    out.Terminate();
}

void StrUtil::EncodeChars(const StrPtr &in, StrBuf &out, const char *set)
{
    out.Clear();
    const size_t setLength = std::strlen(set);
    for (unsigned i = 0; i < in.Length(); ++i)
    {
        unsigned char c = in[i];
        if (c && std::memchr(set, c, setLength))
            AppendEscape(out, c);
        else
            out.Extend(static_cast<char>(c));
    }
    out.Terminate();
}

void StrUtil::EncodeWildcards(const StrPtr &in, StrBuf &out)
{
    EncodeChars(in, out, "@#%*");
}

void StrUtil::DecodeWildcards(const StrPtr &in, StrBuf &out)
{
    out.Clear();
    const unsigned n = in.Length();
    unsigned i = 0;
    while (i < n)
    {
        unsigned char c = in[i];
        if (c != '%')
        {
            out.Extend(static_cast<char>(c));
            ++i;
        }
        else if (i + 1 < n && in[i + 1] == '%')
        {
            out.Extend("%%", 2);
            i += 2;
        }
        else if (i + 2 < n)
        {
            // An escape: decoded only when it is a wildcard's; non-hex digits
            // make no wildcard, so such an escape stays as it is too.
            unsigned char hi = in[i + 1], lo = in[i + 2];
            unsigned char decoded = static_cast<unsigned char>(HexValue(hi) << 4 | HexValue(lo));
            if (IsHexDigit(hi) && IsHexDigit(lo) && IsWildcard(decoded))
                out.Extend(static_cast<char>(decoded));
            else
                out.Extend(in.Text() + i, 3);
            i += 3;
        }
        else
        {
            out.Extend(in.Text() + i, n - i); // "%" with fewer than two bytes after it
            i = n;
        }
    }
    out.Terminate();
}

static char *HexEncodeWith(const char *digits, const char *bytes, int n, StrBuf &out)
{
    if (n <= 0)
    {
        out.Terminate();
        return out.Text();
    }
    // Room first, then fill: the source may not lie in out (it is read while
    // out grows only if it does not).
    if (LiesIn(out, bytes, static_cast<unsigned>(n)))
    {
        StrBuf copy;
        copy.Append(bytes, n);
        return HexEncodeWith(digits, copy.Text(), n, out);
    }
    char *p = out.Alloc(2u * static_cast<unsigned>(n));
    for (int i = 0; i < n; ++i)
    {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        *p++ = digits[c >> 4];
        *p++ = digits[c & 15];
    }
    out.Terminate();
    return out.Text();
}

char *StrUtil::HexEncode(const char *bytes, int n, StrBuf &out)
{
    return HexEncodeWith(upperHex, bytes, n, out);
}

char *StrUtil::HexEncode(const StrPtr &in, StrBuf &out)
{
    return HexEncodeWith(upperHex, in.Text(), static_cast<int>(in.Length()), out);
}

char *StrUtil::HexEncodeLower(const char *bytes, int n, StrBuf &out)
{
    return HexEncodeWith(lowerHex, bytes, n, out);
}

void StrUtil::HexDecode(const char *hex, char *bytes, int n)
{
    for (int i = 0; i < n; ++i)
    {
        unsigned char hi = static_cast<unsigned char>(hex[2 * i]);
        unsigned char lo = static_cast<unsigned char>(hex[2 * i + 1]);
        bytes[i] = static_cast<char>(HexValue(hi) << 4 | HexValue(lo));
    }
}

void StrUtil::HexDecode(const StrPtr &hex, StrBuf &out)
{
    unsigned n = hex.Length() / 2;
    if (!n)
    {
        out.Terminate();
        return;
    }
    if (LiesIn(out, hex.Text(), hex.Length()))
    {
        StrBuf copy(hex);
        HexDecode(copy, out);
        return;
    }
    char *p = out.Alloc(n);
    HexDecode(hex.Text(), p, static_cast<int>(n));
    out.Terminate();
}

bool StrUtil::IsHexDigest(const StrPtr &text)
{
    if (text.Length() != 32) return false;
    for (unsigned i = 0; i < 32; ++i)
        if (!IsHexDigit(text[i])) return false;
    return true;
}

void StrUtil::Lower(StrPtr &text)
{
    char *p = text.Text();
    for (unsigned i = 0; i < text.Length(); ++i)
        if (Ascii::IsUpper(p[i])) p[i] = static_cast<char>(Ascii::Fold(p[i]));
}

void StrUtil::ReplaceChar(StrPtr &text, char from, char to)
{
    char *p = text.Text();
    for (unsigned i = 0; i < text.Length() && p[i]; ++i)
        if (p[i] == from) p[i] = to;
}

void StrUtil::ReplaceAll(StrBuf &out, const StrPtr &text, const StrPtr &find, const StrPtr &replace)
{
    // out is emptied first, so any input that lives in it is copied out.
    if (LiesIn(out, text.Text(), text.Length()) || LiesIn(out, find.Text(), find.Length()) ||
        LiesIn(out, replace.Text(), replace.Length()))
    {
        StrBuf t(text), f(find), r(replace);
        ReplaceAll(out, t, f, r);
        return;
    }
    out.Clear();
    const char *p = text.Text();
    const char *end = text.End();
    const unsigned n = find.Length();
    if (n == 0)
    {
        // Nothing to look for: the text as it is (and no endless loop).
        out.Append(&text);
        return;
    }
    while (p < end)
    {
        const char *hit = nullptr;
        if (static_cast<unsigned>(end - p) >= n)
        {
            for (const char *q = Find(p, end - n + 1, find.Text()[0]); q;
                 q = Find(q + 1, end - n + 1, find.Text()[0]))
                if (std::memcmp(q, find.Text(), n) == 0)
                {
                    hit = q;
                    break;
                }
        }
        if (!hit) break;
        AppendRange(out, p, hit);
        out.Append(&replace);
        p = hit + n;
    }
    AppendRange(out, p, end);
    out.Terminate();
}

void StrUtil::DepotName(const char *path, StrBuf &out)
{
    if (path[0] != '/' || path[1] != '/') return;
    const char *slash = std::strchr(path + 2, '/');
    if (!slash) return;
    out.Append(path + 2, static_cast<int>(slash - (path + 2)));
}

void StrUtil::RemoveLiteralMarks(const StrPtr &fmt, StrBuf &out)
{
    if (LiesIn(out, fmt.Text(), fmt.Length()))
    {
        StrBuf copy(fmt);
        RemoveLiteralMarks(copy, out);
        return;
    }
    // The walk of ExpandMessage, copying placeholders and "%%" whole so that
    // the "%'" after a placeholder is never taken for a literal.
    const char *p = fmt.Text();
    const char *end = fmt.End();
    while (p < end)
    {
        const char *q = Find(p, end, '%');
        if (!q) break;
        if (q + 1 < end && q[1] == '\'')
        {
            const char *close = FindPair(q + 2, end, '\'', '%');
            if (!close) break;
            AppendRange(out, p, q);
            AppendRange(out, q + 2, close);
            p = close + 2;
            continue;
        }
        const char *close = Find(q + 1, end, '%');
        if (!close) break;
        AppendRange(out, p, close + 1);
        p = close + 1;
    }
    AppendRange(out, p, end);
    out.Terminate();
}

void StrUtil::ExpandMessage(StrBuf &out, const StrPtr &fmt, StrDict *vars)
{
    if (LiesIn(out, fmt.Text(), fmt.Length()))
    {
        StrBuf copy(fmt);
        ExpandMessage(out, copy, vars);
        return;
    }
    const char *p = fmt.Text(); // the current position
    const char *end = fmt.End();
    while (p < end)
    {
        const char *q = Find(p, end, '%');
        if (!q) break;

        // A literal: copied without looking into it.
        if (q + 1 < end && q[1] == '\'')
        {
            const char *close = FindPair(q + 2, end, '\'', '%');
            if (!close) break;
            AppendRange(out, p, q);
            AppendRange(out, q + 2, close);
            p = close + 2;
            continue;
        }

        // "%%".
        if (q + 1 < end && q[1] == '%')
        {
            AppendRange(out, p, q);
            out.Append("%", 1);
            p = q + 2;
            continue;
        }

        // A placeholder.
        const char *name = q + 1;
        const char *close = Find(name, end, '%');
        if (!close) break;
        StrPtr *value = LookUp(vars, name, close);
        bool hasValue = value && value->Length() > 0;

        const char *open = FindLast(p, q, '[');
        if (open)
        {
            // Inside an alternative [before%name%after|otherwise].
            const char *shut = Find(close + 1, end, ']');
            if (!shut) break;
            const char *bar = Find(close + 1, shut, '|');
            AppendRange(out, p, open);
            if (hasValue)
            {
                AppendRange(out, open + 1, q);
                out.Append(value);
                AppendRange(out, close + 1, bar ? bar : shut);
            }
            else if (bar)
            {
                AppendRange(out, bar + 1, shut);
            }
            p = shut + 1;
            continue;
        }

        AppendRange(out, p, q);
        if (value) out.Append(value);
        p = close + 1;
    }
    // The rest: plain text, or a form left open, copied unchanged.
    AppendRange(out, p, end);
    out.Terminate();
}

void StrUtil::ExpandVars(const StrPtr &text, StrDict *vars, StrBuf &out, StrDict *missing)
{
    if (LiesIn(out, text.Text(), text.Length()))
    {
        StrBuf copy(text);
        ExpandVars(copy, vars, out, missing);
        return;
    }
    const char *p = text.Text();
    const char *end = text.End();
    while (p < end)
    {
        const char *q = Find(p, end, '%');
        if (!q) break;
        AppendRange(out, p, q);
        const char *close = Find(q + 1, end, '%');
        if (!close)
        {
            p = q + 1; // an unclosed "%" is dropped
            break;
        }
        if (close == q + 1)
        {
            out.Append("%", 1);
        }
        else
        {
            StrPtr name(q + 1, static_cast<unsigned>(close - q - 1));
            StrPtr *value = vars ? vars->FindVar(name) : nullptr;
            if (value)
            {
                out.Append(value);
            }
            else
            {
                AppendRange(out, q, close + 1);
                if (missing && !missing->FindVar(name)) missing->StoreVar(name, StrRef::Null());
            }
        }
        p = close + 1;
    }
    AppendRange(out, p, end);
    out.Terminate();
}

int StrUtil::SplitQuoted(StrBuf &out, const char *text, char **words, int max, char sep)
{
    const unsigned n = static_cast<unsigned>(std::strlen(text));
    if (LiesIn(out, text, n + 1))
    {
        StrBuf copy(text);
        return SplitQuoted(out, copy.Text(), words, max, sep);
    }
    // Room for the whole text and one byte more, made before the first word
    // so that the word pointers stay valid: the words never need more.
    out.Clear();
    char *base = out.Alloc(n + 1);
    char *w = base;
    const char *p = text;
    const char *end = text + n;
    int count = 0;
    while (count < max)
    {
        while (p < end && *p == sep)
            ++p;
        if (p >= end) break;
        words[count++] = w;
        bool quoted = false;
        while (p < end)
        {
            if (*p == '"')
            {
                if (p + 1 < end && p[1] == '"')
                {
                    *w++ = '"';
                    p += 2;
                }
                else
                {
                    quoted = !quoted;
                    ++p;
                }
                continue;
            }
            if (*p == sep && !quoted)
            {
                ++p;
                break;
            }
            *w++ = *p++;
        }
        *w++ = 0;
    }
    out.SetLength(w > base ? static_cast<unsigned>(w - base - 1) : 0);
    out.Terminate();
    return count;
}

bool StrUtil::ParseInt64(const char *text, int64_t *value)
{
    const int savedErrno = errno;
    errno = 0;
    char *end = nullptr;
    long long parsed = std::strtoll(text, &end, 0);
    const bool ok = end != text && *end == 0 && errno != ERANGE;
    errno = savedErrno;
    *value = parsed;
    return ok;
}
