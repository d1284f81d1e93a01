// TestSettings: the settings tests give the daemon through environment
// variables of their own, so that a run can be short (a render's time
// limit, the connection back-off) without the daemon growing options an
// administrator would see. Each variable holds "name=value,name=value";
// a name it does not know, a value that is not a positive number and an
// unset variable leave the daemon's own value.
//
// For tests only and documented nowhere else: RenderLimits reads
// DUVADAD_TEST_RENDER_LIMITS, the converter DUVADAD_TEST_LINK_RETRY.

#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>

namespace TestSettings
{

// The positive numbers of the variable, by name.
QHash<QString, qint64> values(const char *variable);

} // namespace TestSettings
