// Strict reading of the unsigned decimal numbers that the agents take from
// tagged replies (counter values, file sizes, file counts): digits only, no
// sign, no blanks, nothing past the given maximum. A reply that is not such
// a number is told apart from a zero.

#pragma once

#include <QStringView>
#include <QtGlobal>

namespace Obj
{

// True, with the value in *value, when the text is one or more decimal
// digits whose number is at most maximum.
bool readUnsignedDecimal(QStringView text, quint64 maximum, quint64 *value);

} // namespace Obj
