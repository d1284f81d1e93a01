// The agent that asks the server for the sizes of file revisions without
// fetching them: one tagged "sizes [-s] [-m <max>] <files...>". In summary
// mode (the default) each row is one argument's file count and total size,
// in per-file mode one revision's size; the daemon uses per-file mode to
// leave out files above its size limit. Sizes are 64-bit, so a file of
// 4 GiB or more never passes for an empty one. Single-shot.

#pragma once

#include <QList>
#include <QString>

#include "obj/agentsingleshot.h"
#include "op/filespecarg.h"
#include "op/tagdict.h"

namespace Obj
{

class FileSizesAgent : public AgentSingleShot
{
    Q_OBJECT

public:
    explicit FileSizesAgent(Agency *agency);

    // 1 summary rows, 0 one row per revision; other modes report no rows.
    void setSummaryMode(int mode) { mode_ = mode; }
    int summaryMode() const { return mode_; }
    void addFile(const Op::FileSpecArg &file) { fileList.append(file); }
    QList<Op::FileSpecArg> files() const { return fileList; }

    // maxFiles of 0 or less: no limit. No files ends with done(false) at
    // once.
    void run(int maxFiles);

signals:
    // "<depotFile>#<rev>" of the row; a row without a readable size gives 0.
    void fileSize(const QString &path, quint64 size);
    void summary(const QString &path, quint64 fileCount, quint64 size);

private slots:
    // Connected by name (Op::connectOperationSlots), prefix "process".
    void processTaggedData(const Op::Operation &op, const Op::TagDict &row);
    void processMessage(const Op::Operation &op, const Op::Message &msg);
    void processDone(const Op::Operation &op);

private:
    QList<Op::FileSpecArg> fileList;
    int mode_ = 1;
};

} // namespace Obj
