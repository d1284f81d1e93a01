// BoxReduction: a picture reduced to a smaller size as its rows arrive, each
// reduced pixel the plain average of the source pixels it covers. A decoder
// that hands over its rows (or the rows of its tiles) one band at a time
// feeds them here, so the whole decoded picture never exists: only a few
// rows of sums and the reduced picture do. ThumbUtil then scales the reduced
// picture the rest of the way into the box.

#pragma once

#include <QImage>
#include <QSize>

#include <vector>

class BoxReduction
{
public:
    // How the 8-bit samples of one source pixel lie in a row, colour
    // premultiplied by alpha wherever there is alpha: as QImage holds
    // ARGB32 (a quint32 a pixel), or byte after byte as a decoder gives
    // them, so that a row needs no conversion before it is summed.
    enum class Samples
    {
        Argb32,
        Rgb,
        Rgba,
        Grey,
        GreyAlpha
    };
    static int channels(Samples samples);
    // Multiplies the colour samples of count pixels of Rgba or GreyAlpha by
    // their alpha in place, rounded as QImage does; other samples as they are.
    static void premultiply(Samples samples, uchar *pixels, int count);

    // source pixels into reduced (no side larger than the source's); bandRows
    // is the most source rows that arrive out of turn (a row of tiles), 1 for
    // row after row, the source's height for rows in any order (the passes
    // of an interlaced picture). The reduced picture is
    // ARGB32_Premultiplied when alpha, else RGB32; isNull() when it could
    // not be allocated.
    BoxReduction(const QSize &source, const QSize &reduced, int bandRows, bool alpha,
                 Samples samples = Samples::Argb32);

    bool isNull() const { return image.isNull(); }

    // count pixels of source row y from column x, laid out as the samples
    // the reduction was made for. Rows may come in any order within a band.
    void add(int y, int x, const void *pixels, int count);
    // The same for pixels step columns apart (x, x + step, ...): a pass of
    // an interlaced picture.
    void addSpaced(int y, int x, int step, const void *pixels, int count);
    // Every source row above y has arrived: the reduced rows made of them
    // only are written.
    void finishRowsAbove(int y);
    // The reduced picture, once every row has arrived.
    QImage take();

    // The bytes a reduction of these sizes holds besides the picture itself.
    static qint64 workingBytes(const QSize &source, const QSize &reduced, int bandRows);

private:
    // The first source row of reduced row r.
    qint64 firstRow(int r) const;
    int reducedRowOf(int y) const;
    int reducedColumnOf(int x) const;
    quint32 *sumsOf(int row);
    // The column sums of the pending rows into the sums of their reduced row.
    void flushPending();
    void writeRow(int r);

    QSize sourceValue;
    QSize reducedValue;
    QImage image;
    Samples samplesValue = Samples::Argb32;
    int channelsValue = 4;
    // The sum (0 blue, 1 green, 2 red, 3 alpha) each sample of a pixel goes
    // to; grey goes to the three colours.
    int slotOf[4] = {0, 1, 2, 3};
    int openRows = 0;               // rows of sums, used in turn
    int nextRow = 0;                // the first reduced row not written yet
    std::vector<int> firstColumn;   // of each reduced column, and the width after
    std::vector<quint32> sumsValue; // 4 channels per reduced pixel per open row
    // Source rows of one reduced row over the same columns are first summed
    // down each column (a plain vectorised add per row), then across into
    // the reduced sums once: the pending run of such rows.
    std::vector<quint16> columnSums; // each sample of each source column
    int pendingRow = -1;
    int pendingX = 0;
    int pendingCount = 0;
    int pendingRows = 0;
};
