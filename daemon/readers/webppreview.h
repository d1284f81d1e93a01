// WebpPreview: WebP files decoded through libwebp straight at a reduced
// size (its scaler works while it decodes, row by row), so a lossy WebP
// never sits in memory decoded whole. Animations are left to the
// framework's reader, which gives their first frame. libwebp has no
// messages of its own: a decode that fails tells a sink why, in words made
// from its status.

#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

#include "daemon/readers/imagereader.h"

namespace WebpPreview
{

// level 0 for an error; text names the failure, not the file.
using MessageSink = Readers::MessageSink;

// RIFF with the WEBP form, as the framework's WebP reader tests it.
bool recognises(const QByteArray &head, const QString &suffix);
std::unique_ptr<Readers::File> open(const QString &path, const MessageSink &sink);

class File : public Readers::File
{
public:
    explicit File(const QString &path, MessageSink sink = MessageSink());
    ~File() override;
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    // A still WebP whose header libwebp reads.
    bool isSupported() const;
    QSize size() const override;
    bool hasAlpha() const override;
    // What a decode into reduced holds besides the reduced picture.
    qint64 workingBytes(const QSize &reduced) const;
    // The picture scaled to reduced while it decodes, 8-bit premultiplied
    // ARGB with alpha, else RGB32; null when the file is cut or corrupt.
    QImage read(const QSize &reduced);

    // An animation, or a header libwebp does not read, is the framework's.
    Header header() const override { return isSupported() ? Header::Readable : Header::Framework; }
    qint64 workingBytes(const Readers::Scale &scale) const override
    {
        return workingBytes(scale.reduced);
    }
    QImage read(const Readers::Scale &scale) override { return read(scale.reduced); }

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace WebpPreview
