// A test stash whose files are the real file objects: the recording stash
// (teststash_fixture.h) with a real server object for the depot side and
// the stash's own file manager behind findFileState. Also helpers to build
// file states and client records for the file tests.

#pragma once

#include <QString>
#include <QStringList>

#include "obj/file.h"
#include "obj/filestate.h"
#include "op/clientroot.h"
#include "teststash_fixture.h"

namespace ObjTest
{

class FileStash : public TestStash
{
    Q_OBJECT

public:
    FileStash();

    // The configured workspace is "ws".
    Op::Configuration configuration() const override;

    Obj::Ptr<Obj::Object> newLocalFile(const QString &key) override;
    Obj::Ptr<Obj::Object> newDepotFile(const QString &key) override;
    bool findFileState(const QString &path, FileStateFacts *facts) const override;
    bool hasClientRoot() const override { return usableRoot; }
    void setHasClientRoot(bool on) { usableRoot = on; }

    // The file object of the path, made when new.
    Obj::Ptr<Obj::File> fileOf(const QString &path);

private:
    bool usableRoot = true;
};

// A depot state with the paths and revisions given.
Obj::FileStatePtr depotState(const QString &depotPath, const QString &localPath, quint32 have,
                             quint32 head);

} // namespace ObjTest
