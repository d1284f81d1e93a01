// The label form (see label.h).

#include "obj/label.h"

namespace Obj
{

Label::Label(Stash *stash, const QString &name) : Form(objectType, stash)
{
    setName(name);
}

Label::~Label() = default;

QString Label::accessStamp() const
{
    return field("Access").toString();
}

} // namespace Obj

#include "moc_label.cpp"
