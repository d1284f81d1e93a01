// The framework's local 8-bit code page (localcodepage.h), through the
// client library's code-page setting and converters.

#include "coreutil/localcodepage.h"

#include <cstring>
#include <memory>

#include "support/charsetapi.h"
#include "support/charsetcvt.h"

namespace
{

bool isUtf8Like(int charset)
{
    return charset == CharSetApi::CS_UTF8 || charset == CharSetApi::CS_UTF8UNCHECKED ||
           charset == CharSetApi::CS_NONE || charset == CharSetApi::CS_UNKNOWN;
}

QByteArray convert(int from, int to, const char *bytes, qsizetype length)
{
    std::unique_ptr<CharSetCvt> converter(CharSetCvt::CreateConverter(from, to));
    if (!converter)
        return QByteArray(bytes, length);
    int resultLength = 0;
    const char *result = converter->ConvertStepping(bytes, static_cast<int>(length), &resultLength);
    if (!result)
        return QByteArray();
    return QByteArray(result, resultLength);
}

} // namespace

namespace LocalCodePage
{

int charSet()
{
    const int charset = CharSetApi::Discover();
    return isUtf8Like(charset) ? int(CharSetApi::CS_UTF8) : charset;
}

QString toUnicode(const char *bytes, qsizetype length)
{
    if (!bytes)
        return QString();
    if (length < 0)
        length = static_cast<qsizetype>(std::strlen(bytes));
    const int charset = charSet();
    if (charset == CharSetApi::CS_UTF8 || length == 0)
        return QString::fromUtf8(bytes, length);
    return QString::fromUtf8(convert(charset, CharSetApi::CS_UTF8, bytes, length));
}

QByteArray fromUnicode(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    const int charset = charSet();
    if (charset == CharSetApi::CS_UTF8 || utf8.isEmpty())
        return utf8;
    return convert(CharSetApi::CS_UTF8, charset, utf8.constData(), utf8.size());
}

} // namespace LocalCodePage
