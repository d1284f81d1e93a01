// Tests of the file type parser: the base words, the modifier letters and
// their rules, the older single-word names of the memo table, texts that do
// not parse (kept as text, not memoised) and parses racing on many threads.
// Oracle: the type tables of the server's documented type words, written
// out by hand below (each older name beside the modern type it stands for).

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <thread>
#include <vector>

#include "coreutil/filetype.h"
#include "coreutil/filetype_p.h"

namespace filetype_test
{

namespace
{

struct TypeCase
{
    const char *text;
    qint32 baseType;
    qint32 modifiers;
    quint32 storedRevisions;
};

void expectParse(const TypeCase &c)
{
    SCOPED_TRACE(c.text);
    const Obj::FileType type(QString::fromUtf8(c.text));
    EXPECT_EQ(type.text, QString::fromUtf8(c.text));
    EXPECT_EQ(type.baseType, c.baseType);
    EXPECT_EQ(type.modifiers, c.modifiers);
    EXPECT_EQ(type.storedRevisions, c.storedRevisions);
    // A second parse comes from the memo table (or is parsed again) and
    // must agree.
    Obj::FileType again;
    again.parse(QString::fromUtf8(c.text));
    EXPECT_EQ(again, type);
}

} // namespace

TEST(FileType, TheDefaultIsNoneWithNumbersZero)
{
    const Obj::FileType type;
    EXPECT_EQ(type.text, "none");
    EXPECT_EQ(type.baseType, 0);
    EXPECT_EQ(type.modifiers, 0);
    EXPECT_EQ(type.storedRevisions, 0u);
    EXPECT_FALSE(type.isSymlink());
}

TEST(FileType, ModernTypesParseByTheLetterTable)
{
    const TypeCase cases[] = {
        {"text", 1, 0, 0},
        {"binary", 2, 0, 0},
        {"symlink", 3, 0, 0},
        {"apple", 4, 0, 0},
        {"resource", 5, 0, 0},
        {"unicode", 6, 0, 0},
        {"utf16", 7, 0, 0},
        {"utf8", 8, 0, 0},
        {"binary+x", 2, 0x4, 0},
        {"text+kx", 1, 0xC, 0},
        {"text+ko", 1, 0x10, 0},
        {"text+mwxlk", 1, 0x2F, 0},
        {"text+C", 1, 0x40, 0},
        {"text+D", 1, 0x80, 0},
        {"binary+Fx", 2, 0x104, 0},
        {"binary+S", 2, 0x200, 0},
        {"binary+S1", 2, 0x200, 1},
        {"binary+S10", 2, 0x200, 10},
        {"binary+S16", 2, 0x200, 16},
        {"binary+S512", 2, 0x200, 512},
        {"binary+S10x", 2, 0x204, 10},
        {"binary+xS2w", 2, 0x206, 2},
        {"text+q", 1, 0, 0},
        {"text+o", 1, 0, 0},
        {"utf8+k", 8, 0x8, 0},
        {"symlink+x", 3, 0x4, 0},
        {"binary++", 2, 0, 0},
        // A non-ASCII letter is skipped like any letter outside the table.
        {"text+x\xc3\xa9", 1, 0x4, 0},
    };
    for (const TypeCase &c : cases)
        expectParse(c);
    EXPECT_TRUE(Obj::FileType(QStringLiteral("symlink+x")).isSymlink());
}

TEST(FileType, BrokenRulesAndUnknownWordsKeepOnlyTheText)
{
    const char *const texts[] = {
        "text+kko",   "text+kok",     "text+kk",
        "text+koko",  "text+xx",      "text+mm",
        "text+ww",    "text+ll",      "binary+CF",
        "binary+CD",  "binary+DF",    "binary+CC",
        "binary+SS",  "binary+S2S",   "binary+S0",
        "binary+S11", "binary+S1024", "binary+S99999999999999999999",
        "text+",      "foo",          "foo+x",
        "Text",       "TEXT+x",       "ktext+x",
        "",           "+x",
    };
    for (const char *text : texts)
        expectParse({text, 0, 0, 0});
}

TEST(FileType, OlderNamesComeFromTheTableWithTheirOwnText)
{
    const TypeCase cases[] = {
        {"ctempobj", 2, 0x202, 0},  // binary+Sw
        {"ctext", 1, 0x40, 0},      // text+C
        {"cxtext", 1, 0x44, 0},     // text+Cx
        {"ktext", 1, 0x8, 0},       // text+k
        {"kxtext", 1, 0xC, 0},      // text+kx
        {"ltext", 1, 0x100, 0},     // text+F
        {"tempobj", 2, 0x302, 0},   // binary+FSw
        {"ubinary", 2, 0x100, 0},   // binary+F
        {"uresource", 5, 0x100, 0}, // resource+F
        {"uxbinary", 2, 0x104, 0},  // binary+Fx
        {"xbinary", 2, 0x4, 0},     // binary+x
        {"xltext", 1, 0x104, 0},    // text+Fx
        {"xtempobj", 2, 0x206, 0},  // binary+Swx
        {"xtext", 1, 0x4, 0},       // text+x
        {"xunicode", 6, 0x4, 0},    // unicode+x
        {"xutf16", 7, 0x4, 0},      // utf16+x
        {"xutf8", 8, 0x4, 0},       // utf8+x
    };
    for (const TypeCase &c : cases)
    {
        expectParse(c);
        // The flags agree with the modern type named in the comment; the
        // "S" of the temporary-object names carries no count.
    }
    // The modern spellings parse to the same numbers as the old names.
    const QStringList modern = {"binary+Sw", "text+C",     "text+Cx",    "text+k",     "text+kx",
                                "text+F",    "binary+FSw", "binary+F",   "resource+F", "binary+Fx",
                                "binary+x",  "text+Fx",    "binary+Swx", "text+x",     "unicode+x",
                                "utf16+x",   "utf8+x"};
    ASSERT_EQ(modern.size(), static_cast<qsizetype>(std::size(cases)));
    for (qsizetype i = 0; i < modern.size(); ++i)
    {
        SCOPED_TRACE(modern[i].toStdString());
        const Obj::FileType type(modern[i]);
        EXPECT_EQ(type.baseType, cases[i].baseType);
        EXPECT_EQ(type.modifiers, cases[i].modifiers);
    }
}

TEST(FileType, OnlySuccessfulParsesAreMemoised)
{
    // The table starts with the 25 words; parse everything first so other
    // tests' texts are already in.
    const int before = Obj::fileTypeMemoSizeForTesting();
    EXPECT_GE(before, 25);
    Obj::FileType type(QStringLiteral("no-such-type+x"));
    type.parse(QStringLiteral("text+kko"));
    type.parse(QStringLiteral("no-such-type+x"));
    EXPECT_EQ(Obj::fileTypeMemoSizeForTesting(), before);
    type.parse(QStringLiteral("binary+S7l"));
    type.parse(QStringLiteral("binary+S7l"));
    EXPECT_EQ(Obj::fileTypeMemoSizeForTesting(), before + 1);
    EXPECT_EQ(type.modifiers, 0x220);
    EXPECT_EQ(type.storedRevisions, 7u);
}

TEST(FileType, ParsesOnManyThreadsAgreeWithOneThread)
{
    const QStringList texts = {"text",     "binary+x",  "text+kx", "binary+S4", "utf8+w",
                               "ktext",    "text+kko",  "unknown", "apple+l",   "utf16+S32",
                               "xtempobj", "binary+CF", "symlink"};
    QList<Obj::FileType> expected;
    for (const QString &text : texts)
        expected.append(Obj::FileType(text));
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 2000; ++i)
                {
                    const qsizetype k = (i + t) % texts.size();
                    // A text of its own per thread and round, so inserts race.
                    const QString fresh = QStringLiteral("binary+S%1").arg(1 + (i % 10));
                    if (Obj::FileType(fresh).storedRevisions != static_cast<quint32>(1 + (i % 10)))
                        ++mismatches;
                    if (!(Obj::FileType(texts[k]) == expected[k])) ++mismatches;
                }
            });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace filetype_test
