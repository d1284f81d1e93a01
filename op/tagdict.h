// One record of a command's tagged output: field name to value. A missing
// field reads as an empty text. Implicitly shared, so records travel cheaply
// from the thread that runs a command to the one that handles its results.

#pragma once

#include <QHash>
#include <QMetaType>
#include <QString>

namespace Op
{

using TagDict = QHash<QString, QString>;

} // namespace Op
