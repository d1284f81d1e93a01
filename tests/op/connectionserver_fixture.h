// Test helpers for running framework connections against the loopback test
// server: the server started with a scenario (over TCP or TLS, the server's
// key trusted in a private trust file), a configuration pointing at it, the
// server's log read back as the messages each connection sent, and a
// ClientUser that records the messages a command delivers.

#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/clientuser.h"
#include "environment_fixture.h"
#include "op/configuration.h"
#include "tests/testserver/serverlog.h"
#include "tests/testserver/testserver.h"

class Error;

using testserver::LoggedMessage;

// The value of the first variable of that name, or "<absent>".
std::string valueOf(const LoggedMessage &message, const std::string &name);
// The names in order.
std::vector<std::string> namesOf(const LoggedMessage &message);
// The error's formatted text.
std::string textOf(const Error &e);

// Records the text of every message a command delivers.
class MessageRecorder : public ClientUser
{
public:
    void HandleError(Error *err) override;
    void Message(Error *err) override;
    void OutputInfo(char level, const char *text) override;
    void OutputStat(StrDict *record) override;

    std::vector<std::string> messages;
    int records = 0;
};

class ConnectionServerTest : public OpEnvironmentTest
{
protected:
    void TearDown() override;

    // Starts a server with this scenario (JSON, may be empty) and these
    // extra arguments; over TLS the key is trusted first.
    void startServer(const std::string &scenario, bool tls = false,
                     const std::vector<std::string> &args = {});
    // Port (the server's address), user "bob", client "ws".
    Op::Configuration configuration() const;

    // The messages connection n (1 = the first) sent, as logged; waits
    // (bounded) until the server has logged what it received.
    std::vector<LoggedMessage> received(int connection = 1) const;
    // The "user-<command>" messages of connection n, in order.
    std::vector<LoggedMessage> commands(int connection = 1) const;
    // Connections the server accepted so far.
    int connectionCount() const;

    std::unique_ptr<testserver::TestServer> server;
};

// Runs events until the condition holds or timeoutMs passed; the result is
// the condition's last value.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000);
