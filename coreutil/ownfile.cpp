// OwnFile (see ownfile.h).

#include "coreutil/ownfile.h"

#include <QFile>

#include "support/platform/host.h"
#include "support/platform/syserror.h"
#include "support/strbuf.h"

namespace
{

// A user id without a login name still gives something to print: 1001 becomes "id 1001".
QString nameOf(unsigned user)
{
    StrBuf name;
    if (Platform::UserNameOf(user, name)) return QString::fromLocal8Bit(name.Text());
    return QStringLiteral("id %1").arg(user);
}

QString systemReason(int code)
{
    // The buffer starts zeroed, so it reads as an empty string if nothing is written to it.
    char text[256] = {};
    Platform::ErrorText(code, text, int(sizeof text));
    return QString::fromLocal8Bit(text);
}

} // namespace

namespace OwnFile
{

int open(const QString &path, const Platform::OpenRequest &request, Platform::OwnFileOpen *found,
         QString *reason, QString *what)
{
    int fd = -1;
    unsigned owner = 0;
    const Platform::OwnFileOpen verdict =
        Platform::OpenOwnFile(QFile::encodeName(path).constData(), request, &fd, &owner);
    // The error code is taken straight after the open, because the name and message lookups below
    // may change it. It is put back before returning, so the caller can still read the open's own
    // error.
    const int code = Platform::LastError();
    if (found) *found = verdict;
    // True when something other than the wanted file is at the path; a plain failure has only the
    // system's error to report.
    const bool planted =
        verdict != Platform::OwnFileOpen::Failed && verdict != Platform::OwnFileOpen::Opened;
    if (what) *what = planted ? whatIsThere(verdict, owner) : QString();
    // On success *reason is left as it was, whereas *what is cleared.
    if (reason && verdict == Platform::OwnFileOpen::Failed)
        *reason = systemReason(code);
    else if (reason && planted)
        *reason = QStringLiteral("it is %1, not a regular file of user %2")
                      .arg(whatIsThere(verdict, owner), userName());
    Platform::SetLastError(code);
    return fd;
}

// The owner matters only for OtherOwner; the other verdicts ignore it.
QString whatIsThere(Platform::OwnFileOpen found, unsigned owner)
{
    using Platform::OwnFileOpen;
    switch (found)
    {
    case OwnFileOpen::SymbolicLink:
        return QStringLiteral("a symbolic link");
    case OwnFileOpen::Directory:
        return QStringLiteral("a folder");
    case OwnFileOpen::Fifo:
        return QStringLiteral("a FIFO");
    case OwnFileOpen::Socket:
        return QStringLiteral("a socket");
    case OwnFileOpen::Device:
        return QStringLiteral("a device");
    case OwnFileOpen::OtherOwner:
        return QStringLiteral("a file of user %1").arg(nameOf(owner));
    case OwnFileOpen::Opened:
    case OwnFileOpen::Failed:
        break;
    }
    // Opened and Failed end here. The switch has no default label, so a compiler that checks enum
    // switches can point out a new verdict.
    return QStringLiteral("a regular file");
}

QString userName()
{
    return nameOf(Platform::EffectiveUserId());
}

} // namespace OwnFile
