// Test main of the object model: a QCoreApplication for queued signals and
// posted events, and the explicit start-up registrations that the program's
// own main makes, lower layers first.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "coreutil/debuglog.h"
#include "coreutil/debuglog_p.h"
#include "coreutil/hooks.h"
#include "coreutil/prefsmanager.h"
#include "obj/registration.h"
#include "op/registration.h"
#include "tags/registration.h"

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // The settings manager the stashes read their settings through.
    Prefs::registerManagerHooks();
    HookRunner hooks;
    QCoreApplication app(argc, argv);
    DebugLog::registerCategories();
    Tags::registerTags();
    Op::registerOp();
    Obj::registerObj();
    const int result = RUN_ALL_TESTS();
    DebugLog::resetForTesting();
    return result;
}
