// The system's own words for an error code (errno), as the daemon's lines
// quote them: "Permission denied", "No space left on device".

#pragma once

#include <QString>

QString systemErrorText(int code);
