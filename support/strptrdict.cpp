// StrPtrDict: records of two views in a VarArray; the first
// count are in use, the rest wait for reuse.

#include "support/strptrdict.h"

struct StrPtrDict::Entry
{
    StrPtr name;
    StrPtr value;
};

StrPtrDict::~StrPtrDict()
{
    for (int i = 0; i < allocated; ++i)
        delete static_cast<Entry *>(entries.Get(i));
}

int StrPtrDict::Find(const StrPtr &name) const
{
    // Names are equal as NUL-terminated texts (never read past a view).
    for (int i = 0; i < count; ++i)
        if (static_cast<const Entry *>(entries.Get(i))->name.XCompare(name) == 0) return i;
    return -1;
}

StrPtr *StrPtrDict::FindVar(const StrPtr &name)
{
    int i = Find(name);
    return i < 0 ? nullptr : &static_cast<Entry *>(entries.Get(i))->value;
}

void StrPtrDict::StoreVar(const StrPtr &name, const StrPtr &value)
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
    e->name = name;
    e->value = value;
    ++count;
}

void StrPtrDict::EraseVar(const StrPtr &name)
{
    int i = Find(name);
    if (i < 0) return;
    void *erased = entries.Replace(i, entries.Get(count - 1));
    entries.Replace(count - 1, erased);
    --count;
}

int StrPtrDict::VarAt(int i, StrPtr &name, StrPtr &value)
{
    if (i < 0 || i >= count) return 0;
    const Entry *e = static_cast<const Entry *>(entries.Get(i));
    name = e->name;
    value = e->value;
    return 1;
}
