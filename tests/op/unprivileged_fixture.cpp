// The unprivileged re-run (unprivileged_fixture.h).

#include "unprivileged_fixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

// Must be called from a running test, whose name becomes the child's filter. Here tells the caller
// to run its body itself; InChild means the child has run it or a failure was added; Impossible
// leaves the reason in *why. In the child the user id is no longer 0, so the same call returns
// Here and does not start another process.
UnprivilegedRun runUnprivileged(std::string *why)
{
    if (geteuid() != 0) return UnprivilegedRun::Here;
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter =
        QStringLiteral("--gtest_filter=%1.%2")
            .arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The home and temporary directories inherited from root may be closed to user 65534.
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
    environment.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                 QStringLiteral("--clear-groups"), QStringLiteral("--"),
                 QCoreApplication::applicationFilePath(), filter});
    if (!child.waitForStarted(10000))
    {
        ADD_FAILURE() << "setpriv did not start";
        return UnprivilegedRun::InChild;
    }
    if (!child.waitForFinished(120000))
    {
        child.kill();
        // Waiting after the kill lets the process be reaped before its QProcess is destroyed.
        child.waitForFinished(10000);
        ADD_FAILURE() << "the unprivileged run did not end";
        return UnprivilegedRun::InChild;
    }
    const QString output = QString::fromUtf8(child.readAll());
    if (!output.contains(QStringLiteral("[ RUN      ]")))
    {
        // The test binary never started as nobody (unreachable path).
        *why = output.toStdString();
        return UnprivilegedRun::Impossible;
    }
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // An exit code of 0 is not enough, since a skipped test gives it too.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    return UnprivilegedRun::InChild;
}
