// printLine (see printline.h). Flushed at once: the daemon's output is read
// by people and scripts while it runs, and test mode ends with exit().

#include "daemon/printline.h"

#include <QByteArray>
#include <QString>

#include <cstdio>

#include "coreutil/localcodepage.h"

void printLine(const QString &text)
{
    QByteArray bytes = LocalCodePage::fromUnicode(text);
    bytes.append('\n');
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}
