// The readers of our own, asked in turn: the first that recognises a file
// reads it. A reader that recognises by suffix a file whose content another
// also claims (a camera's TIFF-based RAW) comes before that other. A row
// with a module (readermodule.h) has its recogniser here, its reader in the
// module.

#include "daemon/readers/imagereader.h"

#include <QStringList>

#include <iterator>

#include "daemon/readers/heifpreview.h"
#include "daemon/readers/jxlpreview.h"
#include "daemon/readers/pdfpreview.h"
#include "daemon/readers/pngpreview.h"
#include "daemon/readers/rawpreview.h"
#include "daemon/readers/readermodule.h"
#include "daemon/readers/svgpreview.h"
#include "daemon/readers/tiffpreview.h"
#include "daemon/readers/webppreview.h"

namespace Readers
{

namespace
{

const Reader readers[] = {
    {"PNG", &PngPreview::recognises, &PngPreview::open},
    {"camera RAW", &RawPreview::recognises, nullptr, "raw",
     "dng cr2 cr3 nef arw raf orf rw2 pef srw"},
    {"TIFF", &TiffPreview::recognises, &TiffPreview::open},
    {"WebP", &WebpPreview::recognises, &WebpPreview::open},
    {"JPEG XL", &JxlPreview::recognises, nullptr, "jxl", "jxl"},
    {"PDF", &PdfPreview::recognises, nullptr, "pdf", "pdf"},
    {"SVG", &SvgPreview::recognises, nullptr, "svg", "svg svgz"},
    {"HEIF/AVIF", &HeifPreview::recognises, nullptr, "heif", "heic heif avif"},
};

} // namespace

const Reader *readerFor(const QByteArray &head, const QString &suffix)
{
    for (const Reader &reader : readers)
        if (reader.recognises(head, suffix)) return &reader;
    return nullptr;
}

std::unique_ptr<File> openWith(const Reader &reader, const QString &path, const QString &suffix,
                               const MessageSink &sink, QString *missingKind)
{
    if (!reader.module) return reader.open(path, sink);
    if (const OpenFunction open = moduleOpen(reader.module)) return open(path, sink);
    if (missingKind)
    {
        const QStringList suffixes = QString::fromLatin1(reader.suffixes).split(QLatin1Char(' '));
        *missingKind = (suffixes.contains(suffix) ? suffix : suffixes.first()).toUpper();
    }
    return nullptr;
}

QString noReaderText(const QString &kind)
{
    return QStringLiteral("no reader installed for %1 files").arg(kind);
}

std::span<const Reader> readerTable()
{
    return readers;
}

} // namespace Readers
