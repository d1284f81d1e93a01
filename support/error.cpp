// Error: setting messages, binding their arguments by position, copying,
// merging and formatting.  Formats are not copied until a copy or Snap
// needs them to outlive their source; text is only made by Fmt.

#include "support/error.h"

#include <cstdio>

#include "support/error_p.h"
#include "support/strdict.h"
#include "support/strutil.h"

Error::~Error()
{
    delete priv;
}

// The private part is made only when a message has to be held, so an error that stays empty costs
// no allocation and the readers below must allow for a null priv.
ErrorPrivate *Error::MakePrivate()
{
    if (!priv) priv = new ErrorPrivate;
    return priv;
}

// Needs priv to exist. Severity, generic and system code are left to the caller, and the format
// copies stay in place, no longer referred to once count is 0.
void Error::ResetMessages()
{
    priv->count = 0;
    priv->vars.ClearVars();
    priv->varSource = &priv->vars;
    priv->fmtSource = ErrorPrivate::FMT_CATALOGUE;
    priv->walk = nullptr;
}

// Copies every held format into fmtCopies, NUL-separated, and points the
// ids at the copies.  Old copies are set aside first: some formats may
// point into them.
static void RebuildFormats(ErrorPrivate *p)
{
    StrBuf old;
    old.Append(p->fmtCopies.Text(), static_cast<int>(p->fmtCopies.Length()));
    const char *oldStart = p->fmtCopies.Text();
    const char *oldEnd = oldStart + p->fmtCopies.Length();

    // The binding position is carried over as a distance from the start of the last format,
    // because the text it points into is about to move; -1 means there is none.
    const char *walkFmt = p->count ? p->ids[p->count - 1].fmt : nullptr;
    long walkOffset = (p->walk && walkFmt) ? p->walk - walkFmt : -1;

    unsigned offsets[Error::maxMessages];
    StrBuf fresh;
    for (int i = 0; i < p->count; ++i)
    {
        const char *f = p->ids[i].fmt ? p->ids[i].fmt : "";
        if (f >= oldStart && f < oldEnd) f = old.Text() + (f - oldStart);
        // Offsets are noted rather than pointers, since fresh may move as it grows. Formats "ab"
        // and "cde" get offsets 0 and 3, the NUL after "ab" taking place 2.
        offsets[i] = fresh.Length();
        fresh.Append(f, static_cast<int>(std::strlen(f)));
        fresh.Extend('\0');
    }
    p->fmtCopies.Set(fresh);
    // Set() stops at the length, which counts the NUL separators.
    for (int i = 0; i < p->count; ++i)
        p->ids[i].fmt = p->fmtCopies.Text() + offsets[i];
    p->fmtSource = ErrorPrivate::FMT_COPIES;
    if (walkOffset >= 0 && p->count) p->walk = p->ids[p->count - 1].fmt + walkOffset;
}

// Copies the variables of a dictionary outside the error into its own.
static void AdoptOutsideVars(ErrorPrivate *p)
{
    if (p->varSource == &p->vars) return;
    StrDict *source = p->varSource;
    // Collected apart and then assigned, so the outside values replace whatever p->vars held
    // instead of mixing with it.
    BufferDict copied;
    StrPtr name, value;
    for (int i = 0; source->VarAt(i, name, value); ++i)
        copied.StoreVar(name, value);
    p->vars = copied;
    p->varSource = &p->vars;
}

// Messages pile up over repeated calls while the error as a whole keeps the highest severity seen.
// The returned reference lets the arguments follow with <<.
Error &Error::Set(const ErrorId &id)
{
    MakePrivate();
    // An empty error may still hold messages from earlier use; they go before the first new one is
    // added.
    if (severity == E_EMPTY)
    {
        ResetMessages();
        systemCode = 0;
    }
    // On equal severity the later message supplies the generic code.
    if (id.Severity() >= severity)
    {
        severity = id.Severity();
        generic = id.Generic();
    }
    // When the array is full the newest message overwrites the last slot, so the earliest ones and
    // the latest survive.
    if (priv->count < maxMessages)
        priv->ids[priv->count++] = id;
    else
        priv->ids[maxMessages - 1] = id;
    priv->walk = id.fmt;
    return *this;
}

// Binds arg to the next placeholder of the current format and moves past it, so arguments must
// come in the order the format names them. With "file %file% ignored" the value is stored under
// "file" and the walk goes on at " ignored". An argument with no placeholder left is dropped.
Error &Error::operator<<(const StrPtr &arg)
{
    // An error that never held a message has nowhere to bind an argument.
    if (!priv || !priv->walk) return *this;

    const char *p = priv->walk;
    for (;;)
    {
        p = std::strchr(p, '%');
        if (!p) return *this;
        if (p[1] == '\'')
        {
            // A literal: skip to the "'%" that closes it, as the formatter
            // does, so a "%" inside a literal is not taken for a placeholder.
            const char *close = std::strstr(p + 2, "'%");
            if (!close) return *this;
            p = close + 2;
            continue;
        }
        // A doubled percent sign is stepped over as a pair, or its second half would be read as
        // the start of a name.
        if (p[1] == '%')
        {
            p += 2;
            continue;
        }
        break;
    }

    const char *name = p + 1;
    const char *close = std::strchr(name, '%');
    if (!close) return *this;
    // A name starting with "!" uses up its argument without storing it, which keeps the later
    // arguments in step.
    if (*name != '!')
        priv->varSource->StoreVar(StrPtr(name, static_cast<unsigned>(close - name)), arg);
    priv->walk = close + 1;
    return *this;
}

Error &Error::operator<<(const char *arg)
{
    return *this << StrPtr(arg);
}

Error &Error::operator<<(int arg)
{
    return *this << static_cast<long long>(arg);
}

Error &Error::operator<<(long long arg)
{
    // The longest value, -9223372036854775808, takes 20 characters and a NUL, so 24 bytes are
    // enough. Itoa64 is handed the end of the buffer and returns where the text starts.
    char digits[24];
    const char *text = StrPtr::Itoa64(arg, digits + sizeof(digits));
    return *this << StrPtr(text);
}

// Both errors must have their private part. Severity, generic and system code are not copied here;
// the callers see to them.
void Error::CopyMessages(const Error &other)
{
    ErrorPrivate *o = other.priv;
    ErrorPrivate *p = priv;
    const bool self = (o == p);

    if (!self)
    {
        long walkOffset = -1;
        if (o->walk && o->count) walkOffset = o->walk - o->ids[o->count - 1].fmt;

        p->count = o->count;
        for (int i = 0; i < o->count; ++i)
            p->ids[i] = o->ids[i];
        p->fmtSource = o->fmtSource;

        if (o->varSource == &o->vars)
        {
            p->vars = o->vars;
        }
        else
        {
            // The other error reads from a dictionary it does not hold itself; its values are
            // copied so that this error does not depend on that dictionary's life.
            p->vars.ClearVars();
            StrPtr name, value;
            for (int i = 0; o->varSource->VarAt(i, name, value); ++i)
                p->vars.StoreVar(name, value);
        }
        p->varSource = &p->vars;
        p->walk = (walkOffset >= 0) ? p->ids[p->count - 1].fmt + walkOffset : nullptr;

        // Until here the ids share the other error's format pointers. Catalogue formats may stay
        // shared; others could vanish with their holder and are copied.
        if (p->fmtSource != ErrorPrivate::FMT_CATALOGUE) RebuildFormats(p);
        return;
    }

    // Onto itself (Snap): make it independent of anything outside.
    AdoptOutsideVars(p);
    RebuildFormats(p);
}

Error &Error::operator=(const Error &other)
{
    severity = other.severity;
    systemCode = other.systemCode;
    // Messages already held stay in priv, but the empty severity makes the next Set discard them.
    if (severity == E_EMPTY) return *this;
    MakePrivate();
    generic = other.generic;
    if (!other.priv)
        ResetMessages();
    else
        CopyMessages(other);
    return *this;
}

void Error::Snap()
{
    if (priv && severity != E_EMPTY) CopyMessages(*this);
}

Error &Error::Merge(const Error &other, int skipDuplicates)
{
    if (&other == this) return *this;
    // The first system code that is not 0 is kept.
    if (systemCode == 0) systemCode = other.systemCode;

    bool take = other.priv && other.severity != E_EMPTY;
    // With nothing held yet the whole list is copied, binding position included; severity and
    // generic follow at the end of the method.
    if (take && !priv)
    {
        MakePrivate();
        CopyMessages(other);
        take = false;
    }
    else if (take && severity == E_EMPTY)
    {
        ResetMessages();
    }

    if (take)
    {
        ErrorPrivate *p = priv;
        ErrorPrivate *o = other.priv;
        const int heldBefore = p->count;
        // Only as many messages as still fit are looked at, so ids cannot overrun; unlike Set,
        // nothing already held is overwritten.
        const int room = maxMessages - p->count;
        const int considered = o->count < room ? o->count : room;
        int taken = 0;
        for (int i = 0; i < considered; ++i)
        {
            const ErrorId &id = o->ids[i];
            bool duplicate = false;
            // Only messages held before the merge are compared, so repeats within the other error
            // are both taken. Formats match by address, not by text.
            for (int j = 0; skipDuplicates && j < heldBefore && !duplicate; ++j)
                duplicate = p->ids[j].code == id.code && p->ids[j].fmt == id.fmt;
            if (duplicate) continue;
            p->ids[p->count++] = id;
            ++taken;
        }
        // When every message was a duplicate, the other error's variables are not taken either.
        if (taken)
        {
            // Keep this error's own values when they were read from outside.
            AdoptOutsideVars(p);
            StrPtr name, value;
            for (int i = 0; o->varSource->VarAt(i, name, value); ++i)
                p->vars.StoreVar(name, value);
            p->varSource = &p->vars;
            if (o->fmtSource != ErrorPrivate::FMT_CATALOGUE) RebuildFormats(p);
        }
    }

    if (other.severity >= severity)
    {
        severity = other.severity;
        generic = other.generic;
    }
    return *this;
}

void Error::Fmt(StrBuf *buf, int flags) const
{
    if (severity == E_EMPTY || !priv) return;
    // Informational text is appended to what buf already holds; any other severity replaces it.
    if (severity != E_INFO) buf->Clear();

    // The newest message comes first: three messages give the third, second and first, with a line
    // end between them and one after the last only under EF_NEWLINE.
    for (int i = priv->count - 1; i >= 0; --i)
    {
        StrPtr fmt(priv->ids[i].fmt ? priv->ids[i].fmt : "");
        if (!(flags & EF_NOXLATE))
        {
            // The variable "lfmt" with index i, when present, replaces the format of message i.
            StrPtr *localised = priv->varSource->GetVar(StrRef("lfmt"), i);
            if (localised) fmt = *localised;
        }
        if (flags & EF_CODE)
        {
            *buf << priv->ids[i].UniqueCode();
            buf->Append(":");
        }
        if (flags & EF_INDENT) buf->Append("\t");
        StrUtil::ExpandMessage(*buf, fmt, priv->varSource);
        if (i > 0 || (flags & EF_NEWLINE)) buf->Append("\n");
    }
}

void Error::Dump(const char *trace) const
{
    std::printf("Error %s %p\n", trace, static_cast<const void *>(this));
    std::printf("\tSeverity %d (%s)\n", severity, ErrorSeverityText[severity]);
    if (severity == E_EMPTY || !priv) return;
    std::printf("\tGeneric %d\n", generic);
    std::printf("\tCount %d\n", priv->count);
    // Messages are printed in the order they were added, the reverse of Fmt.
    for (int i = 0; i < priv->count; ++i)
    {
        const ErrorId &id = priv->ids[i];
        std::printf("\t\t%d: %d (sub %d sys %d gen %d args %d sev %d code %d)\n", i, id.code,
                    id.SubCode(), id.SubSystem(), id.Generic(), id.ArgCount(), id.Severity(),
                    id.UniqueCode());
        std::printf("\t\t%d: %s\n", i, id.fmt ? id.fmt : "");
    }
    StrPtr name, value;
    for (int i = 0; priv->varSource->VarAt(i, name, value); ++i)
        std::printf("\t\t%s = %s\n", name.Text(), value.Text());
}

// The dictionary is lent, not handed over, and may be one outside this error; null when no private
// part was made.
StrDict *Error::GetDict() const
{
    return priv ? priv->varSource : nullptr;
}

int Error::GetErrorCount() const
{
    return priv ? priv->count : 0;
}

const ErrorId *Error::GetId(int i) const
{
    if (!priv || i < 0 || i >= priv->count) return nullptr;
    return &priv->ids[i];
}

// Looks only at the first message held; CheckIds searches them all.
bool Error::CheckId(const ErrorId &id) const
{
    return severity != E_EMPTY && priv && priv->count > 0 && priv->ids[0].Matches(id);
}

bool Error::CheckIds(const ErrorId &id) const
{
    if (severity == E_EMPTY || !priv) return false;
    for (int i = 0; i < priv->count; ++i)
        if (priv->ids[i].Matches(id)) return true;
    return false;
}
