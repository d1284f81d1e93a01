// The agent that fills the server object's table of configurables: it reads
// the definitions of the server's configurables with "configure help"
// (tagged), appends one description row per definition, and on success
// hands over to a configure-show agent, which reads the values set for
// them; it ends when that one does, with its success. Single-shot; the
// daemon does not use it.
//
// Every definition the server lists is kept: values are matched to their
// definitions by name, so a definition left out would silently drop the
// values set for it.

#pragma once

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

class ListConfigurablesAgent : public AgentSingleShot
{
    Q_OBJECT

public:
    explicit ListConfigurablesAgent(Agency *agency);

    // Starts the definitions command; without a server object or a context
    // the agent ends with done(false) at once.
    void run();

private slots:
    // Connected by name (Op::connectOperationSlots), prefix "process".
    void processTaggedData(const Op::Operation &op, const Op::TagDict &dict);
    void processMessage(const Op::Operation &op, const Op::Message &msg);
    void processDone(const Op::Operation &op);

private:
    Server *server() const;

    Ptr<Object> serverHeld; // keeps the server object while the agent runs
};

} // namespace Obj
