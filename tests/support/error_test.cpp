// Error: severities, positional argument binding, formatting flags, the
// 20-message limit, copies that outlive their source, merges and id checks.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/strbufdict.h"

#include "errortestpeer.h"

namespace error_test
{

namespace
{

// Each call formats into a buffer of its own, so text from an earlier call can't mix in. The
// length is passed on so that the string doesn't end early at a zero byte.
std::string Formatted(const Error &e, int flags = 0)
{
    StrBuf out;
    e.Fmt(&out, flags);
    return std::string(out.Text(), out.Length());
}

// The arguments of Make are severity, number of arguments, generic code, subsystem and subcode.
// The four ids share subsystem 14 and differ in subcode, which is what the id checks go by.
const ErrorId infoId = {ErrorId::Make(E_INFO, 1, 0, 14, 900), "note %what%"};
const ErrorId warnId = {ErrorId::Make(E_WARN, 1, 4, 14, 901), "careful with %what%"};
const ErrorId failId = {ErrorId::Make(E_FAILED, 2, 33, 14, 902), "%a% then %b%"};
const ErrorId skipId = {ErrorId::Make(E_FAILED, 2, 0, 14, 903),
                        "%'50%'% %%done %!ignored% for %name%"};

TEST(Error, FreshErrorIsEmpty)
{
    Error e;
    EXPECT_FALSE(e.Test());
    EXPECT_FALSE(e.IsInfo());
    EXPECT_EQ(e.GetErrorCount(), 0);
    EXPECT_EQ(e.GetDict(), nullptr);
    EXPECT_EQ(e.GetId(0), nullptr);
    StrBuf out;
    out.Set("untouched");
    e.Fmt(&out);
    EXPECT_STREQ(out.Text(), "untouched");
    // The check that follows this line makes sure that the dropped value hasn't turned the empty
    // error into one with a message.
    e << "dropped"; // no message set: nothing to bind to, no crash
    EXPECT_FALSE(e.CheckId(MsgClient::FileDoesNotExist));
}

TEST(Error, SeverityOnlyRisesAndFormatsLastSetFirst)
{
    Error e;
    e.Set(warnId) << "knives";
    e.Set(infoId) << "forks";
    // The informational message was set last, but the severity stays at the highest seen, and the
    // generic code 4 stays with the warning that brought it.
    EXPECT_EQ(e.GetSeverity(), E_WARN);
    EXPECT_EQ(e.GetGeneric(), 4);
    EXPECT_TRUE(e.Test());
    // Both messages share one dictionary: the value bound first wins.
    EXPECT_EQ(Formatted(e), "note knives\ncareful with knives");
    EXPECT_EQ(Formatted(e, Error::EF_NEWLINE | Error::EF_INDENT),
              "\tnote knives\n\tcareful with knives\n");
}

TEST(Error, CatalogueMessageWithCodePrefix)
{
    Error e;
    e.Set(MsgClient::FileDoesNotExist) << "a.txt";
    EXPECT_EQ(Formatted(e), "a.txt - file does not exist.");
    // The code before the colon is subsystem * 1024 + subcode: 8 * 1024 + 35 = 8227. With the
    // indent flag the tab comes after the code, not before it.
    EXPECT_EQ(Formatted(e, Error::EF_CODE), "8227:a.txt - file does not exist.");
    EXPECT_EQ(Formatted(e, Error::EF_CODE | Error::EF_INDENT),
              "8227:\ta.txt - file does not exist.");
}

TEST(Error, BindingSkipsLiteralsPercentsAndBangNames)
{
    Error e;
    e.Set(skipId) << "hidden"
                  << "bob";
    // Piece by piece: the quoted literal gives "50%", "%%done" gives "%done", and the "!" name
    // prints nothing, which leaves two spaces before "for". That name still uses up an argument,
    // so "hidden" goes to it unstored and "bob" reaches %name%.
    EXPECT_EQ(Formatted(e), "50% %done  for bob");
    EXPECT_EQ(e.GetDict()->GetVar("ignored"), nullptr);
    EXPECT_EQ(e.GetDict()->VarCount(), 1);
}

TEST(Error, AlternativesFollowBoundValues)
{
    struct Case
    {
        const char *argc;
        const char *expected;
    };
    // An empty argument and a missing one must choose the same alternative, the one that doesn't
    // mention a number.
    const Case cases[] = {
        {"3", "3 - no such changelist."},
        {"", "No such changelist."},
        {nullptr, "No such changelist."},
    };
    for (const Case &c : cases)
    {
        Error e;
        e.Set(MsgDm::NoNoSuchChangelist);
        if (c.argc) e << c.argc;
        EXPECT_EQ(Formatted(e), c.expected);
        EXPECT_EQ(e.GetSeverity(), E_WARN);
    }
}

TEST(Error, NumbersAndExtraArguments)
{
    Error e;
    e.Set(failId) << -42 << 7 << "no placeholder left";
    EXPECT_EQ(Formatted(e), "-42 then 7");
    Error big;
    // The smallest 64-bit number has no positive counterpart, so a conversion that simply negates
    // it would overflow.
    big.Set(failId) << static_cast<long long>(INT64_MIN) << "x";
    EXPECT_EQ(Formatted(big), "-9223372036854775808 then x");
}

TEST(Error, KeepsTwentyMessagesTheLastReplacingTheTwentieth)
{
    Error e;
    // With 21 rounds the subcodes run from 0 to 20. The first twenty fill slots 0 to 19, and the
    // last one overwrites slot 19, so slot 18 holds 18 but slot 19 holds 20.
    for (int i = 0; i < 21; ++i)
    {
        const ErrorId id = {ErrorId::Make(E_FAILED, 0, 0, 14, i), "m"};
        e.Set(id);
    }
    EXPECT_EQ(e.GetErrorCount(), 20);
    EXPECT_EQ(e.GetId(18)->SubCode(), 18);
    EXPECT_EQ(e.GetId(19)->SubCode(), 20);
    EXPECT_EQ(e.GetId(20), nullptr);
}

TEST(Error, InformationalAppendsFailureReplaces)
{
    Error info;
    info.Set(infoId) << "x";
    // One buffer is used for both calls on purpose. Formatted would hide the difference between
    // appending and replacing, as it starts with an empty buffer each time.
    StrBuf out;
    info.Fmt(&out);
    info.Fmt(&out);
    EXPECT_STREQ(out.Text(), "note xnote x");

    Error fail;
    fail.Set(failId) << "1"
                     << "2";
    out.Clear();
    fail.Fmt(&out);
    fail.Fmt(&out);
    EXPECT_STREQ(out.Text(), "1 then 2");
}

TEST(Error, ClearForgetsMessagesAndArguments)
{
    Error e;
    e.Set(failId) << "old"
                  << "older";
    e.Clear();
    EXPECT_FALSE(e.Test());
    e.Set(infoId);
    EXPECT_EQ(e.GetErrorCount(), 1);
    // The dictionary still exists after Clear but holds nothing, so %what% formats as empty text
    // and not as an old value.
    EXPECT_EQ(e.GetDict()->VarCount(), 0);
    EXPECT_EQ(Formatted(e), "note ");
}

TEST(Error, LocalisedFormatReplacesUnlessAskedNotTo)
{
    Error e;
    e.Set(MsgClient::ConnectServerFailedCheckZVPORT);
    // The translated text travels as an ordinary variable, lfmt0, for message 0. GetDict can be
    // used here without a check because a message has been set, even though no argument was bound.
    e.GetDict()->SetVar("lfmt0", "Verbindung fehlgeschlagen.");
    EXPECT_EQ(Formatted(e), "Verbindung fehlgeschlagen.");
    EXPECT_EQ(Formatted(e, Error::EF_NOXLATE), "Connect to server failed; check $ZVPORT.");
}

TEST(Error, CheckIdComparesSubsystemAndSubcodeOnly)
{
    // A received message: other severity, other text, same subsystem/subcode.
    const ErrorId received = {ErrorId::Make(E_WARN, 0, 0, 8, 1), "Keine Verbindung."};
    Error e;
    e.Set(infoId);
    e.Set(received);
    // CheckId looks at the first message only, which here is the informational one. CheckIds goes
    // through all of them and finds the received one in second place.
    EXPECT_FALSE(e.CheckId(MsgClient::ConnectServerFailedCheckZVPORT));
    EXPECT_TRUE(e.CheckIds(MsgClient::ConnectServerFailedCheckZVPORT));
    Error first;
    first.Set(received);
    EXPECT_TRUE(first.CheckId(MsgClient::ConnectServerFailedCheckZVPORT));
    EXPECT_FALSE(first.CheckId(MsgClient::FileDoesNotExist));
}

TEST(Error, CopyOutlivesTheSourceAndCanStillBind)
{
    Error copy;
    {
        auto source = std::make_unique<Error>();
        source->Set(failId) << "first";
        *source = *source; // a self copy moves the formats into private copies
        // The source is destroyed at the end of this block. The copy needs its own formats and
        // values, and also the place where binding stopped, so that "second" goes to %b%.
        copy = *source;
    }
    copy << "second"; // binds the next placeholder of the copied format
    EXPECT_EQ(Formatted(copy), "first then second");
    EXPECT_EQ(copy.GetSeverity(), E_FAILED);
    EXPECT_EQ(copy.GetGeneric(), 33);
}

TEST(Error, SnapDetachesFromAnOutsideDictionary)
{
    // An error whose values live in a dictionary outside it, as after
    // rebuilding a received error.
    auto outside = std::make_unique<StrBufDict>();
    outside->SetVar("a", "A");
    outside->SetVar("b", "B");
    Error e;
    e.Set(failId);
    ErrorTestPeer::MakePrivate(e)->varSource = outside.get();
    EXPECT_EQ(Formatted(e), "A then B");
    // Snap has to bring the values into the error itself. Without it the formatting below would
    // read the dictionary after it has been destroyed.
    e.Snap();
    outside.reset();
    EXPECT_EQ(Formatted(e), "A then B");
}

TEST(Error, MergeAppendsMessagesAndValues)
{
    Error a;
    a.Set(infoId) << "spoons";
    Error b;
    b.Set(failId) << "x"
                  << "y";
    a.Merge(b);
    EXPECT_EQ(a.GetErrorCount(), 2);
    EXPECT_EQ(a.GetSeverity(), E_FAILED);
    // The merged failure is more severe than the note, so its generic code replaces the 0 that was
    // there.
    EXPECT_EQ(a.GetGeneric(), 33);
    EXPECT_EQ(Formatted(a), "x then y\nnote spoons");

    // Into an error that never held anything: a copy.
    Error c;
    c.Merge(b);
    EXPECT_EQ(Formatted(c), "x then y");

    // Merging an empty error changes nothing.
    Error empty;
    c.Merge(empty);
    EXPECT_EQ(c.GetErrorCount(), 1);
    EXPECT_EQ(c.GetSeverity(), E_FAILED);
}

TEST(Error, MergeSkipsDuplicatesAndTakesOnlyWhatFits)
{
    Error a;
    a.Set(failId) << "x"
                  << "y";
    Error b;
    b.Set(failId) << "x"
                  << "y";
    b.Set(warnId) << "w";
    // With 1 as the second argument, messages that the target already holds are left out: failId
    // is skipped, only warnId is added, and the count is 2 instead of 3.
    a.Merge(b, 1);
    EXPECT_EQ(a.GetErrorCount(), 2);
    EXPECT_TRUE(a.CheckIds(warnId));

    Error full;
    for (int i = 0; i < 19; ++i)
        full.Set(infoId);
    // One slot of twenty is free and b brings two messages. The first takes it and the second is
    // dropped. This differs from Set, which overwrites the last slot when all are full.
    full.Merge(b);
    EXPECT_EQ(full.GetErrorCount(), 20);
    EXPECT_EQ(full.GetId(19)->code, failId.code);
}

TEST(Error, MergeKeepsValuesReadFromOutside)
{
    StrBufDict outside;
    outside.SetVar("a", "A");
    outside.SetVar("b", "B");
    Error e;
    e.Set(failId);
    ErrorTestPeer::MakePrivate(e)->varSource = &outside;
    Error other;
    other.Set(warnId) << "glass";
    e.Merge(other);
    // The merge has to keep A and B from the outside dictionary together with the value that comes
    // from the other error. Losing either would leave a placeholder empty.
    EXPECT_EQ(Formatted(e), "careful with glass\nA then B");
}

TEST(Error, MergedCopiedFormatsSurviveTheirSource)
{
    Error target;
    target.Set(infoId) << "t";
    {
        Error source;
        source.Set(failId) << "p"
                           << "q";
        // After Snap the formats are the source's private copies and no longer the constant text
        // of failId. They go away with the source, so Merge must copy the text and not just the
        // pointer.
        source.Snap();
        target.Merge(source);
    }
    EXPECT_EQ(Formatted(target), "p then q\nnote t");
}

TEST(Error, DumpDescribesTheInside)
{
    Error e;
    e.Set(MsgClient::FileDoesNotExist) << "a.txt";
    testing::internal::CaptureStdout();
    e.Dump("here");
    std::string out = testing::internal::GetCapturedStdout();
    // The checks search for separate pieces, so whatever else Dump prints between them is left
    // open. The severity is shown both as a number and as a word.
    EXPECT_NE(out.find("Error here "), std::string::npos);
    EXPECT_NE(out.find("\tSeverity 3 (error)\n"), std::string::npos);
    EXPECT_NE(out.find("\tGeneric 34\n\tCount 1\n"), std::string::npos);
    EXPECT_NE(out.find("(sub 35 sys 8 gen 34 args 1 sev 3 code 8227)"), std::string::npos);
    EXPECT_NE(out.find("\t\t0: %file% - file does not exist.\n"), std::string::npos);
    EXPECT_NE(out.find("\t\tfile = a.txt\n"), std::string::npos);
}

} // namespace

} // namespace error_test
