// Fuzz target for the daemon's own camera RAW reader (LibRaw), which reads
// whatever a depot user submitted: any bytes, opened as a DNG, must be
// taken or not without a crash or a leak; a file it takes must say what a
// read holds before the read (as the daemon asks before it grants the
// memory) and name a turn, and the read must give an opaque RGB32 picture:
// the embedded one, at least the preview's size, or the half-size decode,
// at most the picture's size; or nothing for a cut or corrupt file.
//
// Input: the bytes of one file, so that any real file is a seed. Its length
// chooses the preview's size: 1 to 16 on the longer side (as a box of that
// size would take it), or the whole picture.

#include <cstddef>
#include <cstdint>

#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QString>

#include "daemon/readers/rawpreview.h"
#include "fuzz/fuzzcheck.h"
#include "fuzz/previewcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = previewcheck::scratchPath("rawpreview_fuzz", "dng");
    // As a worker holds its readers: LibRaw takes its limit from here.
    static const bool limited =
        (QImageReader::setAllocationLimit(int(previewcheck::mostWorkingBytes >> 20)), true);
    Check(limited);
    previewcheck::writeScratch(path, data, size);
    RawPreview::File raw(path);
    if (raw.header() != Readers::File::Header::Readable)
    {
        Check(raw.size().isEmpty());
        Check(!raw.transformation());
        Check(raw.workingBytes(Readers::Scale{QSize(1, 1), QSize(1, 1)}) == -1);
        Check(raw.read(Readers::Scale{QSize(1, 1), QSize(1, 1)}).isNull());
        return 0;
    }
    Check(raw.transformation().has_value());
    const QSize source = raw.size();
    Check(source.width() > 0 && source.height() > 0);
    const int longest = int(size % 17);
    const QSize target = longest == 0 ? source : previewcheck::reducedSize(source, longest);
    const Readers::Scale scale{target, target};
    const qint64 working = raw.workingBytes(scale);
    Check(working > 0);
    if (working > previewcheck::mostWorkingBytes) return 0;
    const bool embedded = raw.usesEmbedded(scale);
    const QImage image = raw.read(scale);
    if (image.isNull()) return 0;
    Check(image.format() == QImage::Format_RGB32);
    if (embedded && raw.readNote().startsWith(QLatin1String("the embedded")))
        Check(image.width() >= target.width() && image.height() >= target.height());
    else
        Check(image.width() <= source.width() && image.height() <= source.height());
    Check(!raw.readNote().isEmpty());
    previewcheck::checkPixels(image, false);
    return 0;
}
