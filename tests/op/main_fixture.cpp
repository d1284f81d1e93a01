// Test main of the operations layer: a QCoreApplication for queued signals
// and posted events, and the explicit start-up registrations that the
// program's own main makes.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "coreutil/debuglog.h"
#include "coreutil/debuglog_p.h"
#include "op/registration.h"
#include "tags/registration.h"

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    DebugLog::registerCategories();
    Tags::registerTags();
    Op::registerOp();
    const int result = RUN_ALL_TESTS();
    DebugLog::resetForTesting();
    return result;
}
