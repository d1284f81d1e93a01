// IntArray (see intarray.h).

#include "support/intarray.h"

// Indexing does all growth and filling, so touching entry n - 1 creates n entries; a reference
// from an earlier call dangles once growth replaces the block.
IntArray::IntArray(int n, int fillValue) : fill(fillValue)
{
    if (n > 0) (*this)[n - 1];
}

int &IntArray::operator[](int i)
{
    if (i >= capacity)
    {
        int grown = capacity ? capacity * 2 : 8;
        if (grown <= i) grown = i + 1;
        int *next = new int[grown];
        for (int j = 0; j < count; ++j)
            next[j] = elems[j];
        delete[] elems;
        elems = next;
        capacity = grown;
    }
    while (count <= i)
        elems[count++] = fill;
    return elems[i];
}
