// BufferDict: a dictionary of at most 20 variables in one byte buffer.
//
// Every name and value is appended, each with a NUL after it, to one StrBuf;
// the entries are offsets into it.  Storing needs no allocation per
// variable, which suits the short-lived argument lists of Error messages.
// From the 21st store on, each store replaces the 20th variable.  The text
// only grows until ClearVars.

#pragma once

#include "support/strdict.h"

class BufferDict : public StrDict
{
public:
    static const int maxVars = 20;

    BufferDict() = default;
    BufferDict(const BufferDict &other);
    BufferDict &operator=(const BufferDict &other);
    ~BufferDict() override = default;

    StrPtr *FindVar(const StrPtr &name) override;
    void StoreVar(const StrPtr &name, const StrPtr &value) override;
    void EraseVar(const StrPtr &name) override;
    int VarAt(int i, StrPtr &name, StrPtr &value) override;
    void ClearVars() override;
    int VarCount() override { return count; }

private:
    struct Entry
    {
        int nameOffset;
        int nameLength;
        int valueOffset;
        int valueLength;
    };

    bool NameIs(const Entry &entry, const StrPtr &name) const;

    StrPtr found;
    int count = 0;
    Entry entries[maxVars] = {};
    StrBuf text;
};
