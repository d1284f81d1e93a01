// TiffPreview: TIFF files read through libtiff strip by strip (row by row)
// or tile by tile into a BoxReduction, so a large TIFF never sits in memory
// decoded whole. It takes the layouts photographs and scans come in: 1 to
// 16-bit grey, palette, 8 and 16-bit RGB and CMYK, with or without alpha,
// JPEG-compressed YCbCr; ThumbUtil reads any other layout through the
// framework's reader. libtiff's own errors and warnings go to a sink, never
// to standard error.

#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

#include "daemon/readers/imagereader.h"

namespace TiffPreview
{

// level 0 for an error, 1 for a warning; text is libtiff's, without the file.
using MessageSink = Readers::MessageSink;

// The classic TIFF headers, as the framework's TIFF reader tests them.
bool recognises(const QByteArray &head, const QString &suffix);
std::unique_ptr<Readers::File> open(const QString &path, const MessageSink &sink);

// libtiff's process-wide handlers (which the framework's TIFF reader goes
// through) hand their texts to route; where it answers false, the text goes
// to standard error as libtiff's own handlers write it.
void routeLibraryMessages(std::function<bool(int level, const QString &text)> route);

class File : public Readers::File
{
public:
    enum class Layout
    {
        Unreadable, // no TIFF header or directory libtiff can read
        Supported,  // read here
        Other,      // a TIFF this reader leaves to the framework's reader
        Unsupported // a TIFF neither takes
    };

    File(const QString &path, MessageSink sink);
    ~File() override;
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    Layout layout() const;
    QSize size() const override;
    bool hasAlpha() const override;
    // What a read into reduced holds besides the reduced picture.
    qint64 workingBytes(const QSize &reduced) const;
    // The picture as stored (its orientation not applied), reduced by a box
    // filter to reduced; null when the file is cut or corrupt.
    QImage read(const QSize &reduced);

    // A header libtiff cannot read, or a layout left to the framework's
    // reader, goes there.
    Header header() const override;
    qint64 workingBytes(const Readers::Scale &scale) const override
    {
        return workingBytes(scale.reduced);
    }
    QImage read(const Readers::Scale &scale) override { return read(scale.reduced); }

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace TiffPreview
