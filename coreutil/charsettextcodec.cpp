// Decoding of client-library charsets into text (charsettextcodec.h).

#include "coreutil/charsettextcodec.h"

#include <optional>

#include "coreutil/charsettextcodec_p.h"
#include "coreutil/localcodepage.h"
#include "support/charsetapi.h"
#include "support/charsetcvt.h"

namespace CharSetTextCodecPrivate
{

namespace
{

// The charsets the framework's decoders handle themselves, one row each.
constexpr DecoderRow decoderRows[] = {
    {CharSetApi::CS_UTF16LE_BOM, "utf16le-bom", QStringConverter::Utf16LE},
    {CharSetApi::CS_UTF16BE_BOM, "utf16be-bom", QStringConverter::Utf16BE},
    {CharSetApi::CS_UTF16, "utf16", QStringConverter::Utf16},
    {CharSetApi::CS_UTF8_BOM, "utf8-bom", QStringConverter::Utf8},
    {CharSetApi::CS_UTF32LE_BOM, "utf32le-bom", QStringConverter::Utf32LE},
    {CharSetApi::CS_UTF32BE_BOM, "utf32be-bom", QStringConverter::Utf32BE},
    {CharSetApi::CS_UTF32, "utf32", QStringConverter::Utf32},
    {CharSetApi::CS_UTF8UNCHECKED_BOM, "utf8unchecked-bom", QStringConverter::Utf8},
};

} // namespace

std::span<const DecoderRow> decoderTable()
{
    return decoderRows;
}

} // namespace CharSetTextCodecPrivate

namespace
{

// No value means that the charset has no row and toUnicode must take another path; CS_NONE and
// CS_UTF8 are among those.
std::optional<QStringConverter::Encoding> frameworkEncoding(int charset)
{
    for (const auto &row : CharSetTextCodecPrivate::decoderTable())
        if (row.charset == charset) return row.encoding;
    return std::nullopt;
}

} // namespace

CharSetTextCodec::CharSetTextCodec(int cs, bool system) : charset(cs), systemEncoding(system) {}

// Defined here, where CharSetCvt is a complete type: the header only declares it, and unique_ptr
// needs the full type to delete it.
CharSetTextCodec::~CharSetTextCodec() = default;

QString CharSetTextCodec::toUnicode(const QByteArray &bytes)
{
    if (systemEncoding) return LocalCodePage::toUnicode(bytes);
    if (const auto encoding = frameworkEncoding(charset))
    {
        // Made once and kept, since it holds the start of a sequence cut off at the end of the
        // bytes. One codec therefore serves one stream, fed in order.
        if (!decoder) decoder = std::make_unique<QStringDecoder>(*encoding); // skips a leading mark
        return decoder->decode(bytes);
    }
    if (charset == CharSetApi::CS_NONE) return LocalCodePage::toUnicode(bytes);
    if (charset == CharSetApi::CS_UTF8) return QString::fromUtf8(bytes);

    if (!converterTried)
    {
        // Set before the attempt, so a charset without a converter is asked for once and not at
        // every call.
        converterTried = true;
        converter.reset(CharSetCvt::CreateConverter(charset, CharSetApi::CS_UTF8));
    }
    if (!converter || bytes.isEmpty()) return QString();
    int length = 0;
    // The result is a new array that is freed here after the text is copied out. The length bounds
    // it, not a terminator, so null characters in the text survive.
    char *utf8 =
        converter->ConvertToNew(bytes.constData(), static_cast<int>(bytes.size()), &length);
    if (!utf8) return QString();
    const QString text = QString::fromUtf8(utf8, length);
    delete[] utf8;
    return text;
}
