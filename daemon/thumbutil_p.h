// Internals of ThumbUtil shared with its tests and the benchmark: the size
// rules of the box and of shrink-on-load, and the load with shrink-on-load
// switched off, which the benchmark measures against.

#pragma once

#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QString>

#include "daemon/readers/frameworkreader.h"
#include "daemon/thumbutil.h"

namespace ThumbUtil
{

// The size an image of source pixels ends up at in a box: source itself when
// it fits, else the largest size inside box with the same aspect ratio, each
// side rounded down but never below 1. Empty when the box is empty.
QSize thumbnailSize(const QSize &source, const QSize &box);

// The size to ask the reader to decode at: source divided by the largest
// power of two that leaves both sides at least twice those of target; source
// itself when no reduction qualifies.
QSize reducedDecodeSize(const QSize &source, const QSize &target);

// As FrameworkReader::progressiveJpegBytes.
inline qint64 progressiveJpegBytes(const QString &path)
{
    return FrameworkReader::progressiveJpegBytes(path);
}

enum class Decode
{
    ShrinkOnLoad, // a reader that can decode smaller does so
    Full          // every pixel decoded, then scaled
};

QImage loadScaledImage(const QString &path, int width, int height, Decode decode,
                       Failure *why = nullptr);

// As FrameworkReader::read: TooLarge when the reader gave up for lack of
// memory, else Corrupt.
inline QImage readImage(QImageReader &reader, Failure *why)
{
    return FrameworkReader::read(reader, why);
}

} // namespace ThumbUtil
