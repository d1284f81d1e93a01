// Tests of operation messages: the null and the empty message, the tests by
// severity and identifier, the framework's message catalogue, the argument
// table of a server message, formatting with translation, the shared caches
// and the local 8-bit code page.
//
// Oracles: the catalogue codes are packed by hand from the catalogue's
// fields (severity << 28 | arguments << 24 | generic << 16 | subsystem << 10
// | sub-code); the CP1252 bytes 80 E9 are U+20AC U+00E9 (iconv -f CP1252).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaType>
#include <QTranslator>
#include <QVariant>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "op/message.h"
#include "support/charsetapi.h"
#include "support/strbufdict.h"

namespace message_test
{

namespace
{

// A translator from a table, counting the lookups it answers for the
// context "Op::Message".
class TableTranslator : public QTranslator
{
public:
    std::map<std::string, QString> table;
    mutable int lookups = 0;

    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override
    {
        if (qstrcmp(context, "Op::Message") != 0 || disambiguation || n != -1) return QString();
        ++lookups;
        const auto found = table.find(sourceText);
        return found == table.end() ? QString() : found->second;
    }
};

struct InstalledTranslator
{
    TableTranslator translator;
    InstalledTranslator() { QCoreApplication::installTranslator(&translator); }
    ~InstalledTranslator() { QCoreApplication::removeTranslator(&translator); }
};

// Sets the local code page for the life of the object.
struct CodePage
{
    explicit CodePage(int page) { CharSetApi::OverrideCodePages(page, page); }
    ~CodePage() { CharSetApi::ClearCodePageOverride(); }
};

std::string runLine(const std::string &command)
{
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    pclose(pipe);
    return out;
}

const ErrorId ServerWarning = {ErrorId::Make(E_WARN, 1, 2, 6, 17), "No such file %path%."};
const ErrorId ServerInfo = {ErrorId::Make(E_INFO, 1, 0, 6, 18), "%file% - up to date."};
const ErrorId ServerInfo2 = {ErrorId::Make(E_INFO, 1, 0, 6, 19), "%depotFile% - refreshed."};

} // namespace

TEST(MessageTest, NullMessageAnswersNothing)
{
    Op::Message null;
    EXPECT_EQ(null.code(), 0);
    EXPECT_EQ(null.generic(), 0);
    EXPECT_TRUE(null.isEmpty());
    EXPECT_FALSE(null.isInfo());
    EXPECT_FALSE(null.isError());
    EXPECT_FALSE(null.isFailure());
    EXPECT_FALSE(null.isId(MsgFramework::OperationCancelledUser));
    EXPECT_FALSE(null.containsId(MsgFramework::OperationCancelledUser));
    EXPECT_TRUE(null.text().isEmpty());
    EXPECT_TRUE(null.arguments().isEmpty());
    null.setReportToPrompter(true);
    EXPECT_FALSE(null.reportToPrompter());
}

TEST(MessageTest, EmptyErrorGivesAnEmptyMessage)
{
    Error empty;
    const Op::Message message(empty, true);
    EXPECT_EQ(message.code(), 0);
    EXPECT_TRUE(message.isEmpty());
    EXPECT_FALSE(message.isError());
    EXPECT_TRUE(message.text().isEmpty());
    EXPECT_TRUE(message.arguments().isEmpty());
}

TEST(MessageTest, SeverityTests)
{
    struct Case
    {
        const char *name;
        int severity;
        bool info, error, failure;
    } cases[] = {
        {"info", E_INFO, true, false, false},
        {"warning", E_WARN, false, true, false},
        {"failed", E_FAILED, false, true, true},
        {"fatal", E_FATAL, false, true, true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Error e;
        e.Set({ErrorId::Make(c.severity, 0, 33, 14, 5), "Operation cancelled by user."});
        const Op::Message message(e, true);
        EXPECT_FALSE(message.isEmpty());
        EXPECT_EQ(message.isInfo(), c.info);
        EXPECT_EQ(message.isError(), c.error);
        EXPECT_EQ(message.isFailure(), c.failure);
        EXPECT_EQ(message.generic(), 33);
    }
}

TEST(MessageTest, IdentifiersBySubsystemAndSubCode)
{
    Error e;
    e.Set(MsgFramework::DiffErrorMissingFile) << "a.txt";
    e.Set(MsgFramework::ErrorComparingBinaryFiles) << "b"
                                                   << "c";
    const Op::Message message(e, true);
    struct Case
    {
        const char *name;
        ErrorId id;
        bool isId, containsId;
    } cases[] = {
        {"first, same code", MsgFramework::DiffErrorMissingFile, true, true},
        {"first, other severity and generic",
         {ErrorId::Make(E_FATAL, 3, 1, 14, 7), "whatever"},
         true,
         true},
        {"second identifier", MsgFramework::ErrorComparingBinaryFiles, false, true},
        {"absent sub-code", MsgFramework::BinaryFilesDiffer, false, false},
        {"same sub-code, other subsystem", {ErrorId::Make(E_WARN, 1, 33, 6, 7), "x"}, false, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(message.isId(c.id), c.isId);
        EXPECT_EQ(message.containsId(c.id), c.containsId);
    }
    EXPECT_EQ(message.code(), MsgFramework::DiffErrorMissingFile.code);
}

TEST(MessageTest, FrameworkCatalogue)
{
    struct Case
    {
        const ErrorId *id;
        int code;
        const char *args[3];
        const char *text;
    } cases[] = {
        {&MsgFramework::Msg1, 0x11003801, {"hello"}, "hello"},
        {&MsgFramework::Msg2, 0x41003802, {"broken"}, "broken\n"},
        {&MsgFramework::OnlyLaterServersSupported,
         0x41213803,
         {"2012.1", "thumbd"},
         "Only 2012.1 or later servers supported by thumbd.\n"},
        {&MsgFramework::ClientClientHasNoRoot,
         0x32243804,
         {"ws", "box"},
         "Client 'ws' has no root usable from host 'box'.\n"},
        {&MsgFramework::OperationCancelledUser, 0x30213805, {}, "Operation cancelled by user.\n"},
        {&MsgFramework::DiffErrorMissingFile,
         0x21213807,
         {"a.c"},
         "Diff error: missing file -- a.c.\n"},
        {&MsgFramework::ErrorComparingBinaryFiles,
         0x22213808,
         {"x", "y"},
         "Error Comparing binary files: x y.\n"},
        {&MsgFramework::BinaryFilesDiffer, 0x12003809, {"x", "y"}, "Binary files differ: x y."},
        {&MsgFramework::BinaryFilesEquivalent,
         0x1200380A,
         {"x", "y"},
         "Binary files are equivalent: x y."},
        {&MsgFramework::ErrorLineFieldSpecification,
         0x3221380B,
         {"3", "View", "client"},
         "Error at line 3 of field 'View' in client specification.\n"},
        {&MsgFramework::NoCloneSequenceEntry, 0x3021380C, {}, "No clone sequence entry.\n"},
        {&MsgFramework::PersonalServerAlreadyExists,
         0x3021380D,
         {},
         "Personal server already exists.\n"},
        {&MsgFramework::DepotMappingRequiresTwoForward,
         0x2121380E,
         {"/x"},
         "Depot mapping /x requires two forward slashes.\n"},
        {&MsgFramework::PersonalServerInitializationStepFailed,
         0x3021380F,
         {},
         "Personal server initialization step failed.\n"},
        {&MsgFramework::IllegalRemoteSpecName,
         0x21213810,
         {"r s"},
         "Illegal remote spec name: r s.\n"},
        {&MsgFramework::PersonalServerCouldNotWritten,
         0x30213811,
         {},
         "Personal server could not be written.\n"},
        {&MsgFramework::CouldNotFetchRemote, 0x30213812, {}, "Could not fetch from remote.\n"},
        {&MsgFramework::CouldNotFinalizePersonalServer,
         0x30213813,
         {},
         "Could not finalize personal server.\n"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.id->fmt);
        Error e;
        e.Set(*c.id);
        for (const char *arg : c.args)
            if (arg) e << arg;
        const Op::Message message(e, true);
        EXPECT_EQ(message.code(), c.code);
        EXPECT_EQ(message.text().toStdString(), c.text);
    }
}

TEST(MessageTest, LineBreaksAndOrderOfSeveralMessages)
{
    Error info;
    info.Set(ServerInfo) << "//a";
    info.Set(ServerInfo2) << "//b";
    EXPECT_EQ(Op::Message(info, true).text().toStdString(), "//b - refreshed.\n//a - up to date.");

    Error failure;
    failure.Set(ServerWarning) << "//a";
    failure.Set(MsgFramework::OperationCancelledUser);
    EXPECT_EQ(Op::Message(failure, true).text().toStdString(),
              "Operation cancelled by user.\nNo such file //a.\n");
}

// A message as the server sends it: numbered code and format variables, the
// variable "func" and the arguments, in one dictionary that goes away before
// the message is read.
TEST(MessageTest, ServerMessageArgumentsSkipPlumbingVariables)
{
    auto received = std::make_unique<Error>();
    {
        auto dict = std::make_unique<StrBufDict>();
        char code[32];
        std::snprintf(code, sizeof code, "%d", ServerWarning.code);
        dict->SetVar("code0", code);
        dict->SetVar("fmt0", "No such file %file% (%format%).");
        dict->SetVar("func", "client-Message");
        dict->SetVar("file", "//depot/a b.txt");
        dict->SetVar("function", "skipped too");
        dict->SetVar("codec", "skipped as well");
        dict->SetVar("fmtx", "skipped");
        dict->SetVar("format", "kept");
        dict->SetVar("file", "//depot/later.txt");
        received->UnMarshall1(*dict);
        const Op::Message early(*received, true);
        dict.reset();
        received.reset();
        const QHash<QString, QString> args = early.arguments();
        EXPECT_EQ(args.size(), 2);
        EXPECT_EQ(args.value(QStringLiteral("format")), QStringLiteral("kept"));
        EXPECT_TRUE(args.contains(QStringLiteral("file")));
        EXPECT_FALSE(args.contains(QStringLiteral("func")));
        EXPECT_FALSE(args.contains(QStringLiteral("code0")));
        EXPECT_FALSE(args.contains(QStringLiteral("function")));
        EXPECT_TRUE(early.isId(ServerWarning));
        EXPECT_TRUE(early.text().startsWith(QStringLiteral("No such file //depot/")));
    }
}

TEST(MessageTest, TranslatedFormatKeepsArguments)
{
    InstalledTranslator installed;
    installed.translator.table["Diff error: missing file -- %file%."] =
        QString::fromUtf8("Diff-Fehler: Datei fehlt \xE2\x80\x93 %file%.");
    Error e;
    e.Set(MsgFramework::DiffErrorMissingFile) << "a.c";
    e.Set(ServerWarning) << "b.c"; // subsystem 6: not looked up
    const Op::Message message(e, true);
    EXPECT_EQ(message.text(),
              QString::fromUtf8("No such file b.c.\nDiff-Fehler: Datei fehlt \xE2\x80\x93 a.c.\n"));
    EXPECT_EQ(installed.translator.lookups, 1);
    EXPECT_EQ(message.arguments().value(QStringLiteral("file")), QStringLiteral("a.c"));
    EXPECT_EQ(message.arguments().value(QStringLiteral("path")), QStringLiteral("b.c"));

    // The held error is unchanged: a copy made for another purpose formats
    // from the catalogue's own text again once the translator is gone.
    QCoreApplication::removeTranslator(&installed.translator);
    EXPECT_EQ(Op::Message(e, true).text().toStdString(),
              "No such file b.c.\nDiff error: missing file -- a.c.\n");
    EXPECT_STREQ(MsgFramework::DiffErrorMissingFile.fmt, "Diff error: missing file -- %file%.");
}

TEST(MessageTest, CopiesShareTheFormattedText)
{
    InstalledTranslator installed;
    Error e;
    e.Set(MsgFramework::Msg2) << "shared";
    const Op::Message first(e, true);
    const Op::Message second = first;
    EXPECT_EQ(first.text().toStdString(), "shared\n");
    EXPECT_EQ(installed.translator.lookups, 1);
    EXPECT_EQ(second.text().toStdString(), "shared\n");
    EXPECT_EQ(installed.translator.lookups, 1);

    Op::Message flagged = first;
    flagged.setReportToPrompter(true);
    EXPECT_TRUE(first.reportToPrompter());
}

TEST(MessageTest, LocalCodePageCp1252)
{
    const std::string oracle = runLine("printf '\\200\\351' | iconv -f CP1252 -t UTF-8");
    ASSERT_EQ(oracle, "\xE2\x82\xAC\xC3\xA9");
    CodePage cp1252(1252);

    InstalledTranslator installed;
    installed.translator.table["%msg%"] = QString::fromUtf8("\xC3\xA9: %msg%");

    struct Case
    {
        const char *name;
        bool unicode;
        const char *bytes;
        std::string text;
    } cases[] = {
        {"local 8-bit", false, "\x80\xe9", "\xC3\xA9: " + oracle},
        {"unicode", true, "\xE2\x82\xAC\xC3\xA9", "\xC3\xA9: " + oracle},
        {"local 8-bit, not UTF-8", false, "\xC3\xA9", "\xC3\xA9: \xC3\x83\xC2\xA9"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Error e;
        e.Set(MsgFramework::Msg1) << c.bytes;
        const Op::Message message(e, c.unicode);
        EXPECT_EQ(message.text().toStdString(), c.text);
        const std::string arg = c.text.substr(std::string("\xC3\xA9: ").size());
        EXPECT_EQ(message.arguments().value(QStringLiteral("msg")).toStdString(), arg);
    }
}

TEST(MessageTest, RegisteredValueType)
{
    const QMetaType type = QMetaType::fromName("Op::Message");
    ASSERT_TRUE(type.isValid());
    EXPECT_EQ(type, QMetaType::fromType<Op::Message>());
    EXPECT_FALSE(type.isEqualityComparable());
    EXPECT_FALSE(type.isOrdered());
    EXPECT_FALSE(type.hasRegisteredDebugStreamOperator());
    Error e;
    e.Set(MsgFramework::Msg1) << "via variant";
    const QVariant variant = QVariant::fromValue(Op::Message(e, true));
    EXPECT_EQ(variant.value<Op::Message>().text(), QStringLiteral("via variant"));
    EXPECT_TRUE(QVariant(type).value<Op::Message>().isEmpty());
}

} // namespace message_test
