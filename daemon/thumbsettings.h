// ThumbSettings: the "settings" object of the daemon's configuration file
// (log file and its size limit, polling interval, connection, thumbnail box,
// size limit), with
// ThumbConnection, its "connection" object. ThumbConfig reads it; main takes
// the log file and connection from it, the converter the rest.
//
// A value given with the wrong JSON type, or one that cannot work (a poll
// interval of 0, a negative size limit), is an error that names the key:
// a mistyped "maxFileSize" must not silently switch the size check off.

#pragma once

#include <QString>
#include <QStringList>

class QJsonObject;
class QJsonValue;

// The value as the configuration file wrote it (compact JSON), so that an
// error shows what was read: "30" for a string, 30 for a number.
QString jsonValueText(const QJsonValue &value);

struct ThumbConnection
{
    // Empty texts leave the client environment's values in place.
    QString port;
    QString user;
    QString client;
    // "allowCommandPipe": a server address that runs a local command
    // ("rsh:", "jsh:") is refused unless this is set.
    bool allowCommandPipe = false;
};

class ThumbSettings
{
public:
    // The longest poll interval in seconds (its milliseconds fit an int).
    static constexpr qint64 maxPollInterval = 2147483;
    // The largest size limit a JSON number holds exactly (2^53 - 1 bytes).
    static constexpr qint64 maxFileSizeLimit = (qint64(1) << 53) - 1;
    // The size at which the log is cut to its newest half.
    static constexpr qint64 defaultLogSizeLimit = 512000;

    // Reads the "settings" object; keys not listed are ignored. False when
    // a value has the wrong type or cannot work; errors then receives one
    // text per key.
    [[nodiscard]] bool parse(const QJsonObject &settings, QStringList *errors);

    // Empty means "duvadad.log" in the settings directory.
    const QString &logFile() const { return logPath; }
    // Bytes; 0 means the log is never cut (an external rotation keeps it).
    qint64 logSizeLimit() const { return logLimit; }
    // Empty means "duvadad.status.json" in the settings directory; the
    // Prometheus file "duvadad.prom" goes beside it.
    const QString &statusFile() const { return statusPath; }
    // Seconds between polls.
    int pollInterval() const { return pollSeconds; }
    const ThumbConnection &connection() const { return connectionSettings; }
    // The box a thumbnail is scaled into, in pixels.
    int nativeWidth() const { return boxWidth; }
    int nativeHeight() const { return boxHeight; }
    // Bytes; 0 means no size query.
    qint64 maxFileSize() const { return sizeLimit; }
    // Bytes a conversion's cell may hold, its converter's files together.
    qint64 converterDiskLimit() const { return converterDiskBytes; }

private:
    QString logPath;
    qint64 logLimit = defaultLogSizeLimit;
    QString statusPath;
    int pollSeconds = 30;
    ThumbConnection connectionSettings;
    int boxWidth = 160;
    int boxHeight = 160;
    qint64 sizeLimit = 0;
    qint64 converterDiskBytes = qint64(256) * 1024 * 1024;
};
