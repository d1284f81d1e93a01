// Test helpers for running a Client against the loopback test server: the
// server started with a scenario, its log read back as the messages the
// client sent, and a ClientUser that records every callback.

#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/clientprogress.h"
#include "client/clientuser.h"
#include "clientenv_fixture.h"
#include "tests/client/clientfile_fixture.h"
#include "tests/testserver/serverlog.h"
#include "tests/testserver/testserver.h"

using testserver::LoggedMessage;
using testserver::NamesOf;
using testserver::ValueOf;

class Client;

// A message's variables, name and value, in the order they are sent.
using MessagePairs = std::vector<std::pair<std::string, std::string>>;

// The text as a JSON string, for scenarios (control characters escaped).
std::string JsonString(const std::string &text);
// One message a scenario has the server send: its func first, then the
// pairs, as a JSON list of [name, value] lists.
std::string ServerMessage(const std::string &func, const MessagePairs &pairs);

// Records what a command delivers, one line per callback.
class RecordingUser : public ClientUser
{
public:
    void HandleError(Error *err) override;
    void Message(Error *err) override;
    void OutputError(const char *text) override;
    void OutputInfo(char level, const char *text) override;
    void OutputText(const char *data, int length) override;
    void OutputBinary(const char *data, int length) override;
    void OutputStat(StrDict *record) override;
    void Finished() override;

    // Lines starting with this prefix.
    std::vector<std::string> With(const std::string &prefix) const;
    int finished = 0;
    std::vector<std::string> events;
};

// Logs every call, a line each: "desc <description> <units>" (without the
// description when describe is false), "total <n>", "update <n>", "done
// <how>", and the deleted line, when given, as it is deleted.
class LoggedProgress : public ClientProgress
{
public:
    explicit LoggedProgress(std::vector<std::string> *log, const char *deleted = nullptr,
                            bool describe = true)
        : log(log), deleted(deleted), describe(describe)
    {
    }
    ~LoggedProgress() override;
    void Description(const StrPtr &description, int units) override;
    void Total(int total) override;
    int Update(int position) override;
    void Done(int how) override;

private:
    std::vector<std::string> *log;
    const char *deleted;
    bool describe;
};

class ClientServerTest : public ClientEnvTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts a server with this scenario (JSON text, may be empty) and
    // points ZVPORT at it.  Further server arguments may be given.
    void StartServer(const std::string &scenario, bool tls = false,
                     const std::vector<std::string> &args = {});

    // The messages the client sent on connection n (1 = the first), as
    // logged by the server, and the commands it was asked to run; both wait
    // for the end of that connection first.
    std::vector<LoggedMessage> Received(int connection = 1) const;
    std::vector<std::string> Commands(int connection = 1) const;
    // Waits until the server logged the end of connection n.
    void Settle(int connection) const;
    // Log lines of connection n containing the text.
    std::vector<std::string> LogLines(const std::string &text, int connection = 1) const;
    // Log lines of any connection containing the text.
    std::vector<std::string> AnyLog(const std::string &text) const;
    // The sha256sum of every file below a folder, by relative path.
    std::string Digests(const std::string &folder) const;

    std::unique_ptr<testserver::TestServer> server;
};

// A client root and a temporary folder in a fresh scratch folder, the
// client pointed at them (ZVCLIENTPATH, TEMP, TMPDIR), for the services
// that work on workspace files.
class ClientRootTest : public ClientServerTest
{
protected:
    void SetUp() override;

    // Runs the command on a fresh client against the server started, with
    // the user's (else ui's) events cleared first; setup runs on the
    // client before Init.
    void RunCommand(const std::string &command, RecordingUser *user = nullptr,
                    const std::function<void(Client &)> &setup = nullptr);
    // Starts a server (protocol level 45) whose command is these steps,
    // scenario messages or steps, and runs the command as above.
    void RunSteps(const std::string &command, const std::vector<std::string> &steps);
    // What the client sent on the first connection with one of these funcs,
    // in order.
    std::vector<LoggedMessage> Answers(const std::vector<std::string> &funcs) const;
    // ui's events, a line each.
    std::string Messages() const;

public:
    // Public for the cases' set-up functions, which are given the test.
    ClientFileTest::Scratch scratch;
    std::string root = scratch / "root";
    RecordingUser ui;
};
