// The list of all repos (a listed name loses its ".git" ending) (object type 10): the "repos"
// listing with the row limit, each row's form named by its "Repo" field. Made by the server object
// (obj/server.h); see obj/formlist.h.

#pragma once

#include "obj/formlist.h"

namespace Obj
{

class RepoFormList : public FormList
{
    Q_OBJECT

public:
    explicit RepoFormList(Stash *stash);
    ~RepoFormList() override;

    Op::Operation *createListOperation() override;
    Ptr<Form> createForm(const QString &name) override;
};

} // namespace Obj
