// The Debian package, made by cpack from this build tree (so with the
// program of this build, not a release): the files where the system reads
// them, the same as the repository's, the configuration and the log
// rotation as conffiles, dependencies worked out from the program's
// libraries, and no error from lintian; and the packaged program, run from
// the package's extracted tree, passes its --check against the test server
// and does a change's work there.
//
// Oracles: dpkg-deb (contents, control fields, control files), dpkg -x,
// gzip, lintian.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cstdio>

#include "engineserver_fixture.h"
#include "tools_fixture.h"

namespace package_test
{

using namespace DaemonTest;

namespace
{

// cpack and lintian over the sanitized program and its five reader modules
// take more than a minute on two loaded cores.
constexpr int packagingMs = 240000;

QString distPath(const char *name)
{
    return QStringLiteral(QUARNEL_SOURCE_DIR "/dist/") + QLatin1String(name);
}

TEST(DebianPackage, HoldsTheFilesTheSystemReadsAndItsProgramWorks)
{
    const QString dpkgDeb = QStandardPaths::findExecutable(QStringLiteral("dpkg-deb"));
    const QString dpkg = QStandardPaths::findExecutable(QStringLiteral("dpkg"));
    if (dpkgDeb.isEmpty() || dpkg.isEmpty()) GTEST_SKIP() << "dpkg is not installed";
    DuvadadRun run;
    ASSERT_TRUE(run.isValid());
    QByteArray out;
    QByteArray err;
    ASSERT_EQ(runTool(QStringLiteral(QUARNEL_CPACK_COMMAND),
                      {"-G", "DEB", "--config", QUARNEL_BINARY_DIR "/CPackConfig.cmake", "-B",
                       run.filePath("package")},
                      &out, &err, packagingMs),
              0)
        << out.constData() << err.constData();
    const QStringList debs = QDir(run.filePath("package")).entryList({"duvadad_*.deb"});
    ASSERT_EQ(debs.size(), 1) << out.constData();
    const QString deb = run.filePath("package/" + debs.first());

    ASSERT_EQ(runTool(dpkgDeb, {"-c", deb}, &out, &err), 0) << err.constData();
    const QString contents = QString::fromUtf8(out);
    // Each file where the system, man or an administrator looks for it,
    // with the repository's text.
    const struct
    {
        const char *installed;
        const char *source; // in dist/; null: not compared
    } files[] = {
        {"usr/bin/duvadad", nullptr},
        {"usr/lib/duvadad/readers/heif.so", nullptr},
        {"usr/lib/duvadad/readers/jxl.so", nullptr},
        {"usr/lib/duvadad/readers/raw.so", nullptr},
        {"usr/lib/duvadad/readers/pdf.so", nullptr},
        {"usr/lib/duvadad/readers/svg.so", nullptr},
        {"lib/systemd/system/duvadad.service", "duvadad.service"},
        {"usr/lib/sysusers.d/duvadad.conf", "duvadad.sysusers"},
        {"usr/lib/tmpfiles.d/duvadad.conf", "duvadad.tmpfiles"},
        {"etc/logrotate.d/duvadad", "duvadad.logrotate"},
        // Made from the example's settings and the shipped recipes: below.
        {"etc/duvadad/thumbconfig.json", nullptr},
        {"usr/share/man/man8/duvadad.8.gz", "duvadad.8"},
        {"usr/share/doc/duvadad/copyright", "deb/copyright"},
        {"usr/share/doc/duvadad/changelog.gz", nullptr},
        {"usr/share/doc/duvadad/README.md", nullptr},
    };
    const QString tree = run.filePath("tree");
    ASSERT_EQ(runTool(dpkg, {"-x", deb, tree}, &out, &err), 0) << err.constData();
    for (const auto &file : files)
    {
        SCOPED_TRACE(file.installed);
        EXPECT_TRUE(contents.contains(QStringLiteral(" ./") + QLatin1String(file.installed) +
                                      QLatin1Char('\n')))
            << contents.toStdString();
        if (!file.source) continue;
        const QString extracted = tree + QLatin1Char('/') + QLatin1String(file.installed);
        QByteArray text;
        if (extracted.endsWith(QLatin1String(".gz")))
            EXPECT_EQ(runTool(QStringLiteral("gzip"), {"-dc", extracted}, &text), 0);
        else
            text = readFile(extracted);
        EXPECT_EQ(text, readFile(distPath(file.source)));
    }

    // The configuration is the one the build made, its recipes those of
    // dist/conversions.json.
    const QByteArray packagedConfig = readFile(tree + "/etc/duvadad/thumbconfig.json");
    EXPECT_EQ(packagedConfig, readFile(QUARNEL_BINARY_DIR "/dist/thumbconfig.json"));
    EXPECT_EQ(QJsonDocument::fromJson(packagedConfig).object().value("conversions"),
              QJsonDocument::fromJson(readFile(distPath("conversions.json")))
                  .object()
                  .value("conversions"));
    // The package's version is the build's.
    ASSERT_EQ(runTool(dpkgDeb, {"-f", deb, "Version"}, &out, &err), 0) << err.constData();
    EXPECT_EQ(out.trimmed(), QByteArray(QUARNEL_PROJECT_VERSION));

    // The configuration and the rotation are the administrator's once
    // installed: an upgrade asks before it replaces an edited one.
    ASSERT_EQ(runTool(dpkgDeb, {"-e", deb, run.filePath("control")}, &out, &err), 0)
        << err.constData();
    EXPECT_EQ(readFile(run.filePath("control/conffiles")),
              "/etc/duvadad/thumbconfig.json\n/etc/logrotate.d/duvadad\n");
    ASSERT_EQ(runTool(dpkgDeb, {"-f", deb, "Depends"}, &out, &err), 0) << err.constData();
    // From the program's libraries, and the image reader plugins Qt loads
    // and the fonts the vector readers draw text with, which no library
    // names.
    for (const char *dependency : {"libqt6core6", "libqt6gui6", "libssl3", "libpng16-16", "libc6",
                                   "qt6-image-formats-plugins", "libpoppler-cpp0v5", "librsvg2-2",
                                   "libcairo2", "fonts-dejavu-core", "fonts-urw-base35"})
        EXPECT_TRUE(out.contains(dependency)) << dependency << ": " << out.constData();

    // The packaged program, from the extracted tree: its version, its check
    // of everything a start checks, and with its own render workers a
    // change's preview stored.
    const QString program = tree + QStringLiteral("/usr/bin/duvadad");
    ASSERT_TRUE(QFileInfo(program).isExecutable());
    EngineServer server;
    ASSERT_TRUE(startWithPhoto(server, run));
    ASSERT_TRUE(server.writeConfig(run));
    run.setProgram(program);
    const DuvadadResult version = run.run({"--version"});
    EXPECT_EQ(version.exitCode, 0) << version.out.constData();
    EXPECT_TRUE(version.out.contains("Rev. ZVTD/")) << version.out.constData();
    EXPECT_TRUE(version.out.contains("version " QUARNEL_PROJECT_VERSION " ("))
        << version.out.constData();
    // Every check a start makes passes, one line each.
    const DuvadadResult check = run.run({"-c", run.filePath("thumbconfig.json"), "--check"});
    EXPECT_EQ(check.exitCode, 0) << daemonRunContext(server, run, check);
    const QStringList checks = check.outLines().filter(QRegularExpression(QStringLiteral("^\\[")));
    EXPECT_GE(checks.size(), 10) << check.out.constData();
    for (const QString &line : checks)
        EXPECT_TRUE(line.startsWith(QLatin1String("[ok]"))) << line.toStdString();
    const DuvadadResult result = run.run({"-c", run.filePath("thumbconfig.json"), "-n", "1"});
    EXPECT_EQ(result.exitCode, 0) << daemonRunContext(server, run, result);
    EXPECT_EQ(server.thumbnails().keys(), QStringList{"//depot/a.png#1"});

    const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
    if (lintian.isEmpty()) GTEST_SKIP() << "lintian is not installed";
    // Its exit code is 0 unless it finds an error. With every tag shown
    // (information and pedantic ones too), only those the README explains
    // may be left; a sanitizer build (as the tests run) also lacks the
    // hardening a release has.
    EXPECT_EQ(runTool(lintian, {"-I", "--pedantic", deb}, &out, &err, packagingMs), 0)
        << out.constData() << err.constData();
    QStringList explained = {"binary-has-unneeded-section",
                             "package-supports-alternative-init-but-no-init.d-script",
                             "spelling-error-in-binary"};
#ifdef QUARNEL_SANITIZED
    explained << "hardening-no-pie"
              << "hardening-no-bindnow"
              << "hardening-no-fortify-functions";
#endif
    const QRegularExpression tagLine(QStringLiteral("^([EWIPXO]): duvadad[^:]*: (\\S+)"));
    for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n')))
    {
        const QRegularExpressionMatch tag = tagLine.match(line);
        if (!tag.hasMatch()) continue;
        EXPECT_TRUE(explained.contains(tag.captured(2))) << line.toStdString();
        // The spellings lintian finds: a text the system was given, and
        // machine code of an optimised build that happens to spell a word.
        if (tag.captured(2) == QLatin1String("spelling-error-in-binary"))
        {
            EXPECT_TRUE(line.contains(QLatin1String(" withing within ")) ||
                        line.contains(QLatin1String(" userA users ")))
                << line.toStdString();
        }
    }
    std::printf("lintian -I --pedantic on %s:\n%s", qPrintable(debs.first()),
                out.isEmpty() ? "(nothing)\n" : out.constData());
}

} // namespace

} // namespace package_test
