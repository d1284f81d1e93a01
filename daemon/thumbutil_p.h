// Internals of ThumbUtil shared with its tests and the benchmark: the
// decode-size rule of shrink-on-load, and the load with shrink-on-load
// switched off, which the benchmark measures against.

#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace ThumbUtil
{

// The size an image of source pixels ends up at in a box: source itself when
// it fits, else the largest size inside box with the same aspect ratio, each
// side rounded down. Empty when the box is empty or a side rounds to 0.
QSize thumbnailSize(const QSize &source, const QSize &box);

// The size to ask the reader to decode at: source divided by the largest
// power of two that leaves both sides at least twice those of target; source
// itself when no reduction qualifies.
QSize reducedDecodeSize(const QSize &source, const QSize &target);

enum class Decode
{
    ShrinkOnLoad, // a reader that can decode smaller does so
    Full          // every pixel decoded, then scaled
};

QImage loadScaledImage(const QString &path, int width, int height, Decode decode);

} // namespace ThumbUtil
