// ViewMap: public line types, the canonical form before every question, and
// joins of whole maps.

#include "support/viewmap.h"

namespace
{

// Translates between public and table line types and delays the costly rewriting of lines until it
// is needed. Insert only adds a line and sets changed; the queries, Join and Translate call Settle
// first, which rewrites the table once and resets the flag. Unknown type numbers become includes
// on the way in and 0 on the way out.
int InternalType(int type)
{
    switch (type)
    {
    case 1:
        return MT_EXCLUSION;
    case 2:
        return MT_OVERLAY;
    case 3:
        return MT_ONETOMANY;
    default:
        return MT_INCLUDE;
    }
}

int PublicType(int type)
{
    switch (type)
    {
    case MT_EXCLUSION:
        return 1;
    case MT_OVERLAY:
        return 2;
    case MT_ONETOMANY:
        return 3;
    default:
        return 0;
    }
}

} // namespace

void ViewMap::Insert(const StrPtr &left, const StrPtr &right, int type)
{
    table->Insert(left, right, InternalType(type));
    changed = 1;
}

void ViewMap::Clear()
{
    table->Clear();
    table->emptyReason = nullptr;
    table->joinError = 0;
    // An empty table has nothing to rewrite, so a pending change is dropped.
    changed = 0;
}

void ViewMap::Settle()
{
    if (!changed) return;
    table->Disambiguate(8);
    changed = 0;
}

int ViewMap::Count()
{
    Settle();
    return table->count;
}

const StrPtr *ViewMap::GetLeft(int i)
{
    Settle();
    MapLine *l = table->Line(i);
    return l ? &l->left.Text() : nullptr;
}

const StrPtr *ViewMap::GetRight(int i)
{
    Settle();
    MapLine *l = table->Line(i);
    return l ? &l->right.Text() : nullptr;
}

int ViewMap::GetType(int i)
{
    Settle();
    MapLine *l = table->Line(i);
    // An index outside the map also gives 0, the same as an include line, so callers must check
    // against Count.
    return l ? PublicType(l->type) : 0;
}

ViewMap *ViewMap::Join(int dir, ViewMap *other, int otherDir)
{
    Settle();
    other->Settle();
    ViewMap *joined = new ViewMap;
    // The constructor already made an empty table, which is freed here before the joined one takes
    // its place and becomes the new map's to delete.
    delete joined->table;
    joined->table = table->Join(dir ? 0 : 1, other->table, otherDir ? 1 : 0, nullptr);
    return joined;
}

bool ViewMap::Translate(const StrPtr &from, StrBuf &to, int dir)
{
    Settle();
    return table->Translate(dir, from, to) != nullptr;
}
