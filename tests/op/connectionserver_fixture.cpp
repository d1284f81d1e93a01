// Test helpers for connections against the loopback test server (see
// connectionserver_fixture.h).

#include "connectionserver_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <sstream>

#include "support/error.h"
#include "support/strbuf.h"
#include "support/strdict.h"

// Runs framework connections against a test server the fixture owns and reads back what happened.
// startServer has to come first: it starts the server and points the client's trust, ticket and
// root variables into the scratch folder, and configuration, received, commands and
// connectionCount all use that server. The sent messages are parsed out of the server's log, while
// MessageRecorder keeps what a command delivers on the client side. waitUntil keeps the event loop
// turning for results that arrive later.
std::string valueOf(const LoggedMessage &message, const std::string &name)
{
    return testserver::ValueOf(message, name);
}

std::vector<std::string> namesOf(const LoggedMessage &message)
{
    return testserver::NamesOf(message);
}

std::string textOf(const Error &e)
{
    StrBuf text;
    e.Fmt(&text);
    return text.Text();
}

void MessageRecorder::HandleError(Error *err)
{
    messages.push_back(textOf(*err));
}

void MessageRecorder::Message(Error *err)
{
    messages.push_back(textOf(*err));
}

void MessageRecorder::OutputInfo(char, const char *text)
{
    messages.push_back(text);
}

// Records are only counted; their fields are dropped.
void MessageRecorder::OutputStat(StrDict *)
{
    ++records;
}

void ConnectionServerTest::TearDown()
{
    // The pointer is null when a test started no server. The environment is put back last, after
    // the server has stopped.
    if (server) server->Stop();
    server.reset();
    OpEnvironmentTest::TearDown();
}

void ConnectionServerTest::startServer(const std::string &scenario, bool tls,
                                       const std::vector<std::string> &args)
{
    testserver::Options options;
    options.tls = tls;
    options.args = args;
    // A second call in one test replaces the earlier server, so a table of cases can start one for
    // each row.
    server = std::make_unique<testserver::TestServer>(options);
    std::string error;
    // The scenario goes in before Start; an empty one is not passed at all.
    if (!scenario.empty())
    {
        ASSERT_TRUE(server->SetScenario(scenario, &error)) << error;
    }
    ASSERT_TRUE(server->Start(&error)) << error;
    setVariable("ZVTRUST", pathOf("home/trust").c_str());
    setVariable("ZVTICKETS", pathOf("home/tickets").c_str());
    // The scratch folder is the client's root, for the connections whose
    // settings name none: without one a server may have no file written.
    setVariable("ZVCLIENTPATH", scratch.c_str());
    // The port and fingerprint are read from the running server, so the trust entry can be written
    // only after Start.
    if (tls)
        writeFile("home/trust", "127.0.0.1:" + std::to_string(server->Port()) +
                                    "=**++**:" + server->Fingerprint() + "\n");
    writeFile("work/.keep", "");
}

Op::Configuration ConnectionServerTest::configuration() const
{
    Op::Configuration config;
    config.setPort(QString::fromStdString(server->Address()));
    config.setUser(QStringLiteral("bob"));
    config.setClient(QStringLiteral("ws"));
    return config;
}

std::vector<LoggedMessage> ConnectionServerTest::received(int connection) const
{
    // Everything a command sent is logged before the server runs it.
    server->WaitForLog("c" + std::to_string(connection) + " command ");
    return testserver::ReceivedMessages(server->Log(), connection);
}

std::vector<LoggedMessage> ConnectionServerTest::commands(int connection) const
{
    std::vector<LoggedMessage> out;
    // Searching backwards from position 0 can match only at the start, so "user-print" is kept,
    // and a message without "func", which reads "<absent>", is dropped.
    for (const LoggedMessage &message : received(connection))
        if (valueOf(message, "func").rfind("user-", 0) == 0) out.push_back(message);
    return out;
}

int ConnectionServerTest::connectionCount() const
{
    int count = 0;
    std::istringstream log(server->Log());
    // The spaces around the word keep longer words that contain it from being counted.
    for (std::string line; std::getline(log, line);)
        if (line.find(" connect ") != std::string::npos) ++count;
    return count;
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition())
    {
        // The condition is asked once more at the deadline, since it may have come true after the
        // loop's test.
        if (clock.elapsed() > timeoutMs) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}
