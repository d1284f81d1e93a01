// The agent that reads the values of the server's configurables into the
// server object's table, next to their definitions (which the list agent
// read first): "configure show" for the connected server's values, then
// "configure show any" for the values set for every server, then
// "configure show <serverId>" for those of this server, each started when
// the one before succeeded. A failing step ends the agent with done(false);
// the rows of earlier steps stay. Single-shot, main thread only.
//
// Values of numbered configurables (net.x.2 of the definition net.x.N) are
// filed under the generic name with the instance name beside it, and the
// highest instance number seen is kept per generic name.

#pragma once

#include <QStringList>

#include "obj/agentsingleshot.h"
#include "obj/object.h"
#include "op/tagdict.h"

namespace Op
{
class Message;
class Operation;
} // namespace Op

namespace Obj
{

class Server;

class ConfigureShowAgent : public AgentSingleShot
{
    Q_OBJECT

public:
    explicit ConfigureShowAgent(Agency *agency);

    void run();

    // The names the connected server's values named (step 1).
    QStringList reportedNames() const { return names; }

private slots:
    // Connected by name (Op::connectOperationSlots), prefixes "processShow",
    // "processShowAny" and "processShowServerId".
    void processShowTaggedData(const Op::Operation &op, const Op::TagDict &dict);
    void processShowMessage(const Op::Operation &op, const Op::Message &msg);
    void processShowDone(const Op::Operation &op);
    void processShowAnyTaggedData(const Op::Operation &op, const Op::TagDict &dict);
    void processShowAnyMessage(const Op::Operation &op, const Op::Message &msg);
    void processShowAnyDone(const Op::Operation &op);
    void processShowServerIdTaggedData(const Op::Operation &op, const Op::TagDict &dict);
    void processShowServerIdMessage(const Op::Operation &op, const Op::Message &msg);
    void processShowServerIdDone(const Op::Operation &op);

private:
    Server *server() const;
    // Starts one "configure" command; false when it could not be started.
    bool runStep(const QStringList &args, const char *prefix);
    // A value row of steps 2 and 3; replace: step 2 stores a value of a
    // known name with setConfigurable, step 3 appends it.
    void storeValue(const Op::TagDict &row, bool replace);
    void reportMessage(const Op::Operation &op, const Op::Message &msg);

    QStringList names;
    Ptr<Object> serverHeld; // keeps the server object while the agent runs
};

} // namespace Obj
