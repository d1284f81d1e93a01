// The property check of the fuzz targets: it names the property that
// failed, and its line, before it stops the run.

#pragma once

#include <cstdio>
#include <cstdlib>

#define Check(ok)                                                                                  \
    do                                                                                             \
    {                                                                                              \
        if (!(ok))                                                                                 \
        {                                                                                          \
            std::fprintf(stderr, "property failed: %s (line %d)\n", #ok, __LINE__);                \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)
