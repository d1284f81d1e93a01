// Form field values: filling from a tagged record (lists with their comment
// entries, select, date and plain fields, extras), reading back with the
// extras as a fallback and dates as date-times; the date conversion,
// checked against python3's datetime over numbers, ISO texts with and
// without offsets and dates after 2038; and the splitting of spec lines.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QProcess>

#include "obj/formvalues.h"
#include "tests/testserver/testserver.h"

namespace formvalues_test
{

using Obj::FormValues;

namespace
{

// An entry given as "" is present but empty. The fills below treat that differently from an entry
// that is absent, so the two are not interchangeable in a test record.
Op::TagDict valuesRecord(std::initializer_list<std::pair<const char *, const char *>> entries)
{
    Op::TagDict dict;
    for (const auto &entry : entries)
        dict.insert(QString::fromUtf8(entry.first), QString::fromUtf8(entry.second));
    return dict;
}

// Covers the kinds of field a fill tells apart: a list with comment entries (View), one without
// (Reviews), an optional and a required select, a date, plain fields, and Odd, whose type "colour"
// is not a known one. The order matters too, as one test looks up a field name by its position.
Op::FormDesc clientDesc()
{
    Op::FormDesc desc;
    desc.setFromTaggedSpec(valuesRecord({{"Fields0", "301 Client word 32 key"},
                                         {"Fields1", "302 Update date 20 always"},
                                         {"Fields2", "303 View wlist 64 optional"},
                                         {"Fields3", "304 Reviews wlist 64 optional"},
                                         {"Fields4", "305 Options select 10 optional"},
                                         {"Fields5", "306 LineEnd select 10 required"},
                                         {"Fields6", "307 Description text 0 optional"},
                                         {"Fields7", "308 Odd colour 0 optional"}}));
    return desc;
}

// View0 and View1 are taken, View2 is missing, and so View3 does not reach the list although the
// record has it.
TEST(FormValuesFill, ListsTakeTheirEntriesUpToTheFirstGap)
{
    FormValues values;
    values.setFromTaggedData(valuesRecord({{"View0", "//depot/a/... //ws/a/..."},
                                           {"View1", "//depot/b/... //ws/b/..."},
                                           {"ViewComment1", "## b side"},
                                           {"View3", "//depot/d/... //ws/d/..."},
                                           {"Reviews0", ""},
                                           {"ReviewsComment0", "not a comment field"},
                                           {"Reviews1", "//depot/r/..."}}),
                             clientDesc(), 0, false);
    // The comment of entry 1 is appended to its line after four blanks; entry 0 has no comment and
    // stays as it is.
    EXPECT_EQ(values.value("View").toStringList(),
              (QStringList{"//depot/a/... //ws/a/...", "//depot/b/... //ws/b/...    ## b side"}));
    // The entry behind the gap is not lost: it can be read as an extra under its full tag name.
    // ViewComment1 is there as well, although it was already joined to its line.
    EXPECT_EQ(values.extra("View3"), "//depot/d/... //ws/d/...");
    EXPECT_EQ(values.extra("ViewComment1"), "## b side");
    // An empty entry is dropped and the loop goes on; Reviews has no comment
    // field, whatever the record holds.
    EXPECT_EQ(values.value("Reviews").toStringList(), QStringList{"//depot/r/..."});
    EXPECT_EQ(values.extra("ReviewsComment0"), "not a comment field");
}

TEST(FormValuesFill, CommentEntriesJoinTheirLines)
{
    struct Case
    {
        const char *name;
        Op::TagDict valuesRecord;
        QStringList lines;
    };
    // An empty entry with a comment becomes the comment alone, without leading blanks. An entry
    // empty in both parts is dropped but is no gap, so View1 is still read after it.
    const Case cases[] = {
        {"comment alone", valuesRecord({{"View0", ""}, {"ViewComment0", "## note"}}), {"## note"}},
        {"both empty are dropped",
         valuesRecord({{"View0", ""}, {"ViewComment0", ""}, {"View1", "x y"}}),
         {"x y"}},
        {"no entries give an empty list", valuesRecord({{"Client", "ws1"}}), {}},
    };
    for (const Case &c : cases)
    {
        FormValues values;
        // The old value is there to be overwritten. In the case without entries, a fill that
        // skipped the field would leave "old" in place.
        values.setValue("View", QStringList{"old"});
        values.setFromTaggedData(c.valuesRecord, clientDesc(), 0, false);
        EXPECT_EQ(values.value("View").toStringList(), c.lines) << c.name;
        // The field holds an empty list and not a null value, which matters because value() falls
        // back to the extras for null ones.
        EXPECT_TRUE(values.storedValue("View").isValid()) << c.name;
    }
}

TEST(FormValuesFill, SelectPlainAndDateFields)
{
    FormValues values;
    // Both selects start with a value and the record names neither, so what is left afterwards
    // depends only on the field being optional or required.
    values.setValue("Options", "allwrite");
    values.setValue("LineEnd", "local");
    values.setFromTaggedData(valuesRecord({{"Client", "ws1"}, {"Update", "500"}, {"extra", "e"}}),
                             clientDesc(), 60, true);
    // Optional select fields absent from the record go; required ones stay.
    EXPECT_FALSE(values.storedValue("Options").isValid());
    EXPECT_EQ(values.value("LineEnd").toString(), "local");
    EXPECT_EQ(values.value("Client").toString(), "ws1");
    // The offset of 60 is added because the last argument of the fill is true: 500 + 60 = 560.
    EXPECT_EQ(values.value("Update").toString(), "560");
    // Plain fields and fields of unknown type missing from the record read
    // as an empty text.
    EXPECT_TRUE(values.storedValue("Description").isValid());
    EXPECT_EQ(values.value("Description").toString(), "");
    EXPECT_TRUE(values.storedValue("Odd").isValid());
    EXPECT_EQ(values.extra("extra"), "e");

    // A date of "0" means no date and becomes an empty text. The offset is not added first, or
    // this would read "60".
    values.setFromTaggedData(valuesRecord({{"Options", "noallwrite"}, {"Update", "0"}}),
                             clientDesc(), 60, true);
    EXPECT_EQ(values.value("Options").toString(), "noallwrite");
    EXPECT_EQ(values.value("Update").toString(), "");
    // Extras are never cleared by a fill.
    EXPECT_EQ(values.extra("extra"), "e");
}

// The stored value wins unless it is null. Storing a null QVariant therefore uncovers the extra
// again, while "0" is a real value and hides it.
TEST(FormValuesRead, ExtrasStandInForNullValues)
{
    FormValues values;
    values.setExtra("IsUnloaded", "1");
    EXPECT_EQ(values.value("IsUnloaded").toString(), "1");
    values.setValue("IsUnloaded", QVariant());
    EXPECT_EQ(values.value("IsUnloaded").toString(), "1");
    values.setValue("IsUnloaded", "0");
    EXPECT_EQ(values.value("IsUnloaded").toString(), "0");
    EXPECT_FALSE(values.value("Nothing").isValid());
}

TEST(FormValuesRead, DateFieldsReadAsLocalDateTimes)
{
    FormValues values;
    values.setFromTaggedData(valuesRecord({{"Update", "1700000000"}, {"Client", "ws1"}}),
                             clientDesc(), 0, false);
    const Op::FormDesc desc = clientDesc();
    // The description is what makes the difference: Update is a date field and comes back as a
    // date-time, Client as its plain text.
    EXPECT_EQ(values.propertyValue("Update", desc).toDateTime(),
              QDateTime::fromSecsSinceEpoch(1700000000, Qt::LocalTime));
    EXPECT_EQ(values.propertyValue("Client", desc).toString(), "ws1");
    values.setValue("Update", "");
    // An empty date reads as the start of the epoch, not as an invalid date-time, so a caller
    // cannot recognise a missing date by isValid().
    EXPECT_EQ(values.propertyValue("Update", desc).toDateTime(),
              QDateTime::fromSecsSinceEpoch(0, Qt::LocalTime));
    EXPECT_EQ(Obj::formFieldNames(desc).value(2), QByteArray("View"));
    EXPECT_EQ(Obj::formFieldNames(desc).size(), 8);
}

TEST(DateFieldToEpochSeconds, Numbers)
{
    struct Case
    {
        const char *text;
        int offset;
        bool useServerTimeZone;
        const char *expected;
    };
    // Sums wrap at 2^32 into the unsigned range: -1 + 60 gives 59, 4294967295 + 1 gives 0, and 100
    // - 3600 = -3500 gives 4294967296 - 3500 = 4294963796. The offset is added only if the flag is
    // true. Empty and "0" give an empty text before any sum is made.
    const Case cases[] = {
        {"", 60, true, ""},
        {"0", 60, true, ""},
        {"500", 60, true, "560"},
        {"500", 60, false, "500"},
        {"-1", 0, false, "4294967295"},
        {"-1", 60, true, "59"},
        {"4294967295", 1, true, "0"},
        {"100", -3600, true, "4294963796"},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(Obj::dateFieldToEpochSeconds(c.text, c.offset, c.useServerTimeZone), c.expected)
            << c.text << " " << c.offset << " " << c.useServerTimeZone;
    }
}

// ISO texts treat the offset the other way round from numbers: it is subtracted when the flag is
// false and ignored when it is true. 1970-01-01T00:08:20Z is 500, so with an offset of 60 it gives
// 440 or 500.
TEST(DateFieldToEpochSeconds, IsoTextsAgreeWithPython)
{
    struct Case
    {
        const char *text;
        int offset;
        bool useServerTimeZone;
    };
    // The values around 2038-01-19T03:14:07Z sit on the edge of signed 32 bits, 2147483647. The
    // script wraps its result only if the moment before the offset fits that range. One minute
    // before the epoch is -60 and wraps to 4294967236.
    const Case cases[] = {
        {"2024-03-01T12:00:00", 3600, false},    {"2024-03-01T12:00:00", 3600, true},
        {"2024-03-01T12:00:00Z", -18000, false}, {"2024-03-01T12:00:00+02:00", 19800, false},
        {"1970-01-01T00:08:20Z", 60, false},     {"1970-01-01T00:08:20Z", 60, true},
        {"1969-12-31T23:59:00Z", 0, false},      {"2038-01-19T03:14:07Z", -1, false},
        {"2038-01-19T03:14:08Z", 3600, false},   {"2038-01-19T03:14:08Z", 3600, true},
        {"2040-06-01T00:00:00Z", 3600, false},   {"2100-01-01T10:20:30+05:30", -7200, false},
        {"2050-07-04T08:00:00", 0, false},
    };
    QString input;
    for (const Case &c : cases)
        input += QStringLiteral("%1\t%2\t%3\n")
                     .arg(QLatin1String(c.text))
                     .arg(c.offset)
                     .arg(c.useServerTimeZone ? 1 : 0);
    // The script's lines start in the first column because Python takes indentation as syntax;
    // indenting them to match the C++ code would break it. Texts without an offset are read as
    // local time there.
    const char *script = R"(
import sys
from datetime import datetime
for line in sys.stdin.read().splitlines():
    text, off, flag = line.split('\t')
    s = int(datetime.fromisoformat(text).timestamp())
    r = s if flag == '1' else s - int(off)
    print(r % 2**32 if -2**31 <= s < 2**31 else r)
)";
    QProcess python;
    python.start(QString::fromStdString(testserver::Python()),
                 {QStringLiteral("-c"), QString::fromUtf8(script)});
    ASSERT_TRUE(python.waitForStarted());
    python.write(input.toUtf8());
    // The script reads its input to the end before it prints anything. Unless the channel is
    // closed, it would go on waiting and waitForFinished would time out.
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished());
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().constData();
    // The output ends with a line break; skipping empty parts drops the piece after it, so that
    // there is one result for each case.
    const QStringList expected =
        QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Has to hold before the loop, which pairs results and cases by index.
    ASSERT_EQ(expected.size(), qsizetype(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Case &c = cases[i];
        EXPECT_EQ(Obj::dateFieldToEpochSeconds(c.text, c.offset, c.useServerTimeZone), expected[i])
            << c.text << " " << c.offset << " " << c.useServerTimeZone;
    }
}

TEST(DateFieldToEpochSeconds, SameMomentAsNumberAndLocalText)
{
    // Nineteen characters are the date and time down to the seconds, so the text carries no zone
    // suffix and has to be read as local time.
    const QString local =
        QDateTime::fromSecsSinceEpoch(500, Qt::LocalTime).toString(Qt::ISODate).left(19);
    // As a number, the same moment gives 500 without the flag and 560 with it; as a text it gives
    // 440 and 500. Either way the flag makes a difference of exactly the offset.
    EXPECT_EQ(Obj::dateFieldToEpochSeconds(local, 60, false), "440");
    EXPECT_EQ(Obj::dateFieldToEpochSeconds(local, 60, true), "500");
    // Not a date at all: the text comes back.
    EXPECT_EQ(Obj::dateFieldToEpochSeconds("yesterday", 60, true), "yesterday");
}

TEST(SplitSpecWords, Words)
{
    struct Case
    {
        const char *name;
        const char *text;
        QStringList words;
    };
    // A quote opens a quoted part only at the start of a word; inside a word it is an ordinary
    // character. If the closing quote is missing, the words before it are kept and the rest is
    // dropped. The eleventh word, "k", is left out.
    const Case cases[] = {
        {"quoted part keeps its blank", "a \"b c\" d", {"a", "b c", "d"}},
        {"unclosed quote ends the split", "a \"b c d", {"a"}},
        {"at most ten words",
         "a b c d e f g h i j k",
         {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}},
        {"no trailing empty word", "a b \t\n", {"a", "b"}},
        {"adjacent quotes give an empty word", "a \"\" b", {"a", "", "b"}},
        {"leading blanks and tabs", " \t//depot/... //ws/...", {"//depot/...", "//ws/..."}},
        {"only blanks", "   ", {}},
        {"quote inside a word", "a\"b c", {"a\"b", "c"}},
    };
    for (const Case &c : cases)
    {
        // The words come back as views into this string, so it needs a name and has to outlive the
        // loop; a temporary passed to splitSpecWords would leave them dangling.
        const QString text = QString::fromUtf8(c.text);
        QStringList words;
        for (QStringView word : Obj::splitSpecWords(text))
            words.append(word.toString());
        EXPECT_EQ(words, c.words) << c.name;
    }
}

} // namespace

} // namespace formvalues_test
