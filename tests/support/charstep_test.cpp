// The character steppers: the stepping rules of each charset as one table,
// the stop on a terminating zero, and which stepper each charset gets.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "support/charsetapi.h"
#include "support/charstep.h"

namespace charstep_test
{

namespace
{

struct StepCase
{
    const char *charset;
    std::string text; // zero-terminated by std::string
    int bytes;        // length of the first step
};

TEST(CharStep, FirstStepByCharset)
{
    using S = std::string;
    const StepCase cases[] = {
        {"utf8", "A", 1},
        {"utf8", "\xC3\xA9", 2},
        {"utf8", "\xE2\x82\xAC", 3},
        {"utf8", "\xF0\x9F\x98\x80", 4},
        {"utf8", "\xF8\x88\x80\x80\x80", 5},
        {"utf8", "\xFC\x84\x80\x80\x80\x80", 6},
        {"utf8", "\xFE\x80", 1}, // FE and FF lead nothing
        {"utf8", "\x80\x80", 1}, // continuation in lead position
        {"utf8", "\xE2\x82", 2}, // cut short by the terminating zero
        {"cp949", "\xC9\xA1", 1},
        {"cp949", "\xB0\xA1", 2},
        {"cp949", "\xB0", 1}, // stops on the zero
        {"cp949", "\xFE\xA1", 1},
        {"cp949", "\x81\x41", 2},
        {"cp936", "\x81\x5C", 2}, // the trail is not a backslash
        {"cp936", "\xFE\x40", 2},
        {"cp936", "\x80\x5C", 1},
        {"cp936", "\xFF\x5C", 1},
        {"cp950", "\xA4\x5C", 2},
        {"eucjp", "\xA4\xA2", 2},
        {"eucjp", "\x8E\xB1", 2},
        {"eucjp", "\x8F\xB0\xA1", 3},
        {"eucjp", "\x8F\xB0", 2},
        {"eucjp", "\xFF\xA1", 1},
        {"eucjp", "\xA0\xA1", 1},
        {"shiftjis", "\x81\x5C", 2},
        {"shiftjis", "\x9F\x40", 2},
        {"shiftjis", "\xE0\x40", 2},
        {"shiftjis", "\xEF\x40", 2},
        {"shiftjis", "\xB1\x5C", 1}, // half-width katakana
        {"shiftjis", "\xF0\x40", 1},
        {"winansi", "\x81\x5C", 1},
        {"none", "\xE2\x82\xAC", 1},
        {"utf8-bom", "\xE2\x82\xAC", 1}, // only "utf8" itself gets the UTF-8 stepper
        {"utf16", S("A\0", 2), 1},
    };
    for (const StepCase &c : cases)
    {
        std::unique_ptr<CharStep> step(
            CharStep::Create(c.text.c_str(), CharSetApi::Lookup(c.charset)));
        EXPECT_EQ(step->Next() - c.text.c_str(), c.bytes)
            << c.charset << " case of " << c.text.size() << " bytes";
    }
}

TEST(CharStep, WalksAWholeText)
{
    // "a", U+00E9, "\", U+20AC, "b" in UTF-8: five steps to the end.
    const char text[] = "a\xC3\xA9\\\xE2\x82\xAC"
                        "b";
    std::unique_ptr<CharStep> step(CharStep::Create(text, CharSetApi::CS_UTF8));
    int steps = 0;
    while (*step->Ptr())
    {
        step->Next();
        ++steps;
    }
    EXPECT_EQ(steps, 5);
    EXPECT_EQ(step->Ptr(), text + sizeof text - 1);
}

TEST(CharStep, CodePages936And950StepDoubleBytes)
{
    // A byte stepper would stop inside these characters at a false "\".
    for (int cs : {CharSetApi::CS_CP936, CharSetApi::CS_CP950})
    {
        std::unique_ptr<CharStep> step(CharStep::Create("", cs));
        EXPECT_EQ(typeid(*step), typeid(CharStepCN)) << cs;
    }
}

TEST(CharStep, UnknownCharsetsStepBytes)
{
    for (int cs : {-1, 38, 0, 2, 37})
    {
        std::unique_ptr<CharStep> step(CharStep::Create("", cs));
        EXPECT_EQ(typeid(*step), typeid(CharStep)) << cs;
    }
}

} // namespace

} // namespace charstep_test
