// The framework's "local 8-bit" code page: the encoding of texts exchanged
// with a server that is not in unicode mode and of values read from the
// client environment.
//
// It is the one project setting the client library uses for its own local
// code page (CharSetApi::Discover: the locale's codeset, which tests can fix
// to CP1252 through CharSetApi::OverrideCodePages), so both layers always
// agree. Qt's own local 8-bit encoding is UTF-8 on Unix whatever the locale,
// which is why the framework does not use it for these texts.

#pragma once

#include <QByteArray>
#include <QString>

namespace LocalCodePage
{

// The client library charset of the local code page; UTF-8 when the code
// page has no table entry.
int charSet();

// Bytes in the local code page to text; the bytes end at length (or at the
// first zero byte for length -1).
QString toUnicode(const char *bytes, qsizetype length = -1);
inline QString toUnicode(const QByteArray &bytes)
{
    return toUnicode(bytes.constData(), bytes.size());
}

// Text to bytes in the local code page; a character the code page lacks
// becomes "?".
QByteArray fromUnicode(const QString &text);

} // namespace LocalCodePage
