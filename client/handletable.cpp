// HandleTable: ten named slots for objects that outlive one server call.

#include "client/handletable.h"

#include <cstring>

#include "support/debug.h"
#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/tunables.h"

namespace
{

bool SameName(const StrPtr &a, const StrPtr &b)
{
    return a.Length() == b.Length() && std::memcmp(a.Text(), b.Text(), a.Length()) == 0;
}

bool IsFree(const HandleEntry &entry)
{
    return !entry.object && !entry.errorFlag;
}

} // namespace

LastChance::~LastChance()
{
    if (!entry) return;
    if (Tunables::Get(DT_HANDLE) >= 1) Debug::Printf("finish handle %s\n", entry->name.Text());
    entry->object = nullptr;
    entry->errorFlag |= errorFlag;
    entry = nullptr;
}

HandleTable::~HandleTable()
{
    for (int i = 0; i < used; ++i)
        delete entries[i].object; // the destructor clears the entry
}

HandleEntry *HandleTable::Find(const StrPtr &name)
{
    for (int i = 0; i < used; ++i)
        if (SameName(entries[i].name, name)) return &entries[i];
    return nullptr;
}

void HandleTable::Install(const StrPtr &name, LastChance *object, Error *e)
{
    if (Tunables::Get(DT_HANDLE) >= 1) Debug::Printf("set handle %s\n", name.Text());

    // The name's own entry first: a free entry ahead of it must not give the
    // name a second entry, behind which the old object would linger.
    HandleEntry *entry = Find(name);
    for (int i = 0; i < used && !entry; ++i)
        if (IsFree(entries[i])) entry = &entries[i];

    if (!entry)
    {
        if (used >= maxHandles)
        {
            if (e) e->Set(MsgOs::TooManyHandles) << name;
            return;
        }
        entry = &entries[used++];
        entry->errorFlag = 0;
    }

    if (entry->object && entry->object != object)
        delete entry->object; // its destructor clears entry->object

    if (object && object->entry && object->entry != entry)
        object->entry->object = nullptr; // moved from another handle

    entry->name.Set(name);
    entry->object = object;
    if (object) object->entry = entry;
}

LastChance *HandleTable::Get(const StrPtr &name, Error *e)
{
    if (Tunables::Get(DT_HANDLE) >= 1) Debug::Printf("get handle %s\n", name.Text());

    HandleEntry *entry = Find(name);
    if (!entry)
    {
        if (e) e->Set(MsgOs::NoSuchHandle) << name;
        return nullptr;
    }
    if (entry->object) return entry->object;
    if (e) e->Set(MsgOs::DeletedHandled) << name;
    entry->errorFlag += 1;
    return nullptr;
}

int HandleTable::AnyErrors(const StrPtr &name)
{
    HandleEntry *entry = Find(name);
    int value = 0;
    if (entry)
    {
        value = entry->errorFlag;
        entry->errorFlag = 0;
    }
    if (Tunables::Get(DT_HANDLE) >= 1)
        Debug::Printf("anyError handle %s = %d\n", name.Text(), value);
    return value;
}
