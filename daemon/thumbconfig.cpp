// ThumbConfig (see thumbconfig.h). The two load failures keep the daemon's
// own texts; a value of the wrong type gets one line per key, so an
// administrator sees every mistake of the file in one run.

#include "daemon/thumbconfig.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cstdio>

#include "coreutil/localcodepage.h"

namespace
{

void printError(const QString &text)
{
    const QByteArray bytes = LocalCodePage::fromUnicode(text);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

bool ThumbConfig::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        printError(QStringLiteral("Error: Couldn't open config file.\n"));
        return false;
    }
    const QByteArray content = file.readAll();

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(content, &parseError);
    if (parseError.error != QJsonParseError::NoError)
    {
        printError(QStringLiteral("Error: JSON format failure\n"));
        return false;
    }

    // A top-level array is no error: it reads as an empty object.
    if (!parse(document.object()))
    {
        for (const QString &error : std::as_const(m_errors))
            printError(QStringLiteral("Error: %1\n").arg(error));
        return false;
    }
    return true;
}

bool ThumbConfig::parse(const QJsonObject &object)
{
    m_errors.clear();
    m_settings = ThumbSettings();
    const bool settingsRead =
        m_settings.parse(object.value(QLatin1String("settings")).toObject(), &m_errors);

    m_conversions.clear();
    if (object.contains(QLatin1String("conversions")))
    {
        const QJsonArray conversions = object.value(QLatin1String("conversions")).toArray();
        for (const QJsonValue &element : conversions)
        {
            ThumbConversion conversion;
            conversion.parse(element);
            m_conversions.append(conversion);
        }
    }
    return settingsRead;
}
