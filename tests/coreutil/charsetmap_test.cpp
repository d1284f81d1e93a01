// The charset name table: lookups by key name and display name, the byte-
// order-mark display names and the trace of a failed lookup.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "coreutil/charsetmap.h"
#include "coreutil/debuglog.h"
#include "coreutil/debuglog_p.h"

namespace charsetmap_test
{

// Pins down how a free-form charset name resolves to one table entry, and what a caller gets when
// none fits. Lookups ignore case and hyphens and take the first entry, in table order, whose key
// or display name matches; a miss yields the "none" entry. The last test goes through the shared
// debug log, so it has to restore that state.
TEST(CharSetMap, LookupByNameAndDisplayName)
{
    const struct
    {
        const char *name;
        // Id 0 does not tell a hit from a miss: "System Default" names that entry, while "klingon"
        // falls back to it.
        int id;
    } cases[] = {
        {"UTF-8", 1},
        {"utf-8", 1},
        {"Utf8", 1},
        {"utf8-bom", 18},
        {"UTF8BOM", 18},
        {"UTF-16", 17},         // entry 4's name matches before entry 7's display name
        {"UTF-16, no BOM", 13}, // entry 5's display name comes before entry 9
        {"ISO-8859-1", 2},
        {"iso88591", 2},
        {"WinAnsi 1252", 6},
        {"shift-jis", 4},
        {"System Default", 0},
        {"klingon", 0},
        {"", 0},
        {"cp1250", 0},
        {"utf8unchecked", 0},
        {"iso8859-7", 34},
        {"KOI8R", 11},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CharSetMap::lookup(c.name).charSet, c.id) << c.name;
    EXPECT_EQ(CharSetMap::lookup("klingon").name, "none");
}

TEST(CharSetMap, TableAndDisplayNames)
{
    const QList<CharSetInfo> entries = CharSetMap::list();
    // An id is not a list position: the last of these 32 entries, iso8859-7, has id 34.
    ASSERT_EQ(entries.size(), 32);
    EXPECT_EQ(entries.first().name, "none");
    EXPECT_EQ(entries.first().mib, -1);
    EXPECT_EQ(entries.first().groupTitle, "System Default");
    EXPECT_EQ(entries.first().groupName, "System");
    EXPECT_EQ(entries.last().name, "iso8859-7");

    const struct
    {
        const char *name;
        const char *display;
        // A false value does not imply a "no BOM" suffix: utf16 is shown as plain "UTF-16".
        bool hasBom;
    } names[] = {
        {"none", "System Default", false},    {"utf8", "UTF-8, no BOM", false},
        {"utf8-bom", "UTF-8", true},          {"utf16be", "UTF-16, Big-Endian, no BOM", false},
        {"utf16le", "UTF-16, no BOM", false}, {"utf16be-bom", "UTF-16, Big-Endian", true},
        {"utf32le-bom", "UTF-32", true},      {"utf32be", "UTF-32, Big-Endian, no BOM", false},
        {"utf16", "UTF-16", false},           {"cp936", "CP936 GBK", false},
    };
    for (const auto &n : names)
    {
        const CharSetInfo info = CharSetMap::lookup(n.name);
        EXPECT_EQ(info.name, n.name);
        EXPECT_EQ(info.displayName, n.display) << n.name;
        EXPECT_EQ(info.hasBom, n.hasBom) << n.name;
    }
    // With both flags false the name comes back unchanged; setting just the second appends ", no
    // BOM".
    EXPECT_EQ(bomDisplayName(false, false, "Other"), "Other");
    EXPECT_EQ(bomDisplayName(false, true, "UTF-32"), "UTF-32, no BOM");
}

TEST(CharSetMap, LookupsAreTraced)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString logPath = dir.filePath("charset.log");
    ASSERT_TRUE(DebugLog::setOutputFile(logPath));
    DebugLog::setEnabled(true);
    // Logging starts switched off and a category at level 0 drops level 1 lines, so both settings
    // must precede the lookups.
    DebugLog::Category::get("CharSetMap")->level = 1;
    CharSetMap::lookup("klingon");
    CharSetMap::lookup("Shift-JIS");
    // The log gathers lines in memory; the reset writes them out, so it must come before the file
    // is read.
    DebugLog::resetForTesting();

    QFile file(logPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(log.contains("Failed to find charname: klingon Returning: none"))
        << log.toStdString();
    // The trace keeps the caller's spelling, "Shift-JIS", beside the key it resolved to,
    // "shiftjis".
    EXPECT_TRUE(log.contains("Lookup called for charname: Shift-JIS Returning zvName: shiftjis"));
}

} // namespace charsetmap_test
