// RenderCell: the folder of one conversion, made for that file alone: mode
// 0700 under a parent folder (the process's store folder, or a render
// worker's), holding only the file's input, linked in (copied where it
// cannot be), and the converter's
// output and whatever else the converter writes (its TMPDIR and HOME point
// there). Removed with everything in it when the cell object goes, however
// the conversion ended; what a killed process leaves is removed with its
// store folder, by the pool when a worker ends and at the next start.

#pragma once

#include <QString>

class RenderCell
{
public:
    // Makes a new cell "<prefix>XXXXXX" under parent; isValid() tells.
    explicit RenderCell(const QString &parent, const QString &prefix = QStringLiteral("cell-"));
    ~RenderCell();
    RenderCell(const RenderCell &) = delete;
    RenderCell &operator=(const RenderCell &) = delete;

    bool isValid() const { return !folder.isEmpty(); }
    // Why the cell could not be made.
    const QString &error() const { return failure; }
    const QString &path() const { return folder; }

    // Puts the file open at fd into the cell as name: a second name for it
    // where the cell is on its file system (a print of hundreds of MiB is
    // not written twice), else a copy of its content; false with error()
    // set. *bytes is its size, which the cell's bound does not count.
    bool putIn(int fd, const QString &name, qint64 *bytes);

    // The bytes the cell holds now (foldersize.h); -1 when unreadable.
    qint64 bytes() const;

    // Removes the cell now; true when it is gone.
    bool remove();
    // The cell stays when this object goes (someone else removes it).
    void keep() { kept = true; }

private:
    QString folder;
    QString failure;
    bool kept = false;
};
