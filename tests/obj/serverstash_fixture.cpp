// The stash that runs operations against the test server, and the
// server's scratch environment (see serverstash_fixture.h).

#include "serverstash_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "obj/server.h"
#include "op/context.h"
#include "op/operation.h"
#include "support/registrystore.h"

namespace ObjTest
{

// Operations passed to the stash go straight to a context it owns, and the connection state it
// reports is that context's own, so callers see real replies and real failures. The environment
// supplies the other half: it redirects process variables into a scratch directory, starts the
// server and reads the server's log back as command lists. A test constructs the environment,
// calls start(), then builds the stash from configuration(), which dereferences the server and so
// needs start() first. waitForEvents() runs the event loop meanwhile so that answers can arrive.
ServerStash::ServerStash(const Op::Configuration &configuration)
    : Obj::Stash(PlaysContext()), config(configuration),
      operationsContext(std::make_unique<Op::Context>())
{
    operationsContext->setConfiguration(configuration);
}

ServerStash::~ServerStash()
{
    // Nothing may still run for objects that are about to go.
    operationsContext->waitUntilIdle(10000);
}

bool ServerStash::isConnected() const
{
    return operationsContext->status() == Op::CS_Normal;
}

void ServerStash::runOperation(Op::Operation *operation)
{
    operationsContext->runOperation(operation);
}

Op::ConnectionStatus ServerStash::status() const
{
    return operationsContext->status();
}

Obj::Ptr<Obj::Object> ServerStash::newServerObject(const QString &identityKey)
{
    return Obj::Ptr<Obj::Object>(new Obj::Server(this, identityKey));
}

// Hands out a null pointer, so a caller has to check the result before using it.
Obj::Ptr<Obj::Object> ServerStash::newLocalFile(const QString &)
{
    return Obj::Ptr<Obj::Object>();
}

Obj::Ptr<Obj::Object> ServerStash::newLocalDirectory(const QString &)
{
    return Obj::Ptr<Obj::Object>();
}

// Reports that nothing is known and leaves the facts argument untouched.
bool ServerStash::findFileState(const QString &, FileStateFacts *) const
{
    return false;
}

ServerEnvironment::ServerEnvironment()
{
    // mkdtemp replaces the X characters in place, which is why the pattern is a writable string
    // that afterwards holds the real directory name.
    std::string pattern = (std::filesystem::temp_directory_path() / "obj-test-XXXXXX").string();
    if (mkdtemp(pattern.data())) scratch = pattern;
    std::filesystem::create_directories(scratch + "/home");
    setVariable(RegistryStore::testPathVariable, (scratch + "/registry").c_str());
    setVariable("HOME", (scratch + "/home").c_str());
    // A null value removes the variable, which differs from setting it to an empty text.
    for (const char *name : {"ZVENVIRO", "ZVCONFIG", "ZVPORT", "ZVCLIENT", "ZVUSER", "ZVHOST",
                             "ZVCHARSET", "ZVPASSWD", "ZVLANGUAGE"})
        setVariable(name, nullptr);
    setVariable("ZVTRUST", (scratch + "/home/trust").c_str());
    setVariable("ZVTICKETS", (scratch + "/home/tickets").c_str());
}

ServerEnvironment::~ServerEnvironment()
{
    // The server stops before its variables and directory are taken away.
    if (server) server->Stop();
    server.reset();
    // Restoring backwards lets the oldest entry win: a variable set twice ends with the value it
    // had before the first change.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it)
    {
        if (it->second.first)
            setenv(it->first.c_str(), it->second.second.c_str(), 1);
        else
            unsetenv(it->first.c_str());
    }
    // The error_code overload reports a failed removal instead of throwing out of the destructor.
    std::error_code ignored;
    if (!scratch.empty()) std::filesystem::remove_all(scratch, ignored);
}

void ServerEnvironment::setVariable(const char *name, const char *value)
{
    const char *old = getenv(name);
    // The flag tells an unset variable from an empty one, and the old value is copied before
    // setenv can invalidate the pointer.
    saved.push_back({name, {old != nullptr, old ? old : ""}});
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

bool ServerEnvironment::start(const std::string &scenario, std::string *error)
{
    server = std::make_unique<testserver::TestServer>();
    // The scenario is loaded before the server starts; an empty name skips that step.
    if (!scenario.empty() && !server->SetScenario(scenario, error)) return false;
    return server->Start(error);
}

Op::Configuration ServerEnvironment::configuration() const
{
    Op::Configuration config;
    config.setPort(QString::fromStdString(server->Address()));
    config.setUser(QStringLiteral("bob"));
    config.setClient(QStringLiteral("ws"));
    return config;
}

std::vector<std::string> ServerEnvironment::commandsNamed(const std::string &name) const
{
    // "cN recv n=v ..." lines: positional arguments have an empty name.
    std::vector<std::string> found;
    std::istringstream lines(server->Log());
    for (std::string line; std::getline(lines, line);)
    {
        const size_t recv = line.find(" recv ");
        if (recv == std::string::npos || line.find("func=user-" + name) == std::string::npos)
            continue;
        // Skips the six characters of " recv ". From "c1 recv func=user-edit =-c =5" the words
        // "=-c" and "=5" remain, giving "-c 5".
        std::istringstream words(line.substr(recv + 6));
        std::string args;
        for (std::string word; words >> word;)
        {
            if (word.empty() || word[0] != '=') continue;
            if (!args.empty()) args += ' ';
            args += word.substr(1);
        }
        // A command without positional arguments still adds an empty string, so the result's size
        // counts the matching lines.
        found.push_back(args);
    }
    return found;
}

bool waitForEvents(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition())
    {
        // The condition gets one more chance after the deadline.
        if (clock.elapsed() > timeoutMs) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

} // namespace ObjTest
