// The daemon's message handler: critical and fatal messages reach standard
// error with their label, a fatal one then aborts, and everything else is
// dropped.

#include <gtest/gtest.h>

#include <QString>

#include "daemon/messagehandler.h"

namespace messagehandler_test
{

namespace
{

TEST(MessageHandler, OnlyCriticalAndFatalReachStandardError)
{
    struct Case
    {
        const char *name;
        QtMsgType type;
        std::string err;
    };
    const Case cases[] = {
        {"debug", QtDebugMsg, ""},
        {"info", QtInfoMsg, ""},
        {"warning", QtWarningMsg, ""},
        {"critical", QtCriticalMsg, "Critical: disk \xc3\xa9 full\n"},
    };
    const QMessageLogContext context;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        messageHandler(c.type, context, QString::fromUtf8("disk \xc3\xa9 full"));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    }
}

TEST(MessageHandlerDeathTest, FatalAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QMessageLogContext context;
    EXPECT_DEATH(messageHandler(QtFatalMsg, context, QStringLiteral("broken")), "Fatal: broken\n");
}

} // namespace

} // namespace messagehandler_test
