// Fuzz target for the daemon's own HEIF and AVIF reader, which reads
// whatever a depot user submitted: any bytes, opened as a file, must be
// taken or not without a crash or a leak, the meta box read here as much
// as libheif's; a file it takes must say what a decode holds before the
// decode (as the daemon asks before it grants the memory), and the decode
// must give a picture of exactly the reduced size of what it decoded (the
// image, or a thumbnail no smaller than the preview), in the format its
// alpha says, premultiplied or opaque, or nothing for a cut or corrupt file.
//
// Input: the bytes of one file, so that any real file is a seed (made by
// fuzz/heifpreview.seeds.sh: libheif's and libavif's encoders write no
// file this tree keeps). Its length chooses the preview: 1 to 16 on the
// longer side, or the whole picture.

#include <cstddef>
#include <cstdint>

#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QString>

#include "daemon/readers/heifpreview.h"
#include "fuzz/fuzzcheck.h"
#include "fuzz/previewcheck.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QImageReader::setAllocationLimit(int(previewcheck::mostWorkingBytes >> 20));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = previewcheck::scratchPath("heifpreview_fuzz", "heic");
    previewcheck::writeScratch(path, data, size);
    HeifPreview::File heif(path,
                           [](int level, const QString &) { Check(level == 0 || level == 1); });
    const QSize source = heif.size();
    if (heif.header() != Readers::File::Header::Readable)
    {
        Check(source.isEmpty());
        Check(heif.workingBytes(Readers::Scale{QSize(1, 1), QSize(1, 1)}) == -1);
        Check(heif.read(Readers::Scale{QSize(1, 1), QSize(1, 1)}).isNull());
        return 0;
    }
    Check(source.width() > 0 && source.height() > 0);
    Check(source.width() <= HeifPreview::mostSide && source.height() <= HeifPreview::mostSide);
    const int longest = int(size % 17);
    const QSize target = longest == 0 ? source : previewcheck::reducedSize(source, longest);
    const Readers::Scale scale{target, Readers::reducedSize(source, target)};
    const qint64 working = heif.workingBytes(scale);
    Check(working >= 0);
    const QSize decoded = heif.decodedSize(scale);
    Check(decoded.width() >= target.width() && decoded.height() >= target.height());
    if (working > previewcheck::mostWorkingBytes ||
        qint64(decoded.width()) * decoded.height() > previewcheck::mostPixels)
        return 0;
    const QImage image = heif.read(scale);
    if (image.isNull()) return 0;
    Check(image.size() ==
          (decoded == source ? scale.reduced : Readers::reducedSize(decoded, target)));
    Check(image.format() ==
          (heif.hasAlpha() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32));
    previewcheck::checkPixels(image, heif.hasAlpha());
    return 0;
}
