// The repo form (see repo.h).

#include "obj/repo.h"

namespace Obj
{

Repo::Repo(Stash *stash, const QString &name) : Form(objectType, stash)
{
    setName(name);
}

Repo::~Repo() = default;

QString Repo::accessStamp() const
{
    return field("Access").toString();
}

} // namespace Obj

#include "moc_repo.cpp"
