// ThumbConfig (see thumbconfig.h). The two load failures keep the daemon's
// own texts, a syntax error with its line and column; a value of the wrong
// type gets one line per key, so an administrator sees every mistake of the
// file in one run.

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

// "line L, column C" (both from 1) of the parser's error; columns count
// characters, so a line with non-ASCII text still points at the right
// place in an editor.
QString errorPosition(const QByteArray &content, const QJsonParseError &error)
{
    // The parser's offset lies just past the character it stopped at; only
    // a document that ends too early is reported at its very end.
    const bool endedEarly = error.error == QJsonParseError::UnterminatedObject ||
                            error.error == QJsonParseError::UnterminatedArray ||
                            error.error == QJsonParseError::UnterminatedString;
    const qsizetype end = endedEarly && error.offset >= content.size()
                              ? content.size()
                              : qBound(qsizetype(0), qsizetype(error.offset) - 1, content.size());
    // (lastIndexOf from -1 would search the whole text.)
    const qsizetype lineStart = end == 0 ? 0 : content.lastIndexOf('\n', end - 1) + 1;
    const qsizetype line = content.left(end).count('\n') + 1;
    const qsizetype column = QString::fromUtf8(content.mid(lineStart, end - lineStart)).size() + 1;
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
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
        printError(QStringLiteral("Error: JSON format failure at %1: %2\n")
                       .arg(errorPosition(content, parseError), parseError.errorString()));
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
