// PortOrigin (see portorigin.h). The environment is read again here, with
// the sources the client library resolves ZVPORT from, because the address
// alone does not say which of them gave it.

#include "daemon/portorigin.h"

#include <QDir>

#include "coreutil/localcodepage.h"
#include "support/environment.h"
#include "support/strbuf.h"

namespace
{

// The exact phrase advise() looks for; a reason worded differently passes through unchanged.
const QString libraryAdvice = QStringLiteral("check $ZVPORT");

// The entry's own origin, decoded from the local code page, wins over the generic where:
// "/srv/.zvconfig" yields "ZVPORT in /srv/.zvconfig".
QString variableIn(const EnvironmentEntry &entry, const QString &where)
{
    return QStringLiteral("ZVPORT in ") +
           (entry.origin.Length() != 0
                ? LocalCodePage::toUnicode(entry.origin.Text(), qsizetype(entry.origin.Length()))
                : where);
}

} // namespace

PortOrigin PortOrigin::find(const QString &configurationFile, bool fromConfiguration,
                            const QString &port)
{
    const QString key = QStringLiteral("settings.connection.port in ") + configurationFile;
    if (fromConfiguration) return PortOrigin(key);

    Environment environment;
    // Held in a named variable so that the bytes behind constData() outlive the call below.
    const QByteArray directory = LocalCodePage::fromUnicode(QDir::currentPath());
    environment.LoadConfigFiles(StrRef(directory.constData()));
    const EnvironmentEntry &entry = *environment.Lookup("ZVPORT");
    // An empty value counts as unset whatever its source, so this test precedes the switch on
    // type.
    if (entry.value.Length() == 0 || entry.type == Environment::SRC_UNSET)
        return PortOrigin(QStringLiteral("%1, which is not set, nor is ZVPORT: %2 is the default")
                              .arg(key, port));
    switch (entry.type)
    {
    case Environment::SRC_CONFIG:
        return PortOrigin(variableIn(entry, QStringLiteral("a client configuration file")));
    case Environment::SRC_ENVFILE:
        return PortOrigin(variableIn(entry, QStringLiteral("the client environment file")));
    case Environment::SRC_USER:
        return PortOrigin(variableIn(entry, QStringLiteral("the per-user client settings")));
    case Environment::SRC_MACHINE:
        return PortOrigin(variableIn(entry, QStringLiteral("the machine's client settings")));
    // Any remaining source type is reported as the plain environment variable.
    default:
        return PortOrigin(QStringLiteral("$ZVPORT"));
    }
}

QString PortOrigin::advise(const QString &reason, bool *advised) const
{
    // A default-constructed PortOrigin has an empty origin; without this test the advice would
    // shrink to a bare "check ".
    const bool holds = !origin.isEmpty() && reason.contains(libraryAdvice);
    if (advised) *advised = holds;
    if (!holds) return reason;
    // Works on a copy and replaces every occurrence. With origin "$ZVPORT" the text comes out the
    // same, yet *advised is still true.
    return QString(reason).replace(libraryAdvice, QStringLiteral("check ") + origin);
}
