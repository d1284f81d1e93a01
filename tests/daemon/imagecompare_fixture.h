// Comparing a stored preview with a reference picture, as the preview tests
// of the formats read through the daemon do: both are read back by
// ImageMagick's convert as 8-bit RGBA and measured by their root mean
// square difference, colours weighted by alpha.

#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

namespace DaemonTest
{

// A picture as ImageMagick reads it: 8-bit RGBA, row after row.
struct Rgba
{
    QSize size;
    QByteArray pixels;
};

// Empty when convert cannot read the file.
Rgba readRgba(const QString &file);

// Root mean square difference of two pictures of one size, 0 to 1, over the
// colours weighted by their alpha (a transparent pixel's colour is no part
// of the picture) and the alpha itself; 1 when the sizes differ.
double rmse(const Rgba &a, const Rgba &b);

// The reference preview of a picture file ImageMagick reads:
// `convert FILE -thumbnail 'WxH>' png:OUT` (never enlarged, as the daemon's
// previews); true when it was written.
bool referenceThumbnail(const QString &file, const QSize &box, const QString &out);

} // namespace DaemonTest
