// Login and password services against the Python test server: the ticket
// challenge (the server computes its own expected response), prompts that
// answer with digests (checked with md5sum), stored tickets, and the
// single-sign-on command run from an argument vector.

#include "client/clientlogin.h"

#include <sys/stat.h>

#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/client.h"
#include "client/clientservice.h"
#include "client/passwordscrambler.h"
#include "clientserver_fixture.h"
#include "support/error.h"
#include "tests/client/clientfile_fixture.h"

namespace clientlogin_test
{

using ::testing::HasSubstr;

namespace
{

std::string Md5(const std::string &bytes)
{
    return ClientFileTest::Md5sum(bytes);
}

// Plays a scripted user. Each prompt is recorded as an event and answered from the front of a
// queue, so a test can check both how often the client asked and what it did with the reply.
class PromptingUser : public RecordingUser
{
public:
    using ClientUser::Prompt;
    // The event is recorded before the answer is taken, and a hidden prompt gets " (noecho)" at
    // its end. With no answers left the reply is an empty string and no error is set, so an
    // unexpected extra prompt shows up in the event count, not as a failure here.
    void Prompt(const StrPtr &msg, StrBuf &rsp, int noEcho, Error *e) override
    {
        events.push_back(std::string("prompt: ") + msg.Text() + (noEcho ? " (noecho)" : ""));
        rsp.Set(answers.empty() ? "" : answers.front().c_str());
        if (!answers.empty()) answers.erase(answers.begin());
    }
    // A prompt that arrives as a message is formatted first and then passed to the text overload,
    // so both kinds leave the same sort of event and draw on the same queue.
    void Prompt(Error *msg, StrBuf &rsp, int noEcho, Error *e) override
    {
        StrBuf text;
        msg->Fmt(&text);
        Prompt(StrRef(text.Text()), rsp, noEcho, e);
    }
    std::vector<std::string> answers;
};

class LoginServiceTest : public ClientServerTest
{
protected:
    // Each call goes through Init, Run and Final on a new Client, so nothing held in a Client
    // object reaches the next command. What a test wants to carry over must sit in the
    // environment, the ticket file or the ui object.
    void Run(const char *command, ClientUser *ui)
    {
        Client client;
        Error e;
        client.Init(&e);
        // A fatal assertion in a helper leaves only the helper: the calling test goes on, and its
        // own checks then fail as well.
        ASSERT_FALSE(e.Test()) << server->Log();
        client.Run(command, ui);
        client.Final(&e);
    }
    // Built from the port of the running server, so it is only meaningful after StartServer.
    // Ticket lines are keyed by this text, and the client must send the same text as "daddr".
    std::string Address() const { return "127.0.0.1:" + std::to_string(server->Port()); }
    // The server logs "mismatch:" for every expected value it did not get.
    void ExpectNoMismatch() { EXPECT_TRUE(LogLines("mismatch").empty()) << server->Log(); }
};

// One ticket challenge per case: the server says "login ok" only when the
// response matches its own computation.
struct ChallengeCase
{
    const char *what;
    const char *level;
    const char *login;       // the scenario's login object; "T" stands for the ticket
    const char *ticketEntry; // the ticket file's line, "A" standing for the server address
    const char *password;    // ZVPASSWD, or null
    bool ok;
};

class ChallengeTest : public LoginServiceTest
{
protected:
    // Every case gets its own server, since the scenario differs. The ticket file is written after
    // StartServer because the port, and with it the key of the ticket's line, is not known
    // earlier.
    void RunCases(const std::vector<ChallengeCase> &cases)
    {
        const std::string ticket = "0123456789ABCDEF0123456789ABCDEF";
        for (const ChallengeCase &c : cases)
        {
            SCOPED_TRACE(c.what);
            std::string login = c.login;
            // The search includes the quotes, so {"ticket": "T"} has three characters replaced by
            // the quoted 32-digit ticket. A login object without "T", such as the one with the
            // wrong ticket, passes through unchanged.
            const size_t placeholder = login.find("\"T\"");
            if (placeholder != std::string::npos)
                login.replace(placeholder, 3, "\"" + ticket + "\"");
            StartServer(std::string(R"({"protocol": [["server2", ")") + c.level +
                        R"("]], "login": )" + login + "}");
            std::string entry = c.ticketEntry;
            if (entry.rfind("A=", 0) == 0) entry = Address() + entry.substr(1);
            // An entry is only the key part, and the ticket is appended here. An empty entry gives
            // an empty file, not a line with a ticket and no key.
            WriteFile("home/tickets", entry.empty() ? "" : entry + ticket + "\n");
            SetVariable("ZVPASSWD", c.password);

            RecordingUser ui;
            Run("info", &ui);
            // The count must be exact: one accepted login for a good case, none for a bad one.
            EXPECT_EQ(LogLines("login ok").size(), c.ok ? 1u : 0u) << server->Log();
            if (!c.ok)
            {
                // A refusal has to reach the user too; a missing "login ok" in the log alone could
                // also mean that the client never answered.
                EXPECT_THAT(ui.With("message: "),
                            ::testing::Contains(HasSubstr("Password invalid.")));
            }
            ExpectNoMismatch();
            server->Stop();
        }
    }
};

// The ticket file holds the same ticket in all four cases. The last one changes what the server
// expects instead, so it is refused although an entry for the address is found. None of the cases
// gives a password.
TEST_F(ChallengeTest, StoredTicketIsUsedAsItIsAndBoundToTheAddressFromLevel29)
{
    RunCases({
        {"level 28", "28", R"({"ticket": "T"})", "A=tester:", nullptr, true},
        {"level 29", "29", R"({"ticket": "T"})", "A=tester:", nullptr, true},
        {"under the address the server names", "33",
         R"({"ticket": "T", "serverAddress": "other:1666"})", "other:1666=tester:", nullptr, true},
        {"wrong ticket", "33", R"({"ticket": "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"})",
         "A=tester:", nullptr, false},
    });
}

// An unattended client turns the server's choice of ticket off: a server
// that names another server's address gets the ticket of the address
// connected to, never the other one.
TEST_F(LoginServiceTest, WithoutServerAddressKeysTheTicketOfTheConnectAddressAnswers)
{
    // Both tickets are in the file at once, one under each address. The server accepts just one of
    // them, so a successful login proves which line the client read.
    const std::string ours = "0123456789ABCDEF0123456789ABCDEF";
    const std::string theirs = "FEDCBA9876543210FEDCBA9876543210";
    struct Case
    {
        const char *what;
        bool serverKeys;
        const char *expected; // the ticket the server accepts
    } cases[] = {
        {"the server's address chooses by default", true, "theirs"},
        {"the connect address when switched off", false, "ours"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        // The comparison goes through std::string because comparing two const char pointers would
        // compare addresses, not text.
        const std::string accepted = std::string(c.expected) == "ours" ? ours : theirs;
        // The server names other:1666 in both cases. Only the accepted ticket and the client's
        // setting differ between them.
        StartServer(R"({"protocol": [["server2", "33"]], "login": {"ticket": ")" + accepted +
                    R"(", "serverAddress": "other:1666"}})");
        WriteFile("home/tickets",
                  "other:1666=tester:" + theirs + "\n" + Address() + "=tester:" + ours + "\n");
        ClientSettings::SetServerAddressTicketKeys(c.serverKeys);
        RecordingUser ui;
        Run("info", &ui);
        // The setting belongs to the class and not to one client, so it is put back to true before
        // the checks; otherwise it would still be off for whatever runs next in this process.
        ClientSettings::SetServerAddressTicketKeys(true);
        EXPECT_EQ(LogLines("login ok").size(), 1u) << server->Log();
        server->Stop();
    }
}

// The ticket file is empty in these cases, so the password variable is the only source of a
// secret. With neither, the client must still answer the challenge and then report the refusal,
// without a mismatch in the server's log.
TEST_F(ChallengeTest, PlainPasswordIsHashedOnceAndNothingStoredSendsAnEmptyToken)
{
    RunCases({
        {"plain password", "33", R"({"password": "secret"})", "", "secret", true},
        {"truncated password", "33", R"({"password": "0123456789abcdefXYZ", "truncate": true})", "",
         "0123456789abcdefXYZ", true},
        {"nothing stored", "33", R"({"ticket": "T"})", "", nullptr, false},
    });
}

TEST_F(LoginServiceTest, ChallengeResponseMatchesMd5sum)
{
    // The server sends its token and names dm-Login as the reply it wants, then waits for it. No
    // expected values are given here, because the test inspects the received message itself.
    StartServer(R"({"commands": {"info": [
        [["func", "client-Crypto"], ["token", "CHALLENGE"], ["confirm", "dm-Login"]],
        {"expect": "dm-Login"}]}})");
    SetVariable("ZVPASSWD", "secret");
    RecordingUser ui;
    Run("info", &ui);
    // The password is hashed first, and its hex text is appended to the token before the second
    // hash: MD5("CHALLENGE" + MD5("secret")).
    std::string expected = Md5("CHALLENGE" + Md5("secret"));
    // The checks sit inside a filtered loop, which would pass without checking anything if
    // dm-Login never came. The flag closes that gap.
    bool seen = false;
    for (const LoggedMessage &m : Received())
        if (ValueOf(m, "func") == "dm-Login")
        {
            seen = true;
            EXPECT_EQ(ValueOf(m, "token"), expected);
            EXPECT_EQ(ValueOf(m, "daddr"), Address());
            // A plain invoke: nothing the server sent comes back.
            EXPECT_EQ(ValueOf(m, "confirm"), "<absent>");
        }
    EXPECT_TRUE(seen) << server->Log();
}

// An answer is replaced by its digest when the text asks for a password or when echo is off;
// "Continue?" has neither, so "yes" goes back as typed. An empty answer stays empty and does not
// become the MD5 of an empty string.
TEST_F(LoginServiceTest, PromptsAnswerWithDigestsWherePasswordsAreAsked)
{
    const std::string secret = "s3cret";
    struct Case
    {
        const char *what;
        const char *extra; // more variables of the prompt, JSON pairs
        const char *text;
        std::vector<std::string> answers;
        // What the server must receive as "data". For the login challenge the hash comes first and
        // the seed after it, MD5(MD5(secret) + "SEED"), the reverse of the order used for
        // client-Crypto.
        std::string expected;
    } cases[] = {
        {"password prompt", "", "Enter Password: ", {secret}, Md5(secret)},
        {"no echo", R"(, ["noecho", ""])", "Your secret: ", {secret}, Md5(secret)},
        {"plain question", "", "Continue? ", {"yes"}, "yes"},
        {"empty answer", "", "Password: ", {""}, ""},
        {"login challenge",
         R"(, ["digest", "SEED"], ["noecho", ""])",
         "Password: ",
         {secret},
         Md5(Md5(secret) + "SEED")},
    };
    // One server, one command per case.
    std::string commands;
    // Builds one JSON member per case, named ask0, ask1 and so on, with a comma before all but the
    // first. The expected answer is written into the scenario, so the server does the comparing.
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Case &c = cases[i];
        commands += std::string(i ? ", " : "") + "\"ask" + std::to_string(i) +
                    R"(": [[["func", "client-Prompt"], ["data", ")" + c.text +
                    R"("], ["confirm", "dm-Answer"])" + c.extra +
                    R"(], {"expect": "dm-Answer", "vars": {"data": ")" + c.expected + R"("}}])";
    }
    StartServer("{\"commands\": {" + commands + "}}");
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].what);
        // A new user for every case keeps the event count and the answers of one prompt apart from
        // the next.
        PromptingUser ui;
        ui.answers = cases[i].answers;
        Run(("ask" + std::to_string(i)).c_str(), &ui);
        EXPECT_EQ(ui.With("prompt: ").size(), 1u) << ::testing::PrintToString(ui.events);
        EXPECT_TRUE(LogLines("mismatch", static_cast<int>(i) + 1).empty()) << server->Log();
    }
}

TEST_F(LoginServiceTest, NopromptSendsTheSavedAnswerAndMangleScrambles)
{
    // Three prompts share one command, but only two answers are queued. The second prompt carries
    // "noprompt" and must be answered with the saved "first", which leaves "newpass" for the
    // third. The third reply is expected without a value, since it is worked out below.
    StartServer(R"({"commands": {"ask": [
        [["func", "client-Prompt"], ["data", "Question: "], ["confirm", "dm-One"]],
        {"expect": "dm-One", "vars": {"data": "first"}},
        [["func", "client-Prompt"], ["data", "Question: "], ["confirm", "dm-Two"], ["noprompt", ""]],
        {"expect": "dm-Two", "vars": {"data": "first"}},
        [["func", "client-Prompt"], ["data", "New password: "], ["confirm", "dm-Three"],
         ["mangle", "M"], ["user", "tester"], ["noecho", ""]],
        {"expect": "dm-Three"}]}})");
    PromptingUser ui;
    ui.answers = {"first", "newpass"};
    Run("ask", &ui);
    EXPECT_EQ(ui.With("prompt: ").size(), 2u) << ::testing::PrintToString(ui.events);
    ExpectNoMismatch();

    // The new password goes scrambled under MD5(mangle + user).
    PasswordScrambler scrambler;
    Error e;
    StrBuf expected;
    // The key is the digest of the "mangle" value followed by the user name, "M" + "tester", given
    // as hex text.
    scrambler.ScrambleText(StrRef("newpass"), StrRef(Md5("Mtester").c_str()), expected, &e);
    bool seen = false;
    for (const LoggedMessage &m : Received())
        if (ValueOf(m, "func") == "dm-Three")
        {
            seen = true;
            EXPECT_EQ(ValueOf(m, "data"), expected.Text());
            // The reply is 32 hex digits, one full block of 16 bytes, although the password has
            // only 7 characters.
            EXPECT_EQ(ValueOf(m, "data").size(), 32u);
        }
    EXPECT_TRUE(seen) << server->Log();
}

TEST_F(LoginServiceTest, SetPasswordStoresTicketsOnlyInTheTicketFile)
{
    const std::string ticket = "AAAABBBBCCCCDDDDEEEEFFFF00001111";
    // The server sends the ticket scrambled: data = ticket xor the block
    // of "digest" under MD5 of the password.
    PasswordScrambler scrambler;
    Error e;
    StrBuf block;
    const std::string digest = "00112233445566778899AABBCCDDEEFF";
    // The block depends on the digest and the password's MD5 alone, so a client that knows "pw"
    // can compute the same one.
    scrambler.ScrambleBlock(StrRef(digest.c_str()), StrRef(Md5("pw").c_str()), block, 1, &e);
    StrBuf scrambled(ticket.c_str());
    // XorHex changes its first argument in place. Applying the same block a second time gives the
    // ticket back, which is how the client can recover it from "data".
    scrambler.XorHex(scrambled, block, &e);
    ASSERT_FALSE(e.Test());

    SetVariable("ZVPASSWD", "pw");
    // The four commands differ in the variables beside "data": "data2" set to login stores a
    // ticket, "output" shows the text, neither of them marks a new password, and logout with empty
    // data removes the entry.
    StartServer(std::string(R"({"commands": {
        "login": [[["func", "client-SetPassword"], ["data", ")") +
                scrambled.Text() + R"("], ["digest", ")" + digest + R"("], ["data2", "login"],
                   ["serverAddress", "srv:1666"], ["user", "tester"]]],
        "show": [[["func", "client-SetPassword"], ["data", "SHOWN"], ["output", ""]]],
        "passwd": [[["func", "client-SetPassword"], ["data", "plainNEWsecret"]]],
        "logout": [[["func", "client-SetPassword"], ["data", ""], ["data2", "logout"],
                    ["serverAddress", "srv:1666"], ["user", "tester"]]]}})");
    WriteFile("home/tickets", "");

    RecordingUser ui;
    Run("login", &ui);
    // The line is keyed by the "serverAddress" and "user" the server sent, not by the address
    // connected to, and it holds the unscrambled ticket.
    EXPECT_EQ(ReadFile("home/tickets"), "srv:1666=tester:" + ticket + "\n");
    struct stat st;
    ASSERT_EQ(::stat(PathOf("home/tickets").c_str(), &st), 0);
    // The mask 077 covers all group and other bits: the ticket file may be open to its owner only.
    EXPECT_EQ(st.st_mode & 077, 0u);

    Run("show", &ui);
    EXPECT_EQ(ui.With("message: "), std::vector<std::string>{"message: SHOWN"});

    // A password from a password command is never written anywhere.
    Run("passwd", &ui);
    // The scenario file is the one place that may hold the text, because the test server reads its
    // commands from there. Any further path in the list would be a copy made by the client.
    EXPECT_EQ(FilesHolding("plainNEWsecret"), std::vector<std::string>{PathOf("scenario.json")});

    Run("logout", &ui);
    // The entry is gone but the file remains: ReadFile would give "<missing>" for an absent file,
    // as the single-sign-on test relies on.
    EXPECT_EQ(ReadFile("home/tickets"), "");
    // The same user served all four commands, so this covers errors from any of them.
    EXPECT_TRUE(ui.With("error: ").empty()) << ::testing::PrintToString(ui.events);
}

TEST_F(LoginServiceTest, SsoCommandGetsServerValuesAsSeparateArguments)
{
    // The script writes each argument in brackets on a line of its own, which makes the argument
    // boundaries visible. It also saves its standard input and prints the token the client should
    // return.
    WriteFile("sso.sh",
              "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$SSO_ARGS\"\n"
              "cat > \"$SSO_INPUT\"\nprintf 'token-ok'\n");
    ::chmod(PathOf("sso.sh").c_str(), 0700);
    // Prints 200000 characters, more than the 131072 (128 * 1024) that the server expects back, to
    // show that longer output is cut at that length.
    WriteFile("big.sh", "#!/bin/sh\nhead -c 200000 /dev/zero | tr '\\0' 'x'\n");
    ::chmod(PathOf("big.sh").c_str(), 0700);
    SetVariable("SSO_ARGS", PathOf("args").c_str());
    SetVariable("SSO_INPUT", PathOf("input").c_str());

    // Both values contain shell syntax. If a shell ever parsed them, the touch commands would
    // leave files behind, and the test looks for those at the end.
    const std::string user = "a b; touch " + PathOf("pwned");
    const std::string data = "$(touch " + PathOf("pwned2") + ")";
    StartServer(R"({"commands": {
        "sso": [[["func", "client-SSO"], ["confirm", "dm-Sso"], ["user", ")" +
                user + R"("], ["data", ")" + data + R"("]],
                {"expect": "dm-Sso", "vars": {"status": "pass", "sso": "token-ok"}}],
        "big": [[["func", "client-SSO"], ["confirm", "dm-Sso"]],
                {"expect": "dm-Sso", "vars": {"status": "pass",
                                              "sso": {"text": "x", "repeat": 131072}}}],
        "unset": [[["func", "client-SSO"], ["confirm", "dm-Sso"]],
                  {"expect": "dm-Sso", "vars": {"status": "unset", "sso": ""}}]}})");

    RecordingUser ui;
    // This must run before ZVLOGINSSO is set below: it checks the answer of a client without a
    // command, status "unset" and an empty "sso".
    Run("unset", &ui);

    // %user% is filled from the server's message and %ZVPORT% from the client's own settings, each
    // inside the argument in which it stands.
    SetVariable("ZVLOGINSSO", (PathOf("sso.sh") + " --user=%user% %ZVPORT%").c_str());
    Run("sso", &ui);
    // Exactly two arguments arrive. The blank and the semicolon in the user name do not split the
    // first one, as substitution comes after the command has been divided.
    EXPECT_EQ(ReadFile("args"), "[--user=" + user + "]\n[" + server->Address() + "]\n");
    // "data" is not named by the command, so it arrives on standard input.
    EXPECT_EQ(ReadFile("input"), data);
    // Neither file exists, so neither the argument nor the text on standard input was run as a
    // command.
    EXPECT_EQ(ReadFile("pwned"), "<missing>");
    EXPECT_EQ(ReadFile("pwned2"), "<missing>");

    SetVariable("ZVLOGINSSO", PathOf("big.sh").c_str());
    Run("big", &ui);
    ExpectNoMismatch();
}

} // namespace

namespace
{

TEST_F(LoginServiceTest, PromptTextMayComeAsAStructuredMessage)
{
    const int code = ErrorId::Make(E_INFO, 1, 0, 0, 0);
    // The prompt comes as a message code with a format, and %who% is filled from the variable
    // "who". The resulting text asks for a password, so the answer "pw" has to return as its MD5,
    // just as with a plain text prompt.
    StartServer(std::string(R"({"commands": {
        "ask": [[["func", "client-Prompt"], ["code0", ")") +
                std::to_string(code) +
                R"("], ["fmt0", "Enter %who% Password:"], ["who", "tester"], ["confirm", "dm-A"]],
                {"expect": "dm-A", "vars": {"data": ")" +
                Md5("pw") + R"("}}],
        "none": [[["func", "client-Prompt"], ["confirm", "dm-A"]]]}})");
    PromptingUser ui;
    ui.answers = {"pw"};
    Run("ask", &ui);
    EXPECT_THAT(ui.With("prompt: "), ::testing::ElementsAre("prompt: Enter tester Password:"));
    ExpectNoMismatch();

    // Neither a text nor a message: the missing text is the (fatal) error.
    PromptingUser silent;
    Run("none", &silent);
    // The error must come before the user is asked, so no prompt event may exist.
    EXPECT_TRUE(silent.With("prompt: ").empty());
    EXPECT_THAT(silent.With("error: "),
                ::testing::ElementsAre(HasSubstr("Required parameter 'data' not set!")));
}

} // namespace

} // namespace clientlogin_test
