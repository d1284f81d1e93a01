// The repos list's listing (see repoformlist.h).

#include "obj/repoformlist.h"

#include "obj/repo.h"
#include "op/task.h"

namespace Obj
{

// Plugs repos into the form list base: the manager names each form by its "Repo" field, the
// listing operation carries the manager's row limit, and each name becomes a Repo.
RepoFormList::RepoFormList(Stash *stash) : FormList(10, stash)
{
    installManager(new FormListMgr(this, QStringLiteral("Repo")));
}

RepoFormList::~RepoFormList() = default;

Op::Operation *RepoFormList::createListOperation()
{
    Op::Operation *operation = Op::Task::create(Op::OpTypes_h::OT_Repos, QString());
    // Without an operation there is nothing to limit, and the caller gets the null back.
    if (operation) manager()->appendLimit(operation);
    return operation;
}

Ptr<Form> RepoFormList::createForm(const QString &name)
{
    return Ptr<Form>(new Repo(stash(), name));
}

} // namespace Obj

#include "moc_repoformlist.cpp"
