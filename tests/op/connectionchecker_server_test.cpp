// The full connection check end to end against the loopback test server:
// a good client, a bad and an expired ticket, no such client, a client bound
// to another host, one with no usable root, and a unicode server that needs
// a charset, each with the commands the server saw.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "connectionserver_fixture.h"
#include "op/connectionchecker.h"
#include "op/context.h"

namespace connectionchecker_server_test
{

namespace
{

namespace T = Op::OpTypes_h;

// "info", "protects -m -h 127.0.0.1", ...: the command and its positional
// arguments as the server logged them.
std::vector<std::string> commandLines(const std::vector<LoggedMessage> &messages)
{
    std::vector<std::string> lines;
    for (const LoggedMessage &message : messages)
    {
        std::string line = valueOf(message, "func").substr(std::string("user-").size());
        for (const auto &variable : message)
            if (variable.first.empty()) line += " " + variable.second;
        lines.push_back(line);
    }
    return lines;
}

class CheckerServerTest : public ConnectionServerTest
{
protected:
    // The scenario with "@ROOT" standing for an existing directory.
    std::string scenario(std::string text) const
    {
        const std::string root = workspace.path().toStdString();
        for (size_t at = text.find("@ROOT"); at != std::string::npos; at = text.find("@ROOT"))
            text.replace(at, 5, root);
        return text;
    }

    Op::CheckConnectionStatus check(const std::string &text, const char *charset = "")
    {
        startServer(scenario(text));
        Op::Context context;
        Op::Configuration config = configuration();
        config.setCharset(charset);
        context.setConfiguration(config);
        Op::ConnectionChecker checker(&context);
        const Op::CheckConnectionStatus status = checker.check(T::CCR_CheckClient);
        EXPECT_TRUE(context.waitUntilIdle(20000));
        clientData = checker.clientTaggedData();
        return status;
    }

    QTemporaryDir workspace;
    Op::TagDict clientData;
};

const char *const info =
    R"("info": [[["userName", "bob"], ["clientName", "ws"], ["clientHost", "buildhost"],
                                   ["clientAddress", "127.0.0.1"], ["func", "client-FstatInfo"]]])";
const char *const protects =
    R"("protects": [[["permMax", "write"], ["func", "client-FstatInfo"]]])";
const char *const goodClient =
    R"("client": [[["Client", "ws"], ["Host", "BuildHost"], ["Root", "@ROOT"],
                                         ["View0", "//depot/... //ws/..."], ["func", "client-FstatInfo"]]])";

} // namespace

TEST_F(CheckerServerTest, AGoodClient)
{
    EXPECT_EQ(check(std::string(R"({"protocol": [["server2", "49"]], "commands": {)") + info +
                    ", " + protects + ", " + goodClient + "}}"),
              T::CCS_Ok)
        << server->Log();
    const std::vector<std::string> expected = {"info", "protects -m -h 127.0.0.1", "client -o"};
    EXPECT_EQ(commandLines(commands(1)), expected) << server->Log();
    EXPECT_EQ(clientData.value("Root"), workspace.path());
}

TEST_F(CheckerServerTest, WhatKeepsTheConnectionFromBeingUsed)
{
    struct Case
    {
        const char *name;
        std::string commands; // the scenario's commands besides info
        std::string extra;    // more top-level scenario keys
        Op::CheckConnectionStatus expected;
        size_t commandsRun; // 0: not checked (a login recovery may run first)
    };
    const std::string ticket = "0123456789ABCDEF0123456789ABCDEF";
    const Case cases[] = {
        {"a bad ticket", std::string(protects) + ", " + goodClient,
         R"(, "login": {"ticket": ")" + ticket + R"(", "skip": ["discover", "info"]})",
         T::CCS_InvalidPassword, 0},
        {"an expired ticket",
         std::string(
             R"("protects": [{"message": {"fmt": "Your session has expired, please %'login'% again.",
                                                  "severity": 3, "generic": 4, "subsystem": 7, "subcode": 312}}], )") +
             goodClient,
         "", T::CCS_InvalidPassword, 0},
        {"a client bound to another host",
         std::string(protects) +
             R"(, "client": [[["Client", "ws"], ["Host", "elsewhere"], ["Root", "@ROOT"],
                                                  ["func", "client-FstatInfo"]]])",
         "", T::CCS_ClientLockedHost, 3},
        {"a client with no usable root",
         std::string(protects) + R"(, "client": [[["Client", "ws"], ["Root", "relative/ws"],
                                                  ["AltRoots0", "also/relative"], ["func", "client-FstatInfo"]]])",
         "", T::CCS_ClientNoValidRoot, 3},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(R"({"protocol": [["server2", "49"]], "commands": {)" + std::string(info) +
                        ", " + c.commands + "}" + c.extra + "}"),
                  c.expected)
            << server->Log();
        if (c.commandsRun != 0)
        {
            EXPECT_EQ(commands(1).size(), c.commandsRun) << server->Log();
        }
        server.reset();
    }
}

TEST_F(CheckerServerTest, NoSuchClient)
{
    EXPECT_EQ(check(R"({"protocol": [["server2", "49"]], "commands": {
                 "info": [[["userName", "bob"], ["clientName", "*unknown*"], ["func", "client-FstatInfo"]]], )" +
                    std::string(protects) + "}}"),
              T::CCS_NoSuchClient)
        << server->Log();
    const std::vector<std::string> expected = {"info", "protects -m"};
    EXPECT_EQ(commandLines(commands(1)), expected) << server->Log();
}

TEST_F(CheckerServerTest, AUnicodeServerThatNeedsACharset)
{
    // Without a charset the refusal stands; with one the first command is
    // retried on a new link and the check goes through.
    const std::string text = std::string(R"({"protocol": [["server2", "49"], ["unicode", ""]],
        "perConnection": [
          {"commands": {"info": [{"message": {"fmt": "Unicode server permits only unicode enabled clients.",
                                              "severity": 3, "subsystem": 7, "subcode": 22, "generic": 36}}]}},
          null],
        "commands": {)") + info +
                             ", " + protects + ", " + goodClient + "}}";
    EXPECT_EQ(check(text), T::CCS_UnicodeServerNeedsCharset) << server->Log();
    server.reset();
    EXPECT_EQ(check(text, "utf8"), T::CCS_Ok) << server->Log();
}

} // namespace connectionchecker_server_test
