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

#include <functional>
#include <memory>

namespace WebpPreview
{

// level 0 for an error; text names the failure, not the file.
using MessageSink = std::function<void(int level, const QString &text)>;

class File
{
public:
    explicit File(const QString &path, MessageSink sink = MessageSink());
    ~File();
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    // A still WebP whose header libwebp reads.
    bool isSupported() const;
    QSize size() const;
    bool hasAlpha() const;
    // What a decode into reduced holds besides the reduced picture.
    qint64 workingBytes(const QSize &reduced) const;
    // The picture scaled to reduced while it decodes, 8-bit premultiplied
    // ARGB with alpha, else RGB32; null when the file is cut or corrupt.
    QImage read(const QSize &reduced);

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace WebpPreview
