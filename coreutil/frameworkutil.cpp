// Byte-size texts and the operating system's paths and file facts
// (frameworkutil.h).

#include "coreutil/frameworkutil.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMimeDatabase>

namespace
{

// Formats byte counts for display and answers questions about local paths with Qt's application,
// file and MIME classes. The functions keep no state between calls apart from one shared MIME
// database, and the two file queries give a fixed answer for an empty or overlong path before they
// touch the file system.
const qsizetype longPathLength = 1024;

QString byteSizeTr(const char *text)
{
    return QCoreApplication::translate("FrameworkUtil", text);
}

} // namespace

QString formatByteSize(double x)
{
    if (x < 0) return QString();
    if (x < 1024) return byteSizeTr("%1 Bytes").arg(QString::number(x, 'f', 0));
    const struct
    {
        double limit;
        qint64 unit;
        const char *text;
    } units[] = {
        {1048576.0, 1024LL, "%1 KB"},
        {1073741824.0, 1048576LL, "%1 MB"},
        {1099511627776.0, 1073741824LL, "%1 GB"},
    };
    // TB is the fallback when no limit in the table matches, so larger sizes stay in TB.
    qint64 unit = 1099511627776LL;
    const char *text = "%1 TB";
    for (const auto &u : units)
    {
        if (x < u.limit)
        {
            unit = u.unit;
            text = u.text;
            break;
        }
    }
    // The integer division adds half of the next smaller unit: 512 bytes for MB, but 0 for KB,
    // where 1024 / 2048 is 0. So 1536 gives "1.5 KB".
    const double value = (x + double(unit / 2048)) / double(unit);
    return byteSizeTr(text).arg(QString::number(value, 'f', 1));
}

QString normalizeLocalPath(const QString &path, QChar separator)
{
    QString result = path;
    // The case test avoids detaching the shared string when the drive letter is already
    // lower-case.
    if (result.size() >= 2 && result.at(1) == u':' && !result.at(0).isLower())
        result[0] = result.at(0).toLower();
    if (separator != u'/') result.replace(u'/', separator);
    return result;
}

QString applicationDirPath()
{
    return QCoreApplication::applicationDirPath();
}

QString parallelHelperPath()
{
    const QFileInfo helper(applicationDirPath() + QStringLiteral("/KorvexResources/zv_parallel"));
    return helper.exists() ? helper.absoluteFilePath() : QString();
}

QString personalServerPath()
{
    const QString sep = nativeSeparatorString();
    return applicationDirPath() + sep + QStringLiteral("DVCS") + sep + QStringLiteral("zvd");
}

QString shellFileTypeName(const QString &path)
{
    if (path.isEmpty() || path.size() >= longPathLength) return QString();
    const QFileInfo info(path);
    // The MIME database returns a valid type for any name, so without this test a missing file
    // would get a description too.
    if (!info.exists()) return QString();
    static const QMimeDatabase database;
    return database.mimeTypeForFile(info).comment();
}

bool isLocallyAvailable(const QString &path)
{
    if (path.isEmpty() || path.size() >= longPathLength) return true;
    return QFileInfo::exists(path);
}
