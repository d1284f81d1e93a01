// A stash that really runs its operations: a real Op::Context whose
// configuration points at the loopback test server (tests/testserver/),
// real server objects for the object cache, and a scratch client
// environment (home, trust and ticket files, registry store) so nothing of
// the machine's own settings leaks in. The end-to-end tests of the object
// model use it with a server started from a scenario.

#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "obj/object.h"
#include "obj/stash.h"
#include "op/configuration.h"
#include "tests/testserver/testserver.h"

namespace Op
{
class Context;
}

namespace ObjTest
{

class ServerStash : public Obj::Stash
{
public:
    explicit ServerStash(const Op::Configuration &configuration);
    ~ServerStash() override;

    Op::Configuration configuration() const override { return config; }
    bool isConnected() const override;
    bool isCaseSensitive() const override { return true; }
    QString reportedServerName() const override { return QString(); }
    QString reportedServerAddress() const override { return QString(); }
    void runOperation(Op::Operation *operation) override;
    Op::ConnectionStatus status() const override;
    Op::Context *context() const override { return operationsContext.get(); }

    Obj::Ptr<Obj::Object> newServerObject(const QString &identityKey) override;
    Obj::Ptr<Obj::Object> newLocalFile(const QString &key) override;
    Obj::Ptr<Obj::Object> newLocalDirectory(const QString &path) override;
    bool findFileState(const QString &path, FileStateFacts *facts) const override;

private:
    Op::Configuration config;
    std::unique_ptr<Op::Context> operationsContext;
};

// The test server with a scenario and a scratch client environment that
// lasts as long as this object.
class ServerEnvironment
{
public:
    ServerEnvironment();
    ~ServerEnvironment();

    // False (with the reason) when the server did not start.
    bool start(const std::string &scenario, std::string *error);
    // Port (the server's address), user "bob", client "ws".
    Op::Configuration configuration() const;
    // The positional arguments of every command of that name the server
    // received, in order.
    std::vector<std::string> commandsNamed(const std::string &name) const;
    std::string log() const { return server ? server->Log() : std::string(); }

private:
    void setVariable(const char *name, const char *value);

    std::string scratch;
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved;
    std::unique_ptr<testserver::TestServer> server;
};

// Delivers events (a server's answers among them) until the condition
// holds or timeoutMs passed; the condition's last answer.
bool waitForEvents(const std::function<bool()> &condition, int timeoutMs = 30000);

} // namespace ObjTest
