// Fuzz target for the daemon's own JPEG XL reader, which reads whatever a
// depot user submitted: any bytes, opened as a file, must be taken or not
// without a crash or a leak; a file it takes must say what a decode holds
// before the decode (as the daemon asks before it grants the memory) and
// name a turn, and the decode must give a picture of exactly the size
// asked, in the format its alpha says, premultiplied (no channel above its
// alpha) or opaque, or nothing for a cut or corrupt file.
//
// Input: the bytes of one file, so that any real file is a seed. Its length
// chooses the reduced size: 1 to 16 on the longer side (as a box of that
// size would take it), or the whole picture.

#include <cstddef>
#include <cstdint>

#include <QImage>
#include <QSize>
#include <QString>

#include "daemon/readers/jxlpreview.h"
#include "fuzz/fuzzcheck.h"
#include "fuzz/previewcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = previewcheck::scratchPath("jxlpreview_fuzz", "jxl");
    previewcheck::writeScratch(path, data, size);
    JxlPreview::File jxl(path);
    if (jxl.header() != Readers::File::Header::Readable)
    {
        Check(jxl.size().isEmpty());
        Check(!jxl.transformation());
        Check(jxl.workingBytes(Readers::Scale{QSize(1, 1), QSize(1, 1)}) == -1);
        Check(jxl.read(Readers::Scale{QSize(1, 1), QSize(1, 1)}).isNull());
        return 0;
    }
    Check(jxl.transformation().has_value());
    const QSize source = jxl.size();
    Check(source.width() > 0 && source.height() > 0);
    const int longest = int(size % 17);
    const QSize reduced = longest == 0 ? source : previewcheck::reducedSize(source, longest);
    const Readers::Scale scale{reduced, reduced};
    const qint64 working = jxl.workingBytes(scale);
    Check(working >= jxl.decoderBytes() && jxl.decoderBytes() > 0);
    if (working > previewcheck::mostWorkingBytes ||
        qint64(source.width()) * source.height() > previewcheck::mostPixels)
        return 0;
    const QImage image = jxl.read(scale);
    if (image.isNull()) return 0;
    Check(image.size() == reduced);
    Check(image.format() ==
          (jxl.hasAlpha() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32));
    previewcheck::checkPixels(image, jxl.hasAlpha());
    return 0;
}
