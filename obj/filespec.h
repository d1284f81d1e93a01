// The common base of the objects that stand for a path of the
// version-control system: files (obj/file.h), directories and shelved
// files. It adds a fixed set of path queries to the object base, so that
// code which lists, filters or acts on paths treats them alike. Every query
// that needs server or workspace facts takes the stash to read them from.

#pragma once

#include <QString>

#include "obj/object.h"
#include "op/filespecarg.h"

namespace Obj
{

class FileSpec : public Object
{
    Q_OBJECT

public:
    FileSpec(int type, Stash *stash);
    ~FileSpec() override;

    // The key is the path.
    QString key() const override { return path(); }

    // The known path, depot or local.
    virtual QString path() const = 0;
    virtual QString depotPath(Stash *stash) const = 0;
    virtual QString localPath(Stash *stash) const = 0;
    virtual QString clientPath(Stash *stash) const = 0;
    virtual bool existsLocally(Stash *stash) const = 0;
    virtual QString directoryPath(Stash *stash) = 0;
    // The command argument of the path, taken as a plain path.
    virtual Op::FileSpecArg fileSpecArg(Stash *stash) const;
    // Made for a local path.
    virtual bool isLocal() const = 0;
    virtual bool isSymLink() const = 0;
    virtual bool isHidden() const = 0;
    // In the workspace's view: a local path has a depot path, a depot path
    // a local one.
    virtual bool isMapped(Stash *stash) const;
    // The type bit of the depot the path lies in (0 when none matches).
    virtual int depotType(Stash *stash) const;
};

} // namespace Obj
