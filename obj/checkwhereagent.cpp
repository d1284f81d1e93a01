// The where agent (see checkwhereagent.h).

#include "obj/checkwhereagent.h"

#include <algorithm>
#include <cmath>

#include "op/context.h"
#include "op/operation.h"
#include "support/msgcatalog.h"

namespace Obj
{

namespace
{

// More file arguments than this are left out of the command log line.
constexpr int maxLoggedFiles = 5;

} // namespace

CheckWhereAgent::CheckWhereAgent(Agency *agency) : AgentSingleShot(agency) {}

// Sends all paths in a single "where" operation. Rows come back through processTaggedData(), which
// collects depot paths into batches, and processDone() delivers the rest.
void CheckWhereAgent::run()
{
    if (fileList.isEmpty())
    {
        finish(false);
        return;
    }
    const Op::Context *ctx = context();
    // At least one thread is assumed, which also keeps the division below from dividing by zero.
    const int threads = ctx ? std::max(1, ctx->maxScheduledThreads()) : 1;
    const float beyond = float(std::max(int(fileList.size()) - firstBatch, 0));
    // With 4 threads and 4000 files beyond the first batch, later batches hold 1000 rows, unless
    // firstBatch is larger.
    laterBatch = std::max(firstBatch, int(std::ceil(beyond / float(threads))));
    Op::Operation *op = Op::createOperation(*this, Op::OpTypes_h::OT_Where);
    if (!op)
    {
        finish(false);
        return;
    }
    for (const Op::FileSpecArg &file : std::as_const(fileList))
        op->addArg(file.escapedPathWithRevision());
    Op::connectOperationSlots(op, this, "process");
    if (fileList.size() > maxLoggedFiles) op->setSuppressArgumentsInLog(true);
    op->setTagged(true);
    // The operation has its arguments by now; another run needs a new list, or it finishes as
    // failed.
    fileList.clear();
    if (!runOperation(op)) finish(false);
}

void CheckWhereAgent::processMessage(const Op::Operation &op, const Op::Message &msg)
{
    if (!msg.isError()) return;
    // A path outside the workspace view simply has no depot path.
    if (msg.containsId(MsgDm::FileFileNotClient376) || msg.containsId(MsgDm::FileFileNotClient396))
        return;
    emit message(msg, &op);
}

void CheckWhereAgent::processTaggedData(const Op::Operation &, const Op::TagDict &row)
{
    const auto depotFile = row.constFind(QStringLiteral("depotFile"));
    // A row without a depot path adds an empty string, so the batches stay in step with the
    // localPath() signals, one entry per row.
    batch.append(depotFile == row.constEnd() ? QString() : depotFile.value());
    emit localPath(row.value(QStringLiteral("clientFile")));
    if (batch.size() >= threshold)
    {
        emit depotPaths(batch);
        batch.clear();
        // Only the first batch uses the initial threshold; from here on the size computed in run()
        // applies.
        threshold = laterBatch;
    }
}

void CheckWhereAgent::processDone(const Op::Operation &op)
{
    // The last rows rarely fill a batch, so they are sent here, before finish() ends the agent.
    if (!batch.isEmpty())
    {
        emit depotPaths(batch);
        batch.clear();
    }
    finish(op.succeeded());
}

} // namespace Obj

#include "moc_checkwhereagent.cpp"
