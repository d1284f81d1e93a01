// Fuzz target for the daemon's own SVG reader, which reads whatever a depot
// user submitted: any bytes, opened as a file, must be taken or not without
// a crash or a leak; what it hands the framework's SVG reader must name
// nothing outside the document (read again, it is handed on as it is), and
// a document it hands on nothing of must give no picture; a
// file it takes must say what a render holds before the render, and the
// render must give a premultiplied picture of exactly the size asked, or
// nothing. A file it refuses says nothing of a size.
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
    static const QString again = previewcheck::scratchPath("svgpreview_fuzz_again", "svg");
    previewcheck::writeScratch(path, data, size);
    SvgPreview::File svg(path);
    if (svg.header() != Readers::File::Header::Readable)
    {
        Check(svg.size().isEmpty());
        Check(svg.document().isEmpty());
        Check(svg.workingBytes(Readers::Scale{QSize(1, 1), QSize(1, 1)}) == -1);
        Check(svg.read(Readers::Scale{QSize(1, 1), QSize(1, 1)}).isNull());
        return 0;
    }
    // A document that is not well-formed (the header reads only its root)
    // is given to the plugin not at all.
    const QByteArray document = svg.document();
    if (document.isEmpty())
    {
        Check(svg.read(Readers::Scale{QSize(1, 1), QSize(1, 1)}).isNull());
        return 0;
    }
    // What the plugin gets names nothing outside: read again, it needs no
    // rewriting.
    previewcheck::writeScratch(again, reinterpret_cast<const uint8_t *>(document.constData()),
                               size_t(document.size()));
    {
        SvgPreview::File second(again);
        if (second.header() == Readers::File::Header::Readable)
            Check(second.document() == document);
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
    if (image.isNull()) return 0;
    Check(image.size() == target);
    Check(image.format() == QImage::Format_ARGB32_Premultiplied);
    previewcheck::checkPixels(image, true);
    return 0;
}
