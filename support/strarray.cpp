// StrVarArray, StrArray and StrPtrArray.

#include "support/strarray.h"

#include "support/debug.h"
#include "support/tunables.h"

// The arguments are the stored StrBuf pointers themselves, not the addresses of array slots as
// qsort would pass.
int StrVarArray::Compare(const void *a, const void *b)
{
    const char *x = static_cast<const StrBuf *>(a)->Text();
    const char *y = static_cast<const StrBuf *>(b)->Text();
    if (!exactSort) return StrPtr::CompareNoCase(x, y);
    int r = std::strcmp(x, y); // strcmp compares the bytes as unsigned char
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

StrArray::StrArray() : array(new StrVarArray) {}

StrArray::~StrArray()
{
    // StrVarArray's Destroy does nothing, so the strings have to be freed here before the array
    // goes.
    Clear();
    delete array;
}

StrBuf *StrArray::AppendNew()
{
    StrBuf *text = new StrBuf;
    array->Put(text);
    return text;
}

void StrArray::Clear()
{
    for (int i = 0; i < array->Count(); ++i)
        delete static_cast<StrBuf *>(array->Get(i));
    array->Clear();
}

void StrArray::Sort(int exact)
{
    // Compare reads this flag, so it must be set before the sort starts.
    array->exactSort = exact;
    array->Sort(0, array->Count());
}

StrPtrArray::~StrPtrArray()
{
    delete[] items;
}

const char *StrPtrArray::Put(const StrPtr &text)
{
    if (count == capacity)
    {
        // The same growth as VarArray: half again plus 75 records.
        int grown = static_cast<int>((3LL * capacity + 150) / 2);
        // Capacity goes from 0 to 75, then 187, then 355. Only the views move: the texts stay
        // where they are, but pointers obtained from Get before the growth dangle once the old
        // block is deleted.
        StrPtr *block = new StrPtr[grown];
        for (int i = 0; i < count; ++i)
            block[i] = items[i];
        delete[] items;
        items = block;
        capacity = grown;
        if (Tunables::Get(DT_RECORDS) > 4) Debug::Printf("StrPtrArray extend %d\n", capacity);
    }
    items[count++].Set(text);
    return text.Text();
}
