// Internals of CharSetTextCodec shared with its tests: the table of the
// charsets that the framework's own stateful decoders read.

#pragma once

#include <QStringConverter>

#include <span>

namespace CharSetTextCodecPrivate
{

struct DecoderRow
{
    int charset;      // the client library's code
    const char *name; // the client library's name of it
    QStringConverter::Encoding encoding;
};

std::span<const DecoderRow> decoderTable();

} // namespace CharSetTextCodecPrivate
