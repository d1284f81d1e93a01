// BoxReduction against a plain average: every reduced pixel must be the
// rounded mean of exactly the source pixels whose row and column fall in
// it (row y in reduced row y * reduced / source, columns alike), computed
// here pixel by pixel, whatever the layout of the samples and whatever
// order the rows come in: row after row, a band of tiles, the seven passes
// of an interlaced picture, rows given again once written, or more rows to one reduced
// row than 16-bit column sums hold.

#include <gtest/gtest.h>

#include <QImage>

#include <random>
#include <vector>

#include "daemon/readers/boxreduction.h"

namespace boxreduction_test
{

namespace
{

using Samples = BoxReduction::Samples;

enum class Order
{
    Rows,       // row after row
    Tiles,      // a band of tiles at a time, each tile's rows in turn
    Interlaced, // the seven passes, pixels spaced across the row
    Repeated    // every row again once all are written
};

struct Case
{
    const char *name;
    QSize source;
    QSize reduced;
    Samples samples;
    bool alpha;
    Order order;
    QSize tile; // for Order::Tiles
};

// Seeded samples of one source picture, byte after byte as fed.
std::vector<uchar> picture(const Case &c)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uchar> bytes(size_t(c.source.width()) * size_t(c.source.height()) *
                             size_t(BoxReduction::channels(c.samples)));
    for (uchar &b : bytes)
        b = uchar(byte(random));
    return bytes;
}

// ARGB of a reduced pixel: each channel the rounded mean over its sources.
quint32 expected(const Case &c, const std::vector<uchar> &bytes, int column, int row)
{
    const int channels = BoxReduction::channels(c.samples);
    double sums[4] = {0, 0, 0, 0}; // blue, green, red, alpha
    int count = 0;
    for (int y = 0; y < c.source.height(); ++y)
    {
        if (qint64(y) * c.reduced.height() / c.source.height() != row) continue;
        for (int x = 0; x < c.source.width(); ++x)
        {
            if (qint64(x) * c.reduced.width() / c.source.width() != column) continue;
            const uchar *p = bytes.data() + (size_t(y) * c.source.width() + x) * channels;
            double b = 0, g = 0, r = 0, a = 255;
            switch (c.samples)
            {
            case Samples::Argb32:
                // As a quint32 0xAARRGGBB lies in memory here.
                b = p[0], g = p[1], r = p[2], a = p[3];
                break;
            case Samples::Rgb:
                r = p[0], g = p[1], b = p[2];
                break;
            case Samples::Rgba:
                r = p[0], g = p[1], b = p[2], a = p[3];
                break;
            case Samples::Grey:
                r = g = b = p[0];
                break;
            case Samples::GreyAlpha:
                r = g = b = p[0], a = p[1];
                break;
            }
            sums[0] += b, sums[1] += g, sums[2] += r, sums[3] += a;
            ++count;
        }
    }
    quint32 mean[4];
    for (int k = 0; k < 4; ++k)
        mean[k] = quint32(sums[k] / count + 0.5);
    if (!c.alpha) mean[3] = 255;
    return mean[3] << 24 | mean[2] << 16 | mean[1] << 8 | mean[0];
}

QImage reduce(const Case &c, const std::vector<uchar> &bytes)
{
    const int channels = BoxReduction::channels(c.samples);
    const int width = c.source.width(), height = c.source.height();
    const int band = c.order == Order::Tiles        ? c.tile.height()
                     : c.order == Order::Interlaced ? height
                                                    : 1;
    BoxReduction reduction(c.source, c.reduced, band, c.alpha, c.samples);
    EXPECT_FALSE(reduction.isNull());
    const auto at = [&](int x, int y) { return bytes.data() + (size_t(y) * width + x) * channels; };
    switch (c.order)
    {
    case Order::Rows:
    case Order::Repeated:
        for (int y = 0; y < height; ++y)
        {
            reduction.add(y, 0, at(0, y), width);
            reduction.finishRowsAbove(y + 1);
        }
        // Rows whose reduced rows are written count no more.
        if (c.order == Order::Repeated)
            for (int y = 0; y < height; ++y)
                reduction.add(y, 0, at(0, y), width);
        break;
    case Order::Tiles:
        for (int y = 0; y < height; y += c.tile.height())
        {
            for (int x = 0; x < width; x += c.tile.width())
                for (int r = y; r < qMin(height, y + c.tile.height()); ++r)
                    reduction.add(r, x, at(x, r), qMin(c.tile.width(), width - x));
            reduction.finishRowsAbove(qMin(height, y + c.tile.height()));
        }
        break;
    case Order::Interlaced:
    {
        // Adam7: the first row and column of each pass and their steps.
        const int starts[7][2] = {{0, 0}, {0, 4}, {4, 0}, {0, 2}, {2, 0}, {0, 1}, {1, 0}};
        const int steps[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
        std::vector<uchar> row(size_t(width) * channels);
        for (int pass = 0; pass < 7; ++pass)
        {
            const int x0 = starts[pass][1], dx = steps[pass][0];
            for (int y = starts[pass][0]; y < height; y += steps[pass][1])
            {
                int count = 0;
                for (int x = x0; x < width; x += dx, ++count)
                    std::copy(at(x, y), at(x, y) + channels, row.begin() + count * channels);
                if (count > 0) reduction.addSpaced(y, x0, dx, row.data(), count);
            }
        }
        break;
    }
    }
    return reduction.take();
}

const Case cases[] = {
    {"argb rows by 4", {64, 48}, {16, 12}, Samples::Argb32, true, Order::Rows, {}},
    {"rgb rows, uneven runs", {101, 67}, {13, 9}, Samples::Rgb, false, Order::Rows, {}},
    {"rgba rows", {50, 40}, {7, 6}, Samples::Rgba, true, Order::Rows, {}},
    {"grey rows", {90, 30}, {10, 4}, Samples::Grey, false, Order::Rows, {}},
    {"grey and alpha rows", {33, 65}, {5, 9}, Samples::GreyAlpha, true, Order::Rows, {}},
    {"no reduction", {9, 7}, {9, 7}, Samples::Rgb, false, Order::Rows, {}},
    {"argb tiles across reduced pixels",
     {100, 90},
     {12, 11},
     Samples::Argb32,
     true,
     Order::Tiles,
     {16, 24}},
    {"rgb tiles, a ragged last tile",
     {70, 50},
     {9, 6},
     Samples::Rgb,
     false,
     Order::Tiles,
     {32, 16}},
    {"interlaced rgba", {61, 45}, {8, 6}, Samples::Rgba, true, Order::Interlaced, {}},
    {"interlaced grey, narrower than a pass",
     {3, 19},
     {1, 4},
     Samples::Grey,
     false,
     Order::Interlaced,
     {}},
    {"every row again", {40, 40}, {5, 5}, Samples::Rgb, false, Order::Repeated, {}},
    // 600 rows of 255 to one reduced row: beyond 16-bit column sums.
    {"600 rows to one", {4, 600}, {2, 1}, Samples::Rgba, true, Order::Rows, {}},
};

} // namespace

TEST(BoxReduction, EveryReducedPixelIsTheMeanOfItsSources)
{
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uchar> bytes = picture(c);
        const QImage image = reduce(c, bytes);
        ASSERT_EQ(image.size(), c.reduced);
        EXPECT_EQ(image.format(),
                  c.alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        int wrong = 0;
        for (int y = 0; y < c.reduced.height(); ++y)
            for (int x = 0; x < c.reduced.width(); ++x)
                if (image.pixel(x, y) != expected(c, bytes, x, y) && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex
                                  << image.pixel(x, y) << " not " << expected(c, bytes, x, y);
        EXPECT_EQ(wrong, 0);
    }
}

TEST(BoxReduction, PremultipliesAsQImageDoes)
{
    // Every colour and alpha byte, as RGBA and grey with alpha.
    std::vector<uchar> rgba, grey;
    for (int a = 0; a < 256; ++a)
        for (int v = 0; v < 256; ++v)
        {
            rgba.insert(rgba.end(), {uchar(v), uchar(255 - v), uchar(v / 2), uchar(a)});
            grey.insert(grey.end(), {uchar(v), uchar(a)});
        }
    BoxReduction::premultiply(Samples::Rgba, rgba.data(), 256 * 256);
    BoxReduction::premultiply(Samples::GreyAlpha, grey.data(), 256 * 256);
    int wrong = 0;
    for (int a = 0; a < 256; ++a)
        for (int v = 0; v < 256; ++v)
        {
            const size_t i = size_t(a) * 256 + size_t(v);
            QImage one(1, 1, QImage::Format_ARGB32);
            one.setPixel(0, 0, qRgba(v, 255 - v, v / 2, a));
            const QRgb premultiplied =
                one.convertToFormat(QImage::Format_ARGB32_Premultiplied).pixel(0, 0);
            const uchar *p = rgba.data() + i * 4;
            if (p[0] != qRed(premultiplied) || p[1] != qGreen(premultiplied) ||
                p[2] != qBlue(premultiplied) || p[3] != a || grey[i * 2] != p[0] ||
                grey[i * 2 + 1] != a)
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

} // namespace boxreduction_test
