// Translating dictionaries: names and values converted on the way in and
// out, the cache, and what happens to texts that cannot be converted (the
// warning with the hex of the received bytes, "variable<i>" and
// "untranslatable" while walking, "?" in the reading view).
//
// The converter here is the test's own, so that every expected text is
// plain to see: the "target charset" is ASCII with the case of letters
// swapped, and bytes from 0x80 up cannot be converted.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/charsetcvt.h"
#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/strbufdict.h"
#include "support/transdict.h"

namespace transdict_test
{

namespace
{

class SwapCaseCvt : public CharSetCvt
{
public:
    CharSetCvt *Clone() const override { return new SwapCaseCvt; }
    CharSetCvt *Reversed() const override { return new SwapCaseCvt; }
    int Convert(const char **source, const char *sourceEnd, char **target, char *targetEnd) override
    {
        while (*source < sourceEnd && *target < targetEnd)
        {
            unsigned char c = static_cast<unsigned char>(**source);
            if (c >= 0x80)
            {
                lastError = NOMAPPING;
                return 0;
            }
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) c ^= 0x20;
            *(*target)++ = static_cast<char>(c);
            ++*source;
        }
        return 0;
    }
};

// The target dictionary, counting its lookups.
class Target : public StrBufDict
{
public:
    StrPtr *FindVar(const StrPtr &name) override
    {
        ++lookups;
        return StrBufDict::FindVar(name);
    }
    int lookups = 0;
};

std::string Formatted(const Error &e)
{
    StrBuf out;
    e.Fmt(&out);
    return std::string(out.Text(), out.Length());
}

std::string Text(const StrPtr *p)
{
    return p ? std::string(p->Text(), p->Length()) : "(null)";
}

class TransDictTest : public ::testing::Test
{
protected:
    Target target;
    Error error;
    TransDict dict{&target, new SwapCaseCvt, &error};
};

TEST_F(TransDictTest, FindConvertsNameAndValueAndCaches)
{
    target.SetVar("CLIENTfILE", "//DEPOT/A.TXT"); // "clientFile" in the target charset
    StrPtr *first = dict.GetVar("clientFile");
    EXPECT_EQ(Text(first), "//depot/a.txt");
    const int lookups = target.lookups;
    StrPtr *again = dict.GetVar("clientFile");
    EXPECT_EQ(again, first);
    EXPECT_EQ(target.lookups, lookups); // served from the cache
    EXPECT_EQ(dict.VarCount(), 1);
    EXPECT_FALSE(error.Test());
    EXPECT_EQ(dict.LastError(), 0);
}

TEST_F(TransDictTest, AbsentVariableIsNullWithoutAWarning)
{
    EXPECT_EQ(dict.GetVar("nothing"), nullptr);
    EXPECT_FALSE(error.Test());
    EXPECT_EQ(dict.LastError(), 0);
}

struct FailureCase
{
    const char *name;
    std::string targetName;
    std::string targetValue;
    std::string asked;
    std::string warning;
};

const FailureCase failureCases[] = {
    {"value cannot be converted", "FILE", "A\xe9", "file",
     "No Translation for parameter 'file' value '41E9'!"},
    {"name cannot be converted", "FILE", "ok", "f\xfc",
     "No Translation for parameter 'f\xfc' value '66FC'!"},
};

TEST_F(TransDictTest, UntranslatableTextsGiveTheWarningWithTheirHex)
{
    for (const FailureCase &c : failureCases)
    {
        SCOPED_TRACE(c.name);
        target.ClearVars();
        dict.ClearVars();
        target.SetVar(c.targetName.c_str(), c.targetValue.c_str());
        EXPECT_EQ(dict.GetVar(c.asked.c_str()), nullptr);
        EXPECT_EQ(dict.LastError(), CharSetCvt::NOMAPPING);
        EXPECT_EQ(error.GetSeverity(), E_WARN);
        EXPECT_TRUE(error.CheckId(MsgSupp::NoTranslationParameterArgValue));
        EXPECT_EQ(Formatted(error), c.warning);
        EXPECT_EQ(dict.VarCount(), 0); // nothing cached
    }
}

TEST_F(TransDictTest, NextLookupClearsTheWarning)
{
    target.SetVar("BAD", "\xff");
    target.SetVar("GOOD", "X");
    EXPECT_EQ(dict.GetVar("bad"), nullptr);
    ASSERT_TRUE(error.Test());
    EXPECT_EQ(Text(dict.GetVar("good")), "x");
    EXPECT_FALSE(error.Test());
    EXPECT_EQ(dict.LastError(), 0);
}

TEST_F(TransDictTest, StoreSendsConvertedAndCachesUnconverted)
{
    dict.SetVar("path", "Dir/File");
    EXPECT_EQ(Text(target.GetVar("path")), "dIR/fILE"); // the name goes unconverted
    EXPECT_EQ(Text(dict.GetVar("path")), "Dir/File");
    EXPECT_FALSE(error.Test());

    dict.SetVar("bad", "caf\xe9");
    EXPECT_EQ(target.GetVar("bad"), nullptr); // not sent
    EXPECT_EQ(Text(&dict.LastBad()), "caf\xe9");
    EXPECT_EQ(Formatted(error), "No Translation for parameter 'bad' value '636166E9'!");
}

TEST_F(TransDictTest, WalkReplacesWhatCannotBeConvertedAndGoesOn)
{
    target.SetVar("ONE", "A");
    target.SetVar("T\xe9O", "B");
    target.SetVar("THREE", "\xe9");
    target.SetVar("FOUR", "D");

    std::vector<std::pair<std::string, std::string>> walked;
    StrPtr name, value;
    int i = 0;
    for (; dict.VarAt(i, name, value); ++i)
        walked.emplace_back(name.Text(), value.Text());
    EXPECT_EQ(i, 4);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"one", "a"}, {"variable1", "b"}, {"three", "untranslatable"}, {"four", "d"}};
    EXPECT_EQ(walked, expected);
    // The walked pairs are the cache's entries.
    EXPECT_EQ(Text(dict.GetVar("three")), "untranslatable");
}

TEST_F(TransDictTest, MissingVariableReportsTheBaseMessageWhenNothingFailed)
{
    Error e;
    EXPECT_EQ(dict.GetVar("gone", &e), nullptr);
    EXPECT_TRUE(e.CheckId(MsgSupp::RequiredParameterNotSet));
    EXPECT_EQ(Formatted(e), "Required parameter 'gone' not set!");
}

TEST_F(TransDictTest, QuestionMarksInTheReadingView)
{
    target.SetVar("msg", "caf\xe9 OK");
    target.SetVar("Name", "\xff");
    std::unique_ptr<TransDictQues> ques(dict.CreateQues());

    // Names are looked up unchanged; what cannot be converted becomes "?".
    EXPECT_EQ(Text(ques->GetVar("msg")), "CAF? ok");
    EXPECT_EQ(ques->GetVar("MSG"), nullptr);

    // A repeated lookup gives the same cached text without growing.
    StrPtr *first = ques->GetVar("msg");
    EXPECT_EQ(ques->GetVar("msg"), first);
    EXPECT_EQ(ques->VarCount(), 1);

    // A changed target value is read again.
    target.ClearVars();
    target.SetVar("msg", "NEW");
    EXPECT_EQ(Text(ques->GetVar("msg")), "new");
    EXPECT_EQ(Text(first), "CAF? ok"); // the earlier text stays valid

    // Walking converts plainly: an unconvertible value ends the walk there.
    target.SetVar("Name", "\xff");
    StrPtr name, value;
    ASSERT_EQ(ques->VarAt(0, name, value), 1);
    EXPECT_STREQ(name.Text(), "msg");
    EXPECT_STREQ(value.Text(), "new");
    EXPECT_EQ(ques->VarAt(1, name, value), 0);
    EXPECT_EQ(ques->VarAt(2, name, value), 0);
}

TEST_F(TransDictTest, ErrorRebuiltThroughTheReadingView)
{
    // Names without letters: the view looks names up unconverted.
    const int code = ErrorId::Make(E_FAILED, 1, 2, 8, 35);
    target.SetVar("code0", code);
    target.SetVar("fmt0", "%_1% - FILE DOES NOT EXIST.");
    target.SetVar("_1", "\xe9T\xe9.TXT");
    std::unique_ptr<TransDictQues> ques(dict.CreateQues());
    Error e;
    e.UnMarshall1(*ques);
    ASSERT_EQ(e.GetErrorCount(), 1);
    EXPECT_EQ(e.GetId(0)->code, code);
    EXPECT_EQ(Formatted(e), "?t?.txt - file does not exist.");
}

} // namespace

} // namespace transdict_test
