// FrameworkReader: the files none of our readers takes (JPEG, GIF, BMP and
// the rest of the framework's image readers, and what ours leave to them),
// read through QImageReader. JPEG decodes smaller through libjpeg's DCT
// scaling; the others decode whole. The memory a decode holds is told from
// the header: the size, the reader's pixel format, the reduction.

#pragma once

#include <QImageReader>
#include <QSize>
#include <QString>

#include "daemon/readers/imagereader.h"

namespace FrameworkReader
{

// The bytes a decode of the file into target (the preview as stored) holds
// besides the preview: the decoded picture (and libjpeg's own output where
// it is not that size), its 8-bit copy where the format is narrower, and a
// progressive JPEG's coefficients. With shrink, a reader that decodes
// smaller is asked for scale.reduced and scaledDecode set to it; else it is
// left invalid.
qint64 decodeBytes(QImageReader &reader, const QString &path, const QSize &source,
                   const Readers::Scale &scale, bool shrink, QSize *scaledDecode);

// The bytes a progressive JPEG's decoder keeps for the coefficients of the
// whole image, from its frame header; 0 for any other file.
qint64 progressiveJpegBytes(const QString &path);

// The reader's image; a null one with why set: TooLarge when the reader
// gave up for lack of memory (its allocation limit, a codec's own limit or
// a failed allocation, which it says only in a warning), else Corrupt.
QImage read(QImageReader &reader, Readers::Failure *why);

} // namespace FrameworkReader
