// Strict reading of the unsigned decimal numbers that the agents take from
// tagged replies (counter values, file sizes, file counts): digits only, no
// sign, no blanks, nothing past the given maximum. A reply that is not such
// a number is told apart from a zero. Change numbers (a counter that holds
// one, a change listed or given on a command line) are read by one rule,
// readChangeNumber, wherever they come from.

#pragma once

#include <QStringView>
#include <QtGlobal>

#include <limits>

namespace Obj
{

// True, with the value in *value, when the text is one or more decimal
// digits whose number is at most maximum.
bool readUnsignedDecimal(QStringView text, quint64 maximum, quint64 *value);

// The largest change number: servers keep change numbers and counters as
// signed 64-bit numbers.
constexpr quint64 maxChangeNumber = quint64(std::numeric_limits<qint64>::max());

// readUnsignedDecimal up to maxChangeNumber.
bool readChangeNumber(QStringView text, quint64 *value);

} // namespace Obj
