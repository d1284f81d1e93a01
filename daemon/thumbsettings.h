// ThumbSettings: the "settings" object of the daemon's configuration file
// (log file, polling interval, connection, thumbnail box, size limit), with
// ThumbConnection, its "connection" object. ThumbConfig reads it; main takes
// the log file and connection from it, the converter the rest.
//
// A number given with the wrong JSON type is an error that names the key:
// a mistyped "maxFileSize" must not silently switch the size check off.

#pragma once

#include <QString>
#include <QStringList>

class QJsonObject;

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
    // Reads the "settings" object; keys not listed are ignored. False when
    // a value has the wrong type; errors then receives one text per key.
    [[nodiscard]] bool parse(const QJsonObject &settings, QStringList *errors);

    // Empty means "duvadad.log" in the settings directory.
    const QString &logFile() const { return m_logFile; }
    // Seconds between polls.
    int pollInterval() const { return m_pollInterval; }
    const ThumbConnection &connection() const { return m_connection; }
    // The box a thumbnail is scaled into, in pixels.
    int nativeWidth() const { return m_nativeWidth; }
    int nativeHeight() const { return m_nativeHeight; }
    // Bytes; 0 means no size query.
    int maxFileSize() const { return m_maxFileSize; }

private:
    QString m_logFile;
    int m_pollInterval = 30;
    ThumbConnection m_connection;
    int m_nativeWidth = 160;
    int m_nativeHeight = 160;
    int m_maxFileSize = 0;
};
