// The text decoder's table of stateful decoders (coreutil/charsettextcodec.h)
// against independent oracles: python3's "utf-8-sig", "utf-16" and "utf-32"
// decoders and iconv's UTF-16 and UTF-32, on fixtures that start with a
// byte-order mark, fed to one codec in odd-sized chunks so that marks,
// surrogate pairs and multi-byte sequences are split across calls.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringEncoder>

#include "coreutil/charsettextcodec.h"
#include "coreutil/charsettextcodec_p.h"
#include "support/charsetapi.h"

namespace charsettextcodec_test
{

namespace
{

// The oracle's UTF-8 output for the bytes, or a null array when it failed.
QByteArray runOracle(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) return QByteArray();
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return QByteArray();
    QByteArray output = process.readAllStandardOutput();
    output.detach();
    return output.isNull() ? QByteArray("") : output;
}

QByteArray python(const char *codec, const QByteArray &input)
{
    return runOracle("python3",
                     {"-c", QString("import sys; sys.stdout.buffer.write("
                                    "sys.stdin.buffer.read().decode('%1').encode('utf-8'))")
                                .arg(QLatin1String(codec))},
                     input);
}

QByteArray iconv(const char *from, const QByteArray &input)
{
    return runOracle("iconv", {"-f", QLatin1String(from), "-t", "UTF-8"}, input);
}

QString decodeInChunks(int charset, const QByteArray &bytes, int chunk)
{
    CharSetTextCodec codec(charset);
    QString text;
    for (qsizetype at = 0; at < bytes.size(); at += chunk)
        text += codec.toUnicode(bytes.mid(at, chunk));
    return text;
}

// A text with ASCII, Latin-1, CJK, a character outside the BMP (a surrogate
// pair in UTF-16) and a second U+FEFF that is content, not a mark.
const QString sample = QString::fromUtf8("Ab \xc3\xa9\xc3\xbf \xe6\x97\xa5\xe6\x9c\xac "
                                         "\xf0\x9f\x98\x80 \xef\xbb\xbfz\n");

QByteArray encoded(QStringConverter::Encoding encoding, bool mark)
{
    QStringEncoder encoder(encoding, mark ? QStringConverter::Flag::WriteBom
                                          : QStringConverter::Flag::Default);
    return encoder.encode(sample);
}

TEST(CharSetTextCodec, TableNamesAgreeWithTheClientLibrary)
{
    const auto table = CharSetTextCodecPrivate::decoderTable();
    ASSERT_EQ(table.size(), 8u);
    for (const auto &row : table)
        EXPECT_STREQ(CharSetApi::Name(row.charset), row.name) << row.charset;
}

TEST(CharSetTextCodec, MarkedFixturesInOddChunksMatchTheOracles)
{
    struct Case
    {
        const char *name;
        int charset;
        QStringConverter::Encoding encoding; // how the fixture is written
        bool mark;
        const char *pythonCodec;
        const char *iconvCharset; // null: iconv has no form that drops the mark
    };
    const Case cases[] = {
        {"utf16le-bom", 15, QStringConverter::Utf16LE, true, "utf-16", "UTF-16"},
        {"utf16be-bom", 16, QStringConverter::Utf16BE, true, "utf-16", "UTF-16"},
        {"utf16 marked little-endian", 17, QStringConverter::Utf16LE, true, "utf-16", "UTF-16"},
        {"utf16 marked big-endian", 17, QStringConverter::Utf16BE, true, "utf-16", "UTF-16"},
        {"utf8-bom", 18, QStringConverter::Utf8, true, "utf-8-sig", nullptr},
        {"utf8-bom without a mark", 18, QStringConverter::Utf8, false, "utf-8-sig", nullptr},
        {"utf32le-bom", 22, QStringConverter::Utf32LE, true, "utf-32", "UTF-32"},
        {"utf32be-bom", 23, QStringConverter::Utf32BE, true, "utf-32", "UTF-32"},
        {"utf32 marked little-endian", 24, QStringConverter::Utf32LE, true, "utf-32", "UTF-32"},
        {"utf32 marked big-endian", 24, QStringConverter::Utf32BE, true, "utf-32", "UTF-32"},
        {"utf8unchecked-bom", 26, QStringConverter::Utf8, true, "utf-8-sig", nullptr},
        {"utf16le-bom without a mark", 15, QStringConverter::Utf16LE, false, "utf-16-le",
         "UTF-16LE"},
        {"utf32be-bom without a mark", 23, QStringConverter::Utf32BE, false, "utf-32-be",
         "UTF-32BE"},
    };
    const int chunks[] = {1, 2, 3, 5, 7, 1000};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = encoded(c.encoding, c.mark);
        const QByteArray expected = python(c.pythonCodec, bytes);
        ASSERT_FALSE(expected.isNull()) << "python3 failed";
        if (c.iconvCharset)
        {
            EXPECT_EQ(iconv(c.iconvCharset, bytes), expected) << "iconv disagrees";
        }
        for (const int chunk : chunks)
            EXPECT_EQ(decodeInChunks(c.charset, bytes, chunk).toUtf8(), expected)
                << "chunk " << chunk;
    }
}

TEST(CharSetTextCodec, StatefulDecoderIsKeptOnlyForTableCharsets)
{
    // utf8-bom (18) keeps an incomplete sequence for the next call; utf8 (1)
    // decodes every call on its own, so a split character becomes two
    // replacement characters.
    const QByteArray first("\xc3"), second("\xa9");
    CharSetTextCodec marked(18);
    QString text = marked.toUnicode(first);
    text += marked.toUnicode(second);
    EXPECT_EQ(text, QString::fromUtf8("\xc3\xa9"));

    CharSetTextCodec plain(1);
    text = plain.toUnicode(first);
    text += plain.toUnicode(second);
    EXPECT_EQ(text, QString(2, QChar::ReplacementCharacter));

    // Only the first mark of the stream is consumed.
    CharSetTextCodec again(18);
    EXPECT_EQ(again.toUnicode("\xef\xbb\xbf"
                              "a"),
              "a");
    EXPECT_EQ(again.toUnicode("\xef\xbb\xbf"
                              "b"),
              QString(QChar(0xFEFF)) + u'b');
}

TEST(CharSetTextCodec, SystemEncodingWinsOverTheCharset)
{
    // The local code page here is the locale's UTF-8: a codec made for the
    // system encoding reads UTF-8 bytes as such even when its charset is
    // utf16le-bom, which would read the two bytes as one UTF-16 unit.
    const QByteArray bytes("\xc3\xa9!");
    CharSetTextCodec system(CharSetApi::CS_UTF16LE_BOM, true);
    CharSetTextCodec utf16(CharSetApi::CS_UTF16LE_BOM);
    CharSetTextCodec none(CharSetApi::CS_NONE);
    EXPECT_EQ(system.toUnicode(bytes), QString::fromUtf8("\xc3\xa9!"));
    EXPECT_EQ(utf16.toUnicode(bytes.left(2)), QString(QChar(0xA9C3)));
    EXPECT_EQ(none.toUnicode(bytes), QString::fromUtf8("\xc3\xa9!"));
}

} // namespace

} // namespace charsettextcodec_test
