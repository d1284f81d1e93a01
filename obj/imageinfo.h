// What a local copy of a file is as an image: its size, resolution, pixel
// format and depth, read once with the framework's image readers and kept in
// the file's state (obj/filestate.h). A plain value.
//
// A record also remembers that it was computed at all, so a file that is not
// an image is read once per state and not again on every query.

#pragma once

#include <QSize>
#include <QString>

class QImage;

namespace Obj
{

struct ImageInfo
{
    // The file was read as an image.
    bool valid = false;
    // It was tried, with whatever result; a fresh record has not been.
    bool computed = false;
    QSize size;
    // Dots per inch, truncated toward zero.
    QSize resolution;
    // QImage::Format code; 0 (invalid) when not valid.
    int format = 0;
    int depth = 0;

    // The record of a loaded image (not valid for a null image).
    static ImageInfo fromImage(const QImage &image);
    // Loads the file, the format guessed from its content; computed always
    // set, valid when it could be read.
    static ImageInfo fromPath(const QString &path);
};

} // namespace Obj
