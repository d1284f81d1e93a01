// A second unit that includes the constants header, so the tests can compare
// its instances with their own (tags_test.cpp).

#include "tags/tags.h"

const QString *otherUnitCmdChanges()
{
    return &Tags::CmdChanges;
}
