// BoxReduction (see boxreduction.h). Source row y belongs to reduced row
// y * reduced / source (rounded down), and the same for columns, so every
// source pixel counts exactly once and the reduced pixels cover runs of
// nearly equal length. The sums are 32-bit: a reduced pixel covers at most
// some thousands of source pixels of 8 bits for any picture a file's time
// limit lets through.

#include "daemon/boxreduction.h"

namespace
{

qint64 openRowsFor(const QSize &source, const QSize &reduced, int bandRows)
{
    // A band of source rows touches this many reduced rows at most.
    const qint64 perRow = source.height() / qMax(1, reduced.height());
    return qMax<qint64>(1, bandRows) / qMax<qint64>(1, perRow) + 2;
}

} // namespace

BoxReduction::BoxReduction(const QSize &source, const QSize &reduced, int bandRows, bool alpha)
    : sourceValue(source), reducedValue(reduced)
{
    if (source.isEmpty() || reduced.isEmpty() || reduced.width() > source.width() ||
        reduced.height() > source.height())
        return;
    image = QImage(reduced, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull()) return;
    openRows = int(qMin<qint64>(openRowsFor(source, reduced, bandRows), reduced.height()));
    sumsValue.assign(size_t(openRows) * size_t(reduced.width()) * 4, 0);
    firstColumn.resize(size_t(reduced.width()) + 1);
    for (int c = 0; c <= reduced.width(); ++c)
        firstColumn[size_t(c)] =
            int((qint64(c) * source.width() + reduced.width() - 1) / reduced.width());
    columnOfValue.resize(size_t(source.width()));
    for (int c = 0; c < reduced.width(); ++c)
        for (int x = firstColumn[size_t(c)]; x < firstColumn[size_t(c) + 1]; ++x)
            columnOfValue[size_t(x)] = c;
}

qint64 BoxReduction::workingBytes(const QSize &source, const QSize &reduced, int bandRows)
{
    return openRowsFor(source, reduced, bandRows) * reduced.width() * 16 +
           (qint64(reduced.width()) + source.width()) * 4;
}

qint64 BoxReduction::firstRow(int r) const
{
    return (qint64(r) * sourceValue.height() + reducedValue.height() - 1) / reducedValue.height();
}

void BoxReduction::add(int y, int x, const quint32 *pixels, int count)
{
    if (isNull() || y < 0 || y >= sourceValue.height() || x < 0 || count <= 0 ||
        x + qint64(count) > sourceValue.width())
        return;
    const int row = int(qint64(y) * reducedValue.height() / sourceValue.height());
    if (row < nextRow) return; // already written: a decoder that repeats a row
    quint32 *sums = sumsValue.data() + size_t(row % openRows) * size_t(reducedValue.width()) * 4;
    const int *columnOf = columnOfValue.data() + x;
    for (int i = 0; i < count; ++i)
    {
        const quint32 p = pixels[i];
        quint32 *s = sums + size_t(columnOf[i]) * 4;
        s[0] += p & 0xff;
        s[1] += (p >> 8) & 0xff;
        s[2] += (p >> 16) & 0xff;
        s[3] += p >> 24;
    }
}

void BoxReduction::writeRow(int r)
{
    quint32 *sums = sumsValue.data() + size_t(r % openRows) * size_t(reducedValue.width()) * 4;
    const quint32 rows = quint32(firstRow(r + 1) - firstRow(r));
    auto *out = reinterpret_cast<quint32 *>(image.scanLine(r));
    const bool alpha = image.hasAlphaChannel();
    for (int c = 0; c < reducedValue.width(); ++c)
    {
        quint32 *s = sums + size_t(c) * 4;
        const quint32 n = rows * quint32(firstColumn[size_t(c) + 1] - firstColumn[size_t(c)]);
        const quint32 half = n / 2;
        const quint32 b = (s[0] + half) / n, g = (s[1] + half) / n, red = (s[2] + half) / n;
        const quint32 a = alpha ? (s[3] + half) / n : 0xff;
        out[c] = a << 24 | red << 16 | g << 8 | b;
        s[0] = s[1] = s[2] = s[3] = 0;
    }
}

void BoxReduction::finishRowsAbove(int y)
{
    if (isNull()) return;
    while (nextRow < reducedValue.height() && firstRow(nextRow + 1) <= y)
        writeRow(nextRow++);
}

QImage BoxReduction::take()
{
    finishRowsAbove(sourceValue.height());
    sumsValue.clear();
    sumsValue.shrink_to_fit();
    return std::move(image);
}
