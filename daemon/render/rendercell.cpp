// RenderCell (see rendercell.h). The name is random and made with
// O_EXCL-like semantics (mkdir of a new name), so no other conversion, and
// no file of the store, ever shares it.

#include "daemon/render/rendercell.h"

#include <QFile>
#include <QRandomGenerator>

#include <string>

#include "support/platform/filedirs.h"
#include "support/platform/fileio.h"
#include "support/platform/filelinks.h"
#include "support/platform/filestatus.h"
#include "support/platform/foldersize.h"
#include "support/platform/syserror.h"

namespace
{

// Makes a randomly named private folder, puts an open input file into it by hard link or by copy,
// and deletes the whole tree at destruction unless told to keep it. An empty folder path means
// there is no cell: the constructor leaves it empty on failure and remove clears it on success, so
// the destructor may follow an explicit remove.
QString cellSystemErrorText(int code)
{
    char text[256];
    Platform::ErrorText(code, text, int(sizeof text));
    return QString::fromLocal8Bit(text);
}

} // namespace

RenderCell::RenderCell(const QString &parent, const QString &prefix)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    if (parent.isEmpty())
    {
        failure = QStringLiteral("no temporary folder");
        return;
    }
    // Only a name that is already taken leads to another try, 20 at most; other errors would just
    // repeat, so they end the loop at once.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        QString name = QLatin1Char('/') + prefix;
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(letters[QRandomGenerator::system()->bounded(62)]);
        const QString path = parent + name;
        if (Platform::MakeNewPrivateDirectory(QFile::encodeName(path).constData()) == 0)
        {
            folder = path;
            return;
        }
        const int code = Platform::LastError();
        if (!Platform::IsExists(code))
        {
            failure = QStringLiteral("%1 cannot be made: %2").arg(path, cellSystemErrorText(code));
            return;
        }
    }
    failure = QStringLiteral("no new cell could be named under %1").arg(parent);
}

RenderCell::~RenderCell()
{
    if (!kept) remove();
}

bool RenderCell::putIn(int fd, const QString &name, qint64 *bytes)
{
    const QByteArray target = QFile::encodeName(folder + QLatin1Char('/') + name);
    *bytes = 0;
    // Whatever makes the link fail, the copy below is tried next.
    if (Platform::MakeHardLinkOfOpenFile(fd, target.constData()) == 0)
    {
        Platform::FileStatus status;
        if (Platform::StatDescriptor(fd, &status) == 0) *bytes = status.size;
        return true;
    }
    Platform::OpenRequest request;
    request.access = 1;
    request.create = true;
    request.exclusive = true;
    const int out = Platform::OpenFile(target.constData(), request);
    if (out < 0)
    {
        failure = QStringLiteral("the input cannot be put into its cell: %1")
                      .arg(cellSystemErrorText(Platform::LastError()));
        return false;
    }
    char buffer[65536];
    // The descriptor may have been read before, so the copy starts at offset 0.
    bool copied = Platform::SeekFile(fd, 0, 0) == 0;
    while (copied)
    {
        const qint64 n = Platform::ReadFile(fd, buffer, sizeof buffer);
        if (n == 0) break;
        // A short write is a failure too, so a partly written block never passes as copied.
        if (n < 0 || Platform::WriteFile(out, buffer, n) != n)
        {
            copied = false;
            failure = QStringLiteral("the input cannot be put into its cell: %1")
                          .arg(cellSystemErrorText(Platform::LastError()));
            break;
        }
        *bytes += n;
    }
    // Covers a failed seek, where the loop is not entered and has set no reason.
    if (*bytes == 0 && !copied && failure.isEmpty())
        failure = QStringLiteral("the input cannot be read");
    if (Platform::CloseFile(out) != 0) copied = false;
    return copied;
}

qint64 RenderCell::bytes() const
{
    // Without a folder the answer is -1, not 0, which would look like an empty cell.
    return folder.isEmpty() ? -1 : Platform::FolderBytes(QFile::encodeName(folder).constData());
}

bool RenderCell::remove()
{
    if (folder.isEmpty()) return true;
    std::string failedPath;
    bool failedDirectory = false;
    // After a failure the path is kept, so a later call or the destructor tries again.
    if (Platform::RemovePrivateTree(QFile::encodeName(folder).constData(), &failedPath,
                                    &failedDirectory) != 0)
        return false;
    folder.clear();
    return true;
}
