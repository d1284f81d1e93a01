// "client-ActionResolve" against the Python test server: the server sends
// the texts of a file action's resolve, each in the one-string binary
// marshalled form (built here byte by byte from the wire description, a
// frame carrying the offset where its argument binds), a console user
// answers from scripted input, and the server sees "rUserResult" in the
// reply to "confirm", or "rOptSkip" in the reply to "decline".

#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/client.h"
#include "client/clientuser.h"
#include "clientserver_fixture.h"
#include "support/error.h"

namespace clientresolveservice_test
{

using ::testing::HasSubstr;

namespace
{

class ScriptedConsole : public ClientUserConsole
{
public:
    void Write(int stream, const char *data, int length) override
    {
        (stream == 2 ? err : out).append(data, static_cast<size_t>(length));
    }
    void Flush(int) override {}
    int Read(char *buf, int length) override
    {
        if (taken >= input.size() || length <= 0) return 0;
        *buf = input[taken++];
        return 1;
    }
    std::string input, out, err;
    size_t taken = 0;
};

std::string U32(uint32_t v)
{
    std::string b;
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return b;
}

std::string Hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes)
    {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

// One informational message in the binary form; a frame also carries the
// binding offset 0 (its first placeholder takes the argument).
std::string Message(const std::string &format, bool frame = false)
{
    const uint32_t code = (1u << 28) | (31u << 10) | 7u; // information, subsystem 31
    std::string b = U32(1) + U32(0) + U32(1) + U32(code) +
                    U32(static_cast<uint32_t>(format.size())) + format + std::string(1, '\0');
    if (frame)
    {
        const std::string name = "errorMarshall2WalkOffset";
        b += U32(static_cast<uint32_t>(name.size())) + name + U32(1) + "0";
    }
    return "{\"hex\": \"" + Hex(b) + "\"}";
}

std::string Pair(const std::string &name, const std::string &jsonValue)
{
    return "[\"" + name + "\", " + jsonValue + "]";
}

std::string Text(const std::string &value)
{
    return "\"" + value + "\"";
}

// The call of one resolve; extra pairs replace nothing, they are added.
std::string ResolveCall(bool withConfirm, bool withDecline, const std::string &extra = "",
                        const std::string &actionType = Message("move"))
{
    std::string call =
        "[" + Pair("func", Text("client-ActionResolve")) + ", " + Pair("rActionType", actionType) +
        ", " + Pair("rAutoResult", Text("rOptTheirs")) + ", " + Pair("rOptTheirs", Message("at")) +
        ", " + Pair("rOptYours", Message("ay")) + ", " + Pair("rOptMerge", Message("am")) + ", " +
        Pair("rOptSkip", Message("s")) + ", " + Pair("rOptHelp", Message("?")) + ", " +
        Pair("rOptAuto", Message("a")) + ", " + Pair("rActionTheirs", Message("their move")) +
        ", " + Pair("rActionYours", Message("your place")) + ", " +
        Pair("rPromptTheirs", Message("at: %choice%", true)) + ", " +
        Pair("rPromptYours", Message("ay: %choice%", true)) + ", " +
        Pair("rPromptType", Message("Action: %type%", true)) + ", " +
        Pair("rUserPrompt", Message("Accept (%answer%)? ", true)) + ", " +
        Pair("rUserError", Message("No such answer: %answer%", true)) + ", " +
        Pair("rUserHelp", Message("Help on %type%.", true));
    if (withConfirm) call += ", " + Pair("confirm", Text("dm-ResolveOk"));
    if (withDecline) call += ", " + Pair("decline", Text("dm-ResolveNo"));
    if (!extra.empty()) call += ", " + extra;
    return call + "]";
}

std::string Scenario(const std::string &call, bool answered)
{
    std::string steps = call;
    if (answered) steps += R"(, {"expect": ["dm-ResolveOk", "dm-ResolveNo"], "timeout": 10})";
    return R"({"commands": {"resolve": [)" + steps + "]}}";
}

class ResolveServiceTest : public ClientServerTest
{
protected:
    // Runs "resolve" with typed input; the functions the client called back
    // with their rUserResult ("func rUserResult").
    std::vector<std::string> Resolve(const std::string &typed)
    {
        console.input = typed;
        console.taken = 0;
        user.SetConsole(&console);
        Client client;
        Error e;
        client.Init(&e);
        EXPECT_FALSE(e.Test()) << server->Log();
        client.Run("resolve", &user);
        errors = client.GetErrors();
        client.Final(&e);
        std::vector<std::string> answers;
        for (const LoggedMessage &m : Received())
        {
            const std::string func = ValueOf(m, "func");
            if (func.rfind("dm-Resolve", 0) == 0)
                answers.push_back(func + " " + ValueOf(m, "rUserResult"));
        }
        return answers;
    }
    ScriptedConsole console;
    ClientUser user;
    int errors = 0;
};

const std::string shown = "Action: move\nat: their move\nay: your place\n";

} // namespace

TEST_F(ResolveServiceTest, TheAnswerGoesBackToTheServer)
{
    struct Case
    {
        const char *typed;
        const char *answer;
        const char *transcript; // after the choices and question
    } cases[] = {
        {"ay\n", "dm-ResolveOk rOptYours", ""},
        {"\n", "dm-ResolveOk rOptTheirs", ""},
        {"a\n", "dm-ResolveOk rOptTheirs", ""},
        {"s\n", "dm-ResolveNo rOptSkip", ""},
        // No merged action was sent, so "am" picks nothing.
        {"am\n?\nat\n", "dm-ResolveOk rOptTheirs", "No such answer: am\n"},
    };
    for (const Case &c : cases)
    {
        StartServer(Scenario(ResolveCall(true, true), true));
        console.out.clear();
        EXPECT_THAT(Resolve(c.typed), ::testing::ElementsAre(c.answer)) << c.typed;
        EXPECT_EQ(console.out.rfind(shown + "Accept (at)? " + c.transcript, 0), 0u) << console.out;
        EXPECT_EQ(errors, 0) << c.typed;
        EXPECT_TRUE(LogLines("mismatch").empty()) << server->Log();
        server.reset();
    }
}

// A prompt that cannot be answered is reported and declined as a skip.
TEST_F(ResolveServiceTest, EndOfInputDeclines)
{
    StartServer(Scenario(ResolveCall(true, true), true));
    EXPECT_THAT(Resolve(""), ::testing::ElementsAre("dm-ResolveNo rOptSkip"));
    EXPECT_THAT(console.err, HasSubstr("EOF reading terminal."));
}

// A preview shows the choices and answers nothing; it needs neither
// function.
TEST_F(ResolveServiceTest, PreviewSendsNoAnswer)
{
    StartServer(Scenario(ResolveCall(false, false, Pair("preview", Text(""))), false));
    EXPECT_TRUE(Resolve("at\n").empty());
    EXPECT_EQ(console.out, shown);
    EXPECT_EQ(console.taken, 0u);
}

// Without the answer functions the call is refused as a fatal error; an
// empty action type ends the call without a question.
TEST_F(ResolveServiceTest, MissingAnswerFunctionsAndEmptyType)
{
    StartServer(Scenario(ResolveCall(true, false), false));
    EXPECT_TRUE(Resolve("at\n").empty());
    EXPECT_THAT(console.err, HasSubstr("Required parameter 'confirm/decline' not set!"));
    EXPECT_EQ(console.out, "");
    server.reset();

    console.err.clear();
    StartServer(Scenario(ResolveCall(true, true, "", Text("")), false));
    EXPECT_TRUE(Resolve("at\n").empty());
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err, "");
}

} // namespace clientresolveservice_test
