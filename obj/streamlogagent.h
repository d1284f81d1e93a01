// The agent that reads the history of one stream with one tagged
// "streamlog -l <stream>" and files each entry as a stream revision
// (obj/streamrevision.h) in the stash, updating the revisions a former run
// filed. The server sends a stream's entries in one record of indexed
// fields (change0, change1, ...). Single-shot.

#pragma once

#include <QString>

#include "obj/agentsingleshot.h"
#include "op/message.h"
#include "op/tagdict.h"

namespace Obj
{

class StreamLogAgent : public AgentSingleShot
{
    Q_OBJECT

public:
    explicit StreamLogAgent(Agency *agency);

    void setStream(const QString &stream) { streamPath = stream; }
    QString stream() const { return streamPath; }
    void run();

private slots:
    // Connected by name (Op::connectOperationSlots), prefix
    // "processStreamlog".
    void processStreamlogTaggedData(const Op::Operation &op, const Op::TagDict &data);
    void processStreamlogMessage(const Op::Operation &op, const Op::Message &msg);
    void processStreamlogDone(const Op::Operation &op);

private:
    QString streamPath;
};

} // namespace Obj
