// StrBufDict: the owning dictionary.
//
// Each variable is a record of two StrBufs holding copies of name and value.
// Records are kept after ClearVars and EraseVar and reused by later stores,
// so a dictionary refilled for every protocol message allocates only while
// its messages grow.  Names match byte for byte as NUL-terminated texts;
// lookups are linear scans, first match wins.

#pragma once

#include "support/strdict.h"
#include "support/vararray.h"

class StrBufDict : public StrDict
{
public:
    StrBufDict() = default;
    StrBufDict(const StrBufDict &other);
    StrBufDict &operator=(const StrBufDict &other);
    ~StrBufDict() override;

    StrPtr *FindVar(const StrPtr &name) override;
    void StoreVar(const StrPtr &name, const StrPtr &value) override;
    void EraseVar(const StrPtr &name) override;
    int VarAt(int i, StrPtr &name, StrPtr &value) override;
    void ClearVars() override { count = 0; }
    int VarCount() override { return count; }

private:
    struct Entry;

    int Find(const StrPtr &name) const;

    VarArray entries; // of Entry *, the first count in use
    int allocated = 0;
    int count = 0;
};
