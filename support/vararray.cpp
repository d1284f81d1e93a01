// VarArray: the block grows by half again plus 75 slots.

#include "support/vararray.h"

#include <cstring>

#include "support/debug.h"
#include "support/tunables.h"

// Manages the slot block: NewSlot replaces it with a larger one when needed, Remove and Replace
// edit it in place, and the destructor frees it but not the items.
VarArray::~VarArray()
{
    if (Tunables::Get(DT_RECORDS) > 3) Debug::Printf("~VarArray %d/%d\n", count, capacity);
    delete[] elems;
}

void **VarArray::NewSlot(int growOnly)
{
    if (growOnly || count == capacity)
    {
        // Capacity runs 0, 75, 187, 355; the long long constant keeps the product from overflowing
        // int.
        int grown = static_cast<int>((3LL * capacity + 150) / 2);
        void **block = new void *[grown];
        if (count) std::memcpy(block, elems, sizeof(void *) * count);
        delete[] elems;
        elems = block;
        capacity = grown;
        if (Tunables::Get(DT_RECORDS) > 4) Debug::Printf("VarArray extend %d\n", capacity);
        if (growOnly) return nullptr;
    }
    // The slot is counted but uninitialised, so the caller must fill it before it is read, and
    // before growth moves the block.
    return &elems[count++];
}

void VarArray::Remove(int i)
{
    if (i < 0 || i >= count) return;
    std::memmove(elems + i, elems + i + 1, sizeof(void *) * (count - i - 1));
    --count;
}

void *VarArray::Replace(int i, void *item)
{
    if (i < 0 || i >= count) return nullptr;
    void *old = elems[i];
    elems[i] = item;
    return old;
}
