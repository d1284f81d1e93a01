// A balanced (AVL) binary search tree over untyped items.
//
// Derived trees say how items compare, how the tree makes its own copy of an
// item to store, how a stored item is freed and how it prints.  The tree
// owns its nodes and the stored copies.  Lookups descend from the root
// without recursion; insertions and removals rebalance on the way back up,
// so every operation is logarithmic.
//
// The base destructor cannot reach the derived Delete, so a derived tree
// calls Clear() in its own destructor.

#pragma once

class Error;
class StrBuf;
class VVarTree;

class VarTreeNode
{
public:
    void *Item() const { return item; }
    VarTreeNode *Parent() const { return parent; }
    VarTreeNode *Left() const { return left; }
    VarTreeNode *Right() const { return right; }
    // Height of the left subtree minus height of the right one.
    int Balance() const { return balance; }
    // 1 for a leaf.
    int Height() const { return height; }
    VVarTree *Tree() const { return tree; }

private:
    friend class VVarTree;

    void *item = nullptr;
    VarTreeNode *parent = nullptr;
    VarTreeNode *left = nullptr;
    VarTreeNode *right = nullptr;
    int balance = 0;
    int height = 1;
    VVarTree *tree = nullptr;
};

class VVarTree
{
public:
    VVarTree() = default;
    VVarTree(const VVarTree &) = delete;
    VVarTree &operator=(const VVarTree &) = delete;
    virtual ~VVarTree();

    virtual int Compare(const void *a, const void *b) = 0;
    virtual void *Copy(const void *item) = 0;
    virtual void Delete(void *item) = 0;
    // Writes Format of the item and a newline to the trace output.
    virtual void Dump(const void *item);
    virtual void Format(const void *item, StrBuf *out) = 0;
    // Asked before every insertion; 0 refuses it.
    virtual int CanPut(Error *e) { return 1; }
    virtual void *Replace(void *old, const void *item);

    // Put modes.
    enum
    {
        PutInsert = 0,  // insert when absent, else nothing
        PutReplace = 1, // replace when present, else nothing
        PutEither = 2   // insert or replace
    };

    // Inserts or replaces by mode; the stored item, or null when nothing
    // was stored (also when memory ran out: e then says so).
    void *Put(const void *item, Error *e, int mode);
    void *Get(const void *item);
    // Removes and deletes the equal item: 1 when there was one, else 0.
    int Remove(const void *item);

    VarTreeNode *FirstNode() const;
    VarTreeNode *NextNode(const VarTreeNode *node) const;
    const VarTreeNode *Root() const { return root; }

    void Clear();
    int Count() const { return count; }

protected:
    // Makes an empty node, or null when memory has run out.
    virtual VarTreeNode *AllocateNode();

private:
    VarTreeNode *Find(const void *item);
    void ReplaceChild(VarTreeNode *parent, VarTreeNode *old, VarTreeNode *now);
    static void Update(VarTreeNode *node);
    VarTreeNode *RotateLeft(VarTreeNode *p);
    VarTreeNode *RotateRight(VarTreeNode *p);
    VarTreeNode *Rebalance(VarTreeNode *p);
    void Retrace(VarTreeNode *node);
    void ClearBelow(VarTreeNode *node);
    static void FreeNodes(VarTreeNode *node);

    VarTreeNode *root = nullptr;
    int count = 0;
};
