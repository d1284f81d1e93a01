// The path queries shared by files, directories and shelved files (see
// filespec.h).

#include "obj/filespec.h"

#include "obj/depotformlist.h"
#include "obj/stash.h"

namespace Obj
{

FileSpec::FileSpec(int type, Stash *stash) : Object(type, stash) {}

FileSpec::~FileSpec() = default;

Op::FileSpecArg FileSpec::fileSpecArg(Stash *) const
{
    return Op::FileSpecArg::fromPlain(path());
}

bool FileSpec::isMapped(Stash *stash) const
{
    return isLocal() ? !depotPath(stash).isEmpty() : !localPath(stash).isEmpty();
}

int FileSpec::depotType(Stash *stash) const
{
    if (!stash) return 0;
    // Object type 3: the depot list.
    const Ptr<Object> list = stash->formList(3);
    const DepotFormList *depots = qobject_cast<const DepotFormList *>(list.get());
    return depots ? depots->depotTypeOfPath(depotPath(stash)) : 0;
}

} // namespace Obj

#include "moc_filespec.cpp"
