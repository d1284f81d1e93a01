// VVarTree: AVL insertion, removal and rotations.
//
// Every node keeps its height, so balances are recomputed from the children
// rather than adjusted by case.  After a change the path to the root is
// retraced until a subtree's height comes out as it was: above that point
// nothing can have changed.  An insertion needs at most one (single or
// double) rotation; a removal may need one on every level, so it retraces
// all the way when heights keep shrinking.

#include "support/vvartree.h"

#include <new>

#include "support/debug.h"
#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/strbuf.h"

VVarTree::~VVarTree()
{
    // Items are the derived tree's to delete (its destructor calls Clear);
    // whatever nodes remain are at least not leaked.
    FreeNodes(root);
}

void VVarTree::Dump(const void *item)
{
    StrBuf text;
    Format(item, &text);
    Debug::Printf("%s\n", text.Text());
}

void *VVarTree::Replace(void *old, const void *item)
{
    Delete(old);
    return Copy(item);
}

VarTreeNode *VVarTree::AllocateNode()
{
    return new (std::nothrow) VarTreeNode;
}

VarTreeNode *VVarTree::Find(const void *item)
{
    VarTreeNode *node = root;
    while (node)
    {
        int r = Compare(item, node->item);
        if (r == 0) return node;
        node = r < 0 ? node->left : node->right;
    }
    return nullptr;
}

void *VVarTree::Put(const void *item, Error *e, int mode)
{
    if (!CanPut(e)) return nullptr;

    VarTreeNode *parent = nullptr;
    VarTreeNode *node = root;
    int r = 0;
    while (node)
    {
        r = Compare(item, node->item);
        if (r == 0) break;
        parent = node;
        node = r < 0 ? node->left : node->right;
    }

    if (node)
    {
        if (mode == PutInsert) return nullptr;
        if (node->item != item) node->item = Replace(node->item, item);
        return node->item;
    }

    if (mode == PutReplace) return nullptr;

    // The node first: when it cannot be had, no copy has been made that
    // would need undoing.
    VarTreeNode *added = AllocateNode();
    if (!added)
    {
        if (e) e->Set(MsgDb::RequestTooLargeServerMemory);
        return nullptr;
    }
    added->item = Copy(item);
    added->parent = parent;
    added->tree = this;
    ++count;

    if (!parent)
        root = added;
    else if (r < 0)
        parent->left = added;
    else
        parent->right = added;

    Retrace(parent);
    return added->item;
}

void *VVarTree::Get(const void *item)
{
    VarTreeNode *node = Find(item);
    return node ? node->item : nullptr;
}

int VVarTree::Remove(const void *item)
{
    VarTreeNode *node = Find(item);
    if (!node) return 0;

    // The lowest node whose subtree changed: retracing starts there.
    VarTreeNode *lowest;
    if (node->left && node->right)
    {
        VarTreeNode *successor = node->right;
        while (successor->left)
            successor = successor->left;

        if (successor->parent == node)
        {
            lowest = successor;
        }
        else
        {
            lowest = successor->parent;
            // The successor's right subtree takes its place.
            lowest->left = successor->right;
            if (successor->right) successor->right->parent = lowest;
            successor->right = node->right;
            node->right->parent = successor;
        }

        successor->left = node->left;
        node->left->parent = successor;
        ReplaceChild(node->parent, node, successor);
        // Standing in for the removed node: its height is what retracing
        // compares against above this point.
        successor->height = node->height;
        successor->balance = node->balance;
    }
    else
    {
        VarTreeNode *child = node->left ? node->left : node->right;
        ReplaceChild(node->parent, node, child);
        lowest = node->parent;
    }

    Delete(node->item);
    delete node;
    --count;

    Retrace(lowest);
    return 1;
}

VarTreeNode *VVarTree::FirstNode() const
{
    VarTreeNode *node = root;
    while (node && node->left)
        node = node->left;
    return node;
}

VarTreeNode *VVarTree::NextNode(const VarTreeNode *node) const
{
    if (!node) return nullptr;
    if (node->right)
    {
        VarTreeNode *next = node->right;
        while (next->left)
            next = next->left;
        return next;
    }
    while (node->parent && node->parent->right == node)
        node = node->parent;
    return node->parent;
}

void VVarTree::Clear()
{
    ClearBelow(root);
    root = nullptr;
    count = 0;
}

// Each node's item first, then its subtrees.  The recursion is as deep as
// the tree, which stays logarithmic.
void VVarTree::ClearBelow(VarTreeNode *node)
{
    if (!node) return;
    Delete(node->item);
    ClearBelow(node->left);
    ClearBelow(node->right);
    delete node;
}

void VVarTree::FreeNodes(VarTreeNode *node)
{
    if (!node) return;
    FreeNodes(node->left);
    FreeNodes(node->right);
    delete node;
}

void VVarTree::ReplaceChild(VarTreeNode *parent, VarTreeNode *old, VarTreeNode *now)
{
    if (now) now->parent = parent;
    if (!parent)
        root = now;
    else if (parent->left == old)
        parent->left = now;
    else
        parent->right = now;
}

void VVarTree::Update(VarTreeNode *node)
{
    int lh = node->left ? node->left->height : 0;
    int rh = node->right ? node->right->height : 0;
    node->height = 1 + (lh > rh ? lh : rh);
    node->balance = lh - rh;
}

// p's right child takes p's place; p becomes its left child and takes the
// child's former left subtree as its right one.
VarTreeNode *VVarTree::RotateLeft(VarTreeNode *p)
{
    VarTreeNode *r = p->right;
    p->right = r->left;
    if (r->left) r->left->parent = p;
    ReplaceChild(p->parent, p, r);
    r->left = p;
    p->parent = r;
    Update(p);
    Update(r);
    return r;
}

VarTreeNode *VVarTree::RotateRight(VarTreeNode *p)
{
    VarTreeNode *l = p->left;
    p->left = l->right;
    if (l->right) l->right->parent = p;
    ReplaceChild(p->parent, p, l);
    l->right = p;
    p->parent = l;
    Update(p);
    Update(l);
    return l;
}

// Brings p's balance back into -1..1; returns the subtree's new top.
VarTreeNode *VVarTree::Rebalance(VarTreeNode *p)
{
    if (p->balance < -1)
    {
        if (p->right->balance > 0) RotateRight(p->right);
        return RotateLeft(p);
    }
    if (p->balance > 1)
    {
        if (p->left->balance < 0) RotateLeft(p->left);
        return RotateRight(p);
    }
    return p;
}

void VVarTree::Retrace(VarTreeNode *node)
{
    while (node)
    {
        int before = node->height;
        Update(node);
        node = Rebalance(node);
        if (node->height == before) return;
        node = node->parent;
    }
}
