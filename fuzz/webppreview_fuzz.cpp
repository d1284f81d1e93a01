// Fuzz target for the daemon's own WebP reader, which reads whatever a depot
// user submitted: any bytes, opened as a file, must be taken or not without
// a crash or a leak; a file it takes must say what a decode holds before the
// decode (as the daemon asks before it grants the memory), and the decode
// must give a picture of exactly the size asked, in the format its alpha
// says, premultiplied (no channel above its alpha) or opaque, or nothing
// for a cut or corrupt file.
//
// Input: the bytes of one file, so that any real file is a seed. Its length
// chooses the reduced size: 1 to 16 on the longer side (as a box of that
// size would take it), or the whole picture.

#include <cstddef>
#include <cstdint>

#include <QImage>
#include <QSize>
#include <QString>

#include "daemon/readers/webppreview.h"
#include "fuzz/fuzzcheck.h"
#include "fuzz/previewcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = previewcheck::scratchPath("webppreview_fuzz", "webp");
    previewcheck::writeScratch(path, data, size);
    WebpPreview::File webp(path);
    if (!webp.isSupported())
    {
        Check(webp.size().isEmpty());
        Check(webp.workingBytes(QSize(1, 1)) == -1);
        Check(webp.read(QSize(1, 1)).isNull());
        return 0;
    }
    previewcheck::checkRead(webp, size);
    return 0;
}
