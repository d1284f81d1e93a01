// PreviewPng: a preview written as an 8-bit PNG through libpng, made for
// pictures of a few hundred pixels a side that are written once: every row
// with the Sub filter and zlib's run-length strategy, about ten times as
// fast as the framework's PNG writer (which tries every filter on every row
// and deflates at zlib's default level) for some 5 to 10% more bytes. RGB
// for an opaque picture, RGBA (not premultiplied) where it has alpha; its
// colour space as an ICC profile, as the framework's writer keeps it.

#pragma once

#include <QImage>

class QIODevice;

namespace PreviewPng
{

// Writes image to device, which is open for writing; true when every byte
// was written.
bool write(const QImage &image, QIODevice *device);

} // namespace PreviewPng
