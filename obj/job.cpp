// The job form (see job.h).

#include "obj/job.h"

namespace Obj
{

Job::Job(Stash *stash, const QString &name) : Form(objectType, stash)
{
    setName(name);
}

Job::~Job() = default;

QString Job::status() const
{
    return field("Status").toString();
}

} // namespace Obj

#include "moc_job.cpp"
