// VVarArray: the in-place three-way quicksort.
//
// Pivot by median of three (of nine for large ranges); items equal to the
// pivot are gathered at both ends while partitioning and then moved to the
// middle, so runs of equal keys cost nothing further.  A partition that
// moved nothing suggests nearly sorted input: an insertion sort is tried,
// and given up after 1024 moves when the guess was wrong.

#include "support/vvararray.h"

#include <algorithm>

namespace
{

// An insertion sort that moves items more places than this in total is
// given up in favour of partitioning.
const int insertionMoveLimit = 1024;

} // namespace

VVarArray::~VVarArray() = default;

void VVarArray::SwapRuns(int x, int y, int n)
{
    for (int i = 0; i < n; ++i)
        Swap(x + i, y + i);
}

int VVarArray::Median3(int a, int b, int c)
{
    if (Cmp(a, b) < 0) return Cmp(b, c) < 0 ? b : (Cmp(a, c) < 0 ? c : a);
    return Cmp(b, c) > 0 ? b : (Cmp(a, c) < 0 ? a : c);
}

// Sorts the range by insertion; with maxMoves >= 0 gives up (answering
// false) once items have moved more than maxMoves places in total.  Each
// item only moves down past greater items, so after a partition has placed
// the pivot nothing crosses it and an abandoned run leaves both parts intact.
bool VVarArray::InsertionSort(int start, int n, int maxMoves)
{
    int moves = 0;
    for (int i = start + 1; i < start + n; ++i)
    {
        void *current = elems[i];
        int j = i;
        while (j > start && Compare(elems[j - 1], current) > 0)
        {
            elems[j] = elems[j - 1];
            --j;
            if (maxMoves >= 0 && ++moves > maxMoves)
            {
                elems[j] = current;
                return false;
            }
        }
        elems[j] = current;
    }
    return true;
}

void VVarArray::Sort(int start, int n)
{
    // Never touch slots outside the array, whatever the caller asked.
    if (n <= 0 || start >= count) return;
    if (start < 0)
    {
        n += start;
        start = 0;
    }
    if (n > count - start) n = count - start;

    while (n > 1)
    {
        if (n < 7)
        {
            InsertionSort(start, n, -1);
            return;
        }

        int m = start + n / 2;
        if (n > 7)
        {
            int l = start;
            int r = start + n - 1;
            if (n >= 41)
            {
                int d = n / 8;
                l = Median3(l, l + d, l + 2 * d);
                m = Median3(m - d, m, m + d);
                r = Median3(r - 2 * d, r - d, r);
            }
            m = Median3(l, m, r);
        }
        Swap(start, m);

        // The pivot sits at start.  [start+1, a) and (d, end) collect items
        // equal to it, [a, b) smaller ones, (c, d] greater ones.
        int a = start + 1, b = start + 1;
        int c = start + n - 1, d = start + n - 1;
        bool swapped = false;
        for (;;)
        {
            int r;
            while (b <= c && (r = Cmp(b, start)) <= 0)
            {
                if (r == 0)
                {
                    Swap(a, b);
                    ++a;
                    swapped = true;
                }
                ++b;
            }
            while (b <= c && (r = Cmp(c, start)) >= 0)
            {
                if (r == 0)
                {
                    Swap(c, d);
                    --d;
                    swapped = true;
                }
                --c;
            }
            if (b > c) break;
            Swap(b, c);
            swapped = true;
            ++b;
            --c;
        }

        int end = start + n;
        int s = std::min(a - start, b - a);
        SwapRuns(start, b - s, s);
        s = std::min(d - c, end - d - 1);
        SwapRuns(b, end - s, s);

        if (!swapped && InsertionSort(start, n, insertionMoveLimit)) return;

        // Recurse into the smaller part and loop on the larger one, so the
        // stack stays logarithmic even for inputs that defeat the pivot
        // choice.  The parts are disjoint: the order of sorting them does
        // not change the result.
        int leftStart = start, leftCount = b - a;
        int rightStart = end - (d - c), rightCount = d - c;
        if (leftCount <= rightCount)
        {
            Sort(leftStart, leftCount);
            start = rightStart;
            n = rightCount;
        }
        else
        {
            Sort(rightStart, rightCount);
            start = leftStart;
            n = leftCount;
        }
    }
}
