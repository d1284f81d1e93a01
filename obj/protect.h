// The protections table (object type 8): a form without a name of its own
// ("protect -o" takes none). It takes the rows of its fetch through the
// form base; nothing in this system makes one yet. Main thread only.

#pragma once

#include "obj/form.h"

namespace Obj
{

class Protect : public Form
{
    Q_OBJECT

public:
    static constexpr int objectType = 8;

    Protect(Stash *stash, const QString &name);
    ~Protect() override;

protected slots:
    void updateTaggedData(const Op::Operation &op, const Op::TagDict &data) override;
};

} // namespace Obj
