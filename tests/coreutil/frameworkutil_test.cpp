// The small framework helpers: byte-size texts, code and word tables, the
// charset text codec, local path normalisation and the file facts.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "coreutil/charsettextcodec.h"
#include "coreutil/frameworkutil.h"
#include "coreutil/stringtable.h"

namespace frameworkutil_test
{

namespace
{

// Adds no entries in fill(), so the table stays empty and the counter shows how often a look-up
// asked for a fill.
class CountingTable : public StringTable
{
public:
    int fills = 0;

protected:
    void fill() override { ++fills; }
};

enum class Colour
{
    None = 0,
    Red = 1,
    Green = 2
};

class ColourTable : public StringTableT<Colour>
{
protected:
    void fill() override
    {
        // The test never calls fill() itself: the first look-up does. The order of the add() calls
        // matters, because the later word for a code replaces the earlier one in text(), while
        // id() still finds both.
        add(Colour::Red, "red");
        add(Colour::Green, "green");
        add(Colour::Green, "verde"); // a second word for the same code
        // Colour::None gets no word of its own. It is only the answer for words that are not in
        // the table.
        setDefaultId(Colour::None);
        setDefaultText("none");
    }
};

} // namespace

TEST(FormatByteSize, UnitsAndRounding)
{
    // The unit is chosen before rounding: 1048575 is one byte short of a megabyte, so it stays in
    // KB, and 1023.999 is then rounded to 1024.0. Below 1024 no decimal is shown, and a negative
    // size gives an empty text.
    const struct
    {
        double size;
        const char *expected;
    } cases[] = {
        {0, "0 Bytes"},
        {1023, "1023 Bytes"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {1073741824.0, "1.0 GB"},
        {1099511627776.0, "1.0 TB"},
        {5 * 1099511627776.0, "5.0 TB"},
        {-1, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatByteSize(c.size), c.expected) << c.size;
}

TEST(StringTable, EmptyTableAnswersWithDefaultsAndFillsAgain)
{
    CountingTable table;
    // These defaults survive the fills because this table's fill() does not set any.
    table.setDefaultId(-7);
    table.setDefaultText("unknown");
    EXPECT_EQ(table.text(3), "unknown");
    EXPECT_EQ(table.id("three"), -7);
    EXPECT_EQ(table.fills, 2); // still empty, so every look-up fills again
}

TEST(StringTable, BothDirectionsAndReplacedWords)
{
    ColourTable table;
    EXPECT_EQ(table.text(Colour::Red), "red");
    EXPECT_EQ(table.text(Colour::Green), "verde");
    EXPECT_EQ(table.id("green"), Colour::Green);
    EXPECT_EQ(table.id("verde"), Colour::Green);
    EXPECT_EQ(table.id("Red"), Colour::None); // case-sensitive
    // The enum's underlying type is int, so casting 9 is well defined although no enumerator has
    // that value.
    EXPECT_EQ(table.text(static_cast<Colour>(9)), "none");
}

TEST(CharSetTextCodec, DecodesByCharset)
{
    // utf16le-bom: the framework's decoder drops the mark.
    CharSetTextCodec bom(15);
    // The literal is split because a hex escape takes in all hex digits that follow, and the A
    // would become part of \xfe. The length 6 is needed because the constructor would otherwise
    // stop at the first zero byte.
    EXPECT_EQ(bom.toUnicode(QByteArray("\xff\xfe"
                                       "A\0b\0",
                                       6)),
              "Ab");

    // utf16le (13) is not in the framework's table: the client library's
    // converter reads it.
    CharSetTextCodec plain(13);
    // Low byte first: 41 00 is A and E9 00 is U+00E9, which UTF-8 writes as C3 A9.
    EXPECT_EQ(plain.toUnicode(QByteArray("A\0\xe9\0", 4)), QString::fromUtf8("A\xc3\xa9"));

    // utf8-bom keeps an incomplete sequence for the next call.
    CharSetTextCodec utf8bom(18);
    // The call ends on C3, the first half of a two-byte sequence. Only the same codec object can
    // complete it with A9, so both calls must go to one instance.
    QString text = utf8bom.toUnicode(QByteArray("\xef\xbb\xbfx\xc3"));
    text += utf8bom.toUnicode(QByteArray("\xa9"));
    EXPECT_EQ(text, QString::fromUtf8("x\xc3\xa9"));

    CharSetTextCodec utf8(1);
    EXPECT_EQ(utf8.toUnicode("\xe6\x97\xa5"), QString::fromUtf8("\xe6\x97\xa5"));
    CharSetTextCodec utf32be(23);
    // Without the length 4 the array would be empty, since the first byte is already zero.
    EXPECT_EQ(utf32be.toUnicode(QByteArray("\0\0\0Z", 4)), "Z");
    CharSetTextCodec none(0);
    EXPECT_EQ(none.toUnicode("plain"), "plain");
}

TEST(LocalPaths, NormalizeLocalPath)
{
    const QChar backslash(u'\\');
    // Slashes become backslashes and only the drive letter is lowered: Work and Depot keep their
    // capitals.
    const struct
    {
        const char *path;
        const char *expected;
    } cases[] = {
        {"C:/Work/a.txt", "c:\\Work\\a.txt"}, {"c:/x", "c:\\x"}, {"D:", "d:"},
        {"//Depot/A/b", "\\\\Depot\\A\\b"},   {"a", "a"},        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(normalizeLocalPath(c.path, backslash), c.expected) << c.path;
    EXPECT_EQ(normalizeLocalPath("/home/u/f"), "/home/u/f");
}

TEST(LocalPaths, ProgramPaths)
{
    EXPECT_EQ(applicationDirPath(), QCoreApplication::applicationDirPath());
    EXPECT_EQ(personalServerPath(), applicationDirPath() + "/DVCS/zvd");
    EXPECT_TRUE(parallelHelperPath().isEmpty()); // not installed beside the tests
}

TEST(LocalPaths, FileFacts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString text = dir.filePath("notes.txt");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello\n");
    file.close();

    EXPECT_FALSE(shellFileTypeName(text).isEmpty());
    EXPECT_TRUE(shellFileTypeName(dir.filePath("missing.txt")).isEmpty());
    EXPECT_TRUE(shellFileTypeName("").isEmpty());
    EXPECT_TRUE(shellFileTypeName(QString(1024, u'a')).isEmpty());

    EXPECT_TRUE(isLocallyAvailable(text));
    EXPECT_FALSE(isLocallyAvailable(dir.filePath("missing.txt")));
    EXPECT_TRUE(isLocallyAvailable(""));
    // The slash brings the length to 1024, where the answer is true without such a file being
    // there. One character less is answered like any missing file.
    EXPECT_TRUE(isLocallyAvailable("/" + QString(1023, u'a')));
    EXPECT_FALSE(isLocallyAvailable("/" + QString(1022, u'a')));
}

} // namespace frameworkutil_test
