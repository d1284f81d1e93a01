// Readers of numbered tagged fields: the fields a command sends once per
// row of a list inside one record, their names followed by a decimal index
// ("depotFile0", "depotFile1", ...). Callers of every layer above use them
// on the records of taggedData signals.

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "op/tagdict.h"

namespace Op
{

// The values of name + "0", name + "1", ... up to, not including, the first
// index that is missing (an empty value counts as present).
QStringList readNumberedTaggedValues(const TagDict &record, const QString &name);
// One record per index i while the first name + i is present, mapping each
// bare name to the value of name + i (empty when that one is missing).
QList<TagDict> readNumberedTaggedRecords(const TagDict &record, const QStringList &names);
// The value of the first name, in list order, present with a non-null
// value; a null text when none is.
QString firstTaggedValue(const TagDict &record, const QStringList &names);

} // namespace Op
