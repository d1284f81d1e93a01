// Report texts of the severities.

#include "support/errorid.h"

const char *const ErrorSeverityText[5] = {"empty", "info", "warning", "error", "error"};
