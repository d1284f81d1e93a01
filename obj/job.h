// One job (object type 5): a form whose "Status" field says where the job
// stands. The job list (obj/jobformlist.h) makes them. Main thread only.

#pragma once

#include "obj/form.h"

namespace Obj
{

class Job : public Form
{
    Q_OBJECT

public:
    static constexpr int objectType = 5;

    Job(Stash *stash, const QString &name);
    ~Job() override;

    // The "Status" field as text.
    virtual QString status() const;
};

} // namespace Obj
