// The protections table form (see protect.h).

#include "obj/protect.h"

namespace Obj
{

Protect::Protect(Stash *stash, const QString &name) : Form(objectType, stash)
{
    setName(name);
}

Protect::~Protect() = default;

void Protect::updateTaggedData(const Op::Operation &op, const Op::TagDict &data)
{
    Form::updateTaggedData(op, data);
}

} // namespace Obj

#include "moc_protect.cpp"
