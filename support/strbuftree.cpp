// StrArrVTree, StrBufTree, StrBufTreeIdx and the tree iterator.

#include "support/strbuftree.h"

#include <cstring>

#include "support/error.h"

namespace
{

// Compares as NUL-terminated texts, but never reads past a view's length:
// a name handed in may be a slice of a larger buffer.
size_t TextLength(const StrPtr &text)
{
    const void *nul = std::memchr(text.Text(), 0, text.Length());
    return nul ? static_cast<const char *>(nul) - text.Text() : text.Length();
}

int CompareKeys(const StrPtr &a, const StrPtr &b)
{
    size_t la = TextLength(a);
    size_t lb = TextLength(b);
    // Only the bytes both texts have are compared, as unsigned values, and the length decides a
    // tie, so a prefix sorts first: for "ab" and "abc" two bytes match, then 2 < 3 gives -1.
    int r = std::memcmp(a.Text(), b.Text(), la < lb ? la : lb);
    if (r == 0) return la < lb ? -1 : la > lb ? 1 : 0;
    return r < 0 ? -1 : 1;
}

} // namespace

StrArrVTree::~StrArrVTree()
{
    // Clearing has to happen in this destructor: once the base destructor runs, a virtual call no
    // longer reaches this class's Delete, which knows how to free the records.
    Clear();
}

int StrArrVTree::Compare(const void *a, const void *b)
{
    return CompareKeys(static_cast<const StrTreeKeyRecord *>(a)->key,
                       static_cast<const StrTreeKeyRecord *>(b)->key);
}

void *StrArrVTree::Copy(const void *item)
{
    const StrTreeKeyRecord *source = static_cast<const StrTreeKeyRecord *>(item);
    StrTreeKeyRecord *record = new StrTreeKeyRecord;
    record->keyText.Set(source->key);
    // The key is pointed at keyText only after the text has been copied in, because filling
    // keyText can move its buffer. From here on the record no longer depends on the caller's
    // bytes.
    record->key.Set(record->keyText);
    // Only the pointers are copied, so the new record takes over the StrBufs and Delete will free
    // them. The probe that StoreValue passes has no values, so its loop does nothing.
    for (int i = 0; i < source->values.Count(); ++i)
        record->values.Put(source->values.Get(i));
    return record;
}

void StrArrVTree::Delete(void *item)
{
    StrTreeKeyRecord *record = static_cast<StrTreeKeyRecord *>(item);
    for (int i = 0; i < record->values.Count(); ++i)
        delete static_cast<StrBuf *>(record->values.Get(i));
    delete record;
}

void StrArrVTree::Format(const void *item, StrBuf *out)
{
    out->Set(static_cast<const StrTreeKeyRecord *>(item)->key);
}

StrBufTree::~StrBufTree()
{
    delete treeIterator;
}

StrDictIterator *StrBufTree::GetIterator()
{
    // There is one iterator per tree, so a second call rewinds a walk still in progress. The
    // constructor resets itself, which is why only the reuse branch calls Reset.
    if (!treeIterator)
        treeIterator = new StrTreeIterator(this);
    else
        treeIterator->Reset();
    return treeIterator;
}

StrPtr *StrBufTree::FindVar(const StrPtr &name)
{
    StrTreeKeyRecord probe(name);
    StrTreeKeyRecord *record = static_cast<StrTreeKeyRecord *>(tree.Get(&probe));
    return record ? record->Value(0) : nullptr;
}

StrTreeKeyRecord *StrBufTree::StoreValue(const StrPtr &name, const StrPtr &value, StrBuf **stored)
{
    StrTreeKeyRecord probe(name);
    StrTreeKeyRecord *record = static_cast<StrTreeKeyRecord *>(tree.Get(&probe));
    if (!record)
    {
        // A store the tree cannot take is dropped; the dictionary
        // interface has no way to report it.
        Error e;
        record = static_cast<StrTreeKeyRecord *>(tree.Put(&probe, &e, VVarTree::PutEither));
        // *stored stays unset on this path, so a caller must test the returned record before using
        // it.
        if (!record) return nullptr;
        // A new key can shift the position of the keys after it: with "a" and "c" stored, position
        // 1 is "c" until "b" arrives. Another value for an existing key moves nothing, so the
        // remembered place survives that.
        atIndex = -1;
    }
    StrBuf *copy = new StrBuf(value);
    record->values.Put(copy);
    *stored = copy;
    return record;
}

void StrBufTree::StoreVar(const StrPtr &name, const StrPtr &value)
{
    StrBuf *stored;
    StoreValue(name, value, &stored);
}

void StrBufTree::EraseRecord(StrTreeKeyRecord *record)
{
    // With a null node the iterator's Get returns 0 and Next does nothing until Reset. This must
    // come before the removal, while the node and its item can still be compared.
    if (treeIterator && treeIterator->node && treeIterator->node->Item() == record)
        treeIterator->node = nullptr;
    atIndex = -1;
    tree.Remove(record);
}

void StrBufTree::EraseVar(const StrPtr &name)
{
    StrTreeKeyRecord probe(name);
    StrTreeKeyRecord *record = static_cast<StrTreeKeyRecord *>(tree.Get(&probe));
    if (record) EraseRecord(record);
}

int StrBufTree::VarAt(int i, StrPtr &name, StrPtr &value)
{
    if (i < 0 || i >= tree.Count()) return 0;
    // Nodes are only followed forward, so a smaller index starts over: going from 5 back to 3
    // returns to the first node and takes three steps, while going from 5 to 6 takes one.
    if (atIndex < 0 || i < atIndex)
    {
        atIndex = 0;
        atNode = tree.FirstNode();
    }
    for (; atIndex < i; ++atIndex)
        atNode = tree.NextNode(atNode);

    const StrTreeKeyRecord *record = static_cast<const StrTreeKeyRecord *>(atNode->Item());
    name.Set(record->key);
    if (record->ValueCount())
        value.Set(*record->Value(0));
    else
        value.Set("", 0);
    return 1;
}

void StrBufTree::ClearVars()
{
    // The iterator and VarAt's remembered place both hold node pointers, so they are dropped
    // before the nodes go.
    if (treeIterator) treeIterator->node = nullptr;
    atIndex = -1;
    tree.Clear();
}

int StrTreeIterator::Get(StrPtr &name, StrPtr &value)
{
    if (!node) return 0;
    const StrTreeKeyRecord *record = static_cast<const StrTreeKeyRecord *>(node->Item());
    if (valueIndex >= record->ValueCount()) return 0;
    name.Set(record->Key());
    value.Set(*record->Value(valueIndex));
    return 1;
}

void StrTreeIterator::Next()
{
    if (!node) return;
    const StrTreeKeyRecord *record = static_cast<const StrTreeKeyRecord *>(node->Item());
    // The node changes only after its last value: with two values, the first call moves valueIndex
    // from 0 to 1 and stays, the second reaches 2 and goes on to the next key at value 0.
    if (++valueIndex < record->ValueCount()) return;
    node = dict->tree.NextNode(node);
    valueIndex = 0;
}

void StrTreeIterator::Reset()
{
    node = dict->tree.FirstNode();
    valueIndex = 0;
}

StrBufTreeIdx::~StrBufTreeIdx()
{
    ClearIndex();
}

void StrBufTreeIdx::StoreVar(const StrPtr &name, const StrPtr &value)
{
    StrBuf *stored;
    StrTreeKeyRecord *record = StoreValue(name, value, &stored);
    if (record) index.Put(new IndexRecord{record, stored});
}

void StrBufTreeIdx::EraseVar(const StrPtr &name)
{
    StrTreeKeyRecord probe(name);
    StrTreeKeyRecord *record = static_cast<StrTreeKeyRecord *>(tree.Get(&probe));
    if (!record) return;

    // The index drops exactly the stores of the key that leaves the tree:
    // the record the tree's own comparison found.  Matching names by the
    // process-wide case mode instead would also drop "a" when erasing "A",
    // leaving a key the index no longer shows.
    int kept = 0;
    // Surviving entries slide down in store order. kept never exceeds i, so a slot is overwritten
    // only after it was read. For stores A, B, A, erasing A moves B to slot 0, leaves kept at 1,
    // and the loop below cuts the last two slots.
    for (int i = 0; i < index.Count(); ++i)
    {
        IndexRecord *entry = static_cast<IndexRecord *>(index.Get(i));
        if (entry->key == record)
            delete entry;
        else
            index.Replace(kept++, entry);
    }
    while (index.Count() > kept)
        index.Remove(index.Count() - 1);

    // The record goes last, so no index entry is left pointing at a key or value that has been
    // removed.
    EraseRecord(record);
}

int StrBufTreeIdx::VarAt(int i, StrPtr &name, StrPtr &value)
{
    const IndexRecord *entry = static_cast<const IndexRecord *>(index.Get(i));
    if (!entry) return 0;
    name.Set(entry->key->Key());
    value.Set(*entry->value);
    return 1;
}

void StrBufTreeIdx::ClearVars()
{
    // Index entries point into the tree's records, so they are dropped before the tree is emptied.
    ClearIndex();
    StrBufTree::ClearVars();
}

void StrBufTreeIdx::ClearIndex()
{
    // An entry owns neither its key nor its value; both belong to the tree, so only the entry
    // itself is freed here.
    for (int i = 0; i < index.Count(); ++i)
        delete static_cast<IndexRecord *>(index.Get(i));
    index.Clear();
}
