// The branch mapping form (see branch.h).

#include "obj/branch.h"

namespace Obj
{

Branch::Branch(Stash *stash, const QString &name) : Form(objectType, stash)
{
    setName(name);
}

Branch::~Branch() = default;

} // namespace Obj

#include "moc_branch.cpp"
