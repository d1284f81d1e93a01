// One file's record of tagged "fstat" output, the argument of the
// operation's fstatData signal. The record is filled by the fstat task; its
// fields come with that task, so for now the type is only known to the
// signal and to the meta-type system.

#pragma once

#include <QMetaType>

namespace Op
{

struct Fstat
{
};

} // namespace Op

Q_DECLARE_METATYPE(Op::Fstat)
