// JxlPreview: JPEG XL files (a bare codestream or the box container, known
// by their signature) decoded through libjxl: the first frame whole in 8-bit
// samples (libjxl 0.7 decodes no smaller), then reduced by whole boxes. The
// header's estimate counts libjxl's own buffers beside ours. The
// orientation the codestream records is left to the pipeline, which turns
// the small preview. libjxl has no messages of its own: a decode that fails
// tells a sink why, in words made from where it stopped.

#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

#include "daemon/readers/imagereader.h"

namespace JxlPreview
{

using MessageSink = Readers::MessageSink;

// Either signature (the codestream's 0xFF 0x0A, or the container's box).
bool recognises(const QByteArray &head, const QString &suffix);
std::unique_ptr<Readers::File> open(const QString &path, const MessageSink &sink);

class File : public Readers::File
{
public:
    explicit File(const QString &path, MessageSink sink = MessageSink());
    ~File() override;
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    Header header() const override;
    QSize size() const override;
    bool hasAlpha() const override;
    std::optional<QImageIOHandler::Transformations> transformation() const override;
    qint64 workingBytes(const Readers::Scale &scale) const override;
    // The first frame reduced to scale.reduced, 8-bit premultiplied ARGB
    // with alpha, else RGB32, as stored (not yet upright); null when the
    // file is cut or corrupt.
    QImage read(const Readers::Scale &scale) override;

    // What libjxl holds while it decodes the frame, from the header.
    qint64 decoderBytes() const;

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace JxlPreview
