// RenderProtocol (see renderprotocol.h). The payloads are QDataStream
// records of a fixed stream version; a payload decodes only when the stream
// read every field without error and nothing is left over.

#include "daemon/render/renderprotocol.h"

#include <QDataStream>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>

#include "support/platform/process.h"

namespace RenderProtocol
{

namespace
{

// Turns requests, results and byte counts into payloads and back, and wraps a payload in a frame:
// four length bytes, highest first, then a kind byte, then the payload. FrameReader::next takes
// frames from bytes already gathered, while readFrame reads a descriptor until it has the whole
// frame; both check length and kind before they take the payload. The encoder and decoder of a
// payload must stream the same fields in the same order and widths, since nothing in the bytes
// names them.
constexpr QDataStream::Version streamVersion = QDataStream::Qt_6_0;
constexpr qint32 mostConversions = 10000;
constexpr qint32 mostLogLines = 10000;

bool knownKind(quint8 kind)
{
    // A kind added to the enum must be listed here too, or both frame readers reject its frames.
    switch (Kind(kind))
    {
    case Kind::Render:
    case Kind::Grant:
    case Kind::Refuse:
    case Kind::Ready:
    case Kind::Need:
    case Kind::Result:
    case Kind::Forbidden:
        return true;
    }
    return false;
}

quint32 lengthOf(const char *header)
{
    // Read as unsigned, since a plain char may be signed and a byte of 128 or more would then
    // spread its sign over the higher bits. The bytes 0, 1, 2, 3 give 65536 + 512 + 3 = 66051.
    const auto *bytes = reinterpret_cast<const uchar *>(header);
    return (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) |
           quint32(bytes[3]);
}

bool readAll(int fd, char *buffer, qint64 count)
{
    while (count > 0)
    {
        // One call asks for at most 1 MiB and may return less, so the loop advances by what really
        // came. End of file before count is reached fails like an error.
        const int n = Platform::ReadDescriptor(fd, buffer, int(qMin<qint64>(count, 1 << 20)));
        if (n <= 0) return false;
        buffer += n;
        count -= n;
    }
    return true;
}

bool writeAll(int fd, const char *bytes, qint64 count)
{
    while (count > 0)
    {
        const int n = Platform::WriteDescriptor(fd, bytes, int(qMin<qint64>(count, 1 << 20)));
        // A write that takes nothing ends the loop, which would otherwise spin without progress.
        if (n <= 0) return false;
        bytes += n;
        count -= n;
    }
    return true;
}

bool wellRead(const QDataStream &stream)
{
    return stream.status() == QDataStream::Ok && stream.atEnd();
}

} // namespace

QByteArray frame(Kind kind, const QByteArray &payload)
{
    const auto length = quint32(payload.size());
    QByteArray bytes;
    bytes.reserve(headerBytes + payload.size());
    // Each cast to char keeps just the low eight bits of its shift: a payload of 300 bytes gives
    // 0, 0, 1, 44.
    bytes.append(char(length >> 24)).append(char(length >> 16)).append(char(length >> 8));
    bytes.append(char(length)).append(char(kind));
    bytes.append(payload);
    return bytes;
}

FrameReader::Status FrameReader::next(Frame *frame)
{
    if (frameBytes.size() < headerBytes) return Incomplete;
    const quint32 length = lengthOf(frameBytes.constData());
    const auto kind = quint8(frameBytes.at(4));
    // Judged as soon as the header is there, so a bad frame is reported without waiting for its
    // payload. Its bytes stay in the buffer, so it is not skipped by calling again.
    if (qint64(length) > max || !knownKind(kind)) return Bad;
    if (frameBytes.size() < headerBytes + qint64(length)) return Incomplete;
    frame->kind = Kind(kind);
    frame->payload = frameBytes.mid(headerBytes, length);
    // Bytes of a following frame stay for the next call.
    frameBytes.remove(0, headerBytes + length);
    return Ready;
}

QByteArray encodeRequest(const ThumbRender::Request &request)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    stream.setVersion(streamVersion);
    stream << request.localPath << request.printed << qint32(request.nativeWidth)
           << qint32(request.nativeHeight) << qint32(request.conversions.size());
    for (const ThumbConversion &conversion : request.conversions)
        stream << QJsonDocument(conversion.toJson()).toJson(QJsonDocument::Compact);
    stream << request.name << qint64(request.converterDiskBytes);
    return payload;
}

// On false the request may already hold some of the new fields, so it must not be used.
bool decodeRequest(const QByteArray &payload, ThumbRender::Request *request)
{
    QDataStream stream(payload);
    stream.setVersion(streamVersion);
    qint32 width = 0;
    qint32 height = 0;
    qint32 count = 0;
    stream >> request->localPath >> request->printed >> width >> height >> count;
    // The count is checked before it drives the loop, so a damaged number cannot make it run for
    // billions of rounds.
    if (stream.status() != QDataStream::Ok || count < 0 || count > mostConversions) return false;
    request->nativeWidth = width;
    request->nativeHeight = height;
    request->conversions.clear();
    for (qint32 i = 0; i < count; ++i)
    {
        QByteArray json;
        // A failed read does not stop the loop, but the stream keeps its error status, so wellRead
        // refuses the payload at the end.
        stream >> json;
        ThumbConversion conversion;
        conversion.parse(QJsonDocument::fromJson(json).object());
        request->conversions << conversion;
    }
    qint64 diskBytes = 0;
    stream >> request->name >> diskBytes;
    request->converterDiskBytes = diskBytes;
    return wellRead(stream);
}

QByteArray encodeResult(const ThumbRender::Result &result)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    stream.setVersion(streamVersion);
    stream << qint32(result.outcome) << result.converted << result.converterOutput
           << result.converterOutputKept << result.png << result.reason
           << qint32(result.log.size());
    for (const ThumbRender::LogLine &line : result.log)
        stream << qint32(line.level) << line.text;
    return payload;
}

bool decodeResult(const QByteArray &payload, qint64 maxPngBytes, ThumbRender::Result *result)
{
    QDataStream stream(payload);
    stream.setVersion(streamVersion);
    qint32 outcome = -1;
    qint32 lines = 0;
    stream >> outcome >> result->converted >> result->converterOutput >>
        result->converterOutputKept >> result->png >> result->reason >> lines;
    if (stream.status() != QDataStream::Ok || lines < 0 || lines > mostLogLines) return false;
    // Checked before the cast, with Rendered and NotRendered as the ends of the range; an outcome
    // numbered beyond them would be refused here.
    if (outcome < ThumbRender::Result::Rendered || outcome > ThumbRender::Result::NotRendered)
        return false;
    if (result->png.size() > maxPngBytes) return false;
    result->outcome = ThumbRender::Result::Outcome(outcome);
    result->log.clear();
    for (qint32 i = 0; i < lines; ++i)
    {
        qint32 level = 0;
        QString text;
        stream >> level >> text;
        // A level out of range is clamped rather than refused: 12 becomes 9 and -3 becomes 0.
        result->log << ThumbRender::LogLine{qBound(0, int(level), 9), text};
    }
    return wellRead(stream);
}

QByteArray encodeBytes(qint64 bytes)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    stream.setVersion(streamVersion);
    stream << bytes;
    return payload;
}

bool decodeBytes(const QByteArray &payload, qint64 *bytes)
{
    QDataStream stream(payload);
    stream.setVersion(streamVersion);
    stream >> *bytes;
    return wellRead(stream) && *bytes >= 0;
}

QByteArray encodeNeed(qint64 bytes, bool forConverter)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    stream.setVersion(streamVersion);
    // Eight bytes and one for the flag, so decodeBytes would find a byte left over and refuse this
    // payload, and decodeNeed would find one of encodeBytes too short.
    stream << bytes << forConverter;
    return payload;
}

bool decodeNeed(const QByteArray &payload, qint64 *bytes, bool *forConverter)
{
    QDataStream stream(payload);
    stream.setVersion(streamVersion);
    stream >> *bytes >> *forConverter;
    return wellRead(stream) && *bytes >= 0;
}

bool readFrame(int fd, qint64 maxPayloadBytes, Frame *frame)
{
    char header[headerBytes];
    if (!readAll(fd, header, headerBytes)) return false;
    const quint32 length = lengthOf(header);
    // Must come before the resize below, so that an oversized length allocates nothing.
    if (qint64(length) > maxPayloadBytes || !knownKind(quint8(header[4]))) return false;
    frame->kind = Kind(quint8(header[4]));
    frame->payload.resize(length);
    return readAll(fd, frame->payload.data(), length);
}

bool writeFrame(int fd, Kind kind, const QByteArray &payload)
{
    // A false return may leave part of the frame written, and the other end would take whatever is
    // sent next as the rest of it.
    const QByteArray bytes = frame(kind, payload);
    return writeAll(fd, bytes.constData(), bytes.size());
}

} // namespace RenderProtocol
