// ThumbSettings (see thumbsettings.h). The reading rules follow the keys'
// JSON types; where a number arrives as something else the key is reported
// instead of being read as 0.

#include "daemon/thumbsettings.h"

#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace
{

// A JSON number that is whole and fits a signed 32-bit value.
bool readWholeNumber(const QJsonValue &value, int *out)
{
    if (!value.isDouble()) return false;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number ||
        number < double(std::numeric_limits<int>::min()) ||
        number > double(std::numeric_limits<int>::max()))
        return false;
    *out = int(number);
    return true;
}

QString wholeNumberError(const QString &key, const char *unit,
                         int lowest = std::numeric_limits<int>::min())
{
    return QStringLiteral("%1 must be a whole number of %2 between %3 and %4")
        .arg(key, QLatin1String(unit))
        .arg(lowest)
        .arg(std::numeric_limits<int>::max());
}

// A size may also be written as a JSON string holding a decimal number.
bool readSize(const QJsonValue &value, int *out)
{
    if (value.isString())
    {
        bool ok = false;
        const int number = value.toString().toInt(&ok, 10);
        if (ok) *out = number;
        return ok;
    }
    return readWholeNumber(value, out);
}

} // namespace

bool ThumbSettings::parse(const QJsonObject &settings, QStringList *errors)
{
    const int errorsBefore = errors->size();

    m_logFile = settings.value(QLatin1String("logFile")).toString();

    if (settings.contains(QLatin1String("pollInterval")) &&
        !readWholeNumber(settings.value(QLatin1String("pollInterval")), &m_pollInterval))
        errors->append(
            wholeNumberError(QStringLiteral("\"settings\".\"pollInterval\""), "seconds"));

    const QJsonObject connection = settings.value(QLatin1String("connection")).toObject();
    m_connection.port = connection.value(QLatin1String("port")).toString();
    m_connection.user = connection.value(QLatin1String("user")).toString();
    m_connection.client = connection.value(QLatin1String("client")).toString();
    if (connection.contains(QLatin1String("allowCommandPipe")))
    {
        const QJsonValue allow = connection.value(QLatin1String("allowCommandPipe"));
        if (allow.isBool())
            m_connection.allowCommandPipe = allow.toBool();
        else
            errors->append(QStringLiteral(
                "\"settings\".\"connection\".\"allowCommandPipe\" must be true or false"));
    }

    if (settings.contains(QLatin1String("nativeSize")))
    {
        const QJsonValue nativeSize = settings.value(QLatin1String("nativeSize"));
        if (!nativeSize.isObject())
        {
            errors->append(QStringLiteral(
                "\"settings\".\"nativeSize\" must be an object holding \"width\" and \"height\""));
        }
        else
        {
            // A box below one pixel makes every preview fail while the
            // counter moves on: refused at start instead.
            const QJsonObject box = nativeSize.toObject();
            if (box.contains(QLatin1String("width")) &&
                (!readSize(box.value(QLatin1String("width")), &m_nativeWidth) || m_nativeWidth < 1))
                errors->append(wholeNumberError(
                    QStringLiteral("\"settings\".\"nativeSize\".\"width\""), "pixels", 1));
            if (box.contains(QLatin1String("height")) &&
                (!readSize(box.value(QLatin1String("height")), &m_nativeHeight) ||
                 m_nativeHeight < 1))
                errors->append(wholeNumberError(
                    QStringLiteral("\"settings\".\"nativeSize\".\"height\""), "pixels", 1));
        }
    }

    if (settings.contains(QLatin1String("maxFileSize")) &&
        !readWholeNumber(settings.value(QLatin1String("maxFileSize")), &m_maxFileSize))
        errors->append(wholeNumberError(QStringLiteral("\"settings\".\"maxFileSize\""), "bytes"));

    return errors->size() == errorsBefore;
}
