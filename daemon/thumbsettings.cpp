// ThumbSettings (see thumbsettings.h). The reading rules follow the keys'
// JSON types; a value of another type, or one that cannot work, is reported
// with its key, its value and what the key takes, instead of being read as
// 0 or left out.

#include "daemon/thumbsettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

// A JSON number that is whole and lies within lowest and highest (both
// exactly representable as a double).
bool readWholeNumber(const QJsonValue &value, qint64 lowest, qint64 highest, qint64 *out)
{
    if (!value.isDouble()) return false;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || number < double(lowest) ||
        number > double(highest))
        return false;
    *out = qint64(number);
    return true;
}

QString wholeNumberError(const QString &key, const char *unit, qint64 lowest, qint64 highest,
                         const QJsonValue &value)
{
    return QStringLiteral("%1 must be a whole number of %2 between %3 and %4, not %5")
        .arg(key, QLatin1String(unit))
        .arg(lowest)
        .arg(highest)
        .arg(jsonValueText(value));
}

// A size may also be written as a JSON string holding a decimal number.
bool readSize(const QJsonValue &value, int *out)
{
    qint64 number = 0;
    if (value.isString())
    {
        bool ok = false;
        number = value.toString().toInt(&ok, 10);
        if (!ok || number < 1) return false;
    }
    else if (!readWholeNumber(value, 1, std::numeric_limits<int>::max(), &number))
        return false;
    *out = int(number);
    return true;
}

// A text key: absent leaves out as it is; anything but a string is an error.
void readText(const QJsonObject &object, const char *name, const QString &key, QString *out,
              QStringList *errors)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined()) return;
    if (value.isString())
        *out = value.toString();
    else
        errors->append(
            QStringLiteral("%1 must be a string, not %2").arg(key, jsonValueText(value)));
}

bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace

bool ThumbSettings::parse(const QJsonObject &settings, QStringList *errors)
{
    const int errorsBefore = errors->size();

    readText(settings, "logFile", QStringLiteral("\"settings\".\"logFile\""), &logPath, errors);
    const QJsonValue logSizeLimit = settings.value(QLatin1String("logSizeLimit"));
    if (!logSizeLimit.isUndefined() &&
        !readWholeNumber(logSizeLimit, 0, maxFileSizeLimit, &logLimit))
        errors->append(wholeNumberError(QStringLiteral("\"settings\".\"logSizeLimit\""), "bytes", 0,
                                        maxFileSizeLimit, logSizeLimit));
    readText(settings, "statusFile", QStringLiteral("\"settings\".\"statusFile\""), &statusPath,
             errors);

    const QJsonValue pollInterval = settings.value(QLatin1String("pollInterval"));
    qint64 seconds = 0;
    if (!pollInterval.isUndefined())
    {
        if (readWholeNumber(pollInterval, 1, maxPollInterval, &seconds))
            pollSeconds = int(seconds);
        else
            errors->append(wholeNumberError(QStringLiteral("\"settings\".\"pollInterval\""),
                                            "seconds", 1, maxPollInterval, pollInterval));
    }

    const QJsonValue connectionValue = settings.value(QLatin1String("connection"));
    if (!connectionValue.isUndefined() && !connectionValue.isObject())
        errors->append(QStringLiteral("\"settings\".\"connection\" must be an object holding "
                                      "\"port\", \"user\" and \"client\", not %1")
                           .arg(jsonValueText(connectionValue)));
    const QJsonObject connection = connectionValue.toObject();
    readText(connection, "port", QStringLiteral("\"settings\".\"connection\".\"port\""),
             &connectionSettings.port, errors);
    // An empty address would quietly fall back to ZVPORT or the client
    // library's default and fail far from its cause.
    const QJsonValue port = connection.value(QLatin1String("port"));
    if (port.isString() && port.toString().trimmed().isEmpty())
        errors->append(QStringLiteral("\"settings\".\"connection\".\"port\" must be a server "
                                      "address such as \"ssl:vcs.example.com:1666\" (leave the "
                                      "key out to take ZVPORT), not %1")
                           .arg(jsonValueText(port)));
    readText(connection, "user", QStringLiteral("\"settings\".\"connection\".\"user\""),
             &connectionSettings.user, errors);
    readText(connection, "client", QStringLiteral("\"settings\".\"connection\".\"client\""),
             &connectionSettings.client, errors);
    // A name with a line break would split the console's start line (and
    // every line naming it); no server takes such a name anyway.
    for (const char *name : {"user", "client"})
    {
        const QJsonValue value = connection.value(QLatin1String(name));
        if (value.isString() && hasControlCharacter(value.toString()))
            errors->append(QStringLiteral("\"settings\".\"connection\".\"%1\" must hold no "
                                          "control characters (line breaks, tabs, escapes), "
                                          "not %2")
                               .arg(QLatin1String(name), jsonValueText(value)));
    }
    if (connection.contains(QLatin1String("allowCommandPipe")))
    {
        const QJsonValue allow = connection.value(QLatin1String("allowCommandPipe"));
        if (allow.isBool())
            connectionSettings.allowCommandPipe = allow.toBool();
        else
            errors->append(QStringLiteral("\"settings\".\"connection\".\"allowCommandPipe\" "
                                          "must be true or false, not %1")
                               .arg(jsonValueText(allow)));
    }

    if (settings.contains(QLatin1String("nativeSize")))
    {
        const QJsonValue nativeSize = settings.value(QLatin1String("nativeSize"));
        if (!nativeSize.isObject())
        {
            errors->append(QStringLiteral("\"settings\".\"nativeSize\" must be an object holding "
                                          "\"width\" and \"height\", not %1")
                               .arg(jsonValueText(nativeSize)));
        }
        else
        {
            // A box below one pixel makes every preview fail while the
            // counter moves on: refused at start instead.
            const QJsonObject box = nativeSize.toObject();
            const QJsonValue width = box.value(QLatin1String("width"));
            if (!width.isUndefined() && !readSize(width, &boxWidth))
                errors->append(
                    wholeNumberError(QStringLiteral("\"settings\".\"nativeSize\".\"width\""),
                                     "pixels", 1, std::numeric_limits<int>::max(), width));
            const QJsonValue height = box.value(QLatin1String("height"));
            if (!height.isUndefined() && !readSize(height, &boxHeight))
                errors->append(
                    wholeNumberError(QStringLiteral("\"settings\".\"nativeSize\".\"height\""),
                                     "pixels", 1, std::numeric_limits<int>::max(), height));
        }
    }

    // 64 bits: a limit above 2 GiB must be possible. A negative one cannot
    // work.
    const QJsonValue maxFileSize = settings.value(QLatin1String("maxFileSize"));
    if (!maxFileSize.isUndefined() &&
        !readWholeNumber(maxFileSize, 0, maxFileSizeLimit, &sizeLimit))
        errors->append(wholeNumberError(QStringLiteral("\"settings\".\"maxFileSize\""), "bytes", 0,
                                        maxFileSizeLimit, maxFileSize));

    const QJsonValue converterDisk = settings.value(QLatin1String("converterDiskLimit"));
    if (!converterDisk.isUndefined() &&
        !readWholeNumber(converterDisk, 1, maxFileSizeLimit, &converterDiskBytes))
        errors->append(wholeNumberError(QStringLiteral("\"settings\".\"converterDiskLimit\""),
                                        "bytes", 1, maxFileSizeLimit, converterDisk));

    return errors->size() == errorsBefore;
}

QString jsonValueText(const QJsonValue &value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}
