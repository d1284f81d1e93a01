// Test helpers for running a Client against the loopback test server (see
// clientserver_fixture.h).

#include "clientserver_fixture.h"

#include <cstdio>
#include <sstream>

#include "client/client.h"
#include "support/error.h"
#include "support/strdict.h"

namespace
{

// Copies the formatted text into a std::string, so a recorded event outlives both the local buffer
// and the error it came from.
std::string Formatted(Error *err)
{
    StrBuf text;
    err->Fmt(&text);
    return text.Text();
}

} // namespace

std::string JsonString(const std::string &text)
{
    std::string out = "\"";
    // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative, pass
    // the c < 0x20 test and be escaped as control characters.
    for (unsigned char c : text)
    {
        if (c == '"' || c == '\\')
        {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        }
        else if (c < 0x20)
        {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        }
        else
            out.push_back(static_cast<char>(c));
    }
    return out + "\"";
}

// With func "f" and the pair a, 1 the result is [["func", "f"], ["a", "1"]]. Without pairs only
// the func entry remains.
std::string ServerMessage(const std::string &func, const MessagePairs &pairs)
{
    std::string out = "[[\"func\", " + JsonString(func) + "]";
    for (const auto &p : pairs)
        out += ", [" + JsonString(p.first) + ", " + JsonString(p.second) + "]";
    return out + "]";
}

void RecordingUser::HandleError(Error *err)
{
    events.push_back("error: " + Formatted(err));
}

void RecordingUser::Message(Error *err)
{
    events.push_back("message: " + Formatted(err));
}

void RecordingUser::OutputError(const char *text)
{
    events.push_back(std::string("output error: ") + text);
}

void RecordingUser::OutputInfo(char level, const char *text)
{
    events.push_back(std::string("info ") + level + ": " + text);
}

void RecordingUser::OutputText(const char *data, int length)
{
    // Built from the length, so embedded null bytes are kept and the data needs no terminator.
    events.push_back("text: " + std::string(data, static_cast<size_t>(length)));
}

void RecordingUser::OutputBinary(const char *data, int length)
{
    events.push_back("binary: " + std::string(data, static_cast<size_t>(length)));
}

void RecordingUser::OutputStat(StrDict *record)
{
    // A record with a=1 and b=2 gives "stat: a=1 b=2"; an empty one gives just "stat:".
    std::string line = "stat:";
    StrPtr name, value;
    for (int i = 0; record->VarAt(i, name, value); ++i)
        line += std::string(" ") + name.Text() + "=" + value.Text();
    events.push_back(line);
}

void RecordingUser::Finished()
{
    ++finished;
    events.push_back("finished");
}

std::vector<std::string> RecordingUser::With(const std::string &prefix) const
{
    std::vector<std::string> found;
    // rfind from position 0 can match only at the very start of the event, and an empty prefix
    // matches every event.
    for (const std::string &e : events)
        if (e.rfind(prefix, 0) == 0) found.push_back(e);
    return found;
}

// Writes to the log while being destroyed, so the vector must outlive this object.
LoggedProgress::~LoggedProgress()
{
    if (deleted) log->push_back(deleted);
}

void LoggedProgress::Description(const StrPtr &description, int units)
{
    log->push_back("desc " + (describe ? std::string(description.Text()) + " " : "") +
                   std::to_string(units));
}

void LoggedProgress::Total(int total)
{
    log->push_back("total " + std::to_string(total));
}

int LoggedProgress::Update(int position)
{
    log->push_back("update " + std::to_string(position));
    return 0;
}

void LoggedProgress::Done(int how)
{
    log->push_back("done " + std::to_string(how));
}

void ClientServerTest::SetUp()
{
    ClientEnvTest::SetUp();
    // The console charset follows the locale; "auto" needs one it knows.
    SetVariable("LC_ALL", "C.UTF-8");
    SetVariable("ZVUSER", "tester");
    SetVariable("ZVCLIENT", "ws1");
    SetVariable("ZVHOST", "testhost");
    SetVariable("ZVTICKETS", PathOf("home/tickets").c_str());
    SetVariable("ZVTRUST", PathOf("home/trust").c_str());
    // The scratch folder is the client's root: a client without one lets
    // the server name no file but a print's own output.
    SetVariable("ZVCLIENTPATH", scratch.c_str());
}

void ClientServerTest::TearDown()
{
    // A test that never called StartServer has no server to stop.
    if (server) server->Stop();
    server.reset();
    ClientEnvTest::TearDown();
}

void ClientServerTest::StartServer(const std::string &scenario, bool tls,
                                   const std::vector<std::string> &args)
{
    testserver::Options options;
    options.tls = tls;
    options.args = args;
    if (!scenario.empty())
    {
        WriteFile("scenario.json", scenario);
        options.script = PathOf("scenario.json");
    }
    server = std::make_unique<testserver::TestServer>(options);
    std::string error;
    // A failed assertion leaves only this function: ZVPORT then stays as it was, and the calling
    // test goes on unless it checks for the failure.
    ASSERT_TRUE(server->Start(&error)) << error;
    SetVariable("ZVPORT", server->Address().c_str());
}

// Needs a server from StartServer, and should be called once the client has ended the connection,
// since the awaited line is logged only at the close.
void ClientServerTest::Settle(int connection) const
{
    // The server logs a connection's last messages after the client has
    // already moved on; once it logged the close, the record is complete.
    server->WaitForLog("c" + std::to_string(connection) + " closed", 5000);
}

std::vector<std::string> ClientServerTest::LogLines(const std::string &text, int connection) const
{
    Settle(connection);
    std::vector<std::string> lines;
    std::istringstream log(server->Log());
    // The trailing space keeps connection 1 from also matching the lines of connection 12.
    const std::string prefix = "c" + std::to_string(connection) + " ";
    for (std::string line; std::getline(log, line);)
        if (line.rfind(prefix, 0) == 0 && line.find(text) != std::string::npos)
            lines.push_back(line);
    return lines;
}

// Unlike LogLines this does not settle first, so lines of a connection that is still open may not
// be there yet.
std::vector<std::string> ClientServerTest::AnyLog(const std::string &text) const
{
    std::vector<std::string> lines;
    const std::string log = server->Log();
    size_t start = 0;
    while (start < log.size())
    {
        size_t end = log.find('\n', start);
        // A last line without a newline still counts. For "a\nb" the second pass ends at 3, and
        // start becomes 4, which ends the loop.
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(start, end - start);
        if (line.find(text) != std::string::npos) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string ClientServerTest::Digests(const std::string &folder) const
{
    // Relative paths and a fixed sort order make the result independent of where the folder lies
    // and how find lists it. The last sha256sum reduces the list to one digest, so a renamed file
    // changes it too.
    return RunLine("cd '" + PathOf(folder) +
                   "' && find . -type f | LC_ALL=C sort | xargs -r sha256sum | sha256sum");
}

std::vector<LoggedMessage> ClientServerTest::Received(int connection) const
{
    Settle(connection);
    return testserver::ReceivedMessages(server->Log(), connection);
}

std::vector<std::string> ClientServerTest::Commands(int connection) const
{
    std::vector<std::string> commands;
    // LogLines returns only lines containing " command ", so the find succeeds; skipping its 9
    // characters turns "c1 command sync" into "sync".
    for (const std::string &line : LogLines(" command ", connection))
        commands.push_back(line.substr(line.find(" command ") + 9));
    return commands;
}

void ClientRootTest::SetUp()
{
    ClientServerTest::SetUp();
    ClientFileTest::MakeDir(root);
    ClientFileTest::MakeDir(scratch / "tmp");
    // Replaces the value set by the base SetUp. The scratch used here is this class's own member,
    // which hides the inherited one.
    SetVariable("ZVCLIENTPATH", root.c_str());
    SetVariable("TEMP", (scratch / "tmp").c_str());
    SetVariable("TMPDIR", (scratch / "tmp").c_str());
}

void ClientRootTest::RunCommand(const std::string &command, RecordingUser *user,
                                const std::function<void(Client &)> &setup)
{
    if (!user) user = &ui;
    Client client;
    Error e;
    if (setup) setup(client);
    client.Init(&e);
    EXPECT_FALSE(e.Test());
    // Drops whatever Init reported, leaving the events of Run and Final. The finished counter is
    // not reset, so it adds up over several runs with one user.
    user->events.clear();
    client.Run(command.c_str(), user);
    client.Final(&e);
}

void ClientRootTest::RunSteps(const std::string &command, const std::vector<std::string> &steps)
{
    std::string joined;
    for (const std::string &s : steps)
        joined += (joined.empty() ? "" : ", ") + s;
    // The steps go in as they are and must already be valid JSON, while the command is escaped
    // here. The same command string is the scenario's key and what the client runs.
    StartServer(R"({"protocol": [["server2", "45"]], "commands": {)" + JsonString(command) + ": [" +
                joined + "]}}");
    RunCommand(command);
}

std::vector<LoggedMessage> ClientRootTest::Answers(const std::vector<std::string> &funcs) const
{
    std::vector<LoggedMessage> out;
    // Messages form the outer loop, so the result follows the order of sending, not that of funcs.
    // A func listed twice would add its messages twice.
    for (const LoggedMessage &m : Received())
        for (const std::string &f : funcs)
            if (ValueOf(m, "func") == f) out.push_back(m);
    return out;
}

// Covers ui only; events of another user passed to RunCommand are not included.
std::string ClientRootTest::Messages() const
{
    std::string all;
    for (const std::string &m : ui.events)
        all += m + "\n";
    return all;
}
