// The framework's local 8-bit code page (localcodepage.h), through the
// client library's code-page setting; the bytes go through the client
// library's converter for the charset where it has one, else through Qt's
// converter of the same encoding.

#include "coreutil/localcodepage.h"

#include <cstring>
#include <memory>

#include <QStringDecoder>
#include <QStringEncoder>

#include "support/charsetapi.h"
#include "support/charsetcvt.h"

namespace
{

// CS_NONE and CS_UNKNOWN count as UTF-8 too, so a charset that could not be told takes the same
// pass-through path and no converter is requested for it.
bool isUtf8Like(int charset)
{
    return charset == CharSetApi::CS_UTF8 || charset == CharSetApi::CS_UTF8UNCHECKED ||
           charset == CharSetApi::CS_NONE || charset == CharSetApi::CS_UNKNOWN;
}

// The name under which Qt's converters know a local code page.
const char *encodingName(int charset)
{
    // A charset without a case gives null, and both callers then fall through to UTF-8. A name
    // listed here is still no promise that Qt can convert it, since Qt's set of encodings depends
    // on how it was built, so the callers test isValid before using it.
    switch (charset)
    {
    case CharSetApi::CS_ISO8859_1:
        return "ISO-8859-1";
    case CharSetApi::CS_ISO8859_2:
        return "ISO-8859-2";
    case CharSetApi::CS_ISO8859_5:
        return "ISO-8859-5";
    case CharSetApi::CS_ISO8859_7:
        return "ISO-8859-7";
    case CharSetApi::CS_ISO8859_15:
        return "ISO-8859-15";
    case CharSetApi::CS_WINANSI:
        return "windows-1252";
    case CharSetApi::CS_CP1250:
        return "windows-1250";
    case CharSetApi::CS_CP1251:
        return "windows-1251";
    case CharSetApi::CS_CP1253:
        return "windows-1253";
    case CharSetApi::CS_WINOEM:
        return "IBM437";
    case CharSetApi::CS_CP737:
        return "IBM737";
    case CharSetApi::CS_CP850:
        return "IBM850";
    case CharSetApi::CS_CP852:
        return "IBM852";
    case CharSetApi::CS_CP858:
        return "IBM00858";
    case CharSetApi::CS_MACOSROMAN:
        return "macintosh";
    case CharSetApi::CS_KOI8_R:
        return "KOI8-R";
    case CharSetApi::CS_SHIFTJIS:
        return "Shift_JIS";
    case CharSetApi::CS_EUCJP:
        return "EUC-JP";
    case CharSetApi::CS_CP936:
        return "GBK";
    case CharSetApi::CS_CP949:
        return "windows-949";
    case CharSetApi::CS_CP950:
        return "Big5";
    default:
        return nullptr;
    }
}

// Through the client library's converter; false when it has none.
bool convert(int from, int to, const char *bytes, qsizetype length, QByteArray &out)
{
    // The converter lives until the end of this function, and its output is copied into out before
    // it goes.
    std::unique_ptr<CharSetCvt> converter(CharSetCvt::CreateConverter(from, to));
    if (!converter) return false;
    int resultLength = 0;
    const char *result = converter->ConvertStepping(bytes, static_cast<int>(length), &resultLength);
    // A null result becomes an empty array while the return value stays true: true means that a
    // converter exists, and the callers then do not try Qt's.
    out = result ? QByteArray(result, resultLength) : QByteArray();
    return true;
}

} // namespace

namespace LocalCodePage
{

// Both conversions take their charset from here, so they need to compare with CS_UTF8 alone. The
// setting is read afresh at each call and never cached, so an override takes effect with the next
// conversion.
int charSet()
{
    const int charset = CharSetApi::Discover();
    return isUtf8Like(charset) ? int(CharSetApi::CS_UTF8) : charset;
}

QString toUnicode(const char *bytes, qsizetype length)
{
    if (!bytes) return QString();
    // The length must be settled before the test for zero below and before the converter, which
    // takes an explicit count.
    if (length < 0) length = static_cast<qsizetype>(std::strlen(bytes));
    const int charset = charSet();
    // Empty input ends here as an empty string, while null bytes have already given a null one.
    if (charset == CharSetApi::CS_UTF8 || length == 0) return QString::fromUtf8(bytes, length);
    QByteArray utf8;
    if (convert(charset, CharSetApi::CS_UTF8, bytes, length, utf8)) return QString::fromUtf8(utf8);
    if (const char *name = encodingName(charset))
    {
        QStringDecoder decoder(name);
        if (decoder.isValid()) return decoder.decode(QByteArrayView(bytes, length));
    }
    // Neither library can convert this charset: the bytes are read as UTF-8, and invalid sequences
    // come out as replacement characters.
    return QString::fromUtf8(bytes, length);
}

QByteArray fromUnicode(const QString &text)
{
    // This is both the finished result for a UTF-8 code page and the input of the client library's
    // converter; Qt's encoder below starts from the text itself.
    const QByteArray utf8 = text.toUtf8();
    const int charset = charSet();
    if (charset == CharSetApi::CS_UTF8 || utf8.isEmpty()) return utf8;
    QByteArray local;
    if (convert(CharSetApi::CS_UTF8, charset, utf8.constData(), utf8.size(), local)) return local;
    if (const char *name = encodingName(charset))
    {
        QStringEncoder encoder(name);
        if (encoder.isValid()) return encoder.encode(text);
    }
    // The same last resort as in toUnicode: with no converter at all, the text leaves as UTF-8.
    return utf8;
}

} // namespace LocalCodePage
