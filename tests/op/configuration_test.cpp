// Tests of the connection configuration: the setters' storage rules,
// equality, equivalence and ordering, implicit sharing, the registered value
// type, and the configuration read from the client environment.
//
// Oracle for the ordering: python3, sorting the stored fields by their
// UTF-16 (big-endian) encodings, which orders exactly by UTF-16 code units.

#include <gtest/gtest.h>

#include <QMetaType>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "environment_fixture.h"
#include "op/configuration.h"
#include "support/charsetapi.h"
#include "tests/testserver/testserver.h"

namespace configuration_test
{

namespace
{

// Feeds configurations through their setters, or through variables and files of the client
// environment, and checks what is stored and how two of them compare. The tables hold UTF-8
// literals that pass through the setters first, so comparisons work on stored values and not on
// the raw input. The ordering test has python sort the same stored rows and expects the same
// sequence of row numbers. The environment tests set their variables first, because
// fromEnvironment reads them at the moment of the call.
struct Fields
{
    const char *port;
    const char *user;
    const char *client;
    const char *charset;
};

// Applies the storage rules on the way: "bob ws" becomes client "bob_ws", and a charset that is
// not known becomes empty.
Op::Configuration makeConfiguration(const Fields &f)
{
    Op::Configuration c;
    c.setPort(QString::fromUtf8(f.port));
    c.setUser(QString::fromUtf8(f.user));
    c.setClient(QString::fromUtf8(f.client));
    c.setCharset(QString::fromUtf8(f.charset));
    return c;
}

std::string show(const Op::Configuration &c)
{
    return "{" + c.port().toStdString() + "|" + c.user().toStdString() + "|" +
           c.client().toStdString() + "|" + c.charset().toStdString() + "}";
}

} // namespace

TEST(ConfigurationTest, DefaultIsEmptyAndNoLocalServer)
{
    const Op::Configuration c;
    EXPECT_TRUE(c.port().isEmpty());
    EXPECT_TRUE(c.user().isEmpty());
    EXPECT_TRUE(c.charset().isEmpty());
    EXPECT_TRUE(c.client().isEmpty());
    EXPECT_TRUE(c.directory().isEmpty());
    EXPECT_FALSE(c.isLocalServer());
    // The placeholder for an unset client is a separate constant; a default configuration has an
    // empty client and not this name.
    EXPECT_EQ(Op::Configuration::unsetClientName(), QStringLiteral("_____CLIENT_UNSET_____"));
}

TEST(ConfigurationTest, SettersStoreByTheirRules)
{
    // Selects the setter and getter for a row of the table, so one loop can cover the four fields.
    enum Field
    {
        Port,
        User,
        Client,
        Charset
    };
    struct Case
    {
        const char *name;
        Field field;
        const char *input;
        const char *stored;
    } cases[] = {
        {"port trimmed", Port, "  ssl:host:1666 \t", "ssl:host:1666"},
        {"port of white space only", Port, " \t\n ", ""},
        {"port inner blank kept", Port, "host name:1666", "host name:1666"},
        {"port case kept", Port, "Host:1666", "Host:1666"},
        {"user blanks everywhere", User, " an na ", "_an_na_"},
        {"user not trimmed otherwise", User, "\tbob", "\tbob"},
        {"client blanks", Client, " my ws ", "_my_ws_"},
        {"client empty", Client, "", ""},
        {"charset known", Charset, "utf8", "utf8"},
        {"charset capitals and dash kept", Charset, "UTF-8", "UTF-8"},
        {"charset with dash in the table", Charset, "ISO8859-1", "ISO8859-1"},
        {"charset none clears", Charset, "none", ""},
        {"charset unknown clears", Charset, "klingon", ""},
        {"charset empty", Charset, "", ""},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Op::Configuration config;
        const QString input = QString::fromUtf8(c.input);
        switch (c.field)
        {
        // Tabs and line breaks at the ends go as well as blanks, while an inner blank stays.
        case Port:
            config.setPort(input);
            EXPECT_EQ(config.port().toStdString(), c.stored);
            break;
        // Each blank becomes an underscore, at the ends too, so " an na " is stored as "_an_na_".
        // A tab is no blank for this rule and stays.
        case User:
            config.setUser(input);
            EXPECT_EQ(config.user().toStdString(), c.stored);
            break;
        case Client:
            config.setClient(input);
            EXPECT_EQ(config.client().toStdString(), c.stored);
            break;
        case Charset:
            // Starts from a valid charset, so that "none" and "klingon" must really clear the
            // field. Otherwise a setter that ignored them would pass as well.
            config.setCharset(QStringLiteral("utf16"));
            config.setCharset(input);
            EXPECT_EQ(config.charset().toStdString(), c.stored);
            break;
        }
    }
}

// The fields decide in the order port, user, client, charset, so ("a", "z") comes before ("b",
// "a"). In the last row U+1F600 is stored as D83D DE00, and D83D is less than FFFD, so it sorts
// first although its code point is higher.
TEST(ConfigurationTest, EqualityEquivalenceAndOrdering)
{
    struct Case
    {
        const char *name;
        Fields a;
        Fields b;
        bool equal;
        bool equivalentIgnoringCharset;
        bool aLessB;
        bool bLessA;
    } cases[] = {
        {"both default", {"", "", "", ""}, {"", "", "", ""}, true, true, false, false},
        {"same fields",
         {"p:1", "u", "c", "utf8"},
         {"p:1", "u", "c", "utf8"},
         true,
         true,
         false,
         false},
        {"charset only differs",
         {"p:1", "u", "c", "utf8"},
         {"p:1", "u", "c", "utf16"},
         false,
         true,
         false,
         true},
        {"charset set vs empty",
         {"p:1", "u", "c", ""},
         {"p:1", "u", "c", "utf8"},
         false,
         true,
         true,
         false},
        {"port blanks trimmed",
         {" p:1 ", "u", "c", ""},
         {"p:1", "u", "c", ""},
         true,
         true,
         false,
         false},
        {"port case differs",
         {"P:1", "u", "c", ""},
         {"p:1", "u", "c", ""},
         false,
         false,
         true,
         false},
        {"user case differs", {"p", "U", "c", ""}, {"p", "u", "c", ""}, false, false, true, false},
        {"client case differs",
         {"p", "u", "C", ""},
         {"p", "u", "c", ""},
         false,
         false,
         true,
         false},
        {"port decides before user",
         {"a", "z", "", ""},
         {"b", "a", "", ""},
         false,
         false,
         true,
         false},
        {"equal ports, user decides",
         {"a", "b", "z", ""},
         {"a", "c", "a", ""},
         false,
         false,
         true,
         false},
        {"client decides before charset",
         {"a", "b", "c", "utf8"},
         {"a", "b", "d", "iso8859-1"},
         false,
         false,
         true,
         false},
        {"prefix is less", {"a", "", "", ""}, {"ab", "", "", ""}, false, false, true, false},
        {"surrogate pair below U+FFFD",
         {"\xF0\x9F\x98\x80", "", "", ""},
         {"\xEF\xBF\xBD", "", "", ""},
         false,
         false,
         true,
         false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const Op::Configuration a = makeConfiguration(c.a);
        const Op::Configuration b = makeConfiguration(c.b);
        // Each row is checked both ways round, and equality must agree with the strict form of
        // isEquivalent. Passing true drops the charset from the comparison: utf8 and utf16 are
        // then equivalent but still unequal, and utf16 sorts first.
        EXPECT_EQ(a == b, c.equal);
        EXPECT_EQ(b == a, c.equal);
        EXPECT_EQ(a != b, !c.equal);
        EXPECT_EQ(a.isEquivalent(b, false), c.equal);
        EXPECT_EQ(a.isEquivalent(b, true), c.equivalentIgnoringCharset);
        EXPECT_EQ(a < b, c.aLessB);
        EXPECT_EQ(b < a, c.bLessA);
    }
}

// Directory and the local-server flag never take part: configurations read
// from two working directories compare equal.
TEST(ConfigurationTest, DirectoryTakesNoPartInComparisons)
{
    const Op::Configuration a = makeConfiguration({"p:1", "u", "c", ""});
    Op::Configuration b = a;
    b.setPort(QStringLiteral("p:1")); // detaches; same value
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a < b || b < a);
}

TEST(ConfigurationTest, OrderingMatchesUtf16CodeUnitsOfPython)
{
    const std::vector<Fields> fixtures = {
        {"b", "a", "", ""},
        {"a", "z", "", ""},
        {"a", "z", "ws", "utf8"},
        {"a", "z", "ws", ""},
        {"a", "Z", "", ""},
        {"A", "a", "", ""},
        {"\xEF\xBF\xBD", "u", "", ""},     // U+FFFD
        {"\xF0\x9F\x98\x80", "u", "", ""}, // U+1F600, a surrogate pair
        {"\xEE\x80\x80", "u", "", ""},     // U+E000
        {"\xC3\xA9", "u", "", ""},         // U+00E9
        {"e\xCC\x81", "u", "", ""},        // e + combining acute
        {"", "", "", ""},
        {"ssl:host:1666", "bob", "bob ws", "iso8859-1"},
        {"ssl:host:1666", "bob", "bob ws", "UTF-8"},
        {"ssl:host:1666", "bob", "bob_ws", "utf16"},
        {"ssl:host:1666", "bob smith", "", ""},
        {"ssl:host:1666", "bob", "", ""},
        {"a", "z", "", ""}, // equal to the second row: stable order keeps both
    };
    std::vector<Op::Configuration> configs;
    // After the setters three rows share port, user and client "bob_ws" and differ in charset
    // alone, which gives the order UTF-8, iso8859-1, utf16.
    for (const Fields &f : fixtures)
        configs.push_back(makeConfiguration(f));

    // An array and not a pointer to a literal, because mkdtemp writes the generated name over the
    // X characters.
    char dir[] = "/tmp/op-order-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string input = std::string(dir) + "/fields.txt";
    const std::string script = std::string(dir) + "/order.py";
    {
        // The enclosing block closes both files before python starts, so their contents are
        // written out by then.
        std::ofstream out(input, std::ios::binary);
        // Writes the stored fields, not the raw ones. Tabs and line breaks separate them, so no
        // row may contain either.
        for (const Op::Configuration &c : configs)
            out << c.port().toStdString() << '\t' << c.user().toStdString() << '\t'
                << c.client().toStdString() << '\t' << c.charset().toStdString() << '\n';
        std::ofstream py(script);
        // Sorts row numbers by the tuple of encoded fields. Stripping just the line break keeps
        // the trailing tabs, so the empty row still splits into four empty fields. The sort is
        // stable, as the one below has to be.
        py << "import sys\n"
              "rows = [l.rstrip('\\n').split('\\t') for l in open(sys.argv[1], encoding='utf-8')]\n"
              "order = sorted(range(len(rows)), key=lambda i: tuple(f.encode('utf-16-be') for f in "
              "rows[i]))\n"
              "print(' '.join(map(str, order)))\n";
    }
    std::string line;
    {
        // The quotes keep each path one argument of the shell.
        FILE *pipe =
            popen(("'" + testserver::Python() + "' '" + script + "' '" + input + "'").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[1024];
        while (fgets(buffer, sizeof buffer, pipe))
            line += buffer;
        // The exit status is checked here, so a script that failed ends the test before its output
        // is read.
        ASSERT_EQ(pclose(pipe), 0);
    }
    std::remove(input.c_str());
    std::remove(script.c_str());
    // Works on an empty folder only, so both files are removed first.
    rmdir(dir);

    std::vector<size_t> expected;
    // Cuts the line at blanks and line breaks and skips empty pieces. Output beginning "11 5 4 1
    // 17" gives those five numbers: the empty row, "A", user "Z", then the two equal rows.
    for (size_t pos = 0, next; pos < line.size(); pos = next + 1)
    {
        next = line.find_first_of(" \n", pos);
        if (next == std::string::npos) next = line.size();
        if (next > pos) expected.push_back(std::stoul(line.substr(pos, next - pos)));
    }
    // Ends the test on a wrong count, since the last loop indexes both lists up to the same size.
    ASSERT_EQ(expected.size(), configs.size()) << line;

    std::vector<size_t> order(configs.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts positions instead of configurations, to match python's row numbers. It has to be
    // stable, because rows 1 and 17 are equal and python keeps them in that order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return configs[a] < configs[b]; });
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], expected[i]) << "position " << i << ": " << show(configs[order[i]])
                                         << " where python has " << show(configs[expected[i]]);
}

TEST(ConfigurationTest, ChangingACopyLeavesTheOriginal)
{
    // Held on the heap so that the test can destroy the original while copies of it are still in
    // use.
    auto original =
        std::make_unique<Op::Configuration>(makeConfiguration({"p:1", "u", "c", "utf8"}));
    Op::Configuration copy = *original;
    copy.setUser(QStringLiteral("other"));
    copy.setCharset(QStringLiteral("none"));
    EXPECT_EQ(original->user(), QStringLiteral("u"));
    EXPECT_EQ(original->charset(), QStringLiteral("utf8"));

    Op::Configuration survivor = *original;
    // The untouched copy must keep the data alive by itself, and the changed copy must have had
    // its own since the first setter call.
    original.reset();
    EXPECT_EQ(survivor.port(), QStringLiteral("p:1"));
    EXPECT_EQ(survivor.client(), QStringLiteral("c"));
    EXPECT_EQ(copy.user(), QStringLiteral("other"));
}

TEST(ConfigurationTest, RegisteredValueTypeComparesAndOrders)
{
    // The lookup by name finds a type that has been registered, so a valid result shows the
    // registration itself.
    const QMetaType type = QMetaType::fromName("Op::Configuration");
    ASSERT_TRUE(type.isValid());
    EXPECT_EQ(type, QMetaType::fromType<Op::Configuration>());
    EXPECT_TRUE(type.isEqualityComparable());
    EXPECT_TRUE(type.isOrdered());
    EXPECT_FALSE(type.hasRegisteredDataStreamOperators());
    EXPECT_FALSE(type.hasRegisteredDebugStreamOperator());

    const QVariant a = QVariant::fromValue(makeConfiguration({"a", "z", "", ""}));
    const QVariant b = QVariant::fromValue(makeConfiguration({"b", "a", "", ""}));
    // The port " a " is trimmed when stored, so the two variants are equal through the type's own
    // operator and not by identity.
    EXPECT_TRUE(a == QVariant::fromValue(makeConfiguration({" a ", "z", "", ""})));
    EXPECT_FALSE(a == b);
    // The port decides, a before b, although the users are the other way round.
    EXPECT_EQ(QVariant::compare(a, b), QPartialOrdering::Less);
    EXPECT_EQ(a.value<Op::Configuration>().user(), QStringLiteral("z"));
}

// Gives these tests a suite name of their own; setting variables, writing files and resolving
// paths come from the base fixture.
class ConfigurationEnvironmentTest : public OpEnvironmentTest
{
};

TEST_F(ConfigurationEnvironmentTest, VariablesReachTheConfiguration)
{
    setVariable("ZVPORT", "ssl:depot.example:1666");
    setVariable("ZVUSER", "ann marie");
    setVariable("ZVCLIENT", "ann ws");
    setVariable("ZVCHARSET", "utf8");
    const Op::Configuration c = Op::Configuration::fromEnvironment();
    EXPECT_EQ(c.port(), QStringLiteral("ssl:depot.example:1666"));
    // Values from the environment follow the setters' rules, so the blanks in user and client turn
    // into underscores.
    EXPECT_EQ(c.user(), QStringLiteral("ann_marie"));
    EXPECT_EQ(c.client(), QStringLiteral("ann_ws"));
    EXPECT_EQ(c.charset(), QStringLiteral("utf8"));
    EXPECT_EQ(c.directory().toStdString(), pathOf("work"));
    EXPECT_FALSE(c.isLocalServer());
}

TEST_F(ConfigurationEnvironmentTest, NoClientWithoutTheVariableAndUnknownCharsetDropped)
{
    setVariable("ZVPORT", "host:1666");
    setVariable("ZVUSER", "bob");
    setVariable("ZVCHARSET", "klingon");
    const Op::Configuration c = Op::Configuration::fromEnvironment();
    // Without the variable the client stays empty; no default name is put in its place.
    EXPECT_TRUE(c.client().isEmpty());
    EXPECT_TRUE(c.charset().isEmpty());
    EXPECT_EQ(c.user(), QStringLiteral("bob"));
}

TEST_F(ConfigurationEnvironmentTest, PerPortCharsetVariable)
{
    setVariable("ZVPORT", "tcp:host=a:1666");
    // An equals sign would end the name of an environment variable, so the one in the port appears
    // as "@" in the variable's name. The general charset variable is not set, so the value can
    // come from this one alone.
    setVariable("ZV_tcp:host@a:1666_CHARSET", "iso8859-1");
    const Op::Configuration c = Op::Configuration::fromEnvironment();
    EXPECT_EQ(c.charset(), QStringLiteral("iso8859-1"));
}

TEST_F(ConfigurationEnvironmentTest, ConfigurationFileInAParentFolder)
{
    writeFile("work/.zvconfig",
              "ZVPORT=cfg-host:1777\nZVUSER=cfg user\nZVCLIENT=cfg ws\nZVCHARSET=utf16\n");
    // The file is there to make the folders exist; its content is empty.
    writeFile("work/sub/dir/keep", "");
    setVariable("ZVCONFIG", ".zvconfig");
    // The search starts in this folder and goes up two levels to find the file in "work". The
    // directory of the configuration stays the starting folder and does not become the one where
    // the file was found.
    setVariable("PWD", pathOf("work/sub/dir").c_str());
    const Op::Configuration c = Op::Configuration::fromEnvironment();
    EXPECT_EQ(c.port(), QStringLiteral("cfg-host:1777"));
    EXPECT_EQ(c.user(), QStringLiteral("cfg_user"));
    EXPECT_EQ(c.client(), QStringLiteral("cfg_ws"));
    EXPECT_EQ(c.charset(), QStringLiteral("utf16"));
    EXPECT_EQ(c.directory().toStdString(), pathOf("work/sub/dir"));
}

// Values from the client environment are local 8-bit: with the code page set
// to CP1252 the byte E9 is "é" (iconv -f CP1252: U+00E9), not a broken UTF-8.
TEST_F(ConfigurationEnvironmentTest, ValuesDecodeFromTheLocalCodePage)
{
    setVariable("ZVPORT", "host:1666");
    setVariable("ZVUSER", "ren\xe9");
    setVariable("ZVCLIENT", "caf\xe9 ws");
    // Has to be in force while the environment is read, since the bytes are decoded then. It is
    // cleared before the checks so that it does not reach other tests.
    CharSetApi::OverrideCodePages(1252, 1252);
    const Op::Configuration c = Op::Configuration::fromEnvironment();
    CharSetApi::ClearCodePageOverride();
    EXPECT_EQ(c.user(), QString::fromUtf8("ren\xC3\xA9"));
    // Decoding and the rule for blanks both apply: the single byte E9 becomes one character and
    // the blank an underscore.
    EXPECT_EQ(c.client(), QString::fromUtf8("caf\xC3\xA9_ws"));
}

} // namespace configuration_test
