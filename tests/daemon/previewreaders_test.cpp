// The daemon's own TIFF and WebP readers on files whose headers and data
// disagree, as a depot user may submit them: what the reader promises of
// its picture (the size asked, RGB32 opaque where the header says there is
// no alpha) holds whatever the data carries. The files are ImageMagick's,
// with their headers changed in place.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "daemon/readers/webppreview.h"
#include "tools_fixture.h"

namespace previewreaders_test
{

using namespace DaemonTest;

namespace
{

// The pixels whose fourth byte is not 0xff.
int translucentPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
    {
        const auto *row = reinterpret_cast<const quint32 *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((row[x] >> 24) != 0xff) ++count;
    }
    return count;
}

// Clears the "alpha is used" bit of a lossless WebP's header (bit 28 of the
// four bytes after the 0x2f signature), leaving its pixels as they are.
bool denyAlpha(const QString &file)
{
    QByteArray bytes = readFile(file);
    const qsizetype chunk = bytes.indexOf("VP8L");
    if (chunk < 0 || bytes.size() < chunk + 13 || bytes.at(chunk + 8) != '\x2f') return false;
    bytes[chunk + 12] = char(bytes.at(chunk + 12) & ~0x10);
    return writeFile(file, bytes);
}

} // namespace

// A lossless WebP whose header says it is opaque, over translucent pixels:
// the reader's RGB32 picture is opaque at every size, as its format says.
TEST(PreviewReaders, ALosslessWebpThatDeniesItsAlphaGivesOpaquePixels)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath("denied.webp");
    ASSERT_TRUE(magick({"-size", "40x30", "gradient:#ff000020-#0000ff80", "-define",
                        "webp:lossless=true", "webp:" + file}));
    {
        WebpPreview::File honest(file);
        ASSERT_TRUE(honest.isSupported());
        ASSERT_TRUE(honest.hasAlpha()) << "the fixture has no alpha to deny";
    }
    ASSERT_TRUE(denyAlpha(file));
    WebpPreview::File webp(file);
    ASSERT_TRUE(webp.isSupported());
    EXPECT_FALSE(webp.hasAlpha());
    for (const QSize reduced : {QSize(40, 30), QSize(8, 6)})
    {
        SCOPED_TRACE(reduced.width());
        const QImage image = webp.read(reduced);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), reduced);
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
        EXPECT_EQ(translucentPixels(image), 0);
    }
}

} // namespace previewreaders_test
