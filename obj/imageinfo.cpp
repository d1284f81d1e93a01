// The image summary of a local file (see imageinfo.h).

#include "obj/imageinfo.h"

#include <QImage>
#include <QImageReader>

namespace Obj
{

namespace
{

// Dots per metre to dots per inch.
constexpr double metresPerInchDivisor = 39.3700787;

} // namespace

ImageInfo ImageInfo::fromImage(const QImage &image)
{
    ImageInfo info;
    info.computed = true;
    if (image.isNull() || image.format() == QImage::Format_Invalid) return info;
    info.valid = true;
    info.size = image.size();
    info.resolution = QSize(int(image.dotsPerMeterX() / metresPerInchDivisor),
                            int(image.dotsPerMeterY() / metresPerInchDivisor));
    info.format = int(image.format());
    info.depth = image.depth();
    return info;
}

ImageInfo ImageInfo::fromPath(const QString &path)
{
    QImageReader reader(path);
    // The suffix may lie; the content tells.
    reader.setDecideFormatFromContent(true);
    return fromImage(reader.read());
}

} // namespace Obj
