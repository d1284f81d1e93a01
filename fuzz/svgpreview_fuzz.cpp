// Fuzz target for the daemon's own SVG reader, which reads whatever a depot
// user submitted and hands it to librsvg: any bytes, opened as a file, must
// be taken or not without a crash or a leak (a `<use>` chain or recursion
// that would overflow librsvg's stack is refused before the render); a
// file it takes must say what a render holds before the render, and the
// render must give a premultiplied picture of exactly the size asked, or
// nothing with its reason. A file it refuses says nothing of a size.
//
// Input: the bytes of one file, plain or gzip, so that any real file is a
// seed. Its length chooses the preview's size: 1 to 16 on the longer side
// (as a box of that size would take it), or the document's own size.

#include <cstddef>
#include <cstdint>

#include <QImage>
#include <QSize>
#include <QString>

#include "daemon/readers/svgpreview.h"
#include "fuzz/fuzzcheck.h"
#include "fuzz/previewcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = previewcheck::scratchPath("svgpreview_fuzz", "svg");
    previewcheck::writeScratch(path, data, size);
    SvgPreview::File svg(path);
    if (svg.header() != Readers::File::Header::Readable)
    {
        Check(svg.size().isEmpty());
        Check(svg.workingBytes(Readers::Scale{QSize(1, 1), QSize(1, 1)}) == -1);
        Check(svg.read(Readers::Scale{QSize(1, 1), QSize(1, 1)}).isNull());
        return 0;
    }
    const QSize source = svg.size();
    Check(source.width() > 0 && source.height() > 0);
    const int longest = int(size % 17);
    const QSize target = longest == 0 ? source : previewcheck::reducedSize(source, longest);
    const Readers::Scale scale{target, target};
    const qint64 working = svg.workingBytes(scale);
    Check(working >= 0);
    if (working > previewcheck::mostWorkingBytes ||
        qint64(target.width()) * target.height() > previewcheck::mostPixels)
        return 0;
    const QImage image = svg.read(scale);
    if (image.isNull())
    {
        Check(svg.readFailure() == Readers::Failure::Corrupt ||
              svg.readFailure() == Readers::Failure::TooLarge);
        return 0;
    }
    Check(image.size() == target);
    Check(image.format() == QImage::Format_ARGB32_Premultiplied);
    previewcheck::checkPixels(image, true);
    return 0;
}
