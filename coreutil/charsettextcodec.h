// Text from bytes in one of the client library's character sets.
//
// The Unicode charsets with a byte-order mark or an implied byte order are
// decoded by the framework's own stateful decoders (a mark at the start is
// consumed, and an incomplete sequence at the end of one call is completed by
// the next); charset 0 is the local 8-bit encoding, 1 is UTF-8, and every
// other charset goes through the client library's converter to UTF-8.

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <memory>

class CharSetCvt;

class CharSetTextCodec
{
public:
    explicit CharSetTextCodec(int charset);
    ~CharSetTextCodec();
    CharSetTextCodec(const CharSetTextCodec &) = delete;
    CharSetTextCodec &operator=(const CharSetTextCodec &) = delete;

    // Empty when the client library cannot convert the bytes (or has no
    // converter for the charset).
    QString toUnicode(const QByteArray &bytes);

private:
    int charset;
    std::unique_ptr<QStringDecoder> decoder;
    std::unique_ptr<CharSetCvt> converter;
    bool converterTried = false;
};
