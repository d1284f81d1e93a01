// StrBufDict: records of two StrBufs in a VarArray; the first
// count are in use, the rest wait for reuse with their buffers.

#include "support/strbufdict.h"

// One variable.  keyLength is the name's length as a C string (up to its
// first NUL), cached so that a lookup compares lengths before bytes.
struct StrBufDict::Entry
{
    StrBuf name;
    StrBuf value;
    unsigned keyLength = 0;
};

namespace
{

inline unsigned KeyLength(const StrPtr &name)
{
    const void *nul = std::memchr(name.Text(), 0, name.Length());
    return nul ? static_cast<unsigned>(static_cast<const char *>(nul) - name.Text())
               : name.Length();
}

} // namespace

StrBufDict::StrBufDict(const StrBufDict &other) : StrDict()
{
    *this = other;
}

StrBufDict &StrBufDict::operator=(const StrBufDict &other)
{
    if (this != &other)
    {
        ClearVars();
        for (int i = 0; i < other.count; ++i)
        {
            const Entry *e = static_cast<const Entry *>(other.entries.Get(i));
            StoreVar(e->name, e->value);
        }
    }
    return *this;
}

StrBufDict::~StrBufDict()
{
    for (int i = 0; i < allocated; ++i)
        delete static_cast<Entry *>(entries.Get(i));
}

int StrBufDict::Find(const StrPtr &name) const
{
    // Names are equal as NUL-terminated texts.
    const unsigned key = KeyLength(name);
    for (int i = 0; i < count; ++i)
    {
        const Entry *e = static_cast<const Entry *>(entries.Get(i));
        if (e->keyLength == key && std::memcmp(e->name.Text(), name.Text(), key) == 0) return i;
    }
    return -1;
}

StrPtr *StrBufDict::FindVar(const StrPtr &name)
{
    int i = Find(name);
    return i < 0 ? nullptr : &static_cast<Entry *>(entries.Get(i))->value;
}

void StrBufDict::StoreVar(const StrPtr &name, const StrPtr &value)
{
    Entry *e;
    if (count < allocated)
    {
        e = static_cast<Entry *>(entries.Get(count));
    }
    else
    {
        e = new Entry;
        entries.Put(e);
        ++allocated;
    }
    e->name.Set(name);
    e->value.Set(value);
    e->keyLength = KeyLength(e->name);
    ++count;
}

void StrBufDict::EraseVar(const StrPtr &name)
{
    int i = Find(name);
    if (i < 0) return;
    // The last record in use takes the erased one's place; the erased
    // record waits beyond count for reuse.
    void *erased = entries.Replace(i, entries.Get(count - 1));
    entries.Replace(count - 1, erased);
    --count;
}

int StrBufDict::VarAt(int i, StrPtr &name, StrPtr &value)
{
    if (i < 0 || i >= count) return 0;
    const Entry *e = static_cast<const Entry *>(entries.Get(i));
    name.Set(e->name);
    value.Set(e->value);
    return 1;
}
