// The information sniffer: watches every "info" operation the context runs
// and keeps its last tagged record and the facts taken from it (client host,
// server identity and services, case handling, the server's time zone, its
// configurables and some feature flags). It also records, for the whole
// process, by which name and address the server of each port answered; the
// object cache builds its per-server key from those. Main thread only.

#pragma once

#include <QHash>
#include <QString>

#include "op/message.h"
#include "op/sniffer.h"
#include "op/tagdict.h"

namespace Op
{

class InfoSniffer : public Sniffer
{
    Q_OBJECT

public:
    explicit InfoSniffer(Context *context);
    ~InfoSniffer() override;

    TagDict serverInfo() const { return info; }
    QString clientHost() const { return host; }
    QString serverServices() const { return services; }
    // 0 not reported, 1 case-insensitive, 2 "sensitive".
    int caseHandling() const { return caseHandlingCode; }
    QHash<QString, QString> configurables() const { return configurableValues; }
    bool isProxied() const { return proxied; }
    bool isLdapAuth() const { return ldapAuth; }
    // The server's offset from UTC minus the local one, in seconds.
    int serverTimeZoneOffset() const { return timeZoneOffset; }
    bool useServerTimeZone() const { return serverTimeZonePreferred; }
    void setUseServerTimeZone(bool on) { serverTimeZonePreferred = on; }

    QString serverId() const { return id; }
    QString serverConfiguredName() const { return configuredName; }
    QString serverVersion() const { return version; }
    QString replica() const { return replicaOf; }
    QString clientAddress() const { return address; }
    bool isMoveDisabled() const { return moveDisabled; }
    bool isUnloadSupported() const { return unloadSupported; }
    int integrationEngine() const { return integEngine; }
    bool hasSharedArchives() const { return sharedArchives; }
    int streamSpecIntegration() const { return streamSpecInteg; }
    // 1 "noinheritEligibleOnly", 2 "noinheritReleaseOnly", else 0.
    int parentViewDefault() const { return parentView; }

    // The process-wide entries for a port; empty when none was recorded.
    static QString serverNameForPort(const QString &port);
    static QString serverAddressForPort(const QString &port);
    static QString serverIdForPort(const QString &port);
    static QString serverClusterForPort(const QString &port);

    // The server's offset from UTC, in seconds, from a server date such as
    // "2024/03/01 10:00:00 +0530 IST"; 0 when the text does not match.
    static int serverOffsetFromDate(const QString &serverDate);
    // The local machine's offset from UTC now, in seconds.
    static int localOffsetNow();

    // Forgets the record, the offset and the configurables.
    void reset();

public slots:
    void configurationChanging(const Op::Configuration &newConfiguration,
                               const Op::Configuration &oldConfiguration) override;
    void connectOperation(Op::Operation *op) override;
    void infoTaggedData(const Op::Operation &op, const Op::TagDict &data);
    void infoMessage(const Op::Operation &op, const Op::Message &msg);

private:
    TagDict info;
    QString host;
    bool serverTimeZonePreferred = false;
    int timeZoneOffset = 0;
    int integEngine = 3;
    bool sharedArchives = false;
    QString id;
    QString configuredName;
    QString services;
    QString version;
    QString replicaOf;
    QString address;
    bool moveDisabled = false;
    int caseHandlingCode = 0;
    bool unloadSupported = false;
    bool ldapAuth = false;
    int streamSpecInteg = 1;
    int parentView = 0;
    QHash<QString, QString> configurableValues;
    bool proxied = false;
};

} // namespace Op
