// SpecData over a dictionary: a field's value lives in the variable named
// by its tag, its comment in the tag followed by "Comment"; for list fields
// both names carry the entry's index ("View0", "ViewComment0").

#pragma once

#include "support/specdata.h"

class StrDict;

class SpecDataTable : public SpecData
{
public:
    // dict: the dictionary to use; null makes an empty one of our own.
    explicit SpecDataTable(StrDict *dict = nullptr);
    ~SpecDataTable() override;

    StrPtr *FetchValue(SpecField *f, int i, const char **comment) override;
    void StoreValue(SpecField *f, int i, const StrPtr *value, Error *e) override;
    void StoreComment(SpecField *f, int i, const StrPtr *text, int ownLine, Error *e) override;

    StrDict *Dict() { return dict; }

private:
    StrDict *dict;
    bool ownsDict;
    StrBuf emptyValue;
};
