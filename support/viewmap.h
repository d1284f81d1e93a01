// ViewMap: the view map that the rest of the system holds.
//
// Lines are inserted in public types (0 include, 1 exclusion, 2 overlay, 3
// one-to-many); a later line overrides an earlier one.  The first question
// asked after a change rewrites the lines into canonical form, in which
// every line carries as explicit exclusions what later lines take from it,
// so Count and GetLeft/GetRight/GetType report the canonical lines, oldest
// (lowest precedence) first.  A map is used by one thread at a time: even
// its queries change it.

#pragma once

#include "support/maptable.h"

class ViewMap
{
public:
    ViewMap() : table(new MapLineTable) {}
    ViewMap(const ViewMap &) = delete;
    ViewMap &operator=(const ViewMap &) = delete;
    ~ViewMap() { delete table; }

    void Insert(const StrPtr &left, const StrPtr &right, int type);
    void Insert(const StrPtr &text, int type) { Insert(text, text, type); }
    void Clear();

    int Count();
    // Line i of the canonical form, 0 <= i < Count(); null outside.
    const StrPtr *GetLeft(int i);
    const StrPtr *GetRight(int i);
    int GetType(int i);

    // A new map, owned by the caller: this map's side 1 (side 0 when dir is
    // 1) joined with other's side 0 (side 1 when otherDir is 1).
    ViewMap *Join(int dir, ViewMap *other, int otherDir);
    // dir 0 left to right, 1 right to left; false (to untouched) when the
    // path is not mapped.
    bool Translate(const StrPtr &from, StrBuf &to, int dir);

    MapLineTable *Table() { return table; }

private:
    void Settle();

    MapLineTable *table;
    int changed = 0;
};
