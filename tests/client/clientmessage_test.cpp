// Output, message and interaction services against the Python test server:
// what reaches the ClientUser, what is counted as an error, and what the
// client answers.

#include "client/clientmessage.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/client.h"
#include "client/clientprogress.h"
#include "client/clientservice.h"
#include "clientserver_fixture.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/msgcatalog.h"
#include "support/strutil.h"
#include "support/tunables.h"

namespace clientmessage_test
{

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace
{

// Adds canned answers to the recording user. Calls are noted in the one events list in the order
// they come, so a test can compare a whole session at once; only InputData leaves no entry.
class InteractiveUser : public RecordingUser
{
public:
    void InputData(StrBuf *buf, Error *) override { buf->Set("typed input"); }
    // The object is handed to the client, which deletes it when the indicator is done. The given
    // text is logged at that moment, so a leaked indicator shows up as a missing event.
    ClientProgress *CreateProgress(int type) override
    {
        events.push_back("create progress " + std::to_string(type));
        return new LoggedProgress(&events, "progress deleted");
    }
    // Reads the file before overwriting it: the event proves what the server's text looked like on
    // disk, and the new content is what the client should send back.
    void Edit(FileSys *f, Error *e) override
    {
        StrBuf before;
        f->ReadWhole(&before, e);
        events.push_back(std::string("edit: ") + before.Text());
        f->WriteWhole(StrRef("edited text\n"), e);
    }
    void ErrorPause(char *text, Error *) override
    {
        events.push_back(std::string("pause: ") + text);
    }
    void Browse(const StrPtr &url) override
    {
        events.push_back(std::string("browse: ") + url.Text());
    }
};

// Run is the common path. A test that has to look into the client afterwards passes its own, and
// then must call Final itself.
class MessageServiceTest : public ClientServerTest
{
protected:
    // Runs the command on a fresh client with the services registered and
    // gives the number of errors it counted.
    int Run(const char *command, ClientUser *ui, Client *keep = nullptr)
    {
        Client local;
        // Without keep the client ends with this call. With keep it is left open, because the
        // handle table is read after the run.
        Client &client = keep ? *keep : local;
        Error e;
        client.Init(&e);
        EXPECT_FALSE(e.Test()) << server->Log();
        client.Run(command, ui);
        int errors = client.GetErrors();
        if (!keep) client.Final(&e);
        return errors;
    }
    // The server logs a mismatch when a reply differs from its "expect" step, so this one check
    // covers all the replies of a script.
    void ExpectNoMismatch() { EXPECT_TRUE(LogLines("mismatch").empty()) << server->Log(); }
};

TEST_F(MessageServiceTest, OutputServicesDeliverToTheUserAndCountOnlyErrors)
{
    // A "warning" variable takes an output error out of the count even when its value is empty;
    // its presence is enough. A partial fstat is held back until the next client-FstatInfo and
    // delivered with it as one record, and the record after that starts afresh.
    StartServer(R"({"commands": {"out": [
        [["func", "client-OutputInfo"], ["data", "plain line"]],
        [["func", "client-OutputData"], ["data", "nested"], ["level", "2"]],
        [["func", "client-OutputText"], ["data", "raw text"], ["trans", "no"]],
        [["func", "client-OutputBinary"], ["data", {"hex": "00ff0a"}]],
        [["func", "client-OutputError"], ["data", "counted"]],
        [["func", "client-OutputError"], ["data", "only a warning"], ["warning", ""]],
        [["func", "client-FstatPartial"], ["depotFile", "//depot/a"]],
        [["func", "client-FstatInfo"], ["headRev", "3"]],
        [["func", "client-FstatInfo"], ["depotFile", "//depot/b"]],
        [["func", "client-ErrorPause"], ["data", "look at this"]]]}})");
    InteractiveUser ui;
    EXPECT_EQ(Run("out", &ui), 1);
    // The length 11 is spelled out because the text holds a zero byte, where a plain literal would
    // end: 8 characters of "binary: " and 3 bytes of data.
    EXPECT_THAT(ui.events, ElementsAre("info 0: plain line", "info 2: nested", "text: raw text",
                                       std::string("binary: \0\xff\n", 11), "output error: counted",
                                       "output error: only a warning",
                                       "stat: func=client-FstatPartial depotFile=//depot/a "
                                       "func=client-FstatInfo headRev=3",
                                       "stat: func=client-FstatInfo depotFile=//depot/b",
                                       "pause: look at this", "finished"));
}

TEST_F(MessageServiceTest, MissingDataIsFatalAndNothingIsShown)
{
    // The message has a function but no "data", which client-OutputText requires.
    StartServer(R"({"commands": {"out": [[["func", "client-OutputText"]]]}})");
    InteractiveUser ui;
    Run("out", &ui);
    std::vector<std::string> errors = ui.With("error: ");
    // Both texts checked below must arrive in a single error, not as two reports.
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(ui.events);
    EXPECT_THAT(errors[0], HasSubstr("Required parameter 'data' not set!"));
    EXPECT_THAT(errors[0], HasSubstr("Fatal client error; disconnecting!"));
    EXPECT_TRUE(ui.With("text: ").empty());
}

TEST_F(MessageServiceTest, MessagesAndMarshalledErrorsAreCountedBySeverity)
{
    // Builds a real error with the client's own message and marshals it, so client-HandleError
    // gets the form it has to unpack. It is sent as hex because the marshalled form need not be
    // valid JSON text.
    Error failed;
    failed.Set(MsgClient::DirectoryNotEmpty) << "/ws/dir";
    StrBuf marshalled;
    failed.Marshall2(marshalled);
    StrBuf hex;
    StrUtil::HexEncode(marshalled, hex);

    // The saved-form message with "zerosync" and no helper configured
    // does nothing further.
    const int savedCode = ErrorId::Make(E_INFO, 2, 0, 6, 226);
    StartServer(std::string(R"({"commands": {"msg": [
        {"message": {"fmt": "heads up %what%", "args": {"what": "x"}, "severity": 1}},
        {"message": {"fmt": "broken %what%", "args": {"what": "y"}, "severity": 3}},
        [["func", "client-HandleError"], ["data", {"hex": ")") +
                hex.Text() + R"("}]],
        [["func", "client-Message"], ["code0", ")" +
                std::to_string(savedCode) +
                R"("], ["fmt0", "%domainType% %domainName% saved."], ["domainType", "Client"],
         ["domainName", "ws1"], ["zerosync", ""]]]}})");
    InteractiveUser ui;
    // The message of severity 3 and the marshalled error count. The one of severity 1 and the
    // saved message, whose code is built with E_INFO, do not.
    EXPECT_EQ(Run("msg", &ui), 2);
    EXPECT_THAT(ui.events, ElementsAre("message: heads up x", "message: broken y",
                                       "error: Directory /ws/dir is not empty.",
                                       "message: Client ws1 saved.", "finished"));
}

TEST_F(MessageServiceTest, ZeroSyncHelperGetsServerValuesAsSeparateArguments)
{
    // Prints each argument in its own pair of brackets on its own line, so a value split at a
    // space would show as several lines.
    WriteFile("zs.sh",
              "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$ZS_ARGS\"\n");
    ::chmod(PathOf("zs.sh").c_str(), 0700);
    SetVariable("ZS_ARGS", PathOf("args").c_str());
    // The template has two words after the script, and the value is put in for %domainName%. The
    // split into arguments must not be done again on the finished text.
    SetVariable("ZVZEROSYNC", (PathOf("zs.sh") + " %domainName% fixed").c_str());
    // Contains spaces, a backquoted command and a semicolon. If a shell read the value, it would
    // run the touch and create the file "pwned".
    const std::string name = "ws1 `touch " + PathOf("pwned") + "`; x";
    const int savedCode = ErrorId::Make(E_INFO, 2, 0, 6, 226);
    StartServer(std::string(R"({"commands": {"msg": [
        [["func", "client-Message"], ["code0", ")") +
                std::to_string(savedCode) +
                R"("], ["fmt0", "%domainType% %domainName% saved."], ["domainType", "Client"],
         ["domainName", ")" +
                name + R"("], ["zerosync", "1"]]]}})");
    InteractiveUser ui;
    Run("msg", &ui);
    // The whole name stands in one pair of brackets, followed by the template's fixed word.
    EXPECT_EQ(ReadFile("args"), "[" + name + "]\n[fixed]\n");
    // ReadFile gives "<missing>" for a file that does not exist, so this says that the touch never
    // ran.
    EXPECT_EQ(ReadFile("pwned"), "<missing>");
}

TEST_F(MessageServiceTest, InputEditAndPingAnswerTheServer)
{
    // Each request is followed by the reply it must produce. "compare" comes back as "diff"
    // because Edit replaced the text. The first ping asks for 5000000 bytes and gets 1000000, so
    // the padding is capped, while its fileSize is echoed unchanged. The second asks for none and
    // sends no token, so none comes back.
    StartServer(R"({"commands": {"talk": [
        [["func", "client-InputData"], ["confirm", "dm-Input"]],
        {"expect": "dm-Input", "vars": {"data": "typed input"}},
        [["func", "client-EditData"], ["data", "form text\n"], ["confirm", "dm-Edited"],
         ["decline", "dm-NotEdited"], ["compare", ""]],
        {"expect": "dm-Edited", "vars": {"data": "edited text\n", "compare": "diff"}},
        [["func", "client-Ping"], ["fileSize", "5000000"], ["token", "t1"], ["time", "9"]],
        {"expect": "dm-Ping", "vars": {"desc": {"text": "b", "repeat": 1000000}, "token": "t1",
                                       "time": "9", "fileSize": "5000000"}},
        [["func", "client-Ping"], ["fileSize", "0"]],
        {"expect": "dm-Ping", "vars": {"desc": "", "token": null}}]}})");
    InteractiveUser ui;
    Run("talk", &ui);
    EXPECT_THAT(ui.With("edit: "), ElementsAre("edit: form text\n"));
    ExpectNoMismatch();
}

TEST_F(MessageServiceTest, ServerDrivenProgressIndicator)
{
    // Messages with the same handle drive one indicator: the first creates it, later ones update
    // it, and "done" finishes and deletes it. The handle p2 is created and finished by a single
    // message.
    StartServer(R"({"commands": {"prog": [
        [["func", "client-Progress"], ["handle", "p1"], ["type", "1"], ["desc", "files"],
         ["units", "3"], ["total", "10"]],
        [["func", "client-Progress"], ["handle", "p1"], ["update", "4"]],
        [["func", "client-Progress"], ["handle", "p1"], ["update", "10"], ["done", "0"]],
        [["func", "client-Progress"], ["handle", "p2"], ["type", "2"], ["done", "1"]]]}})");
    InteractiveUser ui;
    Run("prog", &ui);
    // The "done" value is not passed on as it is: 0 is logged as 0, but 1 arrives as 2. Since p2
    // has neither "desc" nor "total", no such events appear for it.
    EXPECT_THAT(ui.events,
                ElementsAre("create progress 1", "desc files 3", "total 10", "update 4",
                            "update 10", "done 0", "progress deleted", "create progress 2",
                            "done 2", "progress deleted", "finished"));
}

// Size and offset are strings, so a case can send numbers that a signed 64-bit integer cannot
// hold.
struct VarCase
{
    const char *what;
    const char *size;
    const char *offset;
    bool accepted;
};

class VarPartialTest : public MessageServiceTest
{
protected:
    // Two pieces of four bytes: at 0, then at the case's offset.
    void RunCases(const std::vector<VarCase> &cases);
};

void VarPartialTest::RunCases(const std::vector<VarCase> &cases)
{
    for (const VarCase &c : cases)
    {
        SCOPED_TRACE(c.what);
        // The first piece fills bytes 0 to 3, and both pieces announce the same total. If the
        // total itself is refused, that already happens at the first piece.
        StartServer(std::string(R"({"commands": {"var": [
            [["func", "client-WriteVarPartial"], ["handle", "vh"], ["data", "0123"],
             ["offset", "0"], ["size", ")") +
                    c.size + R"("], ["sequence", "0"], ["count", "2"]],
            [["func", "client-WriteVarPartial"], ["handle", "vh"], ["data", "WXYZ"],
             ["offset", ")" +
                    c.offset + R"("], ["size", ")" + c.size +
                    R"("], ["sequence", "1"], ["count", "2"]]]}})");
        InteractiveUser ui;
        Client client;
        Run("var", &ui, &client);
        // Run was given the client and has not closed it, so the handle table can still be
        // searched here.
        ClientVarHandle *var =
            dynamic_cast<ClientVarHandle *>(client.GetHandleTable()->Get(StrRef("vh"), nullptr));
        if (c.accepted)
        {
            EXPECT_TRUE(ui.With("error: ").empty()) << ::testing::PrintToString(ui.events);
            ASSERT_NE(var, nullptr);
            // Each accepted case puts the second piece at 6, so bytes 4 and 5 are never sent and
            // read as zeros. The buffer ends with the last byte received: it is 10 long even where
            // the announced total is 16.
            EXPECT_EQ(std::string(var->buffer.Text(), var->buffer.Length()),
                      std::string("0123\0\0WXYZ", 10));
            // The two bytes of the gap are not counted as received.
            EXPECT_EQ(var->bytesReceived, 8);
            EXPECT_EQ(var->piecesReceived, 2);
        }
        else
        {
            std::vector<std::string> errors = ui.With("error: ");
            ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(ui.events);
            EXPECT_THAT(errors[0], HasSubstr("Data received out of boundaries."));
            // A refused variable stays in the table, marked as failed, instead of disappearing.
            ASSERT_NE(var, nullptr);
            EXPECT_TRUE(var->IsError());
        }
        Error e;
        client.Final(&e);
        // The client is closed first, while its server still runs. Then the server stops, so that
        // the next case can start one with another script.
        server->Stop();
    }
}

TEST_F(VarPartialTest, PieceEndingAtTheTotalIsTakenOneBytePastIsRefused)
{
    // With a total of 10, a piece of four bytes at 6 ends at 10 and fits; at 7 it ends at 11.
    RunCases({{"piece ending at the total", "10", "6", true},
              {"piece one byte past the total", "10", "7", false}});
}

TEST_F(VarPartialTest, WrappingOffsetsAndOversizedTotalsAreRefused)
{
    // The offset is the largest unsigned 64-bit number. Adding the four bytes would wrap it to 3,
    // which looks as if it were inside the total of 10. The total 4294967296 is 2 to the 32nd,
    // which would become 0 if cut to 32 bits.
    RunCases({{"offset that would wrap", "10", "18446744073709551615", false},
              {"total beyond the bound", "4294967296", "0", false}});
}

// The largest total is a tunable: with a small limit a total above it is
// refused before anything is kept, and no piece may reach past the total.
TEST_F(VarPartialTest, TotalsAreBoundByTheTunable)
{
    // Has to be taken before SetLevels, or it would hold the small limit instead of the earlier
    // value.
    Tunables::Snapshot saved;
    Debug::SetLevels("rpc.varpartial.maxsize=16");
    // The total 17 is refused although its piece ends at 10, so the total is checked by itself. At
    // offset 13 the piece ends at 17, past 16. The last offset is the largest signed 64-bit
    // number, so adding 4 to it overflows.
    RunCases({{"total at the limit", "16", "6", true},
              {"total one byte above the limit", "17", "6", false},
              {"piece reaching past the limit", "16", "13", false},
              {"offset whose end overflows", "16", "9223372036854775807", false}});
}

// One client-WriteVarPartial message. Pieces with the same handle belong to one variable and
// repeat its size and count; sequence counts from 0.
struct Piece
{
    const char *handle;
    std::string data;
    int64_t offset;
    int64_t size;
    int sequence;
    int count;
};

// A scenario whose command "var" sends these pieces.
std::string PiecesScenario(const std::vector<Piece> &pieces)
{
    // The pieces are sent in the order of the list, whatever their sequence numbers say, which
    // lets a test choose the order of arrival. Numbers go out as strings, like every other
    // variable.
    std::string steps;
    for (const Piece &p : pieces)
    {
        if (!steps.empty()) steps += ",\n";
        steps += R"([["func", "client-WriteVarPartial"], ["handle", )" + JsonString(p.handle) +
                 R"(], ["data", )" + JsonString(p.data) + R"(], ["offset", ")" +
                 std::to_string(p.offset) + R"("], ["size", ")" + std::to_string(p.size) +
                 R"("], ["sequence", ")" + std::to_string(p.sequence) + R"("], ["count", ")" +
                 std::to_string(p.count) + R"("]])";
    }
    return R"({"commands": {"var": [)" + steps + "]}}";
}

// Gives null when there is no such handle or when it holds something other than a partial
// variable. Tests use the pointer before they call Final.
ClientVarHandle *VarOf(Client &client, const char *name)
{
    return dynamic_cast<ClientVarHandle *>(client.GetHandleTable()->Get(StrRef(name), nullptr));
}

// The pieces of "0123456789" in whatever order they come, a later piece
// over an earlier where they overlap, assemble to the same variable, and
// a piece ending exactly at the total is one of them.
TEST_F(VarPartialTest, PiecesInAnyOrderAssembleTheVariable)
{
    // In the overlapping case the first piece covers bytes 0 to 5 and the second starts at 4, so
    // its "45" must replace the "xx".
    struct Case
    {
        const char *name;
        std::vector<Piece> pieces;
        std::string expected;
    };
    const Case cases[] = {
        {"in order",
         {{"v", "0123", 0, 10, 0, 3}, {"v", "4567", 4, 10, 1, 3}, {"v", "89", 8, 10, 2, 3}},
         "0123456789"},
        {"last first",
         {{"v", "89", 8, 10, 2, 3}, {"v", "4567", 4, 10, 1, 3}, {"v", "0123", 0, 10, 0, 3}},
         "0123456789"},
        {"middle first",
         {{"v", "4567", 4, 10, 1, 3}, {"v", "89", 8, 10, 2, 3}, {"v", "0123", 0, 10, 0, 3}},
         "0123456789"},
        {"a later piece over an earlier",
         {{"v", "0123xx", 0, 10, 0, 2}, {"v", "456789", 4, 10, 1, 2}},
         "0123456789"},
        {"one piece of the whole", {{"v", "0123456789", 0, 10, 0, 1}}, "0123456789"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        StartServer(PiecesScenario(c.pieces));
        InteractiveUser ui;
        Client client;
        Run("var", &ui, &client);
        EXPECT_TRUE(ui.With("error: ").empty()) << ::testing::PrintToString(ui.events);
        ClientVarHandle *var = VarOf(client, "v");
        ASSERT_NE(var, nullptr);
        EXPECT_FALSE(var->IsError());
        EXPECT_EQ(std::string(var->buffer.Text(), var->buffer.Length()), c.expected);
        // Counts the bytes kept, not those sent: the overlapping case sends 12 and holds 10.
        EXPECT_EQ(var->Held(), static_cast<int64_t>(c.expected.size()));
        Error e;
        client.Final(&e);
        server->Stop();
    }
}

// A total close to the bound costs only the bytes sent: one piece of 16
// bytes at its end is all the variable holds until the rest comes.
TEST_F(VarPartialTest, AnAnnouncedTotalTakesNoMemoryBeforeItsBytesArrive)
{
    // Equals 2 to the 30th less 16. The piece starts 16 below the total, so it ends exactly there
    // and is accepted.
    const int64_t total = 1073741808;
    StartServer(PiecesScenario({{"v1", "0123456789abcdef", total - 16, total, 0, 2},
                                {"v2", "0123456789abcdef", total - 16, total, 0, 2}}));
    InteractiveUser ui;
    Client client;
    Run("var", &ui, &client);
    EXPECT_TRUE(ui.With("error: ").empty()) << ::testing::PrintToString(ui.events);
    for (const char *name : {"v1", "v2"})
    {
        ClientVarHandle *var = VarOf(client, name);
        ASSERT_NE(var, nullptr) << name;
        // Only one of the two announced pieces has come, so its bytes are kept apart and the
        // buffer is still empty. Joining now would mean filling the gap of about a gigabyte in
        // front of it.
        EXPECT_EQ(var->Held(), 16) << name;
        EXPECT_EQ(var->buffer.Length(), 0u) << name;
        EXPECT_TRUE(var->HasUnjoinedPieces()) << name;
    }
    Error e;
    client.Final(&e);
}

// What all partial variables of one connection hold together is bound by
// the same tunable: the piece that would take them past it is refused, the
// error names the tunable and is a network failure, and the link is
// dropped before the server's next message is read.
TEST_F(VarPartialTest, TheConnectionsVariablesTogetherAreBoundByTheTunable)
{
    Tunables::Snapshot saved;
    Debug::SetLevels("rpc.varpartial.maxsize=1000");
    // Three variables of 300 bytes hold 900 and stay under 1000; the fourth would make 1200. In
    // the join case h2 sends a single byte at 999, but as its only piece it is joined at once and
    // needs 1000 bytes, which with the 300 of h1 makes 1300.
    const std::string third(300, 'x');
    struct Case
    {
        const char *name;
        std::vector<Piece> pieces;
        const char *refused; // the handle refused, or null
        const char *wouldHold;
    };
    const Case cases[] = {
        {"three handles within the bound",
         {{"h1", third, 0, 1000, 0, 2}, {"h2", third, 0, 1000, 0, 2}, {"h3", third, 0, 1000, 0, 2}},
         nullptr,
         nullptr},
        {"the fourth handle past it",
         {{"h1", third, 0, 1000, 0, 2},
          {"h2", third, 0, 1000, 0, 2},
          {"h3", third, 0, 1000, 0, 2},
          {"h4", third, 0, 1000, 0, 2},
          {"h5", "late", 0, 10, 0, 1}},
         "h4",
         "1200"},
        {"a join whose gap would pass it",
         {{"h1", third, 0, 1000, 0, 2}, {"h2", "x", 999, 1000, 0, 1}},
         "h2",
         "1300"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        StartServer(PiecesScenario(c.pieces));
        InteractiveUser ui;
        Client client;
        Run("var", &ui, &client);
        std::vector<std::string> errors = ui.With("error: ");
        if (!c.refused)
        {
            EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(ui.events);
            EXPECT_FALSE(client.Dropped());
            // Adds up what all the variables in the table hold: three times 300.
            EXPECT_EQ(ClientVarHandle::HeldIn(client.GetHandleTable(), nullptr), 900);
        }
        else
        {
            ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(ui.events);
            EXPECT_THAT(errors[0], HasSubstr("Data received out of boundaries."));
            EXPECT_THAT(errors[0], HasSubstr(std::string("would hold ") + c.wouldHold +
                                             " bytes, over the limit of 1000 bytes "
                                             "(rpc.varpartial.maxsize)"));
            // Looks at the receive error of the connection, not at what the user was shown,
            // because this is what tells a broken link from a failed command.
            EXPECT_EQ(client.GetRecvError().GetGeneric(), EV_COMM);
            EXPECT_TRUE(client.Dropped());
            ClientVarHandle *var = VarOf(client, c.refused);
            ASSERT_NE(var, nullptr);
            EXPECT_TRUE(var->IsError());
            // The message for h5 directly follows the refused one and would fit by itself, so its
            // absence shows that reading has stopped. The join case never sends h5.
            EXPECT_EQ(VarOf(client, "h5"), nullptr);
            // The refused bytes were not kept, so the sum is still within the limit after the
            // failure.
            EXPECT_LE(ClientVarHandle::HeldIn(client.GetHandleTable(), nullptr), 1000);
        }
        Error e;
        client.Final(&e);
        server->Stop();
    }
}

TEST_F(MessageServiceTest, WebAddressesAndAlternativeSync)
{
    // One server offers all three commands, and each Run below connects a fresh client to it. The
    // scheme of an address is compared without regard to case, so "HTTPS" is opened while "file"
    // is refused.
    StartServer(R"({"commands": {
        "url": [[["func", "client-OpenUrl"], ["url", "HTTPS://example.com/x"]],
                [["func", "client-OpenUrl"], ["url", "file:///etc/passwd"]]],
        "alt": [[["func", "client-AltSync"], ["altSync", "sync"], ["confirm", "dm-Yes"],
                 ["decline", "dm-No"]],
                {"expect": "dm-No", "vars": {"status": "unset"}}],
        "altbad": [[["func", "client-AltSync"], ["altSync", "sync"], ["passFunc", "no-such"]]]}})");
    InteractiveUser ui;
    Run("url", &ui);
    EXPECT_THAT(ui.events,
                ElementsAre("browse: HTTPS://example.com/x",
                            "error: Can't navigate to URL: protocol must either be http or https!",
                            "finished"));

    // No helper is configured yet, so the client answers with the decline function and the status
    // "unset".
    Run("alt", &ui);
    ExpectNoMismatch();

    // A pass-through target must be one of the client's functions.
    InteractiveUser badUi;
    Run("altbad", &badUi);
    EXPECT_THAT(badUi.With("error: "),
                ElementsAre(HasSubstr("Internal function 'no-such' unregistered!")));

    // A configured helper that cannot be started: the request fails and
    // nothing is answered.
    SetVariable("ZVALTSYNC", "helper --serve");
    // Set only now, because the run of "alt" above depends on it being absent.
    InteractiveUser helperUi;
    Run("alt", &helperUi);
    // The same command now ends in an error instead of a decline. The mismatch check is left out,
    // as the server's "expect" step gets no reply to compare.
    EXPECT_THAT(helperUi.With("error: "),
                ElementsAre(HasSubstr("AltSync Error: Failed to start AltSync agent.")));
}

} // namespace

} // namespace clientmessage_test
