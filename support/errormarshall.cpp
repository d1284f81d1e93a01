// Error marshalling: writing an error as protocol variables or as the
// binary form, and rebuilding it from the variable, binary and text forms
// that the server sends.
//
// Everything received is checked before use.  The readers below fail
// instead of cutting a length short, formats are only pointed at when the
// NUL after them is really there, and any failure replaces the error with
// "Invalid marshalled data supplied as input." so that a damaged error is
// never mistaken for no error at all.

#include "support/errormarshall.h"

#include <cstdint>
#include <cstring>

#include "support/ascii.h"
#include "support/error.h"
#include "support/error_p.h"
#include "support/msgcatalog.h"
#include "support/strdict.h"
#include "support/strutil.h"

namespace
{

// Both names are views that may not be NUL-terminated.
bool SameName(const StrPtr &name, const char *text)
{
    const size_t n = std::strlen(text);
    return name.Length() == n && std::memcmp(name.Text(), text, n) == 0;
}

bool StartsWith(const StrPtr &name, const char *prefix)
{
    return name.StartsWith(prefix, static_cast<int>(std::strlen(prefix)));
}

void SetInvalid(Error &e)
{
    e.Clear();
    e.Set(MsgClient::InvalidMarshalledDataSuppliedInput);
}

// A code as C's atoi reads it, but within the view's length and without
// overflow: optional blanks and sign, then digits.  False when the value
// does not fit 32 bits.
bool ParseCode(const StrPtr &text, int &code)
{
    const char *p = text.Text();
    const char *end = text.End();
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    int64_t value = 0;
    for (; p < end && Ascii::IsDigit(*p); ++p)
    {
        value = value * 10 + (*p - '0');
        if (value > int64_t(1) << 32) return false;
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return false;
    code = static_cast<int>(value);
    return true;
}

// The unread rest of received bytes.  Every read checks what is left and
// fails rather than return a short or made-up value.
class Reader
{
public:
    explicit Reader(const StrPtr &data) : rest(data) {}

    unsigned Left() const { return rest.Length(); }
    const char *Here() const { return rest.Text(); }

    bool U32(uint32_t &value)
    {
        if (rest.Length() < 4) return false;
        value = rest.ReadU32();
        return true;
    }

    // A 4-byte length and that many bytes, viewed in place.
    bool Slice(StrPtr &out)
    {
        uint32_t n;
        if (!U32(n) || n > rest.Length()) return false;
        out.Set(rest.Text(), n);
        Skip(n);
        return true;
    }

    bool Nul()
    {
        if (!rest.Length() || rest.Text()[0] != 0) return false;
        Skip(1);
        return true;
    }

    // A decimal number ended by a NUL: digits only, a "-" first when
    // allowed, at most 18 digits so that it cannot overflow.
    bool Decimal(int64_t &value, bool allowMinus = false)
    {
        const char *p = rest.Text();
        const char *end = rest.End();
        bool negative = false;
        if (allowMinus && p < end && *p == '-')
        {
            negative = true;
            ++p;
        }
        const char *digits = p;
        int64_t v = 0;
        for (; p < end && Ascii::IsDigit(*p); ++p)
        {
            if (p - digits >= 18) return false;
            v = v * 10 + (*p - '0');
        }
        if (p == digits || p == end || *p != 0) return false;
        Skip(static_cast<unsigned>(p + 1 - rest.Text()));
        value = negative ? -v : v;
        return true;
    }

    void Skip(unsigned n) { rest.Set(rest.Text() + n, rest.Length() - n); }

private:
    StrPtr rest;
};

void PutU32(StrBuf &out, uint32_t value)
{
    const char bytes[4] = {static_cast<char>(value & 0xff), static_cast<char>((value >> 8) & 0xff),
                           static_cast<char>((value >> 16) & 0xff),
                           static_cast<char>((value >> 24) & 0xff)};
    out.Extend(bytes, 4);
}

void PutSlice(StrBuf &out, const char *bytes, unsigned n)
{
    PutU32(out, n);
    out.Extend(bytes, static_cast<int>(n));
}

} // namespace

// ---------------------------------------------------------------------------
// Variable form

void Error::Marshall1(StrDict &out, int raw) const
{
    if (severity == E_EMPTY || !priv) return;

    for (int i = 0; i < priv->count; ++i)
    {
        const ErrorId &id = priv->ids[i];
        StrBuf code;
        code << id.code;
        out.SetVar(StrRef("code"), i, code);

        StrRef fmt(id.fmt ? id.fmt : "");
        if (raw)
        {
            out.SetVar(StrRef("fmt"), i, fmt);
        }
        else
        {
            StrBuf plain;
            StrUtil::RemoveLiteralMarks(fmt, plain);
            out.SetVar(StrRef("fmt"), i, plain);
        }
    }

    // The receiver numbers its own code and fmt variables, and "func" would
    // name a function on the other side.
    StrPtr name, value;
    for (int i = 0; priv->varSource->VarAt(i, name, value); ++i)
    {
        if (SameName(name, "func") || StartsWith(name, "code") || StartsWith(name, "fmt")) continue;
        out.StoreVar(name, value);
    }
}

void Error::UnMarshall1(StrDict &in)
{
    Clear();
    MakePrivate();
    ResetMessages();
    priv->varSource = &in;
    priv->fmtSource = ErrorPrivate::FMT_OUTSIDE;

    int newSeverity = E_EMPTY;
    int newGeneric = 0;
    for (int i = 0; i < maxMessages; ++i)
    {
        // The code is read before the format is looked up: a dictionary
        // may answer every lookup through one shared view.
        StrPtr *code = in.GetVar(StrRef("code"), i);
        if (!code) break;
        ErrorId id = {0, nullptr};
        const bool valid = ParseCode(*code, id.code) && id.Severity() <= E_FATAL;
        StrPtr *fmt = in.GetVar(StrRef("fmt"), i);
        if (!fmt) break;
        if (!valid)
        {
            SetInvalid(*this);
            return;
        }
        id.fmt = fmt->Text();
        priv->ids[priv->count++] = id;
        if (id.Severity() >= newSeverity)
        {
            newSeverity = id.Severity();
            newGeneric = id.Generic();
        }
    }
    SetSeverity(newSeverity, newGeneric);
}

// ---------------------------------------------------------------------------
// Binary form

void Error::Marshall2(StrBuf &out) const
{
    out.Clear();
    if (severity == E_EMPTY || !priv)
    {
        PutU32(out, 0);
        out.Terminate();
        return;
    }
    PutU32(out, static_cast<uint32_t>(severity));
    PutU32(out, static_cast<uint32_t>(generic));
    PutU32(out, static_cast<uint32_t>(priv->count));
    for (int i = 0; i < priv->count; ++i)
    {
        const char *fmt = priv->ids[i].fmt ? priv->ids[i].fmt : "";
        PutU32(out, static_cast<uint32_t>(priv->ids[i].code));
        PutSlice(out, fmt, static_cast<unsigned>(std::strlen(fmt)));
        out.Extend('\0');
    }
    StrPtr name, value;
    for (int i = 0; priv->varSource->VarAt(i, name, value); ++i)
    {
        PutSlice(out, name.Text(), name.Length());
        PutSlice(out, value.Text(), value.Length());
    }
    if (priv->walk && priv->count)
    {
        const char *last = priv->ids[priv->count - 1].fmt;
        if (last && priv->walk >= last && priv->walk <= last + std::strlen(last))
        {
            StrBuf offset;
            offset << static_cast<int>(priv->walk - last);
            PutSlice(out, ErrorMarshall::walkOffsetName,
                     std::strlen(ErrorMarshall::walkOffsetName));
            PutSlice(out, offset.Text(), offset.Length());
        }
    }
    out.Terminate();
}

void Error::UnMarshall2(const StrPtr &data)
{
    Clear();
    MakePrivate();
    ResetMessages();
    priv->fmtSource = ErrorPrivate::FMT_OUTSIDE;

    Reader in(data);
    uint32_t sev, gen, count;
    if (!in.U32(sev)) return SetInvalid(*this);
    if (sev == E_EMPTY) return;
    if (!in.U32(gen) || !in.U32(count) || sev > E_FATAL || gen > 0xff) return SetInvalid(*this);

    // Every message is read, also past the 20 that are kept, so that the
    // argument pairs are found where the sender put them.  Each message
    // takes at least nine bytes, so a huge count soon runs out of data.
    unsigned lastLength = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t code;
        StrPtr fmt;
        if (!in.U32(code) || !in.Slice(fmt) || !in.Nul()) return SetInvalid(*this);
        if (priv->count < maxMessages)
        {
            priv->ids[priv->count].code = static_cast<int>(code);
            priv->ids[priv->count].fmt = fmt.Text();
            ++priv->count;
            // A NUL inside the format ends it as a text.
            lastLength = static_cast<unsigned>(std::strlen(fmt.Text()));
        }
    }

    StrPtr walkOffset;
    bool hasWalkOffset = false;
    while (in.Left())
    {
        StrPtr name, value;
        if (!in.Slice(name) || !in.Slice(value)) return SetInvalid(*this);
        if (SameName(name, ErrorMarshall::walkOffsetName))
        {
            if (!hasWalkOffset) walkOffset = value;
            hasWalkOffset = true;
            continue;
        }
        priv->vars.StoreVar(name, value);
    }

    // The offset is into the sender's last message: only meaningful when
    // that message is the last one kept.
    if (hasWalkOffset && priv->count && count <= static_cast<uint32_t>(maxMessages))
    {
        uint64_t v = 0;
        bool digits = walkOffset.Length() > 0 && walkOffset.Length() <= 10;
        for (unsigned i = 0; digits && i < walkOffset.Length(); ++i)
        {
            const unsigned char c = walkOffset[i];
            digits = Ascii::IsDigit(c);
            v = v * 10 + (c - '0');
        }
        if (digits && v < lastLength) priv->walk = priv->ids[priv->count - 1].fmt + v;
    }
    SetSeverity(static_cast<int>(sev), static_cast<int>(gen));
}

// ---------------------------------------------------------------------------
// Text form

void Error::UnMarshall0(const StrPtr &data)
{
    Clear();
    MakePrivate();
    ResetMessages();
    priv->fmtSource = ErrorPrivate::FMT_COPIES;
    priv->fmtCopies.Clear();

    Reader in(data);
    int64_t sev, gen, count;
    if (!in.Decimal(sev)) return SetInvalid(*this);
    if (sev == E_EMPTY) return;
    if (sev > E_FATAL || !in.Decimal(gen) || gen > 0xff || !in.Decimal(count))
        return SetInvalid(*this);

    int64_t offsets[maxMessages];
    int kept = 0;
    for (int64_t i = 0; i < count; ++i)
    {
        int64_t unused, offset;
        if (!in.Decimal(unused, true) || !in.Decimal(offset)) return SetInvalid(*this);
        if (kept < maxMessages) offsets[kept++] = offset;
    }

    int64_t poolLength;
    if (!in.Decimal(poolLength) || poolLength > in.Left()) return SetInvalid(*this);
    // A copy: the texts are built from it into this error's own storage,
    // which the received bytes might share.
    StrBuf pool;
    pool.Set(in.Here(), static_cast<unsigned>(poolLength));
    const char *poolStart = pool.Text();
    const char *poolEnd = poolStart + pool.Length();

    StrBuf text;
    unsigned starts[maxMessages];
    for (int m = 0; m < kept; ++m)
    {
        if (offsets[m] >= poolLength) return SetInvalid(*this);
        const char *t = poolStart + offsets[m];
        const char *templateEnd = static_cast<const char *>(std::memchr(t, 0, poolEnd - t));
        if (!templateEnd) return SetInvalid(*this);
        const char *value = templateEnd + 1;

        text.Clear();
        while (t < templateEnd)
        {
            if (*t != '%' || t + 1 == templateEnd)
            {
                text.Extend(*t++);
                continue;
            }
            if (t[1] == '%')
            {
                text.Extend('%');
                t += 2;
                continue;
            }
            if (value >= poolEnd)
            {
                // No values left: the rest stays as the template has it.
                text.Extend(t, static_cast<int>(templateEnd - t));
                break;
            }
            const char *valueEnd =
                static_cast<const char *>(std::memchr(value, 0, poolEnd - value));
            if (!valueEnd) return SetInvalid(*this);
            text.Extend(value, static_cast<int>(valueEnd - value));
            value = valueEnd + 1;
            t += 2;
        }

        // Doubled, so that formatting the text gives it back.
        starts[m] = priv->fmtCopies.Length();
        for (const char *c = text.Text(); c < text.End(); ++c)
        {
            if (*c == '%') priv->fmtCopies.Extend('%');
            priv->fmtCopies.Extend(*c);
        }
        priv->fmtCopies.Extend('\0');
    }

    const int code =
        static_cast<int>((static_cast<uint32_t>(sev) << 28) | (static_cast<uint32_t>(gen) << 16));
    for (int m = 0; m < kept; ++m)
    {
        priv->ids[m].code = code;
        priv->ids[m].fmt = priv->fmtCopies.Text() + starts[m];
    }
    priv->count = kept;
    SetSeverity(static_cast<int>(sev), static_cast<int>(gen));
}
