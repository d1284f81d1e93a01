// ThumbConversion: one external conversion of the daemon's configuration
// file, an element of its "conversions" array. It names the file-name
// suffixes it serves, the converter program and its arguments with the
// placeholders "$FILEIN" and "$FILEOUT", and what the program writes.
//
// ThumbConfig reads the records in configuration order; main validates
// each at start-up, and ThumbPlugin picks the first one whose suffixes
// match a file and runs it.

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QJsonObject;
class QJsonValue;

class ThumbConversion
{
public:
    ThumbConversion() = default;

    // Reads one element of "conversions". A value that is not an object
    // leaves every field at its default; keys not listed are ignored.
    void parse(const QJsonValue &value);
    // The element parse reads back into an equal conversion (for a render
    // worker, which gets the conversions with each file).
    QJsonObject toJson() const;

    // True when the conversion can be used; otherwise false with
    // errorMessage() telling why. Checks that the program exists (as a file
    // or on the executable search path) and may be executed, and that the
    // arguments carry both placeholders.
    [[nodiscard]] bool validate();

    // The suffixes as written, and the same upper-cased, for matching.
    const QStringList &extensions() const { return extensionList; }
    const QStringList &upperExtensions() const { return upperCaseExtensions; }
    // The program writes PNG; otherwise thumbnailExtension() (or the input's
    // own suffix when that is empty) names its output's suffix.
    bool convertToPng() const { return toPng; }
    const QString &thumbnailExtension() const { return outputExtension; }
    // As written: the process start resolves a bare name on the search path.
    const QString &execPath() const { return executable; }
    const QStringList &arguments() const { return argumentList; }
    // The program runs inside the converter sandbox (convertersandbox.h),
    // unless the conversion says "sandbox": false.
    bool sandbox() const { return sandboxed; }
    // Set by validate().
    const QString &errorMessage() const { return errorText; }

private:
    QStringList extensionList;
    QStringList upperCaseExtensions;
    bool toPng = true;
    QString outputExtension;
    QString executable;
    QStringList argumentList;
    bool sandboxed = true;
    QString errorText;
};

using ThumbConversionList = QList<ThumbConversion>;
