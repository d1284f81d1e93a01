// Arrays of strings.
//
// StrVarArray is the sortable array under StrArray: its items are StrBuf
// pointers compared either ASCII-case-insensitively or byte for byte.
// StrArray is a list of strings it owns.  StrPtrArray is a list of views: it
// owns its block of StrPtr records, never the texts they point at.

#pragma once

#include "support/strbuf.h"
#include "support/vvararray.h"

class StrVarArray : public VVarArray
{
public:
    // exactSort 0: ASCII-folded order; otherwise unsigned bytes.
    int exactSort = 0;

    int Compare(const void *a, const void *b) override;
    void Destroy(void *item) override {}
};

class StrArray
{
public:
    StrArray();
    StrArray(const StrArray &) = delete;
    StrArray &operator=(const StrArray &) = delete;
    ~StrArray();

    int Count() const { return array->Count(); }
    StrBuf *Get(int i) const { return static_cast<StrBuf *>(array->Get(i)); }

    // Appends a new empty string for the caller to fill.
    StrBuf *AppendNew();
    // Frees every string; the block is kept for reuse.
    void Clear();
    // exact 0 sorts ASCII-case-insensitively, any other value by bytes.
    void Sort(int exact);

private:
    StrVarArray *array;
};

class StrPtrArray
{
public:
    StrPtrArray() = default;
    StrPtrArray(const StrPtrArray &) = delete;
    StrPtrArray &operator=(const StrPtrArray &) = delete;
    ~StrPtrArray();

    // Appends a view of text (the caller keeps the bytes alive) and returns
    // text's buffer.
    const char *Put(const StrPtr &text);
    // The i-th view, or null outside 0..Count()-1.
    const StrPtr *Get(int i) const { return i >= 0 && i < count ? &items[i] : nullptr; }
    int Count() const { return count; }
    int Capacity() const { return capacity; }
    void Clear() { count = 0; }

private:
    StrPtr *items = nullptr;
    int capacity = 0;
    int count = 0;
};
