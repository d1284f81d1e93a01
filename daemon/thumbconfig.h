// ThumbConfig: the daemon's JSON configuration file, read once at start-up
// into its settings (ThumbSettings) and its external conversions
// (ThumbConversion) in configuration order, the order that decides which
// conversion wins a shared suffix. Nothing watches the file afterwards.

#pragma once

#include <QStringList>

#include "daemon/thumbconversion.h"
#include "daemon/thumbsettings.h"

class QJsonObject;

class ThumbConfig
{
public:
    // Reads and parses the file. False when it cannot be opened, is not
    // JSON, is not a JSON object or holds a value of the wrong type; the
    // reason is written to standard error.
    [[nodiscard]] bool load(const QString &path);

    // Reads "settings", then replaces the conversions by those of
    // "conversions". False when a value has the wrong type or cannot work;
    // errors() then names each such key.
    [[nodiscard]] bool parse(const QJsonObject &object);
    const QStringList &errors() const { return m_errors; }

    const ThumbSettings &settings() const { return m_settings; }
    const ThumbConnection &connection() const { return m_settings.connection(); }
    const QString &logFile() const { return m_settings.logFile(); }
    int pollInterval() const { return m_settings.pollInterval(); }
    int nativeWidth() const { return m_settings.nativeWidth(); }
    int nativeHeight() const { return m_settings.nativeHeight(); }
    qint64 maxFileSize() const { return m_settings.maxFileSize(); }
    const ThumbConversionList &conversions() const { return m_conversions; }
    // For the start-up check, which records each conversion's error.
    ThumbConversionList &conversions() { return m_conversions; }

private:
    ThumbSettings m_settings;
    ThumbConversionList m_conversions;
    QStringList m_errors;
};
