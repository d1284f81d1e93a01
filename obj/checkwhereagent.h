// The agent that maps workspace paths to depot paths with one tagged
// "where" over all of them. The depot paths go out in batches while the
// rows arrive: the first after 1000 rows, later ones after a batch size
// that grows with the number of paths per scheduler thread, and the rest
// when the command ends, so a receiver must take each batch as a part of
// the answer. Paths the workspace does not map are dropped silently. The
// file manager uses it for the local paths it was asked to fstat.
// Single-shot.

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "obj/agentsingleshot.h"
#include "op/filespecarg.h"
#include "op/message.h"
#include "op/tagdict.h"

namespace Obj
{

class CheckWhereAgent : public AgentSingleShot
{
    Q_OBJECT

public:
    static constexpr int firstBatch = 1000;

    explicit CheckWhereAgent(Agency *agency);

    void addFile(const Op::FileSpecArg &file) { fileList.append(file); }
    QList<Op::FileSpecArg> files() const { return fileList; }
    int batchSize() const { return laterBatch; }

    // No paths ends with done(false) at once.
    void run();

signals:
    void localPath(const QString &localFile);
    void depotPaths(const QStringList &depotFiles);

private slots:
    // Connected by name (Op::connectOperationSlots), prefix "process".
    void processMessage(const Op::Operation &op, const Op::Message &msg);
    void processTaggedData(const Op::Operation &op, const Op::TagDict &row);
    void processDone(const Op::Operation &op);

private:
    QList<Op::FileSpecArg> fileList;
    QStringList batch;
    int threshold = firstBatch;
    int laterBatch = firstBatch;
};

} // namespace Obj
