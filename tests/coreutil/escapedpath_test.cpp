// Escaping of depot paths: the server form of '@', '#', '%' and '*', the
// marked pattern form, the three-form record and the warnings of the
// assertions. The client library's byte-level encoder is the oracle of the
// round-trip property.

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QStringList>

#include "coreutil/escapedpath.h"

namespace escapedpath_test
{

namespace
{

// Runs tables of literal paths, plus random ones, through the path escaping functions and compares
// the results with hand-written text or with the original path. Escaping and unescaping are
// checked separately and then as inverses of each other; the marked form is tied back to the
// direct escape of the same text. The warning tests share one global list: a capture object
// empties it and swaps in a message handler, the assertion under test writes to it, and the list
// is read before the object dies.
struct EscapedTextCase
{
    const char *input;
    const char *expected;
};

// Global because a Qt message handler is a plain function pointer and can carry no object state.
QStringList capturedWarnings;

// Messages of other severities are dropped, not passed on to the earlier handler, for as long as
// this one is installed.
void captureEscapeMessage(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg) capturedWarnings.append(text);
}

// Collects the framework warnings while it lives.
class WarningCapture
{
public:
    // Emptying the list here keeps the warnings of one table row out of the next row's count. A
    // nested capture would also wipe what the outer one had collected.
    WarningCapture()
    {
        capturedWarnings.clear();
        previous = qInstallMessageHandler(captureEscapeMessage);
    }
    ~WarningCapture() { qInstallMessageHandler(previous); }
    // Refers to the shared list, not to a snapshot, so the next capture empties what an earlier
    // caller still holds.
    const QStringList &warnings() const { return capturedWarnings; }

private:
    QtMessageHandler previous;
};

} // namespace

TEST(PathEscaping, EscapeAndUnescapeTable)
{
    const EscapedTextCase escapes[] = {
        {"a@b#c%d*e", "a%40b%23c%25d%2Ae"},
        {"//depot/plain/path.txt", "//depot/plain/path.txt"},
        {"", ""},
        {"@@", "%40%40"},
        {"//depot/r\xc3\xa9sum\xc3\xa9@2.txt", "//depot/r\xc3\xa9sum\xc3\xa9%402.txt"},
    };
    for (const EscapedTextCase &c : escapes)
        EXPECT_EQ(escapePathWildcards(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected))
            << c.input;

    // The scan runs left to right and never re-reads what it has consumed. In "%4%40" the first
    // three characters go out unchanged, which leaves a bare "40"; in "%zz%23" the skipped group
    // ends just before "%23", so that one is still decoded.
    const EscapedTextCase unescapes[] = {
        {"a%40b%23c%25d%2Ae", "a@b#c%d*e"},
        {"x%41y", "x%41y"}, // an escape of another character stays
        {"%%1", "%%1"},     // the positional wildcard stays
        {"%2a", "*"},       // lower-case digits are read too
        {"%%40", "%%40"},   // a doubled percent sign is copied as a pair
        {"100%", "100%"},   // too short to be an escape
        {"a%4", "a%4"},
        {"%4%40", "%4%40"}, // "%4%" is read as one (non-)escape
        {"%zz%23", "%zz#"},
    };
    for (const EscapedTextCase &c : unescapes)
        EXPECT_EQ(unescapePathWildcards(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected))
            << c.input;
}

TEST(PathEscaping, PlainTextSurvivesEscapeAndUnescape)
{
    // Random paths built from the special characters, ASCII, non-ASCII
    // (including characters outside the basic plane) and separators.
    const QStringList alphabet = {"@",
                                  "#",
                                  "%",
                                  "*",
                                  "/",
                                  "a",
                                  "Z",
                                  "0",
                                  "9",
                                  "%%",
                                  "%2A",
                                  "%40",
                                  ".",
                                  " ",
                                  QString::fromUtf8("\xc3\xa9"),
                                  QString::fromUtf8("\xe6\x97\xa5"),
                                  QString::fromUtf8("\xf0\x9f\x98\x80"),
                                  "...",
                                  "%%1"};
    // A fixed seed makes a failing path come up again on the next run.
    QRandomGenerator random(20261216);
    for (int round = 0; round < 5000; ++round)
    {
        QString plain = QStringLiteral("//depot/");
        // Gives 0 to 11 pieces; with 0 the bare "//depot/" prefix is tested.
        const int length = static_cast<int>(random.bounded(12));
        for (int i = 0; i < length; ++i)
            plain += alphabet.at(static_cast<qsizetype>(random.bounded(alphabet.size())));
        // A piece that already looks like an escape must come back as it was: "%40" becomes
        // "%2540", and a single unescape returns "%40", not "@".
        const QString escaped = escapePathWildcards(plain);
        ASSERT_EQ(unescapePathWildcards(escaped), plain) << plain.toStdString();
        ASSERT_FALSE(containsUnescapedChars(escaped, false)) << escaped.toStdString();
        // '%' is left out of this check because each escape begins with it; the call above covers
        // stray ones.
        ASSERT_FALSE(escaped.contains(u'@') || escaped.contains(u'#') || escaped.contains(u'*'));
    }
}

TEST(PathEscaping, MarkedForm)
{
    // "**%" stands for a literal asterisk and a lone '*' stays a wildcard. The marker has to be
    // recognised before '%' is escaped, or "a**%b" would give "a**%25b". In the last row two
    // markers become "%2A%2A", the next '*' stays and '@' becomes "%40".
    const EscapedTextCase cases[] = {
        {"//depot/*.txt", "//depot/*.txt"},
        {"//depot/a**%b", "//depot/a%2Ab"},
        {"//depot/50%/*", "//depot/50%25/*"},
        {"//depot/**%**%*@", "//depot/%2A%2A*%40"},
    };
    for (const EscapedTextCase &c : cases)
        EXPECT_EQ(escapeMarkedPath(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected))
            << c.input;
    EXPECT_EQ(markLiteralAsterisks("a*b*"), "a**%b**%");
    // A plain text with literal asterisks, marked and escaped, equals its
    // direct escape.
    EXPECT_EQ(escapeMarkedPath(markLiteralAsterisks("//d/x*y@z%")),
              escapePathWildcards("//d/x*y@z%"));
}

TEST(PathEscaping, EscapedPathDerivesTheMissingForm)
{
    EscapedPath fromPlain = EscapedPath::fromPlain("//depot/a@b");
    // Has to come before the call to escaped(): it shows that the factory stores only the form it
    // was given.
    EXPECT_TRUE(fromPlain.escapedForm().isEmpty());
    EXPECT_EQ(fromPlain.escaped().escapedForm(), "//depot/a%40b");
    EXPECT_EQ(fromPlain.plain(), "//depot/a@b");

    EscapedPath fromEscaped = EscapedPath::fromEscaped("//depot/a%40b");
    // This call fills in the plain form that the next line reads back.
    EXPECT_EQ(fromEscaped.plain(), "//depot/a@b");
    EXPECT_EQ(fromEscaped.plainForm(), "//depot/a@b"); // kept in the record
    EXPECT_EQ(fromEscaped.escaped().escapedForm(), "//depot/a%40b");

    EscapedPath empty;
    EXPECT_TRUE(empty.escaped().escapedForm().isEmpty());
    EXPECT_TRUE(empty.plain().isEmpty());

    // The source already holds both forms here, so the copy must carry the derived one as well as
    // the given one.
    EscapedPath copy;
    copy = fromEscaped;
    EXPECT_EQ(copy.escapedForm(), "//depot/a%40b");
    EXPECT_EQ(copy.plainForm(), "//depot/a@b");
}

TEST(PathEscaping, ContainsUnescapedChars)
{
    struct Case
    {
        const char *path;
        // Lenient mode accepts '%' with two hex digits after it; strict mode also rejects escapes
        // of characters outside the special four, so "%41" passes only when this is false.
        bool strict;
        bool expected;
    };
    const Case cases[] = {
        {"//depot/a%41", false, false}, {"//depot/a%4", false, true},
        {"//depot/a%zz", false, true},  {"//depot/a%41", true, true},
        {"//depot/a@b", false, true},   {"//depot/a#1", false, true},
        {"//depot/*", false, true},     {"//depot/plain", true, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(containsUnescapedChars(c.path, c.strict), c.expected) << c.path << c.strict;
}

TEST(PathEscaping, AssertionsWarnOnlyOnTheWrongForm)
{
    struct Case
    {
        const char *path;
        bool mustBeEscaped;
        const char *message; // empty: no warning
    };
    // A double escape is one that still reads as an escape after one decoding: "%2541" gives
    // "%41". A lone "%25" is just a literal percent sign, and the "%25zz%2541" row shows that the
    // search goes on past a harmless one. Where plain text is expected, '@' and a trailing '%' are
    // legal, and only a real escape such as "%40" draws a warning.
    const Case cases[] = {
        {"//depot/a%2541b", true, "IsDoubleZVEscaped: //depot/a%2541b"},
        {"//depot/a%252A", true, "IsDoubleZVEscaped: //depot/a%252A"},
        {"//depot/a%25zz%2541", true, "IsDoubleZVEscaped: //depot/a%25zz%2541"},
        {"//depot/a%25", true, ""},
        {"//depot/a%40b", true, ""},
        {"//depot/a@b", true, "ContainsUnescaped: //depot/a@b"},
        {"//depot/a%40b", false, "ContainsZVEscaped: //depot/a%40b"},
        {"//depot/100%", false, ""},
        {"//depot/a@b", false, ""},
    };
    for (const Case &c : cases)
    {
        // Must exist before the assertion runs; it is destroyed at the end of each round, which
        // puts the previous handler back.
        WarningCapture capture;
        if (c.mustBeEscaped)
            assertEscaped(c.path, "caller.cpp", 42);
        else
            assertNotEscaped(c.path, "caller.cpp", 42);
        if (*c.message == 0)
        {
            EXPECT_TRUE(capture.warnings().isEmpty()) << c.path;
        }
        else
        {
            // Stops the test on a wrong count, since first() may not be called on an empty list.
            ASSERT_EQ(capture.warnings().size(), 1) << c.path;
            // File and line are written into the pattern so that one arg() call is enough; a
            // second call would take the "%25" inside an inserted message for a placeholder.
            EXPECT_EQ(capture.warnings().first(),
                      QStringLiteral("ASSERT: \"%1\" in file caller.cpp, line 42").arg(c.message));
        }
    }
    // A correctly escaped spelling alone does not make a path known.
    EXPECT_FALSE(isKnownEscapedPath("//depot/a%40b"));
}

} // namespace escapedpath_test
