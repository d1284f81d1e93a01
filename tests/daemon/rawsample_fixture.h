// Camera RAW samples for the daemon tests. No program here writes a RAW
// file, so a small DNG writer (python3, with ImageMagick's convert drawing
// the picture) makes them: the drawn picture as uncompressed 16-bit sensor
// data behind an RGGB colour filter in a raw sub-directory, and in the
// first directory, where cameras put it, an embedded preview (a baseline
// JPEG or 8-bit RGB) or none. The picture is a red to blue gradient with a
// yellow block in its top left quarter, which shows any turn or mirror.
// LibRaw's own tools read them as DNG.

#pragma once

#include <QSize>
#include <QString>

namespace DaemonTest
{

struct DngSample
{
    enum class Preview
    {
        None,
        Jpeg,
        Rgb
    };
    QSize size{1200, 900};
    Preview preview = Preview::Jpeg;
    QSize previewSize{600, 450};
    int orientation = 1; // the TIFF orientation tag, 1 to 8
    // The raw directory's size, when it is to lie about its data (which is
    // still of size).
    QSize claimed;
};

bool makeDng(const QString &path, const DngSample &sample);

} // namespace DaemonTest
