// Fuzz target for the daemon's own TIFF reader, which reads whatever a depot
// user submitted: any bytes, opened as a file, must give a layout without a
// crash or a leak; a file it takes must say what a read holds before the
// read (as the daemon asks before it grants the memory), and the read,
// given that much, must give a picture of exactly the size asked, in the
// format its alpha says, premultiplied (no channel above its alpha), or
// nothing for a cut or corrupt file. libtiff's messages reach the sink,
// never standard error.
//
// Input: the bytes of one file, so that any real file is a seed. Its length
// chooses the reduced size: 1 to 16 on the longer side (as a box of that
// size would take it), or the whole picture.

#include <cstddef>
#include <cstdint>

#include <QImageReader>
#include <QSize>
#include <QString>

#include "daemon/readers/tiffpreview.h"
#include "fuzz/fuzzcheck.h"
#include "fuzz/previewcheck.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // As a worker holds the readers before a grant; libtiff's allocations
    // are bound by it.
    QImageReader::setAllocationLimit(int(previewcheck::mostWorkingBytes >> 20));
    // Messages of libtiff's process-wide handlers are dropped, as the
    // daemon routes them to its log.
    TiffPreview::routeLibraryMessages([](int, const QString &) { return true; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = previewcheck::scratchPath("tiffpreview_fuzz", "tif");
    previewcheck::writeScratch(path, data, size);
    TiffPreview::File tiff(path,
                           [](int level, const QString &) { Check(level == 0 || level == 1); });
    if (tiff.layout() != TiffPreview::File::Layout::Supported)
    {
        Check(tiff.workingBytes(QSize(1, 1)) == -1);
        Check(tiff.read(QSize(1, 1)).isNull());
        return 0;
    }
    previewcheck::checkRead(tiff, size);
    return 0;
}
