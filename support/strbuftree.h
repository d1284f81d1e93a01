// Sorted dictionaries on the AVL tree.
//
// StrArrVTree stores key records: a key and the list of its values.
// StrBufTree is a StrDict over it that keeps its variables in key order
// (byte order, ignoring the process-wide case mode) and any number of values
// per name; its iterator visits every value, while VarAt sees only each
// key's first one.  StrBufTreeIdx also remembers the order of the stores, so
// VarAt and VarCount there walk every stored value in that order.

#pragma once

#include "support/strbuf.h"
#include "support/strdict.h"
#include "support/vararray.h"
#include "support/vvartree.h"

// A key and its values.  Records stored in the tree own their key text and
// their values; a record made from a name only to look it up merely points
// at the caller's text.
class StrTreeKeyRecord
{
public:
    StrTreeKeyRecord() = default;
    explicit StrTreeKeyRecord(const StrPtr &name) : key(name) {}
    StrTreeKeyRecord(const StrTreeKeyRecord &) = delete;
    StrTreeKeyRecord &operator=(const StrTreeKeyRecord &) = delete;

    const StrPtr &Key() const { return key; }
    StrBuf *Value(int i) const { return static_cast<StrBuf *>(values.Get(i)); }
    int ValueCount() const { return values.Count(); }

private:
    friend class StrArrVTree;
    friend class StrBufTree;

    StrPtr key; // keyText for stored records
    StrBuf keyText;
    VarArray values; // of StrBuf *
};

class StrArrVTree : public VVarTree
{
public:
    ~StrArrVTree() override;

    // The keys as NUL-terminated texts, byte by byte: -1, 0 or 1.
    int Compare(const void *a, const void *b) override;
    // A stored record with a copy of the key; the values are handed over.
    void *Copy(const void *item) override;
    void Delete(void *item) override;
    void Format(const void *item, StrBuf *out) override;
};

class StrTreeIterator;

class StrBufTree : public StrDict
{
public:
    StrBufTree() = default;
    ~StrBufTree() override;

    StrDictIterator *GetIterator() override;
    StrPtr *FindVar(const StrPtr &name) override;
    void StoreVar(const StrPtr &name, const StrPtr &value) override;
    void EraseVar(const StrPtr &name) override;
    int VarAt(int i, StrPtr &name, StrPtr &value) override;
    void ClearVars() override;
    int VarCount() override { return tree.Count(); }

protected:
    friend class StrTreeIterator;

    // Appends a copy of value to name's values, adding the key when new.
    // The key record, or null when the tree could not take the key; *stored
    // is set to the stored copy of value.
    StrTreeKeyRecord *StoreValue(const StrPtr &name, const StrPtr &value, StrBuf **stored);
    // Removes the key record, first stopping an iterator that stands on it.
    void EraseRecord(StrTreeKeyRecord *record);

    StrArrVTree tree;

private:
    StrTreeIterator *treeIterator = nullptr;
    // VarAt remembers where it was, so walking it in order is linear.
    int atIndex = -1;
    VarTreeNode *atNode = nullptr;
};

class StrTreeIterator : public StrDictIterator
{
public:
    explicit StrTreeIterator(StrBufTree *d) : dict(d) { Reset(); }

    int Get(StrPtr &name, StrPtr &value) override;
    void Next() override;
    void Reset() override;

private:
    friend class StrBufTree;

    VarTreeNode *node = nullptr;
    StrBufTree *dict;
    int valueIndex = 0;
};

class StrBufTreeIdx : public StrBufTree
{
public:
    StrBufTreeIdx() = default;
    ~StrBufTreeIdx() override;

    void StoreVar(const StrPtr &name, const StrPtr &value) override;
    void EraseVar(const StrPtr &name) override;
    int VarAt(int i, StrPtr &name, StrPtr &value) override;
    void ClearVars() override;
    int VarCount() override { return index.Count(); }

private:
    struct IndexRecord
    {
        StrTreeKeyRecord *key;
        StrBuf *value;
    };

    void ClearIndex();

    VarArray index; // of IndexRecord *, in the order stored
};
