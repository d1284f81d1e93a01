// WorkspaceLock (see workspacelock.h).

#include "daemon/workspacelock.h"

#include <QCryptographicHash>
#include <QFile>
#include <QUrl>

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

} // namespace

WorkspaceLock::~WorkspaceLock()
{
    // Closing the one descriptor of the open file ends its lock.
    if (fd >= 0) Platform::CloseFile(fd);
}

QString WorkspaceLock::fileName(const QString &port, const QString &client)
{
    // "@" is encoded in both parts, so the pair is one name and no other.
    const QString name = encoded(client) + QLatin1Char('@') + encoded(port);
    if (name.size() <= longestName) return QStringLiteral("lock-") + name;
    const QByteArray digest =
        QCryptographicHash::hash((client + QChar(0) + port).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("lock-") + QString::fromLatin1(digest.toHex());
}

WorkspaceLock::Outcome WorkspaceLock::take(const QString &folder, const QString &port,
                                           const QString &client)
{
    lockPath = folder + QLatin1Char('/') + fileName(port, client);
    const QByteArray name = QFile::encodeName(lockPath);
    Platform::OpenRequest request;
    request.access = 2;
    request.create = true;
    // The file is truncated once locked: a link planted in its place must
    // never lead that to another file.
    request.noFollow = true;
    request.mode = 0600;
    const int opened = Platform::OpenFile(name.constData(), request);
    if (opened < 0)
    {
        code = Platform::LastError();
        return Failed;
    }
    if (Platform::LockByte(opened, Platform::LockExclusiveTry) != 0)
    {
        code = Platform::LastError();
        if (!Platform::IsLockTaken(code))
        {
            Platform::CloseFile(opened);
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
