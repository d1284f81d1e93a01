// File arguments and their revision limits: the text a command line gets
// for each kind of limit, how entries join, and the revision text that wins
// over the limits. The escaped forms are checked against python3's own
// percent-escaping of the four special characters.

#include <gtest/gtest.h>

#include <QProcess>

#include "op/filespecarg.h"
#include "tests/testserver/testserver.h"

namespace filespecarg_test
{

using namespace Op;
using namespace Op::OpTypes_h;

namespace
{

// A row holds the entries in the order they are appended and the exact suffix toString() has to
// give. The name labels a failing row and plays no part in the check.
struct LimitCase
{
    const char *name;
    QList<FileSpecLimit::Entry> entries;
    const char *expected;
};

// Entries go in one at a time through append(), so rows with several of them exercise the joining
// of texts. An empty list returns a default-constructed limit.
FileSpecLimit limitOf(const QList<FileSpecLimit::Entry> &entries)
{
    FileSpecLimit limit;
    for (const FileSpecLimit::Entry &entry : entries)
        limit.append(entry);
    return limit;
}

TEST(FileSpecLimit, EntriesAndJoinsGiveTheirSuffix)
{
    // Position matters for the kinds that write no text. A LocalLimit after the first entry is
    // skipped with its comma, so head, local, change 7 gives "#head,@7". As the first entry it
    // writes nothing, but the next one still puts its comma, giving ",#head". A later NoLimit
    // leaves its comma behind: "#head,". A shelved 12 reads "@=12", the same form a change limit
    // gets with OperatorEqual.
    const LimitCase cases[] = {
        {"none", {}, ""},
        {"head", {{HeadLimit, "", OperatorNone}}, "#head"},
        {"have", {{HaveLimit, "", OperatorNone}}, "#have"},
        {"revision at least 5", {{RevisionLimit, "5", OperatorGreaterThanEqual}}, "#>=5"},
        {"head below", {{HeadLimit, "", OperatorLessThan}}, "#<head"},
        {"change", {{ChangeLimit, "7", OperatorNone}}, "@7"},
        {"client", {{ClientLimit, "ws1", OperatorNone}}, "@ws1"},
        {"commit", {{CommitLimit, "abc", OperatorNone}}, "@abc"},
        {"date", {{DateLimit, "2024/01/02", OperatorLessThanEqual}}, "@<=2024/01/02"},
        {"label", {{LabelLimit, "rel1", OperatorNone}}, "@rel1"},
        {"change above", {{ChangeLimit, "9", OperatorGreaterThan}}, "@>9"},
        {"change equal", {{ChangeLimit, "9", OperatorEqual}}, "@=9"},
        {"shelved", {{ShelvedLimit, "12", OperatorNone}}, "@=12"},
        {"local alone", {{LocalLimit, "x", OperatorNone}}, ""},
        {"no limit alone", {{NoLimit, "x", OperatorEqual}}, ""},
        {"local skipped after the first",
         {{HeadLimit, "", OperatorNone},
          {LocalLimit, "", OperatorNone},
          {ChangeLimit, "7", OperatorNone}},
         "#head,@7"},
        {"local first is still written",
         {{LocalLimit, "", OperatorNone}, {HeadLimit, "", OperatorNone}},
         ",#head"},
        {"no limit later adds a comma",
         {{HeadLimit, "", OperatorNone}, {NoLimit, "", OperatorNone}},
         "#head,"},
    };
    for (const LimitCase &c : cases)
        EXPECT_EQ(limitOf(c.entries).toString(), QString::fromLatin1(c.expected)) << c.name;
}

TEST(FileSpecLimit, SingleEntryConstructorTrimsAndTypeAtIsBounded)
{
    // Blanks and the tab around the value are cut before it is stored, and with no operator passed
    // the suffix is plain "@rel1".
    const FileSpecLimit label(LabelLimit, QStringLiteral("  rel1 \t"));
    EXPECT_EQ(label.toString(), QStringLiteral("@rel1"));
    EXPECT_EQ(label.typeAt(0), LabelLimit);
    EXPECT_EQ(label.typeAt(1), NoLimit);
    // An index outside the entries, negative ones included, answers NoLimit, so callers can ask
    // for a position without checking the size first.
    EXPECT_EQ(label.typeAt(-1), NoLimit);

    const FileSpecLimit empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.typeAt(0), NoLimit);
}

TEST(FileSpecLimit, CopiesAreIndependentOnceChanged)
{
    FileSpecLimit first(HeadLimit, QString());
    FileSpecLimit second = first;
    // Changing the copy must leave the original at one entry. If the two shared their list after
    // this append, first would also read "#head,@3".
    second.append({ChangeLimit, QStringLiteral("3"), OperatorNone});
    EXPECT_EQ(first.toString(), QStringLiteral("#head"));
    EXPECT_EQ(second.toString(), QStringLiteral("#head,@3"));
}

TEST(FileSpecArg, RevisionTextWinsOverTheLimit)
{
    FileSpecArg arg = FileSpecArg::fromEscaped(QStringLiteral("//depot/a.png"));
    arg.setLimit(FileSpecLimit(HeadLimit, QString()));
    EXPECT_EQ(arg.escapedPathWithRevision(), QStringLiteral("//depot/a.png#head"));
    // The limit stays set while the revision is added, so the next check shows precedence: "@123"
    // replaces "#head" and is not joined to it.
    arg.setRevision(QStringLiteral("123"));
    EXPECT_EQ(arg.escapedPathWithRevision(), QStringLiteral("//depot/a.png@123"));
    // withRevision() puts the argument's own suffix on a text passed in, leaving the stored path
    // out of the result.
    EXPECT_EQ(arg.withRevision(QStringLiteral("x")), QStringLiteral("x@123"));
}

// python3's quote() with nothing kept safe but the path characters writes
// exactly the four escapes the server syntax has, in upper case.
QString pythonEscaped(const QString &plain)
{
    // The path goes to python3 as an argument of its own without a shell, so characters such as *
    // and # arrive unchanged.
    QProcess python;
    python.start(QString::fromStdString(testserver::Python()),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys,urllib.parse;"
                                 "sys.stdout.write(urllib.parse.quote(sys.argv[1],"
                                 "safe='/ ._-abcdefghijklmnopqrstuvwxyz"
                                 "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789'))"),
                  plain});
    // The wait fails after 30 seconds or when the program can't be started. The marker returned
    // then differs from the escaped form of the table's paths, so the comparison fails with a
    // readable reason.
    if (!python.waitForFinished(30000)) return QStringLiteral("<python3 did not finish>");
    return QString::fromUtf8(python.readAllStandardOutput());
}

TEST(FileSpecArg, PlainPathsAreEscapedAndClassifiedByTheirEscapedForm)
{
    struct PathCase
    {
        const char *plain;
        bool depot;
        bool depotRoot;
        bool wildcards;
    };
    // Classification looks at the escaped text. The star in "star*.txt" becomes %2A and no longer
    // counts as a wildcard, while the dots of "..." are not escaped and do. "//depot/100%/x#1.txt"
    // turns into "//depot/100%25/x%231.txt". The bare "//" is both a depot path and the depot
    // root.
    const PathCase cases[] = {
        {"//depot/a@b.png", true, false, false},
        {"//depot/100%/x#1.txt", true, false, false},
        {"//depot/star*.txt", true, false, false},
        {"//depot/images/...", true, false, true},
        {"//", true, true, false},
        {"/srv/ws/a@b.png", false, false, false},
        {"/srv/ws/dir/...", false, false, true},
    };
    for (const PathCase &c : cases)
    {
        const QString plain = QString::fromUtf8(c.plain);
        const FileSpecArg arg = FileSpecArg::fromPlain(plain);
        EXPECT_EQ(arg.escapedPath(), pythonEscaped(plain)) << c.plain;
        // Going back to plain text has to undo the escaping exactly, also where the path holds a
        // percent sign of its own.
        EXPECT_EQ(arg.plainPath(), plain) << c.plain;
        EXPECT_EQ(arg.isDepotPath(), c.depot) << c.plain;
        EXPECT_EQ(arg.isDepotRoot(), c.depotRoot) << c.plain;
        EXPECT_EQ(arg.hasWildcards(), c.wildcards) << c.plain;
        EXPECT_FALSE(arg.isEmpty()) << c.plain;
    }
    EXPECT_TRUE(FileSpecArg().isEmpty());
    EXPECT_EQ(FileSpecArg::fromEscaped(QStringLiteral("//depot/a%40b")).plainPath(),
              QStringLiteral("//depot/a@b"));
}

TEST(FileSpecArg, WildcardsInTheSuffixCount)
{
    FileSpecArg arg = FileSpecArg::fromEscaped(QStringLiteral("//depot/a.png"));
    EXPECT_FALSE(arg.hasWildcards());
    // The path has no wildcard here, so the answer can turn true only through the revision text.
    arg.setRevision(QStringLiteral("..."));
    EXPECT_TRUE(arg.hasWildcards());
}

} // namespace

} // namespace filespecarg_test
