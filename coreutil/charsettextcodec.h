// Text from bytes in one of the client library's character sets.
//
// The Unicode charsets with a byte-order mark or an implied byte order are
// decoded by the framework's own stateful decoders, chosen from a fixed table
// (charsettextcodec.cpp): a mark at the start is consumed, and an incomplete
// sequence at the end of one call is completed by the next. Charset 0 is the
// local 8-bit code page (coreutil/localcodepage.h), 1 is UTF-8 decoded afresh
// on every call, and every other charset goes through the client library's
// converter to UTF-8. A codec made for the system encoding reads the local
// 8-bit code page whatever its charset.

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <memory>

class CharSetCvt;

class CharSetTextCodec
{
public:
    explicit CharSetTextCodec(int charset, bool systemEncoding = false);
    ~CharSetTextCodec();
    CharSetTextCodec(const CharSetTextCodec &) = delete;
    CharSetTextCodec &operator=(const CharSetTextCodec &) = delete;

    // Empty when the client library cannot convert the bytes (or has no
    // converter for the charset).
    QString toUnicode(const QByteArray &bytes);

private:
    int charset;
    bool systemEncoding;
    std::unique_ptr<QStringDecoder> decoder; // kept between calls
    std::unique_ptr<CharSetCvt> converter;
    bool converterTried = false;
};
