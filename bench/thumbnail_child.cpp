// The child the thumbnail benchmark runs to measure one preview in a process
// of its own, as it does the comparison tools, so wall time and peak memory
// (the child's maximum resident set) compare like with like.
//
//     thumbnail_child shrink|full INPUT OUTPUT.png
//
// "shrink" is makeThumbnail as the daemon runs it; "full" decodes every
// pixel before scaling. Exit code 0 when the PNG was written.

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <cstring>

#include "daemon/thumbutil.h"
#include "daemon/thumbutil_p.h"

int main(int argc, char **argv)
{
    if (argc != 4) return 2;
    const QString input = QString::fromLocal8Bit(argv[2]);
    QFile output(QString::fromLocal8Bit(argv[3]));
    if (std::strcmp(argv[1], "shrink") == 0)
        return ThumbUtil::makeThumbnail(input, &output, 160, 160) ? 0 : 1;
    if (std::strcmp(argv[1], "full") == 0)
    {
        const QImage image = ThumbUtil::loadScaledImage(input, 160, 160, ThumbUtil::Decode::Full);
        return !image.isNull() && output.open(QIODevice::WriteOnly) && image.save(&output, "PNG")
                   ? 0
                   : 1;
    }
    return 2;
}
