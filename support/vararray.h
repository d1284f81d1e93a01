// A growable array of untyped pointers.  The array owns its block of slots,
// never the items.  When full it grows to (3 * capacity + 150) / 2 slots.

#pragma once

class VarArray
{
public:
    VarArray() = default;
    VarArray(const VarArray &) = delete;
    VarArray &operator=(const VarArray &) = delete;
    ~VarArray();

    // The address of a new last slot; with growOnly the block grows and
    // nothing is added (the result is null).
    void **NewSlot(int growOnly = 0);
    void Put(void *item) { *NewSlot(0) = item; }
    void *Get(int i) const { return i >= 0 && i < count ? elems[i] : nullptr; }
    void Remove(int i);
    void *Replace(int i, void *item);
    void Clear() { count = 0; }

    int Count() const { return count; }
    int Capacity() const { return capacity; }

protected:
    // Sorting (VVarArray) works on the block directly.
    int capacity = 0;
    int count = 0;
    void **elems = nullptr;
};
