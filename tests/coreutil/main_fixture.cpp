// Test main of the framework utilities: a QCoreApplication for the event
// loop that file-change notifications need, and the explicit start-up
// registrations that the program's own main makes.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "coreutil/charsetmap.h"
#include "coreutil/debuglog.h"
#include "coreutil/debuglog_p.h"
#include "coreutil/xmlserializable.h"

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    DebugLog::registerCategories();
    CharSetMap::registerCategories();
    registerXmlFactories();
    const int result = RUN_ALL_TESTS();
    // Watcher and output go while the application still exists.
    DebugLog::resetForTesting();
    return result;
}
