// One branch mapping spec (object type 0): a form with nothing of its own.
// The branch list (obj/branchformlist.h) makes them. Main thread only.

#pragma once

#include "obj/form.h"

namespace Obj
{

class Branch : public Form
{
    Q_OBJECT

public:
    static constexpr int objectType = 0;

    Branch(Stash *stash, const QString &name);
    ~Branch() override;
};

} // namespace Obj
