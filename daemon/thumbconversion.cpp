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
        extensionList.append(text);
        upperCaseExtensions.append(text.toUpper());
    }

    executable = object.value(QLatin1String("execPath")).toString();

    if (object.contains(QLatin1String("convertToPng")))
        toPng = object.value(QLatin1String("convertToPng")).toBool(false);

    if (object.contains(QLatin1String("thumbnailExtension")))
        outputExtension = object.value(QLatin1String("thumbnailExtension")).toString();

    const QJsonArray arguments = object.value(QLatin1String("arguments")).toArray();
    for (const QJsonValue &argument : arguments)
        argumentList.append(argument.toString());

    // Only a written false opts out: a mistyped value keeps the sandbox.
    sandboxed = object.value(QLatin1String("sandbox")) != QJsonValue(false);
}

QJsonObject ThumbConversion::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1String("extensions"), QJsonArray::fromStringList(extensionList));
    object.insert(QLatin1String("execPath"), executable);
    object.insert(QLatin1String("convertToPng"), toPng);
    object.insert(QLatin1String("thumbnailExtension"), outputExtension);
    object.insert(QLatin1String("arguments"), QJsonArray::fromStringList(argumentList));
    object.insert(QLatin1String("sandbox"), sandboxed);
    return object;
}

bool ThumbConversion::validate()
{
    const QFileInfo program(executable);
    const bool isFile = !executable.isEmpty() && program.exists() && !program.isDir();
    // A bare name found on the search path is accepted as written: the
    // process start resolves it again (and finds only executable files).
    if (!isFile && (executable.isEmpty() || QStandardPaths::findExecutable(executable).isEmpty()))
    {
        errorText = QStringLiteral("The conversion executable cannnot be found.");
        return false;
    }
    // A file that is there but may not be run would fail every conversion
    // later, one file at a time.
    if (isFile && !program.isExecutable() && QStandardPaths::findExecutable(executable).isEmpty())
    {
        errorText =
            QStringLiteral("The conversion executable \"%1\" is not executable.").arg(executable);
        return false;
    }

    bool hasInput = false;
    bool hasOutput = false;
    for (const QString &argument : std::as_const(argumentList))
    {
        if (argument.contains(fileInPlaceholder))
            hasInput = true;
        else if (argument == fileOutPlaceholder)
            hasOutput = true;
    }

    if (hasInput && hasOutput) return true;
    if (hasInput)
        errorText = QStringLiteral("iThe mandatory \"$FILEOUT\", argument is missing.");
    else
        errorText = QStringLiteral("The mandatory \"$FILEIN\" argument is missing.");
    return false;
}
