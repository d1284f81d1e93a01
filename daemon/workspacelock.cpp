// WorkspaceLock (see workspacelock.h).

#include "daemon/workspacelock.h"

#include <QCryptographicHash>
#include <QUrl>

#include "coreutil/controltext.h"
#include "coreutil/ownfile.h"
#include "daemon/systemerrortext.h"
#include "support/platform/fileio.h"
#include "support/platform/filelocks.h"
#include "support/platform/ids.h"
#include "support/platform/syserror.h"

namespace
{

// Well below the usual 255 bytes of a file name.
constexpr qsizetype longestName = 160;
// A process id and its line end, with room to spare.
constexpr int holderTextSize = 32;

QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral(".-_")));
}

// prefix, then the workspace and the other part ("@" is encoded in both,
// so the pair is one name and no other).
QString pairName(const char *prefix, const QString &other, const QString &client)
{
    const QString name = encoded(client) + QLatin1Char('@') + encoded(other);
    if (name.size() <= longestName) return QLatin1String(prefix) + name;
    const QByteArray digest =
        QCryptographicHash::hash((client + QChar(0) + other).toUtf8(), QCryptographicHash::Sha256);
    return QLatin1String(prefix) + QString::fromLatin1(digest.toHex());
}

} // namespace

WorkspaceLock::~WorkspaceLock()
{
    release();
}

void WorkspaceLock::release()
{
    // Closing the one descriptor of the open file ends its lock.
    if (fd >= 0) Platform::CloseFile(fd);
    fd = -1;
}

QString WorkspaceLock::fileName(const QString &port, const QString &client)
{
    return pairName("lock-", port, client);
}

QString WorkspaceLock::identityFileName(const QString &identity, const QString &client)
{
    return pairName("serverlock-", identity, client);
}

WorkspaceLock::Outcome WorkspaceLock::take(const QString &folder, const QString &port,
                                           const QString &client)
{
    return takeFile(folder, fileName(port, client));
}

WorkspaceLock::Outcome WorkspaceLock::takeFile(const QString &folder, const QString &name)
{
    release();
    lockPath = folder + QLatin1Char('/') + name;
    holderId = 0;
    foundText.clear();
    reasonText.clear();
    code = 0;
    Platform::OpenRequest request;
    request.access = 2;
    request.create = true;
    request.mode = 0600;
    // The file is truncated once locked: nothing but a file of this user
    // may be what that truncates.
    Platform::OwnFileOpen verdict = Platform::OwnFileOpen::Failed;
    const int opened = OwnFile::open(lockPath, request, &verdict, &reasonText, &foundText);
    if (opened < 0)
    {
        code = Platform::LastError();
        return verdict == Platform::OwnFileOpen::Failed ? Failed : Planted;
    }
    if (Platform::LockByte(opened, Platform::LockExclusiveTry) != 0)
    {
        code = Platform::LastError();
        if (!Platform::IsLockTaken(code))
        {
            Platform::CloseFile(opened);
            reasonText = systemErrorText(code);
            return Failed;
        }
        char text[holderTextSize] = {};
        const qint64 count = Platform::ReadFile(opened, text, sizeof text - 1);
        Platform::CloseFile(opened);
        if (count > 0)
        {
            bool number = false;
            const qint64 id = QByteArray(text, int(count)).trimmed().toLongLong(&number);
            holderId = number && id > 0 ? id : 0;
        }
        return HeldByAnother;
    }
    fd = opened;
    // Whoever finds the lock held reads who holds it; a shorter id than
    // the last holder's must leave none of its digits behind.
    const QByteArray id = QByteArray::number(Platform::ProcessId()) + '\n';
    if (Platform::TruncateFile(fd, 0) != 0 ||
        Platform::WriteFile(fd, id.constData(), id.size()) != id.size())
    {
        // The lock holds all the same; only the refusal of a second daemon
        // would lack the id.
        code = Platform::LastError();
    }
    return Taken;
}

QString WorkspaceLock::refusal(const QString &client, const QString &server) const
{
    const QString who = holderId > 0 ? QStringLiteral("process %1").arg(holderId)
                                     : QStringLiteral("another process");
    return ControlText::escaped(
        QStringLiteral("Another daemon works on workspace %1 of the server at %2: %3 holds %4. "
                       "This one ends.")
            .arg(client, server, who, lockPath));
}

QString WorkspaceLock::plantedRefusal(const QString &client) const
{
    return ControlText::escaped(
        QStringLiteral("The lock file %1 of workspace %2 is %3, not a regular file of user %4: "
                       "no daemon leaves that there, and it would keep no second daemon off. "
                       "Remove it and start again. This one ends.")
            .arg(lockPath, client, foundText, OwnFile::userName()));
}
