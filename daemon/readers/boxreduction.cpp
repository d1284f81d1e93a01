// BoxReduction (see boxreduction.h). Source row y belongs to reduced row
// y * reduced / source (rounded down), and the same for columns, so every
// source pixel counts exactly once and the reduced pixels cover runs of
// nearly equal length. The rows of one reduced row are first summed down
// each source column in 16 bits (at most 257 rows of 8 bits before they are
// moved on), one widening add per byte in a loop the compiler vectorises
// whatever the layout of the samples, and only then across into the 32-bit
// sums of the reduced pixels, once per reduced row: a reduced pixel covers
// at most some thousands of source pixels for any picture a file's time
// limit lets through.

#include "daemon/readers/boxreduction.h"

#include <QSysInfo>

#include <cstring>

namespace
{

// 257 rows of 255 fit 16 bits.
constexpr int mostPendingRows = 65535 / 255;

qint64 openRowsFor(const QSize &source, const QSize &reduced, int bandRows)
{
    // A band of source rows touches this many reduced rows at most.
    const qint64 perRow = source.height() / qMax(1, reduced.height());
    return qMax<qint64>(1, bandRows) / qMax<qint64>(1, perRow) + 2;
}

// Blocks of a fixed length, which the compiler turns into vector adds
// whatever its cost model; the tail one by one.
constexpr size_t block = 32;

void copyWidening(quint16 *to, const uchar *from, size_t count)
{
    size_t i = 0;
    for (; i + block <= count; i += block)
        for (size_t k = 0; k < block; ++k)
            to[i + k] = from[i + k];
    for (; i < count; ++i)
        to[i] = from[i];
}

void addWidening(quint16 *to, const uchar *from, size_t count)
{
    size_t i = 0;
    for (; i + block <= count; i += block)
        for (size_t k = 0; k < block; ++k)
            to[i + k] = quint16(to[i + k] + from[i + k]);
    for (; i < count; ++i)
        to[i] = quint16(to[i] + from[i]);
}

} // namespace

int BoxReduction::channels(Samples samples)
{
    switch (samples)
    {
    case Samples::Argb32:
    case Samples::Rgba:
        return 4;
    case Samples::Rgb:
        return 3;
    case Samples::Grey:
        return 1;
    case Samples::GreyAlpha:
        return 2;
    }
    return 4;
}

void BoxReduction::premultiply(Samples samples, uchar *pixels, int count)
{
    const int step = channels(samples);
    if (samples != Samples::Rgba && samples != Samples::GreyAlpha) return;
    const int colours = step - 1;
    for (int i = 0; i < count; ++i, pixels += step)
    {
        const quint32 a = pixels[colours];
        for (int k = 0; k < colours; ++k)
        {
            // x * a / 255 rounded, as QImage premultiplies.
            const quint32 t = pixels[k] * a;
            pixels[k] = uchar((t + (t >> 8) + 0x80) >> 8);
        }
    }
}

BoxReduction::BoxReduction(const QSize &source, const QSize &reduced, int bandRows, bool alpha,
                           Samples samples)
    : sourceValue(source), reducedValue(reduced), samplesValue(samples),
      channelsValue(channels(samples))
{
    if (source.isEmpty() || reduced.isEmpty() || reduced.width() > source.width() ||
        reduced.height() > source.height())
        return;
    image = QImage(reduced, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull()) return;
    switch (samples)
    {
    case Samples::Argb32:
        // The bytes of a quint32 0xAARRGGBB as they lie in memory.
        if (QSysInfo::ByteOrder == QSysInfo::BigEndian)
            slotOf[0] = 3, slotOf[1] = 2, slotOf[2] = 1, slotOf[3] = 0;
        break;
    case Samples::Rgb:
    case Samples::Rgba:
        slotOf[0] = 2, slotOf[1] = 1, slotOf[2] = 0, slotOf[3] = 3;
        break;
    case Samples::Grey:
    case Samples::GreyAlpha:
        slotOf[0] = 0, slotOf[1] = 3;
        break;
    }
    openRows = int(qMin<qint64>(openRowsFor(source, reduced, bandRows), reduced.height()));
    sumsValue.assign(size_t(openRows) * size_t(reduced.width()) * 4, 0);
    firstColumn.resize(size_t(reduced.width()) + 1);
    for (int c = 0; c <= reduced.width(); ++c)
        firstColumn[size_t(c)] =
            int((qint64(c) * source.width() + reduced.width() - 1) / reduced.width());
    columnSums.resize(size_t(source.width()) * size_t(channelsValue));
}

qint64 BoxReduction::workingBytes(const QSize &source, const QSize &reduced, int bandRows)
{
    const qint64 open = qMin<qint64>(openRowsFor(source, reduced, bandRows), reduced.height());
    return open * reduced.width() * 16 + (qint64(reduced.width()) + 1) * 4 +
           qint64(source.width()) * 8;
}

qint64 BoxReduction::firstRow(int r) const
{
    return (qint64(r) * sourceValue.height() + reducedValue.height() - 1) / reducedValue.height();
}

int BoxReduction::reducedRowOf(int y) const
{
    return int(qint64(y) * reducedValue.height() / sourceValue.height());
}

int BoxReduction::reducedColumnOf(int x) const
{
    return int(qint64(x) * reducedValue.width() / sourceValue.width());
}

quint32 *BoxReduction::sumsOf(int row)
{
    return sumsValue.data() + size_t(row % openRows) * size_t(reducedValue.width()) * 4;
}

void BoxReduction::add(int y, int x, const void *pixels, int count)
{
    if (isNull() || y < 0 || y >= sourceValue.height() || x < 0 || count <= 0 ||
        x + qint64(count) > sourceValue.width())
        return;
    const int row = reducedRowOf(y);
    if (row < nextRow) return; // already written: a decoder that repeats a row
    if (row != pendingRow || x != pendingX || count != pendingCount ||
        pendingRows == mostPendingRows)
        flushPending();
    quint16 *sums = columnSums.data() + size_t(x) * size_t(channelsValue);
    const auto *bytes = static_cast<const uchar *>(pixels);
    const size_t length = size_t(count) * size_t(channelsValue);
    if (pendingRows == 0)
        copyWidening(sums, bytes, length);
    else
        addWidening(sums, bytes, length);
    pendingRow = row;
    pendingX = x;
    pendingCount = count;
    ++pendingRows;
}

void BoxReduction::addSpaced(int y, int x, int step, const void *pixels, int count)
{
    if (step == 1) return add(y, x, pixels, count);
    if (isNull() || y < 0 || y >= sourceValue.height() || x < 0 || step < 1 || count <= 0 ||
        x + qint64(count - 1) * step >= sourceValue.width())
        return;
    const int row = reducedRowOf(y);
    if (row < nextRow) return;
    flushPending();
    quint32 *sums = sumsOf(row);
    const auto *bytes = static_cast<const uchar *>(pixels);
    int column = reducedColumnOf(x);
    for (int i = 0, at = x; i < count; ++i, at += step, bytes += channelsValue)
    {
        while (firstColumn[size_t(column) + 1] <= at)
            ++column;
        quint32 *s = sums + size_t(column) * 4;
        for (int k = 0; k < channelsValue; ++k)
            s[slotOf[k]] += bytes[k];
    }
}

namespace
{

// The column sums of columns from to to into one reduced pixel's sums, a
// fixed number of samples a pixel so that the loop unrolls.
template <int Channels>
void sumAcross(const quint16 *sums, int from, int to, quint32 *out, const int *slotOf)
{
    quint32 run[Channels] = {};
    for (const quint16 *s = sums + size_t(from) * Channels, *stop = sums + size_t(to) * Channels;
         s < stop; s += Channels)
        for (int k = 0; k < Channels; ++k)
            run[k] += s[k];
    for (int k = 0; k < Channels; ++k)
        out[slotOf[k]] += run[k];
}

} // namespace

void BoxReduction::flushPending()
{
    if (pendingRows == 0) return;
    pendingRows = 0;
    quint32 *sums = sumsOf(pendingRow);
    const int end = pendingX + pendingCount;
    const quint16 *columns = columnSums.data();
    for (int c = reducedColumnOf(pendingX); c < reducedValue.width(); ++c)
    {
        const int from = qMax(firstColumn[size_t(c)], pendingX);
        const int to = qMin(firstColumn[size_t(c) + 1], end);
        if (from >= end) break;
        quint32 *out = sums + size_t(c) * 4;
        switch (channelsValue)
        {
        case 1:
            sumAcross<1>(columns, from, to, out, slotOf);
            break;
        case 2:
            sumAcross<2>(columns, from, to, out, slotOf);
            break;
        case 3:
            sumAcross<3>(columns, from, to, out, slotOf);
            break;
        default:
            sumAcross<4>(columns, from, to, out, slotOf);
            break;
        }
    }
}

void BoxReduction::writeRow(int r)
{
    quint32 *sums = sumsOf(r);
    const quint32 rows = quint32(firstRow(r + 1) - firstRow(r));
    auto *out = reinterpret_cast<quint32 *>(image.scanLine(r));
    const bool alpha = image.hasAlphaChannel();
    const bool grey = samplesValue == Samples::Grey || samplesValue == Samples::GreyAlpha;
    for (int c = 0; c < reducedValue.width(); ++c)
    {
        quint32 *s = sums + size_t(c) * 4;
        const quint32 n = rows * quint32(firstColumn[size_t(c) + 1] - firstColumn[size_t(c)]);
        const quint32 half = n / 2;
        // Bounded, so that no channel can spill into the next whatever a
        // decoder hands over.
        const quint32 b = qMin(255u, (s[0] + half) / n);
        const quint32 g = grey ? b : qMin(255u, (s[1] + half) / n);
        const quint32 red = grey ? b : qMin(255u, (s[2] + half) / n);
        const quint32 a = alpha ? qMin(255u, (s[3] + half) / n) : 0xff;
        out[c] = a << 24 | red << 16 | g << 8 | b;
    }
    std::memset(sums, 0, size_t(reducedValue.width()) * 4 * sizeof(quint32));
}

void BoxReduction::finishRowsAbove(int y)
{
    if (isNull()) return;
    while (nextRow < reducedValue.height() && firstRow(nextRow + 1) <= y)
    {
        // The pending rows are moved across only once their reduced row is
        // complete, not after every source row.
        if (pendingRows > 0 && pendingRow == nextRow) flushPending();
        writeRow(nextRow++);
    }
}

QImage BoxReduction::take()
{
    finishRowsAbove(sourceValue.height());
    sumsValue.clear();
    sumsValue.shrink_to_fit();
    columnSums.clear();
    columnSums.shrink_to_fit();
    return std::move(image);
}
