// Internals shared by the query engine's sources: its misuse and bad-data
// warnings go to Qt's warning channel, each prefixed with the source file
// and line ("%s:%d - "), so a log reader can find the check that fired.

#pragma once

#include <QtGlobal>

// sourceFile is a short, build-independent name the including file defines.
#define QUERY_WARNING(format, ...) qWarning("%s:%d - " format, sourceFile, __LINE__, ##__VA_ARGS__)
