// The tool's identity texts and its settings directory: the directory name
// per tool kind, the configuration folder it lies in, and its creation.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "coreutil/appidentity.h"
#include "coreutil/xmlsettingsstore.h"

namespace appidentity_test
{

namespace
{

// Sets an environment variable for the life of the object.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const QByteArray *value)
        : name(name), had(qEnvironmentVariableIsSet(name)), old(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (had)
            qputenv(name, old);
        else
            qunsetenv(name);
    }

private:
    const char *name;
    bool had;
    QByteArray old;
};

TEST(AppIdentityTest, IdentityTexts)
{
    const QString oldName = QCoreApplication::applicationName();
    setApplicationInfo(QStringLiteral("DUVadad"));
    EXPECT_EQ(applicationName(), QStringLiteral("DUVadad"));
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("DUVadad"));
    EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("Quarnel"));
    EXPECT_EQ(buildIdentity(), QStringLiteral("LINUX64/9999.9.MAIN_SNAPSHOT/2591497"));
    EXPECT_EQ(programIdentity(), QStringLiteral("DUVadad/LINUX64/9999.9.MAIN_SNAPSHOT/2591497"));
    EXPECT_TRUE(pathsCaseSensitive());
    EXPECT_FALSE(pendingChangeSwitch());
    QCoreApplication::setApplicationName(oldName);
}

TEST(AppIdentityTest, SettingsDirectoryPerToolKind)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray homePath = QFile::encodeName(home.path());
    const QByteArray xdg = homePath + "/xdg";
    const int oldKind = toolKind();

    // The configuration home of other programs never moves a tool's folder.
    const struct
    {
        const char *name;
        int kind;
        const QByteArray *configHome; // null: unset
        const char *expected;         // relative to the home directory
    } cases[] = {
        {"daemon", 4, nullptr, ".duvadad"},
        {"daemon, XDG_CONFIG_HOME set", 4, &xdg, ".duvadad"},
        {"kind not set", -1, nullptr, ".zvqt"},
        {"kind without a row", 9, nullptr, ".zvqt"},
        {"kind 2", 2, nullptr, ".zvadmin"},
        {"kind 3", 3, nullptr, ".zvmerge"},
        {"kind 6", 6, nullptr, ".zvsandbox"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        ScopedEnv setHome("HOME", &homePath);
        ScopedEnv setConfig("XDG_CONFIG_HOME", c.configHome);
        setToolKind(c.kind);
        setUpSettingsDirectory();
        const QString expected = home.filePath(QString::fromLatin1(c.expected));
        EXPECT_EQ(settingsDirectory(), expected);
        EXPECT_EQ(XMLSettingsStore::settingsDirectory(), expected);
        const QFileInfo info(expected);
        EXPECT_TRUE(info.isDir());
        // Only the owner reaches the tool's settings and log.
        EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                        QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
                  QFile::Permissions());
        // Setting up again keeps what is there.
        QFile marker(expected + QStringLiteral("/marker"));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.close();
        setUpSettingsDirectory();
        EXPECT_TRUE(marker.exists());
    }
    setToolKind(oldKind);
    XMLSettingsStore::setSettingsDirectory(QString());
}

TEST(AppIdentityTest, SettingsDirectoryThatCannotBeCreatedIsNotReported)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // A home that is a plain file, so the folder cannot be made in it.
    QFile blocker(home.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray blockedHome = QFile::encodeName(blocker.fileName());
    ScopedEnv setHome("HOME", &blockedHome);
    const int oldKind = toolKind();
    setToolKind(4);
    setUpSettingsDirectory();
    EXPECT_EQ(settingsDirectory(), blocker.fileName() + QStringLiteral("/.duvadad"));
    EXPECT_FALSE(QFileInfo(settingsDirectory()).isDir());

    // Saves into it fail instead.
    const QString key = QStringLiteral("ApplicationSettings.xml");
    ASSERT_TRUE(XMLSettingsStore::openFile(settingsDirectory(), key, key, false));
    EXPECT_FALSE(XMLSettingsStore::save(key));
    XMLSettingsStore::closeFile(key);
    setToolKind(oldKind);
    XMLSettingsStore::setSettingsDirectory(QString());
}

} // namespace

} // namespace appidentity_test
