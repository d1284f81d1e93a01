// RenderProtocol: the messages between the daemon and a render worker, over
// a pipe pair per worker. Each message is a frame: a four-byte big-endian
// payload length, a kind byte and the payload (QDataStream). The worker
// tells it is Ready once; the daemon sends Render and then answers each
// Need with Grant or Refuse; the worker sends Need before it decodes and
// Result at the end of the file. Every
// length is checked before use, on both sides: the worker decodes files
// anyone can submit, so its replies are read as untrusted input, and a
// frame or value over its cap is a failure of that worker.

#pragma once

#include <QByteArray>
#include <QtGlobal>

#include "daemon/render/thumbrender.h"

namespace RenderProtocol
{

enum class Kind : quint8
{
    Render = 1,    // daemon: a Request
    Grant = 2,     // daemon: the bytes granted
    Refuse = 3,    // daemon: the bytes asked for can never be granted
    Ready = 9,     // worker: started and waiting for its first request
    Need = 10,     // worker: the bytes the next step needs
    Result = 11,   // worker: the Result of the file
    Forbidden = 12 // worker: the name of the forbidden call it is ended for
};

constexpr int headerBytes = 5;

struct Frame
{
    Kind kind = Kind::Render;
    QByteArray payload;
};

QByteArray frame(Kind kind, const QByteArray &payload);

// Collects the bytes read from a pipe and cuts them into frames.
class FrameReader
{
public:
    explicit FrameReader(qint64 maxPayloadBytes) : max(maxPayloadBytes) {}

    enum Status
    {
        Incomplete, // more bytes needed
        Ready,      // *frame holds the next frame
        Bad         // a length over the cap or an unknown kind
    };

    void append(const char *bytes, int count) { frameBytes.append(bytes, count); }
    Status next(Frame *frame);
    bool isEmpty() const { return frameBytes.isEmpty(); }

private:
    qint64 max;
    QByteArray frameBytes;
};

QByteArray encodeRequest(const ThumbRender::Request &request);
bool decodeRequest(const QByteArray &payload, ThumbRender::Request *request);
// Results whose PNG passes maxPngBytes do not decode.
QByteArray encodeResult(const ThumbRender::Result &result);
bool decodeResult(const QByteArray &payload, qint64 maxPngBytes, ThumbRender::Result *result);
QByteArray encodeBytes(qint64 bytes);
bool decodeBytes(const QByteArray &payload, qint64 *bytes);
// A Need: the bytes, and whether they are for a converter program's run
// (whose memory is its own process's, not the worker's).
QByteArray encodeNeed(qint64 bytes, bool forConverter);
bool decodeNeed(const QByteArray &payload, qint64 *bytes, bool *forConverter);

// Blocking frame I/O on a descriptor, for the worker's side. False at the
// end of the pipe, on a failure or on a bad frame.
bool readFrame(int fd, qint64 maxPayloadBytes, Frame *frame);
bool writeFrame(int fd, Kind kind, const QByteArray &payload);

} // namespace RenderProtocol
