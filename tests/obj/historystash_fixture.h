// The stash of the file manager's result and history tests: the file
// tests' stash (filestash_fixture.h) that also makes real revision
// objects, keeps the operations it is handed (so a test plays their
// results), and whose edge-server switch a test may turn on. Also a small
// builder of fstat records.

#pragma once

#include <QString>

#include "filestash_fixture.h"
#include "obj/filerevision.h"
#include "op/fstat.h"

namespace ObjTest
{

class HistoryStash : public FileStash
{
    Q_OBJECT

public:
    HistoryStash();

    Obj::Ptr<Obj::Object> newFileRevision(const QString &text) override;
    bool isEdgeServerFeatureOn() const override { return edgeServer; }
    void setEdgeServer(bool on) { edgeServer = on; }

    // The revision object of "<depot path>#<revision>", made when new.
    Obj::Ptr<Obj::FileRevision> revision(const QString &depotPath, int revision);
    // The newest kept operation that is not yet taken, or null; the caller
    // owns it from then on.
    Op::Operation *takeOperation();

private:
    bool edgeServer = false;
};

// An fstat record of a depot file at head revision `head`; a local path
// adds a client state kept under it and under the depot path, with the
// have revision given.
Op::Fstat fstatRecord(const QString &depotPath, int head, const QString &localPath = QString(),
                      int have = 0);

} // namespace ObjTest
