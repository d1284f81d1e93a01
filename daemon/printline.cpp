// printLine (see printline.h). Flushed at once: the daemon's output is read
// by people and scripts while it runs, and test mode ends with exit().

#include "daemon/printline.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

#include "coreutil/localcodepage.h"
#include "support/platform/filestatus.h"

namespace
{

// Whether the descriptor is the stream JOURNAL_STREAM names ("dev:inode",
// both decimal), as systemd sets it for a service's output.
bool isJournalStream(int fd)
{
    const char *value = std::getenv("JOURNAL_STREAM");
    if (!value || !*value) return false;
    const QByteArray text(value);
    const qsizetype colon = text.indexOf(':');
    if (colon <= 0) return false;
    bool deviceRead = false;
    bool inodeRead = false;
    const qulonglong device = text.left(colon).toULongLong(&deviceRead);
    const qulonglong inode = text.mid(colon + 1).toULongLong(&inodeRead);
    Platform::FileStatus status;
    return deviceRead && inodeRead && Platform::StatDescriptor(fd, &status) == 0 &&
           status.device == device && status.inode == inode;
}

// Looked at once: the streams of a process do not change under it.
bool journalOnOutput()
{
    static const bool journal = isJournalStream(1);
    return journal;
}

bool journalOnError()
{
    static const bool journal = isJournalStream(2);
    return journal;
}

} // namespace

QByteArray consoleBytes(const QString &text, LinePriority priority, bool journal)
{
    if (!journal)
    {
        QByteArray bytes = LocalCodePage::fromUnicode(text);
        bytes.append('\n');
        return bytes;
    }
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = line.trimmed();
    lines.removeAll(QString());
    QByteArray bytes = '<' + QByteArray::number(int(priority)) + '>';
    bytes += LocalCodePage::fromUnicode(lines.join(QLatin1Char(' ')));
    bytes.append('\n');
    return bytes;
}

void printLine(const QString &text, LinePriority priority)
{
    const QByteArray bytes = consoleBytes(text, priority, journalOnOutput());
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void printErrorLine(const QString &text, LinePriority priority)
{
    const bool journal = journalOnError();
    QByteArray bytes;
    if (journal)
        bytes = consoleBytes(text, priority, true);
    else
        bytes = LocalCodePage::fromUnicode(text);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}
