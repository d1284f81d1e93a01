// Identity values and the settings directory. On this platform the settings
// directories lie in the user's configuration folder; their names stay the
// tools' own dot-directory names, so siblings keep their relative layout.

#include "coreutil/appidentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "coreutil/xmlsettingsstore.h"

namespace
{

// The platform this build is for; the release and change are fixed.
constexpr const char *platform = "LINUX64";
constexpr const char *release = "9999.9.MAIN_SNAPSHOT";
constexpr const char *change = "2591497";

QString &storedApplicationName()
{
    static QString name;
    return name;
}

int storedToolKind = -1;

} // namespace

void setApplicationInfo(const QString &name)
{
    storedApplicationName() = name;
    QCoreApplication::setApplicationName(name);
    QCoreApplication::setOrganizationName(QStringLiteral("Quarnel"));
}

QString applicationName()
{
    return storedApplicationName();
}

QString buildIdentity()
{
    return QStringLiteral("%1/%2/%3")
        .arg(QLatin1String(platform), QLatin1String(release), QLatin1String(change));
}

QString programIdentity()
{
    return QStringLiteral("%1/%2").arg(applicationName(), buildIdentity());
}

void setToolKind(int kind)
{
    storedToolKind = kind;
}

int toolKind()
{
    return storedToolKind;
}

bool pathsCaseSensitive()
{
    // Local file names on this platform differ by case.
    return true;
}

bool pendingChangeSwitch()
{
    return false;
}

QString settingsDirectoryName(int kind)
{
    switch (kind)
    {
    case 2:
        return QStringLiteral(".zvadmin");
    case 3:
        return QStringLiteral(".zvmerge");
    case 4:
        return QStringLiteral(".duvadad");
    case 6:
        return QStringLiteral(".zvsandbox");
    default:
        return QStringLiteral(".zvqt");
    }
}

QString settingsBaseDirectory()
{
    return QDir::homePath();
}

void setUpSettingsDirectory()
{
    const QString path =
        settingsBaseDirectory() + QLatin1Char('/') + settingsDirectoryName(toolKind());
    if (!QFileInfo::exists(path))
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Owner-only: the log and settings of one user's tool.
        QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    XMLSettingsStore::setSettingsDirectory(path);
}

QString settingsDirectory()
{
    return XMLSettingsStore::settingsDirectory();
}
