// The distributed-workspace change lists' meta-objects (see dvcschangelists.h).

#include "obj/dvcschangelists.h"

#include "moc_dvcschangelists.cpp"
