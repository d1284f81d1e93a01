// ThumbConfig: the daemon's JSON configuration file, read once at start-up
// into its settings (ThumbSettings) and its external conversions
// (ThumbConversion) in configuration order, the order that decides which
// conversion wins a shared suffix. SIGHUP has main read it again.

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
    const QStringList &errors() const { return errorTexts; }
    // After load: a line for each key of the file the daemon does not know
    // (ConfigKeys), which it ignores; a start and --check show them.
    const QStringList &unknownKeys() const { return unknownKeyTexts; }
    // After a failed load: the lines it wrote to standard error.
    const QStringList &loadFailures() const { return loadFailureTexts; }

    const ThumbSettings &settings() const { return settingsData; }
    const ThumbConnection &connection() const { return settingsData.connection(); }
    const QString &logFile() const { return settingsData.logFile(); }
    qint64 logSizeLimit() const { return settingsData.logSizeLimit(); }
    const QString &statusFile() const { return settingsData.statusFile(); }
    int pollInterval() const { return settingsData.pollInterval(); }
    int nativeWidth() const { return settingsData.nativeWidth(); }
    int nativeHeight() const { return settingsData.nativeHeight(); }
    qint64 maxFileSize() const { return settingsData.maxFileSize(); }
    qint64 converterDiskLimit() const { return settingsData.converterDiskLimit(); }
    const ThumbConversionList &conversions() const { return conversionList; }
    // For the start-up check, which records each conversion's error.
    ThumbConversionList &conversions() { return conversionList; }

private:
    ThumbSettings settingsData;
    ThumbConversionList conversionList;
    QStringList errorTexts;
    QStringList unknownKeyTexts;
    QStringList loadFailureTexts;
};
