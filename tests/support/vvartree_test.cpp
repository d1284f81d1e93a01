// Tests of the AVL tree: Put modes, removal with rebalancing on every level,
// traversal, clearing, refused and failed insertions.  A random sequence of
// operations is checked against std::map, and the whole AVL invariant
// (balances, stored heights, parent links, order) after every step.

#include "support/vvartree.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/strbuf.h"

namespace vvartree_test
{

namespace
{

struct Pair
{
    int key;
    int value;
};

// Items are Pairs ordered by key; counts copies and deletes so ownership
// mistakes show up as a mismatch (and as leaks under the sanitiser).
class PairTree : public VVarTree
{
public:
    ~PairTree() override { Clear(); }

    int Compare(const void *a, const void *b) override
    {
        int x = static_cast<const Pair *>(a)->key, y = static_cast<const Pair *>(b)->key;
        return x < y ? -1 : x > y ? 1 : 0;
    }
    void *Copy(const void *item) override
    {
        ++copies;
        return new Pair(*static_cast<const Pair *>(item));
    }
    void Delete(void *item) override
    {
        ++deletes;
        delete static_cast<Pair *>(item);
    }
    void Format(const void *item, StrBuf *out) override
    {
        const Pair *p = static_cast<const Pair *>(item);
        out->Clear();
        *out << p->key << "=" << p->value;
    }
    int CanPut(Error *e) override { return refuse ? 0 : 1; }

    int Height() const { return Root() ? Root()->Height() : 0; }

    int copies = 0;
    int deletes = 0;
    bool refuse = false;
};

// Checks the subtree below node and returns its true height.
int CheckSubtree(const VarTreeNode *node, const VarTreeNode *parent, const VVarTree *tree,
                 std::vector<int> &keys)
{
    if (!node) return 0;
    EXPECT_EQ(node->Parent(), parent);
    EXPECT_EQ(node->Tree(), tree);
    int lh = CheckSubtree(node->Left(), node, tree, keys);
    keys.push_back(static_cast<const Pair *>(node->Item())->key);
    int rh = CheckSubtree(node->Right(), node, tree, keys);
    int height = 1 + std::max(lh, rh);
    EXPECT_EQ(node->Height(), height) << "key " << keys.back();
    EXPECT_EQ(node->Balance(), lh - rh) << "key " << keys.back();
    EXPECT_GE(node->Balance(), -1) << "key " << keys.back();
    EXPECT_LE(node->Balance(), 1) << "key " << keys.back();
    return height;
}

// The AVL invariant, and the contents equal to the expected keys.
void CheckTree(PairTree &tree, const std::map<int, int> &expected)
{
    std::vector<int> keys;
    CheckSubtree(tree.Root(), nullptr, &tree, keys);
    ASSERT_EQ(tree.Count(), static_cast<int>(expected.size()));
    ASSERT_EQ(keys.size(), expected.size());

    // In-order traversal through FirstNode/NextNode, with the values.
    auto it = expected.begin();
    for (VarTreeNode *n = tree.FirstNode(); n; n = tree.NextNode(n), ++it)
    {
        ASSERT_NE(it, expected.end());
        const Pair *p = static_cast<const Pair *>(n->Item());
        EXPECT_EQ(p->key, it->first);
        EXPECT_EQ(p->value, it->second);
    }
    EXPECT_EQ(it, expected.end());
}

void *PutPair(PairTree &tree, int key, int value, int mode, Error *e = nullptr)
{
    Error local;
    Pair p{key, value};
    return tree.Put(&p, e ? e : &local, mode);
}

int GetValue(PairTree &tree, int key)
{
    Pair p{key, 0};
    const Pair *found = static_cast<const Pair *>(tree.Get(&p));
    return found ? found->value : -1;
}

TEST(VVarTreePut, ModesInsertAndReplaceByPresence)
{
    struct Case
    {
        const char *name;
        int mode;
        bool present;
        bool stored; // a non-null result
        int count;   // keys afterwards
        int value;   // value under key 5 afterwards (-1 absent)
    };
    const Case cases[] = {
        {"insert absent", VVarTree::PutInsert, false, true, 2, 20},
        {"insert present keeps old", VVarTree::PutInsert, true, false, 2, 10},
        {"replace absent adds nothing", VVarTree::PutReplace, false, false, 1, -1},
        {"replace present", VVarTree::PutReplace, true, true, 2, 20},
        {"either absent", VVarTree::PutEither, false, true, 2, 20},
        {"either present", VVarTree::PutEither, true, true, 2, 20},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        PairTree tree;
        PutPair(tree, 1, 1, VVarTree::PutInsert);
        if (c.present) PutPair(tree, 5, 10, VVarTree::PutInsert);
        int copiesBefore = tree.copies;

        void *result = PutPair(tree, 5, 20, c.mode);
        EXPECT_EQ(result != nullptr, c.stored);
        EXPECT_EQ(tree.Count(), c.count);
        EXPECT_EQ(GetValue(tree, 5), c.value);
        if (result)
        {
            Pair probe{5, 0};
            EXPECT_EQ(result, tree.Get(&probe)); // the stored copy is returned
        }
        // A replacement deletes the old copy and stores a new one.
        EXPECT_EQ(tree.copies - copiesBefore, c.stored ? 1 : 0);
        EXPECT_EQ(tree.deletes, c.present && c.stored ? 1 : 0);
    }
}

TEST(VVarTreePut, StoredObjectItselfIsNotReplaced)
{
    PairTree tree;
    void *stored = PutPair(tree, 3, 30, VVarTree::PutInsert);
    Error e;
    EXPECT_EQ(tree.Put(stored, &e, VVarTree::PutEither), stored);
    EXPECT_EQ(tree.copies, 1);
    EXPECT_EQ(tree.deletes, 0);
}

TEST(VVarTreePut, RefusedByCanPutStoresNothing)
{
    PairTree tree;
    tree.refuse = true;
    EXPECT_EQ(PutPair(tree, 1, 1, VVarTree::PutEither), nullptr);
    EXPECT_EQ(tree.Count(), 0);
    EXPECT_EQ(tree.copies, 0);
}

// A tree whose node allocation fails on demand, as when memory runs out.
class StarvedTree : public PairTree
{
public:
    bool starve = false;

protected:
    VarTreeNode *AllocateNode() override { return starve ? nullptr : PairTree::AllocateNode(); }
};

TEST(VVarTreePut, FailedAllocationIsReportedAndStoresNothing)
{
    StarvedTree tree;
    PutPair(tree, 1, 1, VVarTree::PutInsert);
    tree.starve = true;

    Error e;
    EXPECT_EQ(PutPair(tree, 2, 2, VVarTree::PutEither, &e), nullptr);
    EXPECT_TRUE(e.IsFatal());
    EXPECT_TRUE(e.CheckId(MsgDb::RequestTooLargeServerMemory));
    StrBuf text;
    e.Fmt(&text);
    EXPECT_STREQ(text.Text(), "Request too large for server memory (try later?).");

    EXPECT_EQ(tree.copies, 1); // no copy made for the failed node
    CheckTree(tree, {{1, 1}});

    // Replacing needs no node, so it still works.
    Error e2;
    EXPECT_NE(PutPair(tree, 1, 9, VVarTree::PutReplace, &e2), nullptr);
    EXPECT_FALSE(e2.Test());
    EXPECT_EQ(GetValue(tree, 1), 9);
}

TEST(VVarTreeBalance, AscendingInsertionsStayWithinTheAvlBound)
{
    PairTree tree;
    std::map<int, int> expected;
    for (int k = 0; k < 1000; ++k)
    {
        PutPair(tree, k, k, VVarTree::PutInsert);
        expected[k] = k;
    }
    CheckTree(tree, expected);
    EXPECT_LE(tree.Height(), 14);
}

// The Fibonacci tree of height 5 built by these insertions is as lopsided
// as AVL allows; removing 12 unbalances 11 and, once that is rotated, the
// root as well, so the removal must rebalance two levels.
TEST(VVarTreeRemove, RebalancesEveryLevelUpToTheRoot)
{
    PairTree tree;
    std::map<int, int> expected;
    for (int k : {8, 5, 11, 3, 7, 10, 12, 2, 4, 6, 9, 1})
    {
        PutPair(tree, k, k, VVarTree::PutInsert);
        expected[k] = k;
    }
    CheckTree(tree, expected);
    ASSERT_EQ(tree.Height(), 5);

    Pair twelve{12, 0};
    EXPECT_EQ(tree.Remove(&twelve), 1);
    expected.erase(12);
    CheckTree(tree, expected);
    EXPECT_EQ(static_cast<const Pair *>(tree.Root()->Item())->key, 5);
    EXPECT_EQ(tree.Height(), 4);
}

TEST(VVarTreeRemove, MissingKeyAndEachNodeShape)
{
    struct Case
    {
        const char *name;
        int key;
    };
    // Over the tree 4(2(1,3),6(5,7(,8))).
    const Case cases[] = {
        {"leaf", 1},
        {"one child", 7},
        {"two children, successor is the right child", 6},
        {"two children, successor deeper", 4},
        {"absent", 9},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        PairTree tree;
        std::map<int, int> expected;
        for (int k : {4, 2, 6, 1, 3, 5, 7, 8})
        {
            PutPair(tree, k, k * 10, VVarTree::PutInsert);
            expected[k] = k * 10;
        }
        Pair probe{c.key, 0};
        EXPECT_EQ(tree.Remove(&probe), expected.erase(c.key) ? 1 : 0);
        CheckTree(tree, expected);
        EXPECT_EQ(tree.deletes, c.key == 9 ? 0 : 1);
    }
}

TEST(VVarTreeClear, DeletesEveryItem)
{
    PairTree tree;
    for (int k = 0; k < 100; ++k)
        PutPair(tree, (k * 37) % 100, k, VVarTree::PutInsert);
    tree.Clear();
    EXPECT_EQ(tree.Count(), 0);
    EXPECT_EQ(tree.Root(), nullptr);
    EXPECT_EQ(tree.FirstNode(), nullptr);
    EXPECT_EQ(tree.deletes, 100);
    EXPECT_EQ(PutPair(tree, 1, 1, VVarTree::PutInsert) != nullptr, true);
    CheckTree(tree, {{1, 1}});
}

TEST(VVarTreeDump, WritesTheFormattedItemAndANewline)
{
    PairTree tree;
    Pair p{5, 50};
    testing::internal::CaptureStdout();
    tree.Dump(&p);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "5=50\n");
}

// Random puts in every mode, removals and lookups over a small key range
// (so hits and misses are both common), against std::map.
TEST(VVarTreeRandom, MatchesMapAndKeepsInvariant)
{
    struct Case
    {
        const char *name;
        unsigned seed;
        int keyRange;
        int steps;
    };
    const Case cases[] = {
        {"dense keys", 1, 64, 3000},
        {"sparse keys", 2, 100000, 3000},
        {"mid range", 3, 500, 3000},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(c.seed);
        std::uniform_int_distribution<int> keyOf(0, c.keyRange - 1);
        PairTree tree;
        std::map<int, int> expected;
        for (int step = 0; step < c.steps; ++step)
        {
            int key = keyOf(rng);
            int value = static_cast<int>(rng() % 1000);
            int op = static_cast<int>(rng() % 10);
            if (op < 5)
            {
                int mode = op % 3;
                bool present = expected.count(key) != 0;
                void *result = PutPair(tree, key, value, mode);
                bool stores = present ? mode != VVarTree::PutInsert : mode != VVarTree::PutReplace;
                EXPECT_EQ(result != nullptr, stores);
                if (stores) expected[key] = value;
            }
            else if (op < 8)
            {
                Pair probe{key, 0};
                EXPECT_EQ(tree.Remove(&probe), static_cast<int>(expected.erase(key)));
            }
            else
            {
                auto it = expected.find(key);
                EXPECT_EQ(GetValue(tree, key), it == expected.end() ? -1 : it->second);
            }
            CheckTree(tree, expected);
            if (testing::Test::HasFailure()) return;
        }
        tree.Clear();
        EXPECT_EQ(tree.copies, tree.deletes);
    }
}

} // namespace

} // namespace vvartree_test
