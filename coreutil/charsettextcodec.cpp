// Decoding of client-library charsets into text (charsettextcodec.h).

#include "coreutil/charsettextcodec.h"

#include <optional>

#include "support/charsetcvt.h"

namespace
{

// The charsets the framework's decoders handle themselves.
std::optional<QStringConverter::Encoding> frameworkEncoding(int charset)
{
    switch (charset)
    {
    case CharSetApi::CS_UTF8_BOM:
    case CharSetApi::CS_UTF8UNCHECKED_BOM:
        return QStringConverter::Utf8;
    case CharSetApi::CS_UTF16:
        return QStringConverter::Utf16;
    case CharSetApi::CS_UTF16LE_BOM:
        return QStringConverter::Utf16LE;
    case CharSetApi::CS_UTF16BE_BOM:
        return QStringConverter::Utf16BE;
    case CharSetApi::CS_UTF32:
        return QStringConverter::Utf32;
    case CharSetApi::CS_UTF32LE_BOM:
        return QStringConverter::Utf32LE;
    case CharSetApi::CS_UTF32BE_BOM:
        return QStringConverter::Utf32BE;
    default:
        return std::nullopt;
    }
}

} // namespace

CharSetTextCodec::CharSetTextCodec(int cs) : charset(cs) {}

CharSetTextCodec::~CharSetTextCodec() = default;

QString CharSetTextCodec::toUnicode(const QByteArray &bytes)
{
    if (const auto encoding = frameworkEncoding(charset))
    {
        if (!decoder)
            decoder = std::make_unique<QStringDecoder>(*encoding); // skips a leading mark
        return decoder->decode(bytes);
    }
    if (charset == CharSetApi::CS_NONE)
        return QString::fromLocal8Bit(bytes);
    if (charset == CharSetApi::CS_UTF8)
        return QString::fromUtf8(bytes);

    if (!converterTried)
    {
        converterTried = true;
        converter.reset(CharSetCvt::CreateConverter(charset, CharSetApi::CS_UTF8));
    }
    if (!converter || bytes.isEmpty())
        return QString();
    int length = 0;
    char *utf8 = converter->ConvertToNew(bytes.constData(), static_cast<int>(bytes.size()), &length);
    if (!utf8)
        return QString();
    const QString text = QString::fromUtf8(utf8, length);
    delete[] utf8;
    return text;
}
