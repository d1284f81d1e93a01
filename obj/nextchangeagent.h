// The agent that lists the submitted changes numbered from a change number
// on: "changes -s submitted -e N", every one of them, since a listing comes
// newest first and "-m" would keep the newest rows, not the next ones. The
// daemon asks it before listing the files of a change it does not know to
// exist and walks the answer, so that gaps in the change numbers (pending,
// deleted or renumbered changes, or a counter set far below the newest
// change) and a catch-up over many changes cost one question, not one file
// listing per number. A server that does not take the option refuses the
// question as a usage error: the agent says so (refused), and that
// refusal is the asker's to handle, not a failure for the console.
// Single-shot, like the counter agent.

#pragma once

#include <QtGlobal>

#include <iterator>
#include <set>

#include "obj/agentsingleshot.h"
#include "op/tagdict.h"

namespace Obj
{

class NextChangeAgent : public AgentSingleShot
{
    Q_OBJECT

public:
    // The most change numbers one answer keeps (the lowest ones): a huge or
    // hostile listing costs bounded memory.
    static constexpr std::size_t maxChanges = 65536;

    explicit NextChangeAgent(Agency *agency);

    // Lists the submitted changes numbered from on.
    void find(quint64 from);

    // The change numbers listed at or above the one asked from, lowest
    // first, whatever order the rows came in; rows that name no change
    // number or one below are passed over.
    const std::set<quint64> &changes() const { return found; }
    // The answer holds every listed change up to this number: the highest
    // one kept when the bound dropped some, else every one the listing
    // named (maxChangeNumber).
    quint64 completeThrough() const;
    // The server refused the question itself (it lists no changes from a
    // number), rather than failing to answer it.
    bool refused() const { return refusal; }
    // The answer named changes below the number asked from: the server did
    // not take the question as asked.
    bool listedBelow() const { return below; }

private slots:
    // Connected by name (Op::connectOperationSlots), prefix "changes".
    void changesTaggedData(const Op::Operation &op, const Op::TagDict &data);
    void changesMessage(const Op::Operation &op, const Op::Message &msg);
    void changesDone(const Op::Operation &op);

private:
    quint64 start = 0;
    std::set<quint64> found;
    bool dropped = false;
    bool refusal = false;
    bool below = false;
};

} // namespace Obj
