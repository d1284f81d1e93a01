// ThumbConfig (see thumbconfig.h). The two load failures keep the daemon's
// own texts, a syntax error with its line and column; a value of the wrong
// type, or one that cannot work, gets one line per key with the value and
// what the key takes, so an administrator sees every mistake of the file in
// one run.

#include "daemon/thumbconfig.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <cstdio>

#include "coreutil/localcodepage.h"
#include "daemon/configkeys.h"
#include "daemon/jsonduplicatekey.h"
#include "daemon/printline.h"

namespace
{

// On standard error, and kept for a reload's log line.
void printError(QStringList *kept, const QString &text)
{
    kept->append(text.trimmed());
    printErrorLine(text);
}

// "line L, column C" (both from 1) of the parser's error; columns count
// characters, so a line with non-ASCII text still points at the right
// place in an editor.
QString errorPosition(const QByteArray &content, const QJsonParseError &error)
{
    // The parser's offset lies just past the character it stopped at; only
    // a document that ends too early is reported at its very end. Garbage
    // after the document is the exception: the offset is its first
    // character, which is where the editor must go.
    const bool endedEarly = error.error == QJsonParseError::UnterminatedObject ||
                            error.error == QJsonParseError::UnterminatedArray ||
                            error.error == QJsonParseError::UnterminatedString;
    const qsizetype stop = error.error == QJsonParseError::GarbageAtEnd
                               ? qsizetype(error.offset)
                               : qsizetype(error.offset) - 1;
    const qsizetype end = endedEarly && error.offset >= content.size()
                              ? content.size()
                              : qBound(qsizetype(0), stop, content.size());
    // (lastIndexOf from -1 would search the whole text.)
    const qsizetype lineStart = end == 0 ? 0 : content.lastIndexOf('\n', end - 1) + 1;
    const qsizetype line = content.left(end).count('\n') + 1;
    const qsizetype column = QString::fromUtf8(content.mid(lineStart, end - lineStart)).size() + 1;
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

bool isListOfStrings(const QJsonValue &value)
{
    if (!value.isArray()) return false;
    const QJsonArray array = value.toArray();
    return std::all_of(array.begin(), array.end(),
                       [](const QJsonValue &element) { return element.isString(); });
}

// What in one "conversions" element cannot work: an element that is no
// object, a suffix list or argument list that is no list of strings (a
// single "psd" would silently match nothing), an empty suffix list, a
// program or output suffix that is no string. ("convertToPng" keeps its
// reading rule: anything but a JSON boolean reads as false.)
void checkConversion(const QJsonValue &element, qsizetype index, QStringList *errors)
{
    const QString key = QStringLiteral("\"conversions\"[%1]").arg(index);
    if (!element.isObject())
    {
        errors->append(
            QStringLiteral("%1 must be an object, not %2").arg(key, jsonValueText(element)));
        return;
    }
    const QJsonObject object = element.toObject();
    for (const char *name : {"extensions", "arguments"})
    {
        const QJsonValue value = object.value(QLatin1String(name));
        if (!value.isUndefined() && !isListOfStrings(value))
            errors->append(QStringLiteral("%1.\"%2\" must be a list of strings such as "
                                          "[\"a\", \"b\"], not %3")
                               .arg(key, QLatin1String(name), jsonValueText(value)));
    }
    // An empty list matches no file: the conversion could never be used.
    const QJsonValue extensions = object.value(QLatin1String("extensions"));
    if (extensions.isArray() && extensions.toArray().isEmpty())
        errors->append(QStringLiteral("%1.\"extensions\" must name at least one file suffix, "
                                      "such as [\"psd\"], not []")
                           .arg(key));
    const QJsonValue execPath = object.value(QLatin1String("execPath"));
    if (!execPath.isUndefined() && !execPath.isString())
        errors->append(QStringLiteral("%1.\"execPath\" must be a string, not %2")
                           .arg(key, jsonValueText(execPath)));
    // A number would be read as an empty suffix, the input's own.
    const QJsonValue outputSuffix = object.value(QLatin1String("thumbnailExtension"));
    if (!outputSuffix.isUndefined() && !outputSuffix.isString())
        errors->append(QStringLiteral("%1.\"thumbnailExtension\" must be a file suffix "
                                      "written as a string, such as \"jpg\", not %2")
                           .arg(key, jsonValueText(outputSuffix)));
}

} // namespace

bool ThumbConfig::load(const QString &path)
{
    unknownKeyTexts.clear();
    loadFailureTexts.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        // The system's reason after the daemon's own words.
        printError(
            &loadFailureTexts,
            QStringLiteral("Error: Couldn't open config file. (%1)\n").arg(file.errorString()));
        return false;
    }
    const QByteArray content = file.readAll();

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(content, &parseError);
    if (parseError.error != QJsonParseError::NoError)
    {
        printError(&loadFailureTexts,
                   QStringLiteral("Error: JSON format failure at %1: %2\n")
                       .arg(errorPosition(content, parseError), parseError.errorString()));
        return false;
    }

    // The framework's reader keeps one of two values of a key without a
    // word: which one the administrator meant, only they can tell.
    const JsonDuplicateKey duplicate = JsonDuplicateKey::find(content);
    if (!duplicate.path.isEmpty())
    {
        printError(&loadFailureTexts,
                   QStringLiteral("Error: %1 is given twice in its object, again at line %2, "
                                  "column %3; give each key once\n")
                       .arg(duplicate.path)
                       .arg(duplicate.line)
                       .arg(duplicate.column));
        return false;
    }

    // A top-level array would read as an empty object: every default, no
    // server named, and a failure far from its cause.
    if (!document.isObject())
    {
        printError(&loadFailureTexts,
                   QStringLiteral("Error: the configuration must be a JSON object {...} holding "
                                  "\"settings\" and \"conversions\", not an array\n"));
        return false;
    }
    if (!parse(document.object()))
    {
        for (const QString &error : std::as_const(errorTexts))
            printError(&loadFailureTexts, QStringLiteral("Error: %1\n").arg(error));
        return false;
    }
    unknownKeyTexts =
        ConfigKeys::unknownKeyLines(document.object(), QFileInfo(path).absoluteFilePath());
    return true;
}

bool ThumbConfig::parse(const QJsonObject &object)
{
    errorTexts.clear();
    settingsData = ThumbSettings();
    const QJsonValue settings = object.value(QLatin1String("settings"));
    if (!settings.isUndefined() && !settings.isObject())
        errorTexts.append(QStringLiteral("\"settings\" must be an object {...}, not %1")
                              .arg(jsonValueText(settings)));
    (void)settingsData.parse(settings.toObject(), &errorTexts);

    conversionList.clear();
    if (object.contains(QLatin1String("conversions")))
    {
        const QJsonValue value = object.value(QLatin1String("conversions"));
        if (!value.isArray())
            errorTexts.append(QStringLiteral("\"conversions\" must be a list [...] of objects, "
                                             "not %1")
                                  .arg(jsonValueText(value)));
        const QJsonArray conversions = value.toArray();
        for (qsizetype i = 0; i < conversions.size(); ++i)
        {
            checkConversion(conversions.at(i), i, &errorTexts);
            ThumbConversion conversion;
            conversion.parse(conversions.at(i));
            conversionList.append(conversion);
        }
    }
    return errorTexts.isEmpty();
}
