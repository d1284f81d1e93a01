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
    // source pixels into reduced (no side larger than the source's); bandRows
    // is the most source rows that arrive out of turn (a row of tiles), 1 for
    // row after row. The reduced picture is ARGB32_Premultiplied when alpha,
    // else RGB32; isNull() when it could not be allocated.
    BoxReduction(const QSize &source, const QSize &reduced, int bandRows, bool alpha);

    bool isNull() const { return image.isNull(); }

    // count pixels of source row y from column x, 8-bit premultiplied ARGB
    // as QImage holds them. Rows may come in any order within a band.
    void add(int y, int x, const quint32 *pixels, int count);
    // Every source row above y has arrived: the reduced rows made of them
    // only are written.
    void finishRowsAbove(int y);
    // The reduced picture, once every row has arrived.
    QImage take();

    // The bytes a reduction of these sizes holds besides the picture itself.
    static qint64 workingBytes(const QSize &source, const QSize &reduced, int bandRows);

private:
    // The first source row of reduced row r, and the same for columns.
    qint64 firstRow(int r) const;
    void writeRow(int r);

    QSize sourceValue;
    QSize reducedValue;
    QImage image;
    int openRows = 0; // rows of sums, used in turn
    int nextRow = 0;  // the first reduced row not written yet
    std::vector<int> firstColumn;
    std::vector<int> columnOfValue; // the reduced column of each source column
    std::vector<quint32> sumsValue; // 4 channels per reduced pixel per open row
};
