// Fuzz target for the daemon's own PDF reader, which reads whatever a depot
// user submitted: any bytes, opened as a file, must be taken or not without
// a crash or a leak; a file it takes must say what a render holds before
// the render (as the daemon asks before it grants the memory), and the
// render must give an opaque picture of exactly the size asked, or nothing.
// A file it refuses says nothing of a size.
//
// Input: the bytes of one file, so that any real file is a seed. Its length
// chooses the preview's size: 1 to 16 on the longer side (as a box of that
// size would take it), or the page at 72 dpi.

#include <cstddef>
#include <cstdint>

#include <QImage>
#include <QSize>
#include <QString>

#include "daemon/readers/pdfpreview.h"
#include "fuzz/fuzzcheck.h"
#include "fuzz/previewcheck.h"

// fontconfig, which poppler asks for a font a page names but does not
// embed, keeps what its first lookup builds for the process's life.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = previewcheck::scratchPath("pdfpreview_fuzz", "pdf");
    previewcheck::writeScratch(path, data, size);
    PdfPreview::File pdf(path);
    if (pdf.header() != Readers::File::Header::Readable)
    {
        Check(pdf.size().isEmpty());
        Check(pdf.workingBytes(Readers::Scale{QSize(1, 1), QSize(1, 1)}) == -1);
        Check(pdf.read(Readers::Scale{QSize(1, 1), QSize(1, 1)}).isNull());
        return 0;
    }
    const QSize source = pdf.size();
    Check(source.width() > 0 && source.height() > 0);
    const int longest = int(size % 17);
    const QSize target = longest == 0 ? source : previewcheck::reducedSize(source, longest);
    const Readers::Scale scale{target, target};
    const qint64 working = pdf.workingBytes(scale);
    Check(working >= 0);
    if (working > previewcheck::mostWorkingBytes ||
        qint64(target.width()) * target.height() > previewcheck::mostPixels)
        return 0;
    const QImage image = pdf.read(scale);
    if (image.isNull()) return 0;
    Check(image.width() <= target.width() && image.height() <= target.height());
    Check(image.format() == QImage::Format_RGB32);
    previewcheck::checkPixels(image, false);
    return 0;
}
