// ThumbConfig, ThumbSettings and ThumbConversion in process: defaults, the
// reading rule of every key, the type errors that name their keys, the
// order of conversions, and the start-up check of a conversion (the search
// path looked up through a folder of our own put on PATH).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "daemon/jsonduplicatekey.h"
#include "daemon/thumbconfig.h"

namespace thumbconfig_test
{

namespace
{

// Parses fixture text and hands back its top-level object. EXPECT is used because ASSERT macros
// need a function returning void; on a syntax error the failure is recorded and the caller goes on
// with an empty object. A top-level array also gives an empty object, here without a failure.
QJsonObject object(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json.constData();
    return document.object();
}

// One row of the table below, filled by position, so a field added in the middle shifts the values
// of every row. Apart from the name and the text, the fields are what the getters must return
// after parse().
struct SettingsCase
{
    const char *name;
    QByteArray json;
    QString logFile;
    int pollInterval;
    int width;
    int height;
    // 64 bits wide, since a row expects 3000000000, above the 2147483647 that a 32-bit int holds.
    qint64 maxFileSize;
};

TEST(ThumbConfig, SettingsReadingRulesAndDefaults)
{
    // Each row gives the full set of expected values, so a key that is set is also checked for
    // leaving the others at 30, 160, 160 and 0. A width of "200" as a string, for example, gives
    // 200 and leaves the height at 160. In the last row "PollInterval" differs in case from the
    // real key; were it matched regardless of case, its string value would be a type error and
    // parse() would fail.
    const SettingsCase cases[] = {
        {"empty object", "{}", "", 30, 160, 160, 0},
        {"all given", R"({"settings": {"logFile": "/var/log/d.log", "pollInterval": 5,
            "nativeSize": {"width": 64, "height": 48}, "maxFileSize": 1000000}})",
         "/var/log/d.log", 5, 64, 48, 1000000},
        {"whole number written with a fraction part", R"({"settings": {"pollInterval": 30.0}})", "",
         30, 160, 160, 0},
        {"width as a string", R"({"settings": {"nativeSize": {"width": "200"}}})", "", 30, 200, 160,
         0},
        // 0 is refused (a start-up error, see the start-up tests).
        {"width of one pixel", R"({"settings": {"nativeSize": {"width": 1}}})", "", 30, 1, 160, 0},
        {"largest values",
         R"({"settings": {"pollInterval": 2147483, "maxFileSize": 9007199254740991}})", "", 2147483,
         160, 160, 9007199254740991},
        {"smallest values", R"({"settings": {"pollInterval": 1, "maxFileSize": 0}})", "", 1, 160,
         160, 0},
        {"a size limit above 2 GiB", R"({"settings": {"maxFileSize": 3000000000}})", "", 30, 160,
         160, 3000000000},
        {"unknown keys ignored", R"({"other": 1, "settings": {"PollInterval": "x"}})", "", 30, 160,
         160, 0},
    };
    for (const SettingsCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        ThumbConfig config;
        // ASSERT leaves the whole test at the first refused row, so later rows do not run; the
        // joined error messages show which key was at fault.
        ASSERT_TRUE(config.parse(object(c.json))) << config.errors().join('\n').toStdString();
        EXPECT_EQ(config.logFile(), c.logFile);
        EXPECT_EQ(config.pollInterval(), c.pollInterval);
        EXPECT_EQ(config.nativeWidth(), c.width);
        EXPECT_EQ(config.nativeHeight(), c.height);
        EXPECT_EQ(config.maxFileSize(), c.maxFileSize);
        EXPECT_TRUE(config.conversions().isEmpty());
    }
}

// The log's cut: the old constant by default, 0 for none (an external
// rotation), any size above 2 GiB too.
TEST(ThumbConfig, LogSizeLimit)
{
    const struct
    {
        const char *name;
        QByteArray json;
        qint64 limit;
    } cases[] = {
        {"left out", "{}", 512000},
        {"none", R"({"settings": {"logSizeLimit": 0}})", 0},
        {"given", R"({"settings": {"logSizeLimit": 10485760}})", 10485760},
        {"above 2 GiB", R"({"settings": {"logSizeLimit": 5000000000}})", 5000000000},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        ThumbConfig config;
        ASSERT_TRUE(config.parse(object(c.json))) << config.errors().join('\n').toStdString();
        EXPECT_EQ(config.logSizeLimit(), c.limit);
    }
}

TEST(ThumbConfig, NumbersOfTheWrongTypeNameTheirKey)
{
    // The settings text is the inner object alone, which the loop wraps. The key is held with its
    // quotes, so the search in the message finds the quoted name and not a longer word containing
    // it.
    struct Case
    {
        const char *name;
        QByteArray settings;
        const char *key;
    };
    // Several rows sit one step outside an accepted value: 0 and 2147484 for pollInterval, where 1
    // and 2147483 pass in the test of the defaults, and 2147483648, one more than an int holds.
    // Strings are treated per key: "30" is refused for pollInterval, while a width may be a
    // string, so "0" fails there for its value and "wide" because it is no number. In these raw
    // strings \n and \t reach the JSON reader as escapes, which it turns into real control
    // characters.
    const Case cases[] = {
        {"pollInterval as a string", R"({"pollInterval": "30"})", "\"pollInterval\""},
        {"pollInterval fraction", R"({"pollInterval": 2.5})", "\"pollInterval\""},
        {"pollInterval too large", R"({"pollInterval": 2147483648})", "\"pollInterval\""},
        {"pollInterval null", R"({"pollInterval": null})", "\"pollInterval\""},
        {"maxFileSize as a boolean", R"({"maxFileSize": true})", "\"maxFileSize\""},
        {"maxFileSize too small", R"({"maxFileSize": -2147483649})", "\"maxFileSize\""},
        {"maxFileSize negative", R"({"maxFileSize": -1})", "\"maxFileSize\""},
        {"pollInterval zero", R"({"pollInterval": 0})", "\"pollInterval\""},
        {"pollInterval above its maximum", R"({"pollInterval": 2147484})", "\"pollInterval\""},
        {"logFile not a string", R"({"logFile": 3})", "\"logFile\""},
        {"logSizeLimit negative", R"({"logSizeLimit": -1})", "\"logSizeLimit\""},
        {"logSizeLimit as a string", R"({"logSizeLimit": "512000"})", "\"logSizeLimit\""},
        {"port as a number", R"({"connection": {"port": 1666}})", "\"port\""},
        {"client as a number", R"({"connection": {"client": 4}})", "\"client\""},
        {"connection not an object", R"({"connection": "h:1666"})", "\"connection\""},
        {"width zero as a string", R"({"nativeSize": {"width": "0"}})", "\"width\""},
        {"width unreadable string", R"({"nativeSize": {"width": "wide"}})", "\"width\""},
        {"height fraction", R"({"nativeSize": {"height": 10.5}})", "\"height\""},
        {"nativeSize not an object", R"({"nativeSize": 200})", "\"nativeSize\""},
        {"allowance not a boolean", R"({"connection": {"allowCommandPipe": 1}})",
         "\"allowCommandPipe\""},
        // A line break would split the console's start line.
        {"client with a line break", R"({"connection": {"client": "ws\nStarting connection"}})",
         "\"client\""},
        {"user with an escape", R"({"connection": {"user": "bob\u001b[2J"}})", "\"user\""},
        {"client with a tab", R"({"connection": {"client": "w\ts"}})", "\"client\""},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ThumbConfig config;
        // For the fraction row this builds {"settings": {"pollInterval": 2.5}}.
        EXPECT_FALSE(config.parse(object(R"({"settings": )" + c.settings + "}")));
        // One mistake must give one message, with no follow-up errors. ASSERT is needed because
        // first() must not be called on an empty list.
        ASSERT_EQ(config.errors().size(), 1);
        EXPECT_TRUE(config.errors().first().contains(QLatin1String(c.key)))
            << config.errors().first().toStdString();
    }
}

// A key given twice in one object is found by the decoded key (escapes
// included), in any object or array; strings that look like keys, the same
// key in two objects and nesting are no duplicates.
TEST(ThumbConfig, KeysGivenTwiceAreFoundInTheText)
{
    // In the path each key stands in quotes, joined by dots, with array positions counted from 0:
    // "conversions"[1] is the second element. A control character in a key is written as an escape
    // again, so "a\nb" stays on one line.
    const struct
    {
        const char *name;
        // Kept as bytes because a QJsonObject holds each key once; after parsing, the second
        // occurrence could no longer be seen.
        QByteArray json;
        const char *path; // empty: none given twice
        qsizetype line;
        // Line and column count from 1 and point at the opening quote of the second occurrence;
        // both are 0 when there is none. Columns count characters, not bytes: in the row with two
        // umlauts the second key is at 13, though each umlaut takes two bytes and a byte count
        // would give 15. A byte order mark is not counted, so its row gives 10.
        qsizetype column;
    } cases[] = {
        {"none", R"({"settings": {"pollInterval": 5}, "conversions": []})", "", 0, 0},
        {"at the top", "{\"settings\": {},\n  \"settings\": {}}", R"("settings")", 2, 3},
        {"nested", R"({"settings": {"connection": {"client": "a", "user": "u", "client": "b"}}})",
         R"("settings"."connection"."client")", 1, 58},
        {"written with an escape", R"({"settings": {"pollInterval": 5, "poll\u0049nterval": 6}})",
         R"("settings"."pollInterval")", 1, 34},
        {"in a conversion",
         R"({"conversions": [{"execPath": "a"}, {"execPath": "a", "execPath": "b"}]})",
         R"("conversions"[1]."execPath")", 1, 55},
        {"the same key in two objects",
         R"({"a": {"k": 1}, "b": {"k": 1}, "c": [{"k": 1}, {"k": 2}]})", "", 0, 0},
        {"keys inside strings", R"({"a": "\"a\": {\"a\"", "b": ["a", "a"], "c": "}"})", "", 0, 0},
        {"an escaped quote ends no key", R"({"a\"": 1, "a": 2})", "", 0, 0},
        {"after non-ASCII text", "{\"n\": \"\xc3\xa4\xc3\xa4\", \"n\": 1}", R"("n")", 1, 13},
        {"a byte order mark", "\xef\xbb\xbf{\"k\": 1, \"k\": 2}", R"("k")", 1, 10},
        {"a key with a control character", R"({"a\nb": 1, "a\u000ab": 2})", R"("a\nb")", 1, 13},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Only text the framework's reader takes is searched.
        QJsonParseError error;
        (void)QJsonDocument::fromJson(c.json, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        const JsonDuplicateKey found = JsonDuplicateKey::find(c.json);
        // A null and an empty QString compare equal, so rows without a duplicate pass with either.
        EXPECT_EQ(found.path, QString::fromUtf8(c.path));
        EXPECT_EQ(found.line, c.line);
        EXPECT_EQ(found.column, c.column);
    }
}

TEST(ThumbConfig, ConnectionAndConversionsInOrder)
{
    ThumbConfig config;
    ASSERT_TRUE(config.parse(object(R"({
        "settings": {"connection": {"port": "ssl:h:1666", "user": "u"}},
        "conversions": [
            {"extensions": ["jpg", "Tif"], "execPath": "/usr/bin/x",
             "arguments": ["-in", "$FILEIN", "$FILEOUT"]},
            {},
            {"convertToPng": "yes", "thumbnailExtension": "bmp"},
            {"convertToPng": false}
        ]})")));
    EXPECT_EQ(config.connection().port, "ssl:h:1666");
    EXPECT_EQ(config.connection().user, "u");
    EXPECT_EQ(config.connection().client, "");
    EXPECT_FALSE(config.connection().allowCommandPipe);

    // Bound by reference, so the checks through it stand before the second parse() below, which
    // may change the list; after that the list is asked for anew.
    const ThumbConversionList &conversions = config.conversions();
    // Four, so the empty element is kept and not skipped. ASSERT guards the indexing that follows.
    ASSERT_EQ(conversions.size(), 4);
    // The extensions keep the case they were written in; the upper-case forms are a separate list
    // in the same order, "Tif" beside "TIF".
    EXPECT_EQ(conversions[0].extensions(), QStringList({"jpg", "Tif"}));
    EXPECT_EQ(conversions[0].upperExtensions(), QStringList({"JPG", "TIF"}));
    EXPECT_EQ(conversions[0].execPath(), "/usr/bin/x");
    EXPECT_EQ(conversions[0].arguments(), QStringList({"-in", "$FILEIN", "$FILEOUT"}));
    EXPECT_TRUE(conversions[0].convertToPng());
    // An empty element is a conversion with every default.
    EXPECT_TRUE(conversions[1].extensions().isEmpty());
    EXPECT_TRUE(conversions[1].execPath().isEmpty());
    EXPECT_TRUE(conversions[1].convertToPng());
    // A key of the wrong type gives false here, not the true that a missing key gives, and parse()
    // still succeeds.
    EXPECT_FALSE(conversions[2].convertToPng()); // a string is no boolean
    EXPECT_EQ(conversions[2].thumbnailExtension(), "bmp");
    EXPECT_FALSE(conversions[3].convertToPng());

    // A second parse starts afresh.
    ASSERT_TRUE(config.parse(object(R"({"settings": {"pollInterval": 9}})")));
    // These values were set by the first text and are absent from the second, so anything left
    // over from before would show.
    EXPECT_TRUE(config.conversions().isEmpty());
    EXPECT_EQ(config.connection().port, "");
    EXPECT_EQ(config.pollInterval(), 9);
}

TEST(ThumbConfig, LoadFailuresAndTopLevelArray)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    ThumbConfig config;
    // GoogleTest allows one capture of stderr at a time, so each must be fetched before the next
    // begins.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(config.load(directory.filePath("missing.json")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Couldn't open config file. (No such file or directory)\n");

    QFile file(directory.filePath("array.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The element would be valid settings by itself, so the refusal is due to the array around it.
    file.write(R"([{"settings": {"pollInterval": 3}}])");
    // QFile buffers its writes; without closing, load() could read an empty or partial file.
    file.close();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(config.load(file.fileName()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("must be a JSON object"),
              std::string::npos);
}

TEST(ThumbConversion, ValidateProgramAndPlaceholders)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString tool = directory.filePath("mytool");
    {
        // The inner block ends the QFile's life, which flushes and closes the file before it is
        // looked up.
        QFile file(tool);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        // The execute permission is what lets a search of PATH count the file as a program.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray oldPath = qgetenv("PATH");
    // Our folder goes first, so the plain name "mytool" resolves to the file above even if the
    // system has one of that name.
    qputenv("PATH", directory.path().toUtf8() + ":" + oldPath);

    struct Case
    {
        const char *name;
        QString execPath;
        QByteArray arguments;
        const char *error; // empty when valid
    };
    // These texts are compared whole with errorMessage(), so a change of wording there must be
    // repeated here letter for letter.
    const char *missingProgram = "The conversion executable cannnot be found.";
    const char *missingOutput = "iThe mandatory \"$FILEOUT\", argument is missing.";
    const char *missingInput = "The mandatory \"$FILEIN\" argument is missing.";
    // $FILEIN may be part of an argument, as in "$FILEIN[0]", while $FILEOUT must be one by
    // itself: "x$FILEIN$FILEOUT" satisfies the first and fails for the output. With no arguments
    // both are missing and the input is reported, which fixes the order of the two checks.
    const Case cases[] = {
        {"existing file", tool, R"(["-in", "$FILEIN", "$FILEOUT"])", ""},
        {"found on the search path", "mytool", R"(["$FILEIN[0]", "$FILEOUT"])", ""},
        {"not found", "mytool-none", R"(["$FILEIN", "$FILEOUT"])", missingProgram},
        {"empty program", "", R"(["$FILEIN", "$FILEOUT"])", missingProgram},
        {"a folder", directory.path(), R"(["$FILEIN", "$FILEOUT"])", missingProgram},
        {"output must be a whole argument", "mytool", R"(["$FILEIN", "out=$FILEOUT"])",
         missingOutput},
        {"one argument holding both", "mytool", R"(["x$FILEIN$FILEOUT"])", missingOutput},
        {"placeholders are case-sensitive", "mytool", R"(["$filein", "$FILEOUT"])", missingInput},
        {"no arguments", "mytool", R"([])", missingInput},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        QJsonObject element = object(R"({"arguments": )" + c.arguments + "}");
        // Inserted as a value rather than spliced into the text, so a path needs no JSON escaping.
        element.insert(QStringLiteral("execPath"), c.execPath);
        // A new object for each row, so no error message carries over from the row before.
        ThumbConversion conversion;
        conversion.parse(element);
        // An empty expected text, whose first character is the terminator, means the row is valid.
        EXPECT_EQ(conversion.validate(), *c.error == 0);
        EXPECT_EQ(conversion.errorMessage(), QLatin1String(c.error));
        // The written form is kept for the process start.
        EXPECT_EQ(conversion.execPath(), c.execPath);
    }
    // The environment belongs to the whole process, and the folder is deleted when this test ends.
    // An ASSERT added to the loop would return before this line and leave the changed PATH to
    // later tests.
    qputenv("PATH", oldPath);
}

} // namespace

} // namespace thumbconfig_test
