// The spec definition vocabulary (tags/specvocabulary.h): every word to its
// code and back, words outside the vocabulary, and the client library's
// field codes in both directions.

#include <gtest/gtest.h>

#include "tags/specvocabulary.h"

namespace specvocabulary_test
{

namespace
{

using Tags::SpecVocabulary;

// Checks the mapping between spec definition words and their numeric codes, and between those
// codes and the client library's own numbering, separately for the field type, option and format
// families. The tables give exact pairs, and further checks probe the values just outside each
// range. Code 0 needs care throughout: it is the answer for unknown input, yet in the option and
// format families it is also the code of a real word.
TEST(SpecVocabulary, WordsAndCodesBothWays)
{
    struct Case
    {
        SpecVocabulary::Family family;
        const char *word;
        int code;
    };
    const Case cases[] = {
        {SpecVocabulary::FieldType, "word", 1},       {SpecVocabulary::FieldType, "wlist", 2},
        {SpecVocabulary::FieldType, "select", 3},     {SpecVocabulary::FieldType, "line", 4},
        {SpecVocabulary::FieldType, "llist", 5},      {SpecVocabulary::FieldType, "date", 6},
        {SpecVocabulary::FieldType, "text", 7},       {SpecVocabulary::FieldType, "bulk", 8},
        {SpecVocabulary::FieldOption, "optional", 0}, {SpecVocabulary::FieldOption, "default", 1},
        {SpecVocabulary::FieldOption, "required", 2}, {SpecVocabulary::FieldOption, "once", 3},
        {SpecVocabulary::FieldOption, "always", 4},   {SpecVocabulary::FieldOption, "key", 5},
        {SpecVocabulary::FieldFormat, "normal", 0},   {SpecVocabulary::FieldFormat, "L", 1},
        {SpecVocabulary::FieldFormat, "R", 2},        {SpecVocabulary::FieldFormat, "I", 3},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(SpecVocabulary::code(c.family, QString::fromLatin1(c.word)), c.code) << c.word;
        EXPECT_EQ(SpecVocabulary::word(c.family, c.code), QLatin1String(c.word)) << c.word;
    }
}

TEST(SpecVocabulary, WordsOutsideTheVocabularyGiveCodeZero)
{
    struct Case
    {
        SpecVocabulary::Family family;
        const char *word;
    };
    // Since 0 is also the code of "optional" and "normal", a caller cannot tell an unknown option
    // or format word from those two by the code alone.
    const Case cases[] = {
        {SpecVocabulary::FieldType, "number"},   // not a type word
        {SpecVocabulary::FieldType, "Word"},     // case-sensitive
        {SpecVocabulary::FieldType, "optional"}, // a word of another family
        {SpecVocabulary::FieldOption, "bulk"},   {SpecVocabulary::FieldFormat, "l"},
        {SpecVocabulary::FieldFormat, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SpecVocabulary::code(c.family, QString::fromLatin1(c.word)), 0) << c.word;
    // The type codes run from 1 to 8 and the option codes from 0 to 5, so 0 and 9 lie just outside
    // the first range and 6 just past the second.
    EXPECT_EQ(SpecVocabulary::word(SpecVocabulary::FieldType, 0), QString());
    EXPECT_EQ(SpecVocabulary::word(SpecVocabulary::FieldType, 9), QString());
    EXPECT_EQ(SpecVocabulary::word(SpecVocabulary::FieldOption, 6), QString());
}

TEST(SpecVocabulary, ClientLibraryCodes)
{
    struct Case
    {
        SpecVocabulary::Family family;
        int clientCode;
        int code;
        // Optional, because 0 is a valid client code: type code 1 maps back to client code 0,
        // while type code 0 has no client code.
        std::optional<int> back; // the reverse map's answer for code
    };
    // Types shift by one, so client code 3 becomes 4 and returns as 3. The option codes tried have
    // no way back, even valid ones. Format 4 falls to 0 and returns as 0, so an unknown format
    // does not survive the round trip.
    const Case cases[] = {
        {SpecVocabulary::FieldType, 0, 1, 0},
        {SpecVocabulary::FieldType, 3, 4, 3},
        {SpecVocabulary::FieldType, 7, 8, 7},
        {SpecVocabulary::FieldType, 8, 0, std::nullopt},
        {SpecVocabulary::FieldOption, 0, 0, std::nullopt},
        {SpecVocabulary::FieldOption, 5, 5, std::nullopt},
        {SpecVocabulary::FieldOption, 6, 0, std::nullopt}, // 6 reads as "optional"
        {SpecVocabulary::FieldFormat, 0, 0, 0},
        {SpecVocabulary::FieldFormat, 3, 3, 3},
        {SpecVocabulary::FieldFormat, 4, 0, 0},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(SpecVocabulary::fromClientCode(c.family, c.clientCode), c.code)
            << c.family << "/" << c.clientCode;
        // Starts from the expected code rather than the result of the call above, so a fault in
        // one direction does not hide or distort the check of the other.
        EXPECT_EQ(SpecVocabulary::toClientCode(c.family, c.code), c.back)
            << c.family << "/" << c.code;
    }
    for (int code = 1; code <= 8; ++code)
        EXPECT_EQ(SpecVocabulary::toClientCode(SpecVocabulary::FieldType, code), code - 1);
    // The shift by one must not be applied to 0, which would give -1.
    EXPECT_EQ(SpecVocabulary::toClientCode(SpecVocabulary::FieldType, 0), std::nullopt);
    // Chains the two calls: client code 6 lies past the last option, becomes 0, and 0 reads as a
    // real word.
    EXPECT_EQ(SpecVocabulary::word(SpecVocabulary::FieldOption,
                                   SpecVocabulary::fromClientCode(SpecVocabulary::FieldOption, 6)),
              "optional");
}

} // namespace

} // namespace specvocabulary_test
