// The agent that finds the lowest submitted change at or above a change
// number: "changes -s submitted -e N -m 1", which the server answers with
// the first submitted change numbered N or above. The daemon asks it before
// listing the files of a change it does not know to exist, so that a gap
// in the change numbers (pending, deleted or renumbered changes, or a
// counter set far below the newest change) costs one question, not one
// file listing per number. Single-shot, like the counter agent.

#pragma once

#include <QString>

#include "obj/agentsingleshot.h"
#include "op/tagdict.h"

namespace Obj
{

class NextChangeAgent : public AgentSingleShot
{
    Q_OBJECT

public:
    explicit NextChangeAgent(Agency *agency);

    // Asks for the lowest submitted change numbered from or above.
    void find(quint64 from);

    // The change found: a change number of at least the one asked from.
    // hasChange() is false when the answer named none (no submitted change
    // there), or one that is no change number or lies below.
    bool hasChange() const { return found; }
    quint64 change() const { return number; }

private slots:
    // Connected by name (Op::connectOperationSlots), prefix "changes".
    void changesTaggedData(const Op::Operation &op, const Op::TagDict &data);
    void changesMessage(const Op::Operation &op, const Op::Message &msg);
    void changesDone(const Op::Operation &op);

private:
    quint64 start = 0;
    quint64 number = 0;
    bool found = false;
};

} // namespace Obj
