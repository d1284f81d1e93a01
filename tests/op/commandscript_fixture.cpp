// The command-keyed scripted server (commandscript_fixture.h).

#include "commandscript_fixture.h"

#include <QMutexLocker>

#include "client/clientuser.h"
#include "op/connectionpool.h"

namespace
{

// Picks the scripted steps at the moment a command runs, by its command word, and leaves playing
// them to the base class. The fixture's constructor installs a factory that makes such connections
// for the pool, and all of them share one state with the steps and the log, guarded by its mutex.
class CommandConnection : public ScriptedConnection
{
public:
    explicit CommandConnection(std::shared_ptr<CommandScript::Shared> shared)
        : shared(std::move(shared))
    {
    }

    bool run(const QString &command, const QStringList &arguments,
             const Op::CommandGroupRef &commandGroup, bool tagged, int maxLockTime, int maxResults,
             int maxScanRows, ClientUser *ui, const QString &prog, bool keepKnownProtocol,
             Error *e) override
    {
        {
            // Logging and the choice of steps happen under one lock, which is released before the
            // steps are played.
            QMutexLocker locker(&shared->lock);
            shared->log << (QStringList(command) + arguments).join(' ');
            setScript(shared->steps.value(command));
        }
        return ScriptedConnection::run(command, arguments, commandGroup, tagged, maxLockTime,
                                       maxResults, maxScanRows, ui, prog, keepKnownProtocol, e);
    }

private:
    std::shared_ptr<CommandScript::Shared> shared;
};

} // namespace

CommandScript::CommandScript() : shared(std::make_shared<Shared>())
{
    // The factory and its connections hold the state by shared pointer, so a connection that
    // outlives the fixture still has it.
    std::shared_ptr<Shared> state = shared;
    Op::ConnectionPool::setConnectionFactoryForTesting([state]() -> Op::Connection *
                                                       { return new CommandConnection(state); });
}

CommandScript::~CommandScript()
{
    // An empty function takes the factory out again.
    Op::ConnectionPool::setConnectionFactoryForTesting({});
}

void CommandScript::set(const QString &command, const Steps &steps)
{
    QMutexLocker locker(&shared->lock);
    shared->steps.insert(command, steps);
}

QStringList CommandScript::commands() const
{
    QMutexLocker locker(&shared->lock);
    return shared->log;
}

ScriptedConnection::Step CommandScript::record(const QList<QPair<const char *, QString>> &fields)
{
    ScriptedConnection::Record tagged;
    for (const auto &field : fields)
        tagged.append({QByteArray(field.first), field.second.toUtf8()});
    return ScriptedConnection::tagged(tagged);
}

ScriptedConnection::Step CommandScript::finished()
{
    return ScriptedConnection::call([](ClientUser *ui) { ui->Finished(); });
}
