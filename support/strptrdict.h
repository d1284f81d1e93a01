// StrPtrDict: a dictionary of views.
//
// Shaped like StrBufDict, but each record holds two StrPtr views of the
// caller's texts, which must outlive their use by the dictionary.  Nothing
// is copied and nothing is owned but the records themselves.

#pragma once

#include "support/strdict.h"
#include "support/vararray.h"

class StrPtrDict : public StrDict
{
public:
    StrPtrDict() = default;
    ~StrPtrDict() override;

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
