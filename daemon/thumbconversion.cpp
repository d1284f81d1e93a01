// ThumbConversion (see thumbconversion.h): reading one "conversions"
// element and the start-up check of a conversion. The error texts are the
// daemon's own, kept byte for byte as administrators know them.

#include "daemon/thumbconversion.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStandardPaths>

namespace
{

const QString fileInPlaceholder = QStringLiteral("$FILEIN");
const QString fileOutPlaceholder = QStringLiteral("$FILEOUT");

} // namespace

void ThumbConversion::parse(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();

    const QJsonArray extensions = object.value(QLatin1String("extensions")).toArray();
    for (const QJsonValue &extension : extensions)
    {
        const QString text = extension.toString();
        m_extensions.append(text);
        m_upperExtensions.append(text.toUpper());
    }

    m_execPath = object.value(QLatin1String("execPath")).toString();

    if (object.contains(QLatin1String("convertToPng")))
        m_convertToPng = object.value(QLatin1String("convertToPng")).toBool(false);

    if (object.contains(QLatin1String("thumbnailExtension")))
        m_thumbnailExtension = object.value(QLatin1String("thumbnailExtension")).toString();

    const QJsonArray arguments = object.value(QLatin1String("arguments")).toArray();
    for (const QJsonValue &argument : arguments)
        m_arguments.append(argument.toString());
}

QJsonObject ThumbConversion::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1String("extensions"), QJsonArray::fromStringList(m_extensions));
    object.insert(QLatin1String("execPath"), m_execPath);
    object.insert(QLatin1String("convertToPng"), m_convertToPng);
    object.insert(QLatin1String("thumbnailExtension"), m_thumbnailExtension);
    object.insert(QLatin1String("arguments"), QJsonArray::fromStringList(m_arguments));
    return object;
}

bool ThumbConversion::validate()
{
    const QFileInfo program(m_execPath);
    const bool isFile = !m_execPath.isEmpty() && program.exists() && !program.isDir();
    // A bare name found on the search path is accepted as written: the
    // process start resolves it again (and finds only executable files).
    if (!isFile && (m_execPath.isEmpty() || QStandardPaths::findExecutable(m_execPath).isEmpty()))
    {
        m_errorMessage = QStringLiteral("The conversion executable cannnot be found.");
        return false;
    }
    // A file that is there but may not be run would fail every conversion
    // later, one file at a time.
    if (isFile && !program.isExecutable() && QStandardPaths::findExecutable(m_execPath).isEmpty())
    {
        m_errorMessage =
            QStringLiteral("The conversion executable \"%1\" is not executable.").arg(m_execPath);
        return false;
    }

    bool hasInput = false;
    bool hasOutput = false;
    for (const QString &argument : std::as_const(m_arguments))
    {
        if (argument.contains(fileInPlaceholder))
            hasInput = true;
        else if (argument == fileOutPlaceholder)
            hasOutput = true;
    }

    if (hasInput && hasOutput) return true;
    if (hasInput)
        m_errorMessage = QStringLiteral("iThe mandatory \"$FILEOUT\", argument is missing.");
    else
        m_errorMessage = QStringLiteral("The mandatory \"$FILEIN\" argument is missing.");
    return false;
}
