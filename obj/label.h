// One label spec (object type 6): a form whose "Access" field tells when it was
// last used. The label list (obj/labelformlist.h) makes them. Main thread only.

#pragma once

#include "obj/form.h"

namespace Obj
{

class Label : public Form
{
    Q_OBJECT

public:
    static constexpr int objectType = 6;

    Label(Stash *stash, const QString &name);
    ~Label() override;

    // The "Access" field as text.
    virtual QString accessStamp() const;
};

} // namespace Obj
