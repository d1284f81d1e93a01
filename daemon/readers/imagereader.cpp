// The readers of our own, asked in turn: the first that recognises a file
// reads it. A reader that recognises by suffix a file whose content another
// also claims (a camera's TIFF-based RAW) comes before that other.

#include "daemon/readers/imagereader.h"

#include <iterator>

#include "daemon/readers/heifpreview.h"
#include "daemon/readers/jxlpreview.h"
#include "daemon/readers/pdfpreview.h"
#include "daemon/readers/pngpreview.h"
#include "daemon/readers/rawpreview.h"
#include "daemon/readers/svgpreview.h"
#include "daemon/readers/tiffpreview.h"
#include "daemon/readers/webppreview.h"

namespace Readers
{

namespace
{

const Reader readers[] = {
    {"PNG", &PngPreview::recognises, &PngPreview::open},
    {"camera RAW", &RawPreview::recognises, &RawPreview::open},
    {"TIFF", &TiffPreview::recognises, &TiffPreview::open},
    {"WebP", &WebpPreview::recognises, &WebpPreview::open},
    {"JPEG XL", &JxlPreview::recognises, &JxlPreview::open},
    {"PDF", &PdfPreview::recognises, &PdfPreview::open},
    {"SVG", &SvgPreview::recognises, &SvgPreview::open},
    {"HEIF/AVIF", &HeifPreview::recognises, &HeifPreview::open},
};

} // namespace

QImageIOHandler::Transformations exifTransformation(int orientation)
{
    switch (orientation)
    {
    case 2:
        return QImageIOHandler::TransformationMirror;
    case 3:
        return QImageIOHandler::TransformationRotate180;
    case 4:
        return QImageIOHandler::TransformationFlip;
    case 5:
        return QImageIOHandler::TransformationFlipAndRotate90;
    case 6:
        return QImageIOHandler::TransformationRotate90;
    case 7:
        return QImageIOHandler::TransformationMirrorAndRotate90;
    case 8:
        return QImageIOHandler::TransformationRotate270;
    default:
        return QImageIOHandler::TransformationNone;
    }
}

void warmUp()
{
    PdfPreview::warmUp();
    SvgPreview::warmUp();
}

const Reader *readerFor(const QByteArray &head, const QString &suffix)
{
    for (const Reader &reader : readers)
        if (reader.recognises(head, suffix)) return &reader;
    return nullptr;
}

} // namespace Readers
