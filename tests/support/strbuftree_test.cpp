// Tests of the tree dictionaries: several values per name, key order by
// bytes whatever the case mode, VarAt/VarCount of StrBufTree (keys) against
// StrBufTreeIdx (every store in order), the iterator, and erasing a name
// whose case variant is also stored.  A random sequence of stores and erases
// is checked against plain std containers.

#include "support/strbuftree.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace strbuftree_test
{

namespace
{

using Vars = std::vector<std::pair<std::string, std::string>>;

Vars ByVarAt(StrDict &dict)
{
    Vars out;
    StrPtr name, value;
    for (int i = 0; dict.VarAt(i, name, value); ++i)
        out.emplace_back(name.Text(), value.Text());
    return out;
}

Vars ByIterator(StrDict &dict)
{
    Vars out;
    StrDictIterator *it = dict.GetIterator();
    StrPtr name, value;
    for (; it->Get(name, value); it->Next())
        out.emplace_back(name.Text(), value.Text());
    return out;
}

std::string Find(StrDict &dict, const char *name)
{
    StrPtr *value = dict.FindVar(StrRef(name));
    return value ? value->Text() : "<null>";
}

// Restores the process-wide case mode that a test changes.
class StrBufTreeTest : public testing::Test
{
protected:
    void TearDown() override { StrPtr::caseMode = savedMode; }
    int savedMode = StrPtr::caseMode;
};

TEST_F(StrBufTreeTest, TwoValuesOfOneNameInTreeAndIndex)
{
    StrBufTree tree;
    StrBufTreeIdx idx;
    for (StrDict *d : {static_cast<StrDict *>(&tree), static_cast<StrDict *>(&idx)})
    {
        d->SetVar("a", "1");
        d->SetVar("a", "2");
    }

    EXPECT_EQ(tree.VarCount(), 1);
    EXPECT_EQ(Find(tree, "a"), "1");
    EXPECT_EQ(ByIterator(tree), (Vars{{"a", "1"}, {"a", "2"}}));
    EXPECT_EQ(ByVarAt(tree), (Vars{{"a", "1"}}));

    EXPECT_EQ(idx.VarCount(), 2);
    EXPECT_EQ(Find(idx, "a"), "1");
    EXPECT_EQ(ByVarAt(idx), (Vars{{"a", "1"}, {"a", "2"}}));
}

TEST_F(StrBufTreeTest, KeysInByteOrderStoresInStoredOrder)
{
    StrPtr::caseMode = 1;
    StrBufTree tree;
    StrBufTreeIdx idx;
    const char *stores[][2] = {{"c", "3"}, {"b", "2"}, {"B", "20"}, {"a", "1"}, {"c", "30"}};
    for (auto &s : stores)
    {
        tree.SetVar(s[0], s[1]);
        idx.SetVar(s[0], s[1]);
    }
    // "B" and "b" are different keys; "B" (0x42) sorts before "a" (0x61).
    EXPECT_EQ(ByVarAt(tree), (Vars{{"B", "20"}, {"a", "1"}, {"b", "2"}, {"c", "3"}}));
    EXPECT_EQ(ByIterator(tree),
              (Vars{{"B", "20"}, {"a", "1"}, {"b", "2"}, {"c", "3"}, {"c", "30"}}));
    EXPECT_EQ(Find(tree, "B"), "20");
    EXPECT_EQ(Find(tree, "b"), "2");
    EXPECT_EQ(Find(tree, "d"), "<null>");

    EXPECT_EQ(ByVarAt(idx), (Vars{{"c", "3"}, {"b", "2"}, {"B", "20"}, {"a", "1"}, {"c", "30"}}));
    EXPECT_EQ(ByIterator(idx), ByIterator(tree)); // the iterator walks the tree
}

// Erasing "A" must leave "a" whole in the index too: the index follows the
// tree's byte-exact keys, not the case mode.
TEST_F(StrBufTreeTest, EraseOfOneCaseKeepsTheOtherInEveryMode)
{
    for (int mode : {0, 1, 2})
    {
        SCOPED_TRACE(mode);
        StrPtr::caseMode = mode;
        StrBufTreeIdx idx;
        idx.SetVar("a", "1");
        idx.SetVar("A", "2");
        idx.SetVar("b", "3");
        idx.SetVar("A", "4");

        idx.EraseVar(StrRef("A"));
        EXPECT_EQ(Find(idx, "A"), "<null>");
        EXPECT_EQ(Find(idx, "a"), "1");
        EXPECT_EQ(idx.VarCount(), 2);
        EXPECT_EQ(ByVarAt(idx), (Vars{{"a", "1"}, {"b", "3"}}));
        EXPECT_EQ(ByIterator(idx), (Vars{{"a", "1"}, {"b", "3"}}));
    }
}

TEST_F(StrBufTreeTest, EraseAbsentAndClear)
{
    StrBufTreeIdx idx;
    idx.SetVar("x", "1");
    idx.EraseVar(StrRef("y"));
    EXPECT_EQ(ByVarAt(idx), (Vars{{"x", "1"}}));

    idx.ClearVars();
    EXPECT_EQ(idx.VarCount(), 0);
    EXPECT_EQ(Find(idx, "x"), "<null>");
    EXPECT_EQ(ByIterator(idx), Vars{});
    idx.SetVar("z", "2");
    EXPECT_EQ(ByVarAt(idx), (Vars{{"z", "2"}}));
}

TEST_F(StrBufTreeTest, IteratorIsOneObjectRewoundAndSurvivesErasingItsKey)
{
    StrBufTree tree;
    EXPECT_EQ(ByIterator(tree), Vars{});
    tree.SetVar("a", "1");
    tree.SetVar("b", "2");

    StrDictIterator *it = tree.GetIterator();
    it->Next();
    StrPtr name, value;
    ASSERT_TRUE(it->Get(name, value));
    EXPECT_STREQ(name.Text(), "b");
    EXPECT_EQ(tree.GetIterator(), it);
    ASSERT_TRUE(it->Get(name, value));
    EXPECT_STREQ(name.Text(), "a"); // rewound

    // The key under the iterator goes away: the walk ends, it never
    // reads the freed key.
    tree.EraseVar(StrRef("a"));
    EXPECT_FALSE(it->Get(name, value));
    it->Next();
    EXPECT_FALSE(it->Get(name, value));
    EXPECT_EQ(ByIterator(tree), (Vars{{"b", "2"}}));
}

TEST_F(StrBufTreeTest, NamesCompareAsTextsUpToNulAndNeverPastTheView)
{
    StrBufTree tree;
    tree.SetVar("abc", "1");
    // A view of "ab" inside a longer buffer, not terminated after "ab".
    const char buffer[] = "abcdef";
    EXPECT_EQ(tree.FindVar(StrPtr(buffer, 2)), nullptr);
    ASSERT_NE(tree.FindVar(StrPtr(buffer, 3)), nullptr);
    // A name with an embedded NUL is the text before it.
    EXPECT_NE(tree.FindVar(StrPtr("abc\0x", 5)), nullptr);
}

TEST_F(StrBufTreeTest, ConvenienceOperationsOfTheDictionary)
{
    StrBufTreeIdx idx;
    idx.SetVarFromText("k=v");
    idx.ReplaceVar("k", "w");
    idx.SetVar("n", 42);
    EXPECT_EQ(ByVarAt(idx), (Vars{{"k", "w"}, {"n", "42"}}));

    StrBufTree copy;
    copy.CopyVars(idx);
    EXPECT_EQ(ByIterator(copy), (Vars{{"k", "w"}, {"n", "42"}}));
}

// Random stores and erases over names that differ in case only; the index
// is checked against the list of stores, the tree against a map of value
// lists, after every step.
TEST_F(StrBufTreeTest, RandomStoresAndErasesMatchPlainContainers)
{
    const char *names[] = {"a", "A", "ab", "aB", "b", "B", "", "z"};
    for (int mode : {0, 1, 2})
    {
        SCOPED_TRACE(mode);
        StrPtr::caseMode = mode;
        std::mt19937 rng(99 + mode);
        StrBufTree tree;
        StrBufTreeIdx idx;
        Vars stores;
        std::map<std::string, std::vector<std::string>> keys;

        for (int step = 0; step < 600; ++step)
        {
            std::string name = names[rng() % (sizeof names / sizeof *names)];
            if (rng() % 4)
            {
                std::string value = std::to_string(step);
                tree.SetVar(name.c_str(), value.c_str());
                idx.SetVar(name.c_str(), value.c_str());
                stores.emplace_back(name, value);
                keys[name].push_back(value);
            }
            else
            {
                tree.EraseVar(StrRef(name.c_str()));
                idx.EraseVar(StrRef(name.c_str()));
                std::erase_if(stores, [&](const auto &s) { return s.first == name; });
                keys.erase(name);
            }

            Vars all, firsts;
            for (const auto &[k, values] : keys)
            {
                firsts.emplace_back(k, values.front());
                for (const std::string &v : values)
                    all.emplace_back(k, v);
            }
            ASSERT_EQ(ByVarAt(idx), stores) << "step " << step;
            ASSERT_EQ(idx.VarCount(), static_cast<int>(stores.size()));
            ASSERT_EQ(ByIterator(idx), all) << "step " << step;
            ASSERT_EQ(ByVarAt(tree), firsts) << "step " << step;
            ASSERT_EQ(tree.VarCount(), static_cast<int>(keys.size()));
            ASSERT_EQ(ByIterator(tree), all) << "step " << step;
            ASSERT_EQ(Find(tree, name.c_str()), keys.count(name) ? keys[name].front() : "<null>");
        }
    }
}

} // namespace

} // namespace strbuftree_test
