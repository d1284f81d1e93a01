// The file-size agent (see filesizesagent.h).

#include "obj/filesizesagent.h"

#include <limits>

#include "obj/unsigneddecimal.h"
#include "op/operation.h"

namespace Obj
{

namespace
{

// More file arguments than this are left out of the command log line.
constexpr int maxLoggedFiles = 5;

// A field that does not read as an unsigned decimal counts as 0, so a receiver cannot tell it from
// a real zero.
quint64 numberField(const Op::TagDict &row, const char *name)
{
    quint64 number = 0;
    if (!readUnsignedDecimal(row.value(QLatin1String(name)), std::numeric_limits<quint64>::max(),
                             &number))
        return 0;
    return number;
}

} // namespace

FileSizesAgent::FileSizesAgent(Agency *agency) : AgentSingleShot(agency) {}

void FileSizesAgent::run(int maxFiles)
{
    // With nothing to ask, the run ends before an operation is made.
    if (fileList.isEmpty())
    {
        finish(false);
        return;
    }
    Op::Operation *op = Op::createOperation(*this, Op::OpTypes_h::OT_Sizes);
    if (!op)
    {
        finish(false);
        return;
    }
    // processTaggedData() reads its fields by name, so it depends on tagged output.
    op->setTagged(true);
    if (mode_ == 1) op->addArg(QStringLiteral("-s"));
    if (maxFiles > 0) op->addArgs({QStringLiteral("-m"), QString::number(maxFiles)});
    for (const Op::FileSpecArg &file : std::as_const(fileList))
        op->addArg(file.escapedPathWithRevision());
    if (fileList.size() > maxLoggedFiles) op->setSuppressArgumentsInLog(true);
    // A row per file that names one (a summary is one row per argument
    // anyway), or at most the rows -m asked for.
    bool oneRowEach = mode_ == 1;
    if (!oneRowEach)
    {
        oneRowEach = true;
        for (const Op::FileSpecArg &file : std::as_const(fileList))
            oneRowEach = oneRowEach && file.namesOneFile();
    }
    if (maxFiles > 0)
        op->boundAnswerToRecords(oneRowEach ? qMin<qint64>(maxFiles, fileList.size()) : maxFiles);
    else if (oneRowEach)
        op->boundAnswerToRecords(fileList.size());
    // The slots are connected before the start, so no early row is lost. If the operation cannot
    // be run, the agent finishes here itself.
    Op::connectOperationSlots(op, this, "process");
    if (!runOperation(op)) finish(false);
}

void FileSizesAgent::processTaggedData(const Op::Operation &, const Op::TagDict &row)
{
    // The same field holds an argument's total in summary mode and one revision's size in per-file
    // mode.
    const quint64 size = numberField(row, "fileSize");
    if (mode_ == 1)
        emit summary(row.value(QStringLiteral("path")), numberField(row, "fileCount"), size);
    else if (mode_ == 0)
        emit fileSize(row.value(QStringLiteral("depotFile")) + QLatin1Char('#') +
                          row.value(QStringLiteral("rev")),
                      size);
}

void FileSizesAgent::processMessage(const Op::Operation &op, const Op::Message &msg)
{
    // Messages that are not failures are dropped. A failure is passed on but does not end the run;
    // that is left to processDone().
    if (msg.isFailure()) emit message(msg, &op);
}

void FileSizesAgent::processDone(const Op::Operation &op)
{
    finish(op.succeeded());
}

} // namespace Obj

#include "moc_filesizesagent.cpp"
