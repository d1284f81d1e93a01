// Test helpers for the agents: a recording context and an agency around it.
//
// RecordingContext is a real Op::Context whose scheduling is taken over:
// every operation handed to it is recorded (type, arguments, tagged,
// logInfo, suppressArgumentsInLog) and kept, unrun, so that a test replays
// the command's results through the task's own result path (tagged
// records, fstat records, messages and done, posted and delivered on the
// main thread as a pool thread would). AgentAgency answers the agency's
// questions with that context and a file manager stand-in.

#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "obj/agency.h"
#include "obj/agent.h"
#include "op/context.h"
#include "op/fstat.h"
#include "op/message.h"
#include "op/operation.h"
#include "op/tagdict.h"

struct ErrorId;

namespace ObjTest
{

// One scheduled operation as the context saw it.
struct RecordedOperation
{
    Op::OperationType type;
    QStringList args;
    bool tagged = false;
    bool logInfo = false;
    bool suppressArgumentsInLog = false;
};

// One result to replay.
struct Reply
{
    enum Kind
    {
        Tagged,
        FstatRecord,
        Message,
        Start // the task's start item, as each run of it posts
    };
    Kind kind;
    Op::TagDict tags;
    Op::Fstat fstat;
    Op::Message msg;

    static Reply tagged(const Op::TagDict &tags) { return {Tagged, tags, {}, {}}; }
    static Reply fstatRecord(const Op::Fstat &fstat) { return {FstatRecord, {}, fstat, {}}; }
    static Reply message(const Op::Message &message) { return {Message, {}, {}, message}; }
    static Reply start() { return {Start, {}, {}, {}}; }
};

// A message of the identifier's severity with these arguments, in order.
Op::Message makeMessage(const ErrorId &id, const QStringList &args);
// A plain message of the severity (1 info, 2 warning, 3 failed, 4 fatal).
Op::Message makeMessage(int severity, const QString &text);

class RecordingContext : public Op::Context
{
    Q_OBJECT

public:
    RecordingContext();
    ~RecordingContext() override;

    QList<RecordedOperation> recorded;
    int pendingCount() const { return int(pending.size()); }
    Op::Operation *pendingOperation(int index) const { return pending.at(index).get(); }

    // Replays the results into the oldest pending operation, then its done,
    // and waits (bounded) until done was delivered. False on time-out.
    bool replay(const QList<Reply> &results);

protected:
    bool scheduleOperation(Op::Operation *op) override;

private:
    std::vector<std::unique_ptr<Op::Operation>> pending;
    std::vector<std::unique_ptr<Op::Operation>> replayed;
};

class AgentAgency : public Obj::Agency
{
    Q_OBJECT

public:
    explicit AgentAgency(Op::Context *context) : runner(context) {}

    Obj::Stash *stash() const override { return nullptr; }
    Op::Context *context() const override { return runner; }
    QObject *fileManager() const override { return files; }
    void setFileManager(QObject *manager) { files = manager; }

private:
    Op::Context *runner; // not owned
    QObject *files = nullptr;
};

// Receives the file records a command reports, as the file manager does.
class FileManagerStandIn : public QObject
{
    Q_OBJECT

public:
    QStringList depotFiles;

public slots:
    void processRevisionFstat(const Op::Operation &op, const Op::Fstat &fstat)
    {
        depotFiles.append(fstat.depotFile);
    }
};

// A new single-shot agent of the agency whose done and messages land in the
// outcome (its doneCount, success and messages); read takes what else the
// test wants of the agent, inside the done handler, as owners read it.
template <typename AgentType, typename Outcome, typename Read>
AgentType *makeRecordedAgent(Obj::Agency *agency, Outcome &outcome, Read read)
{
    auto *agent = new AgentType(agency);
    QObject::connect(agent, &AgentType::done,
                     [&outcome, read](bool ok, const Obj::Agent &done)
                     {
                         ++outcome.doneCount;
                         outcome.success = ok;
                         read(static_cast<const AgentType &>(done), outcome);
                     });
    QObject::connect(agent, &Obj::Agent::message,
                     [&outcome](const Op::Message &msg, const Op::Operation *)
                     { outcome.messages.append(msg.text().trimmed()); });
    return agent;
}

// Delivers events until the condition holds or timeoutMs passed.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 10000);

} // namespace ObjTest
