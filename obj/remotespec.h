// One remote spec (object type 9): a form with nothing of its own. The
// remote list (obj/remoteformlist.h) makes them. Main thread only.

#pragma once

#include "obj/form.h"

namespace Obj
{

class RemoteSpec : public Form
{
    Q_OBJECT

public:
    static constexpr int objectType = 9;

    RemoteSpec(Stash *stash, const QString &name);
    ~RemoteSpec() override;
};

} // namespace Obj
