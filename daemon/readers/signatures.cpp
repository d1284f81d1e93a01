// The recognisers of the readers that are modules (readermodule.h): the
// first bytes and suffixes of their files, in the base and without their
// libraries, so that a file is routed (or told it has no reader installed)
// before any module loads.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include "daemon/readers/heifpreview.h"
#include "daemon/readers/jxlpreview.h"
#include "daemon/readers/pdfpreview.h"
#include "daemon/readers/rawpreview.h"
#include "daemon/readers/svgpreview.h"

namespace HeifPreview
{

bool recognises(const QByteArray &head, const QString &suffix)
{
    if (head.size() < 12 || head.mid(4, 4) != "ftyp") return false;
    if (suffix == QLatin1String("heic") || suffix == QLatin1String("heif") ||
        suffix == QLatin1String("avif"))
        return true;
    // The major brand and the compatible ones, as far as the head holds them.
    const auto *p = reinterpret_cast<const uchar *>(head.constData());
    const qint64 boxSize =
        qint64(quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]);
    const qint64 end = qMin<qint64>(head.size(), boxSize);
    for (qint64 at = 8; at + 4 <= end; at += 4)
    {
        if (at == 12) continue; // the minor version
        const QByteArray brand = head.mid(at, 4);
        for (const char *known :
             {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "avif", "avis"})
            if (brand == known) return true;
    }
    return false;
}

} // namespace HeifPreview

namespace JxlPreview
{

// A bare codestream, or the container's signature box, whole.
bool recognises(const QByteArray &head, const QString &)
{
    static const QByteArray container("\0\0\0\x0cJXL \x0d\x0a\x87\x0a", 12);
    return head.startsWith(QByteArray("\xff\x0a", 2)) || head.startsWith(container);
}

} // namespace JxlPreview

namespace PdfPreview
{

bool recognises(const QByteArray &head, const QString &)
{
    return head.contains("%PDF-");
}

} // namespace PdfPreview

namespace RawPreview
{

bool recognises(const QByteArray &head, const QString &suffix)
{
    static const QStringList suffixes{"dng", "cr2", "cr3", "nef", "arw",
                                      "raf", "orf", "rw2", "pef", "srw"};
    if (!suffixes.contains(suffix)) return false;
    return head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4)) ||
           head.startsWith("IIRO") || head.startsWith("IIRS") || head.startsWith("MMOR") ||
           head.startsWith(QByteArray("IIU\0", 4)) || head.startsWith("FUJIFILM") ||
           head.mid(4, 8) == "ftypcrx ";
}

} // namespace RawPreview

namespace SvgPreview
{

bool recognises(const QByteArray &head, const QString &suffix)
{
    // Gzip, or text that starts as XML, a comment or an SVG (in any
    // encoding its byte order mark names).
    if (head.size() < 8) return false;
    if (uchar(head[0]) == 0x1f && uchar(head[1]) == 0x8b) return true;
    QTextStream text(head.left(64));
    const QByteArray start = text.read(16).trimmed().toLatin1();
    if (start.startsWith("<?xml") || start.startsWith("<svg") || start.startsWith("<!--") ||
        start.startsWith("<!DOCTYPE svg"))
        return true;
    return (suffix == QLatin1String("svg") || suffix == QLatin1String("svgz")) &&
           head.contains("<svg");
}

} // namespace SvgPreview
