// One repo spec (object type 10): a form whose "Access" field tells when it was
// last used. The repo list (obj/repoformlist.h) makes them. Main thread only.

#pragma once

#include "obj/form.h"

namespace Obj
{

class Repo : public Form
{
    Q_OBJECT

public:
    static constexpr int objectType = 10;

    Repo(Stash *stash, const QString &name);
    ~Repo() override;

    // The "Access" field as text.
    virtual QString accessStamp() const;
};

} // namespace Obj
