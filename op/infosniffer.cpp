// The information sniffer (infosniffer.h): the steps that take an "info"
// record apart, the time-zone offset and the process-wide per-port maps.

#include "op/infosniffer.h"

#include <QDateTime>
#include <QRegularExpression>

#include "op/context.h"
#include "op/operation.h"

namespace Op
{

namespace
{

// The per-port maps of the process, filled on the main thread only.
struct PortMaps
{
    QHash<QString, QString> cluster;
    QHash<QString, QString> serverId;
    QHash<QString, QString> serverName;
    QHash<QString, QString> serverAddress;
};

PortMaps &portMaps()
{
    static PortMaps maps;
    return maps;
}

// Decimal text to a number, 0 when it is none.
int snifferNumberOf(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

InfoSniffer::InfoSniffer(Context *context) : Sniffer(context) {}

InfoSniffer::~InfoSniffer() = default;

QString InfoSniffer::serverNameForPort(const QString &port)
{
    return portMaps().serverName.value(port);
}

QString InfoSniffer::serverAddressForPort(const QString &port)
{
    return portMaps().serverAddress.value(port);
}

QString InfoSniffer::serverIdForPort(const QString &port)
{
    return portMaps().serverId.value(port);
}

QString InfoSniffer::serverClusterForPort(const QString &port)
{
    return portMaps().cluster.value(port);
}

void InfoSniffer::reset()
{
    info = TagDict();
    timeZoneOffset = 0;
    configurableValues = QHash<QString, QString>();
}

void InfoSniffer::configurationChanging(const Op::Configuration &newConfiguration,
                                        const Op::Configuration &oldConfiguration)
{
    if (!oldConfiguration.isEquivalent(newConfiguration, true)) reset();
}

void InfoSniffer::connectOperation(Op::Operation *op)
{
    if (op->type() != OpTypes_h::OT_Info) return;
    connect(op, &Operation::taggedData, this, &InfoSniffer::infoTaggedData);
    connect(op, &Operation::message, this, &InfoSniffer::infoMessage);
}

void InfoSniffer::infoMessage(const Op::Operation &op, const Op::Message &msg)
{
    Q_UNUSED(op);
    Q_UNUSED(msg);
    reset();
}

int InfoSniffer::serverOffsetFromDate(const QString &serverDate)
{
    // Built once, on first use; a function-local static is thread-safe.
    static const QRegularExpression pattern(
        QStringLiteral("\\d\\d\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d ([-+])(\\d\\d\\d\\d) .*"));
    const QRegularExpressionMatch match = pattern.match(serverDate);
    if (!match.hasMatch()) return 0;
    const int sign = match.captured(1) == QLatin1String("-") ? -1 : 1;
    const int value = match.captured(2).toInt() * sign;
    // Both parts truncate towards zero and keep the sign of the value.
    return (value / 100) * 3600 + (value % 100) * 60;
}

int InfoSniffer::localOffsetNow()
{
    const QDateTime local = QDateTime::currentDateTime();
    const QDateTime utc = local.toUTC();
    return static_cast<int>(utc.date().daysTo(local.date()) * 86400 +
                            utc.time().secsTo(local.time()));
}

void InfoSniffer::infoTaggedData(const Op::Operation &op, const Op::TagDict &data)
{
    Q_UNUSED(op);
    // The numbered configurables replace the previous ones.
    QHash<QString, QString> values;
    for (int i = 0;; ++i)
    {
        const QString digits = QString::number(i);
        const auto name = data.constFind(QStringLiteral("configurableName") + digits);
        if (name == data.constEnd()) break;
        values.insert(name.value(), data.value(QStringLiteral("configurableValue") + digits));
    }
    configurableValues = values;

    // The whole record, and the client host as the server saw it.
    info = data;
    host = data.value(QStringLiteral("clientHost"));

    // The process-wide entries of the current port.
    const QString port = context()->configuration().port();
    PortMaps &maps = portMaps();
    const struct
    {
        const char *key;
        QHash<QString, QString> *map;
    } perPort[] = {{"serverCluster", &maps.cluster},
                   {"serverID", &maps.serverId},
                   {"serverName", &maps.serverName},
                   {"serverAddress", &maps.serverAddress}};
    for (const auto &entry : perPort)
    {
        const auto found = data.constFind(QLatin1String(entry.key));
        if (found != data.constEnd()) entry.map->insert(port, found.value());
    }

    // The facts of the server: its time-zone offset from ours, the server it
    // replicates, whether moves are off, its case handling, our address as
    // it saw it, LDAP logins and unloading.
    timeZoneOffset =
        serverOffsetFromDate(data.value(QStringLiteral("serverDate"))) - localOffsetNow();
    replicaOf = data.value(QStringLiteral("replica"));
    moveDisabled = data.value(QStringLiteral("move")) == QLatin1String("disabled");
    const auto caseHandlingValue = data.constFind(QStringLiteral("caseHandling"));
    if (caseHandlingValue == data.constEnd())
        caseHandlingCode = 0;
    else
        caseHandlingCode = caseHandlingValue.value() == QLatin1String("sensitive") ? 2 : 1;
    address = data.value(QStringLiteral("clientAddress"));
    if (data.contains(QStringLiteral("ldapAuth"))) ldapAuth = true;
    if (data.value(QStringLiteral("unloadSupport")) == QLatin1String("enabled"))
        unloadSupported = true;

    // The configured identity and name: their capitalised fields win over the
    // per-port entries of "serverID" and "serverName" above.
    id.clear();
    const auto capitalId = data.constFind(QStringLiteral("ServerID"));
    if (capitalId != data.constEnd())
    {
        id = capitalId.value();
        maps.serverId.insert(port, id);
    }
    configuredName.clear();
    const auto capitalName = data.constFind(QStringLiteral("ServerName"));
    if (capitalName != data.constEnd())
    {
        configuredName = capitalName.value();
        maps.serverName.insert(port, configuredName);
    }

    // What the server offers: its services, integration engine, version,
    // shared archives, stream-spec integration, default parent view and
    // whether a proxy stood between.
    services = data.value(QStringLiteral("serverServices"), QStringLiteral("standard"));
    if (data.contains(QStringLiteral("integEngine")))
        integEngine = snifferNumberOf(data.value(QStringLiteral("integEngine")));
    if (data.contains(QStringLiteral("serverVersion")))
        version = data.value(QStringLiteral("serverVersion"));
    if (data.contains(QStringLiteral("lbr.replication")))
        sharedArchives = data.value(QStringLiteral("lbr.replication")) == QLatin1String("shared");
    streamSpecInteg = data.contains(QStringLiteral("allowStreamSpecInteg"))
                          ? snifferNumberOf(data.value(QStringLiteral("allowStreamSpecInteg")))
                          : 0;
    const QString parent = data.value(QStringLiteral("parentViewDefault"));
    parentView = parent == QLatin1String("noinheritEligibleOnly")  ? 1
                 : parent == QLatin1String("noinheritReleaseOnly") ? 2
                                                                   : 0;
    if (data.contains(QStringLiteral("proxyVersion"))) proxied = true;
}

} // namespace Op

#include "moc_infosniffer.cpp"
