// Test main of the shared constants module: a QCoreApplication, as the
// program has one, and the module's explicit start-up set-up.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "tags/registration.h"

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    Tags::registerTags();
    return RUN_ALL_TESTS();
}
