// Dictionaries: the StrDict interface and its convenience
// operations over each concrete kind, the iterator, the missing-parameter
// report, and what sets the kinds apart: BufferDict's 20 entries and
// last-only erase, StrBufDict's kept records and swap on erase, StrPtrDict's
// views.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/bufferdict.h"
#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/strbufdict.h"
#include "support/strptrdict.h"

namespace strdict_test
{

namespace
{

// Runs the dictionary kinds through the StrDict interface. Typed suites repeat the same test
// bodies for BufferDict, StrBufDict and StrPtrDict, or for the two kinds that own their texts, and
// plain tests then cover the points where the kinds differ. S and Walk turn views and whole
// dictionaries into std::string, so one comparison covers names, values and order. The fixtures
// give each typed test a new dictionary, so no variables carry over; the process-wide
// StrPtr::caseMode does carry over and must be put back by the test that changes it.
std::string S(const StrPtr &p)
{
    return std::string(p.Text(), p.Length());
}

// A failed look-up shows as "<null>" in the comparison instead of dereferencing a null pointer.
std::string S(const StrPtr *p)
{
    return p ? S(*p) : std::string("<null>");
}

// The variables in order as "name=value" joined by ";", walked the standard
// way through the dictionary's iterator.
std::string Walk(StrDict &d)
{
    std::string all;
    // GetIterator rewinds the dictionary's one iterator, so calling Walk in the middle of another
    // walk over the same dictionary would restart that walk.
    StrDictIterator *it = d.GetIterator();
    StrPtr name, value;
    // Get reads the current variable without moving, so it is both the end test and the read. Even
    // an empty name with an empty value adds "=", so the text is non-empty after the first
    // variable and the separators stay right.
    for (; it->Get(name, value); it->Next())
        all += (all.empty() ? "" : ";") + S(name) + "=" + S(value);
    return all;
}

// ---------------------------------------------------------------------------
// Behaviour every kind shares (stores use texts that outlive the dictionary,
// as StrPtrDict needs)

template <typename Dict> class EveryDict : public testing::Test
{
protected:
    Dict dict;
};

using Kinds = testing::Types<BufferDict, StrBufDict, StrPtrDict>;
// Instantiates every EveryDict test once per kind; a new dictionary class joins the shared checks
// by being added to Kinds.
TYPED_TEST_SUITE(EveryDict, Kinds);

TYPED_TEST(EveryDict, FreshIteratorYieldsNothingAndIsReused)
{
    // Calls go through the base class, as callers of the interface make them; "this->" is needed
    // because the fixture is a template base.
    StrDict &d = this->dict;
    EXPECT_EQ(d.VarCount(), 0);
    StrDictIterator *it = d.GetIterator();
    StrPtr name, value;
    EXPECT_EQ(it->Get(name, value), 0);
    d.SetVar("a", "1");
    d.SetVar("b", "2");
    // The iterator was taken while the dictionary was empty, yet it must see the later stores:
    // from position 0, two steps pass "a" and "b" and the next Get returns 0.
    it->Next();
    it->Next();
    EXPECT_EQ(it->Get(name, value), 0); // moved past the end
    StrDictIterator *again = d.GetIterator();
    EXPECT_EQ(again, it); // the same object, rewound
    ASSERT_EQ(again->Get(name, value), 1);
    EXPECT_EQ(S(name), "a");
    EXPECT_EQ(Walk(d), "a=1;b=2");
}

TYPED_TEST(EveryDict, StoreFindAndVarAt)
{
    StrDict &d = this->dict;
    d.SetVar("client", "ws1");
    d.SetVar("user", "alice");
    d.SetVar("empty");
    EXPECT_EQ(d.VarCount(), 3);
    EXPECT_EQ(S(d.GetVar("user")), "alice");
    EXPECT_EQ(S(d.GetVar(StrRef("client"))), "ws1");
    // A name stored without a value is present with length 0, while an absent name gives a null
    // pointer; callers can tell the two apart.
    ASSERT_NE(d.GetVar("empty"), nullptr);
    EXPECT_EQ(d.GetVar("empty")->Length(), 0u);
    EXPECT_EQ(d.GetVar("absent"), nullptr);
    EXPECT_EQ(d.GetVar("use"), nullptr); // no prefix match
    EXPECT_EQ(d.GetVar("users"), nullptr);

    StrPtr name, value;
    ASSERT_EQ(d.VarAt(1, name, value), 1);
    EXPECT_EQ(S(name), "user");
    EXPECT_EQ(S(value), "alice");
    // With three variables the valid indexes are 0 to 2. Both the first index past the end and a
    // negative one must return 0.
    EXPECT_EQ(d.VarAt(3, name, value), 0);
    EXPECT_EQ(d.VarAt(-1, name, value), 0);
}

TYPED_TEST(EveryDict, NamesMatchByteForByteWhateverTheCaseMode)
{
    StrDict &d = this->dict;
    // The fixture has no TearDown, so the mode is restored by hand. The checks in between are
    // EXPECT, not ASSERT, because an early return would leave the changed mode to later tests.
    const int saved = StrPtr::caseMode;
    StrPtr::caseMode = 1;
    d.SetVar("Name", "v");
    EXPECT_EQ(d.GetVar("name"), nullptr);
    EXPECT_EQ(d.GetVar("NAME"), nullptr);
    EXPECT_EQ(S(d.GetVar("Name")), "v");
    StrPtr::caseMode = saved;
}

TYPED_TEST(EveryDict, StoringTwiceGivesTwoVariablesAndTheFirstWins)
{
    StrDict &d = this->dict;
    d.SetVar("a", "first");
    d.SetVar("b", "other");
    // SetVar appends without looking for the name, so three stores give three variables and
    // look-up stops at the first match.
    d.SetVar("a", "second");
    EXPECT_EQ(d.VarCount(), 3);
    EXPECT_EQ(S(d.GetVar("a")), "first");
    EXPECT_EQ(Walk(d), "a=first;b=other;a=second");
}

TYPED_TEST(EveryDict, ConvenienceSetters)
{
    StrDict &d = this->dict;
    // The casts choose between the two pointer overloads, which a bare nullptr could not. A null
    // value stores nothing at all, unlike an empty value, so the count stays 0.
    d.SetVar("nothing", static_cast<const char *>(nullptr));
    d.SetVar("nothing", static_cast<const StrPtr *>(nullptr));
    EXPECT_EQ(d.VarCount(), 0);
    // Static, so that the object outlives the fixture's dictionary, whichever kind keeps views of
    // what it is given.
    static const StrRef value("v");
    d.SetVar("ptr", &value);
    d.SetVar("ref", value);
    d.SetVar(StrRef("view"), value);
    d.SetVarFromText("key=val=ue");
    // A text without "=" becomes a name with an empty value, and one that starts with "=" gets the
    // empty name.
    d.SetVarFromText("bare");
    d.SetVarFromText("=x");
    EXPECT_EQ(Walk(d), "ptr=v;ref=v;view=v;key=val=ue;bare=;=x");
}

TYPED_TEST(EveryDict, SetArgvUsesTheEmptyName)
{
    StrDict &d = this->dict;
    // The argument texts are static because StrPtrDict keeps pointers to them; only the array of
    // pointers may be local.
    static char a0[] = "-n", a1[] = "//depot/...", a2[] = "";
    char *argv[] = {a0, a1, a2};
    d.SetArgv(3, argv);
    // Each argument becomes its own variable under the empty name, in order, and the empty third
    // one is kept as "=". Looking up "" therefore finds argument 0.
    EXPECT_EQ(Walk(d), "=-n;=//depot/...;=");
    EXPECT_EQ(S(d.GetVar("")), "-n");
}

TYPED_TEST(EveryDict, ReplaceRemoveClear)
{
    StrDict &d = this->dict;
    d.SetVar("a", "1");
    d.SetVar("b", "2");
    d.ReplaceVar("b", "3"); // b is the last: every kind can erase it
    EXPECT_EQ(d.VarCount(), 2);
    EXPECT_EQ(S(d.GetVar("b")), "3");
    // A null value must leave the old variable alone: erasing first and then storing nothing would
    // lose "3".
    d.ReplaceVar("b", nullptr); // nothing
    EXPECT_EQ(S(d.GetVar("b")), "3");
    d.ReplaceVar("new", "n"); // absent: just stored
    EXPECT_EQ(S(d.GetVar("new")), "n");
    // "new" was stored last, so BufferDict can remove it too.
    d.RemoveVar("new");
    EXPECT_EQ(d.GetVar("new"), nullptr);
    d.RemoveVar("never there");
    EXPECT_EQ(d.VarCount(), 2);
    d.ResetVars(); // nothing, in every kind
    EXPECT_EQ(d.VarCount(), 2);
    d.ClearVars();
    EXPECT_EQ(d.VarCount(), 0);
    EXPECT_EQ(d.GetVar("a"), nullptr);
    EXPECT_EQ(Walk(d), "");
    d.SetVar("c", "4");
    EXPECT_EQ(Walk(d), "c=4");
}

TYPED_TEST(EveryDict, CopyVars)
{
    // StrPtrDict only views these texts, so the source has to stay alive until the last Walk
    // below.
    StrBufDict source;
    source.SetVar("x", "1");
    source.SetVar("y", "2");
    // The second "x" shows that copying repeats every store in order and does not merge variables
    // by name.
    source.SetVar("x", "3");
    StrDict &d = this->dict;
    d.SetVar("stale", "s");
    d.CopyVars(source); // clears first
    EXPECT_EQ(Walk(d), "x=1;y=2;x=3");
    // The copy clears its target first, so a dictionary copied onto itself would end up empty
    // unless that case is handled apart.
    d.CopyVars(d); // from itself: unchanged
    EXPECT_EQ(Walk(d), "x=1;y=2;x=3");
}

TYPED_TEST(EveryDict, MissingRequiredParameter)
{
    StrDict &d = this->dict;
    d.SetVar("present", "yes");
    Error e;
    EXPECT_EQ(S(d.GetVar("present", &e)), "yes");
    // A successful look-up leaves the error unset, so one Error can serve a series of required
    // parameters and be tested once at the end.
    EXPECT_FALSE(e.Test());

    EXPECT_EQ(d.GetVar("clientName", &e), nullptr);
    EXPECT_TRUE(e.Test());
    EXPECT_TRUE(e.IsFatal());
    EXPECT_EQ(e.GetSeverity(), E_FATAL);
    EXPECT_TRUE(e.CheckId(MsgSupp::RequiredParameterNotSet));
    StrBuf text;
    e.Fmt(text);
    EXPECT_STREQ(text.Text(), "Required parameter 'clientName' not set!");

    Error e2;
    EXPECT_EQ(d.GetVar(StrRef("other"), &e2), nullptr);
    // The buffer still holds the first message; the exact comparison after this call requires Fmt
    // to replace it, not append to it.
    e2.Fmt(text);
    EXPECT_STREQ(text.Text(), "Required parameter 'other' not set!");

    d.GetVar("absent", static_cast<Error *>(nullptr)); // no error to fill: nothing happens
}

// ---------------------------------------------------------------------------
// Owning kinds: numbers and indexed names (texts the call makes itself)

template <typename Dict> class OwningDict : public testing::Test
{
protected:
    // StrPtrDict is left out of this suite: number texts and indexed names are built inside the
    // call, and a view of them would dangle once it returns.
    Dict dict;
};

using OwningKinds = testing::Types<BufferDict, StrBufDict>;
TYPED_TEST_SUITE(OwningDict, OwningKinds);

TYPED_TEST(OwningDict, NumbersAndIndexedNames)
{
    StrDict &d = this->dict;
    d.SetVar("int", -12);
    // The magnitude of INT64_MIN does not fit in int64_t, so a formatter that merely negates the
    // value would fail here. The result has 19 digits and a sign.
    d.SetVar("big", static_cast<int64_t>(INT64_MIN));
    // The index is appended to the name in decimal, so "fmt" with 2 is stored as "fmt2" and can be
    // found by the whole name or by name and index. Index 0 is appended as well, giving "code0".
    d.SetVar("fmt", 2, StrRef("second"));
    d.SetVar(StrRef("code"), 0, StrRef("123"));
    EXPECT_EQ(S(d.GetVar("int")), "-12");
    EXPECT_EQ(S(d.GetVar("big")), "-9223372036854775808");
    EXPECT_EQ(S(d.GetVar("fmt2")), "second");
    EXPECT_EQ(S(d.GetVar(StrRef("fmt"), 2)), "second");
    EXPECT_EQ(S(d.GetVar("code", 0)), "123");
    EXPECT_EQ(d.GetVar("code", 1), nullptr);
}

TYPED_TEST(OwningDict, StoreFromItsOwnValues)
{
    // The value (or name) stored is the dictionary's own: the store must
    // not lose it while the dictionary's storage grows.
    StrDict &d = this->dict;
    std::string longValue(500, 'v');
    d.SetVar("a", longValue.c_str());
    // GetVar returns the dictionary's own first "a", which is then passed back in as the value.
    // One store and eight repeats make nine values of 500 bytes.
    for (int i = 0; i < 8; ++i)
        d.SetVar("a", d.GetVar("a"));
    StrPtr name, value;
    d.VarAt(0, name, value);
    d.StoreVar(value, name); // name and value swapped, both from the dictionary
    // Nine variables named "a" plus the swapped one make 10. The swapped one has the 500-byte text
    // as its name and "a" as its value, so the loop over values stops at 9.
    EXPECT_EQ(d.VarCount(), 10);
    for (int i = 0; i < 9; ++i)
    {
        ASSERT_EQ(d.VarAt(i, name, value), 1);
        EXPECT_EQ(S(value), longValue);
    }
    EXPECT_EQ(S(d.GetVar(longValue.c_str())), "a");
}

// ---------------------------------------------------------------------------
// Names as NUL-terminated texts (StrBufDict, StrPtrDict) against names of
// the same length and bytes (BufferDict)

TEST(Dictionaries, EmbeddedNulInNames)
{
    // Five bytes with a NUL in the third place. StrBufDict and StrPtrDict compare up to the NUL
    // and see "ab"; BufferDict compares length and bytes, so a two-byte name does not match.
    static const char stored[] = "ab\0cd";
    StrBufDict bufs;
    StrPtrDict ptrs;
    BufferDict buffer;
    for (StrDict *d : std::initializer_list<StrDict *>{&bufs, &ptrs, &buffer})
        d->StoreVar(StrPtr(stored, 5), StrRef("v"));
    EXPECT_NE(bufs.GetVar("ab"), nullptr);
    EXPECT_NE(ptrs.GetVar("ab"), nullptr);
    EXPECT_EQ(buffer.GetVar("ab"), nullptr);
    EXPECT_NE(buffer.FindVar(StrPtr(stored, 5)), nullptr);
    // A view that is not NUL-terminated is read only within its length.
    static const char longer[] = "abXYZ";
    EXPECT_NE(bufs.FindVar(StrPtr(longer, 2)), nullptr);
    EXPECT_NE(ptrs.FindVar(StrPtr(longer, 2)), nullptr);
    EXPECT_EQ(buffer.FindVar(StrPtr(longer, 2)), nullptr); // length 2 against 5
    // Now a name of exactly two bytes exists, so the same unterminated view matches this second
    // variable and not the five-byte one.
    buffer.SetVar("ab", "w");
    EXPECT_EQ(S(buffer.FindVar(StrPtr(longer, 2))), "w");
}

// ---------------------------------------------------------------------------
// StrBufDict

TEST(StrBufDict, EraseSwapsTheLastIntoPlace)
{
    StrBufDict d;
    d.SetVar("a", "1");
    d.SetVar("b", "2");
    d.SetVar("a", "3");
    EXPECT_EQ(d.VarCount(), 3);
    EXPECT_EQ(S(d.GetVar("a")), "1");
    d.EraseVar(StrRef("a")); // the first a goes; the last variable takes its place
    EXPECT_EQ(Walk(d), "a=3;b=2");
    EXPECT_EQ(S(d.GetVar("a")), "3");
    d.EraseVar(StrRef("b"));
    EXPECT_EQ(Walk(d), "a=3");
    d.EraseVar(StrRef("a"));
    EXPECT_EQ(d.VarCount(), 0);
    // Erasing from an empty dictionary must do nothing; the count must not drop below 0.
    d.EraseVar(StrRef("a"));
    EXPECT_EQ(d.VarCount(), 0);
}

TEST(StrBufDict, RecordsAndBuffersAreKeptForReuse)
{
    StrBufDict d;
    const int n = 20;
    std::vector<const char *> valueBlocks;
    for (int round = 0; round < 5; ++round)
    {
        d.ClearVars();
        for (int i = 0; i < n; ++i)
        {
            std::string name = "var" + std::to_string(i);
            // The values have the same 40-byte length in each round, "aaa..." to "eee...", so a
            // kept buffer is large enough and has no reason to move.
            std::string value(40, static_cast<char>('a' + round));
            d.SetVar(name.c_str(), value.c_str());
        }
        ASSERT_EQ(d.VarCount(), n);
        for (int i = 0; i < n; ++i)
        {
            StrPtr *v = d.GetVar(("var" + std::to_string(i)).c_str());
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(S(*v), std::string(40, static_cast<char>('a' + round)));
            // Round 0 records where each value lies, and later rounds compare those addresses.
            // EXPECT_EQ on char pointers compares the pointers, not the texts.
            if (round == 0)
                valueBlocks.push_back(v->Text());
            else
                EXPECT_EQ(v->Text(), valueBlocks[i]) << "record " << i << " reallocated";
        }
    }
}

TEST(StrBufDict, CopiesTakeTheVariables)
{
    StrBufDict a;
    a.SetVar("x", "1");
    a.SetVar("y", "2");
    a.SetVar("gone", "3");
    // Leaves an erased record behind the two live ones, so a copy that went by records instead of
    // the count would bring "gone" back.
    a.EraseVar(StrRef("gone"));
    StrBufDict b(a);
    EXPECT_EQ(Walk(b), "x=1;y=2");
    EXPECT_NE(b.GetVar("x")->Text(), a.GetVar("x")->Text()); // copies, not shared
    StrBufDict c;
    c.SetVar("old", "o");
    c = a;
    EXPECT_EQ(Walk(c), "x=1;y=2");
    // Self-assignment must not clear the variables before reading them.
    c = c;
    EXPECT_EQ(Walk(c), "x=1;y=2");
    a.ClearVars();
    EXPECT_EQ(Walk(b), "x=1;y=2");
}

TEST(StrBufDict, OwnsCopiesOfTheTexts)
{
    StrBufDict d;
    {
        std::string name = "temporary";
        std::string value = "value";
        d.SetVar(name.c_str(), value.c_str());
        // Both sources are changed and then destroyed before the look-up, so a dictionary that
        // kept views would show an "X" or read freed memory.
        name[0] = 'X';
        value[0] = 'X';
    }
    EXPECT_EQ(S(d.GetVar("temporary")), "value");
}

// ---------------------------------------------------------------------------
// StrPtrDict

TEST(StrPtrDict, ViewsTheCallersTexts)
{
    StrPtrDict d;
    char name[] = "key";
    char value[] = "value";
    d.SetVar(name, value);
    StrPtr *found = d.GetVar("key");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Text(), value); // no copy
    // Writing to the caller's array changes what the dictionary returns. The caller must therefore
    // keep both arrays alive and unchanged for as long as the variable is used.
    value[0] = 'V';
    EXPECT_EQ(S(d.GetVar("key")), "Value");
    d.SetVar("b", "2");
    d.SetVar("key", "second");
    d.EraseVar(StrRef("key")); // swap with the last, as StrBufDict
    EXPECT_EQ(Walk(d), "key=second;b=2");
}

// ---------------------------------------------------------------------------
// BufferDict

TEST(BufferDict, EraseRemovesOnlyTheLast)
{
    BufferDict d;
    d.SetVar("a", "1");
    d.SetVar("b", "2");
    d.EraseVar(StrRef("a")); // not the last stored: unchanged
    EXPECT_EQ(Walk(d), "a=1;b=2");
    d.EraseVar(StrRef("B")); // the last, but another name
    EXPECT_EQ(Walk(d), "a=1;b=2");
    // "b" is last and goes; that makes "a" the last entry, so the next erase can remove it.
    // Erasing in reverse order of storing empties the dictionary.
    d.EraseVar(StrRef("b"));
    EXPECT_EQ(Walk(d), "a=1");
    d.EraseVar(StrRef("a"));
    EXPECT_EQ(d.VarCount(), 0);
    d.EraseVar(StrRef("a"));
    EXPECT_EQ(d.VarCount(), 0);
}

TEST(BufferDict, ReplaceOfAnEarlierNameAddsADuplicate)
{
    // ReplaceVar erases first, and a BufferDict erases only its last entry:
    // replacing an earlier name stores a second variable; the first wins.
    BufferDict d;
    d.SetVar("a", "1");
    d.SetVar("b", "2");
    d.ReplaceVar("a", "new");
    EXPECT_EQ(Walk(d), "a=1;b=2;a=new");
    EXPECT_EQ(S(d.GetVar("a")), "1");
}

TEST(BufferDict, TwentyFiveStoresLeaveTwenty)
{
    BufferDict d;
    // Stores 1 to 20 fill the slots. Each of 21 to 25 then overwrites the last slot, so slots 0 to
    // 18 keep n1 to n19, slot 19 ends as n25, and n20 to n24 are lost.
    for (int i = 1; i <= 25; ++i)
        d.SetVar(("n" + std::to_string(i)).c_str(), ("v" + std::to_string(i)).c_str());
    EXPECT_EQ(d.VarCount(), 20);
    StrPtr name, value;
    for (int i = 0; i < 19; ++i)
    {
        ASSERT_EQ(d.VarAt(i, name, value), 1);
        EXPECT_EQ(S(name), "n" + std::to_string(i + 1));
        EXPECT_EQ(S(value), "v" + std::to_string(i + 1));
    }
    ASSERT_EQ(d.VarAt(19, name, value), 1);
    EXPECT_EQ(S(name), "n25");
    EXPECT_EQ(S(value), "v25");
    EXPECT_EQ(d.VarAt(20, name, value), 0);
    for (int i = 20; i <= 24; ++i)
        EXPECT_EQ(d.GetVar(("n" + std::to_string(i)).c_str()), nullptr);
}

TEST(BufferDict, TextsAreNulTerminatedInPlace)
{
    BufferDict d;
    d.SetVar("name", "value");
    d.SetVar("n2", "v2");
    StrPtr *v = d.GetVar("name");
    ASSERT_NE(v, nullptr);
    // EXPECT_STREQ reads up to a NUL and ignores the length, so without a terminator it would run
    // on past the value.
    EXPECT_STREQ(v->Text(), "value"); // the NUL after each text
    StrPtr name, value;
    d.VarAt(1, name, value);
    EXPECT_STREQ(name.Text(), "n2");
    EXPECT_STREQ(value.Text(), "v2");
}

TEST(BufferDict, CopyTakesTextCountAndEntries)
{
    BufferDict a;
    a.SetVar("x", "1");
    a.SetVar("y", "2");
    BufferDict b(a);
    EXPECT_EQ(Walk(b), "x=1;y=2");
    EXPECT_NE(b.GetVar("x")->Text(), a.GetVar("x")->Text());
    BufferDict c;
    c.SetVar("stale", "s");
    c = a;
    EXPECT_EQ(Walk(c), "x=1;y=2");
    a.ClearVars();
    // Storing again in the source after the clear would overwrite shared text, so this exposes a
    // copy whose entries still refer to the source's storage.
    a.SetVar("z", "3");
    EXPECT_EQ(Walk(c), "x=1;y=2");
    EXPECT_EQ(Walk(b), "x=1;y=2");
    c = c;
    EXPECT_EQ(Walk(c), "x=1;y=2");
    // Each copy has its own iterator.
    EXPECT_NE(b.GetIterator(), a.GetIterator());
}

} // namespace

} // namespace strdict_test
