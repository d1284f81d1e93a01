// A VarArray whose items know how to compare themselves, with an in-place
// sort.  Derived arrays supply Compare (the order) and Destroy (how an item
// is freed, for arrays that own their items); the array itself still owns
// only its block.  The sort is a three-way quicksort that needs no memory.

#pragma once

#include "support/vararray.h"

class VVarArray : public VarArray
{
public:
    VVarArray() = default;
    virtual ~VVarArray();

    // Negative, 0 or positive as a sorts before, with or after b.
    virtual int Compare(const void *a, const void *b) = 0;
    virtual void Destroy(void *item) = 0;

    // Sorts the n items from position start in place by Compare.  A range
    // reaching outside the array is cut to the part inside it.  Equal items
    // may change their order.
    void Sort(int start, int n);
    void Sort() { Sort(0, count); }

private:
    int Cmp(int x, int y) { return Compare(elems[x], elems[y]); }
    void Swap(int x, int y)
    {
        void *t = elems[x];
        elems[x] = elems[y];
        elems[y] = t;
    }
    void SwapRuns(int x, int y, int n);
    int Median3(int a, int b, int c);
    bool InsertionSort(int start, int n, int maxMoves);
};
