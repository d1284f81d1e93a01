// ticketReason (see ticketreason.h). The listing of the user's addresses
// takes only the keys of the ticket file's lines, never their values.

#include "daemon/ticketreason.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "client/clientapi.h"
#include "client/ticketstore.h"
#include "support/environment.h"
#include "support/error.h"
#include "support/hostinfo.h"
#include "support/platform/filestatus.h"
#include "support/strbuf.h"

namespace
{

// The client environment's file of that kind, as the client library finds it.
QString clientFilePath(bool (*find)(StrBuf &, Environment *))
{
    ClientApi client;
    Environment environment;
    // The configuration is loaded for the client's current directory, so the path found can depend
    // on where the process runs.
    environment.LoadConfigFiles(client.GetCwd());
    StrBuf path;
    // The result of find is not checked; callers test the returned path for being empty instead.
    find(path, &environment);
    Error ignored;
    client.Final(&ignored);
    return QString::fromUtf8(path.Text(), path.Length());
}

// The addresses the file holds tickets for this user under, in file order.
QStringList addressesOf(const StrBuf &path, const QByteArray &user)
{
    StrBuf listing;
    const StrRef marker(user.constData(), int(user.size()));
    TicketStore(&path).List(marker, listing);
    QStringList addresses;
    for (const QString &line :
         QString::fromUtf8(listing.Text(), listing.Length()).split(QLatin1Char('\n')))
    {
        // The address is whatever stands before the first space. The empty piece that split leaves
        // after a final line end is skipped, and a repeated address keeps its first place.
        const QString address = line.section(QLatin1Char(' '), 0, 0);
        if (!address.isEmpty() && !addresses.contains(address)) addresses.append(address);
    }
    return addresses;
}

} // namespace

QString ticketReason(const QString &port, const QString &user)
{
    return ticketReason(ticketFilePath(), port, user);
}

// Tells three cases apart in order: no file, a ticket for this user and address, no such ticket.
// It makes no login attempt itself, so the answer only makes sense after one has failed.
QString ticketReason(const QString &path, const QString &port, const QString &user)
{
    const QFileInfo file(path);
    // isFile is also false for a folder, so that gets the same advice as a missing file.
    if (path.isEmpty() || !file.isFile())
        return QStringLiteral("There is no ticket file at %1: log in once as user '%2' at %3 "
                              "with the server's own client.")
            .arg(path.isEmpty() ? QStringLiteral("(no home folder)") : path, user, port);

    // The byte arrays are named locals so that the pointers handed to StrRef stay valid through
    // the lookup and the listing.
    const QByteArray pathBytes = path.toUtf8();
    const StrBuf storePath(StrRef(pathBytes.constData(), int(pathBytes.size())));
    const QByteArray portBytes = port.toUtf8();
    const QByteArray userBytes = user.toUtf8();
    TicketStore store(&storePath);
    if (store.Lookup(StrRef(portBytes.constData(), int(portBytes.size())),
                     StrRef(userBytes.constData(), int(userBytes.size()))))
        return QStringLiteral("The ticket file %1 holds a ticket for user '%2' at %3, but the "
                              "server refused it (expired, or replaced by a later login): log "
                              "in again.")
            .arg(path, user, port);

    // Reached only when the lookup found nothing, so the addresses listed here serve as hints to a
    // differently written port.
    const QStringList addresses = addressesOf(storePath, userBytes);
    QString text = QStringLiteral("The ticket file %1 holds no ticket for user '%2' at %3")
                       .arg(path, user, port);
    // The addresses are filled into their own literal before it is appended, so a percent sign in
    // the path or user already in text is not taken for a placeholder.
    if (addresses.isEmpty())
        text += QStringLiteral(", nor at any other address.");
    else
        text += QStringLiteral("; it holds one for that user at %1 (the address must be "
                               "written as the configuration's port gives it).")
                    .arg(addresses.join(QStringLiteral(", ")));
    return text;
}

QString ticketFilePath()
{
    return clientFilePath(&HostInfo::GetTicketFile);
}

QString trustFilePath()
{
    return clientFilePath(&HostInfo::GetTrustFile);
}

QString ticketFileModeWarning()
{
    return ticketFileModeWarning(ticketFilePath());
}

QString ticketFileModeWarning(const QString &path)
{
    Platform::FileStatus status;
    // The order matters: status is read only after StatPath has succeeded. The mask 077 keeps the
    // group and other bits: 0640 leaves 040 and warns, 0600 leaves 0 and returns empty.
    if (path.isEmpty() || Platform::StatPath(QFile::encodeName(path).constData(), &status) != 0 ||
        status.kind != Platform::FileKind::Regular || (status.mode & 077) == 0)
        return QString();
    // The mode is printed in octal, padded to four digits, as chmod takes it: 0644 appears as
    // 0644, not as decimal 420.
    return QStringLiteral("Warning: the ticket file %1 has mode %2, so other users may read its "
                          "tickets; make it readable by its owner only (chmod 600).")
        .arg(path)
        .arg(status.mode & 07777, 4, 8, QLatin1Char('0'));
}
