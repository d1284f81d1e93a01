// ISConverter (see isconverter.h): the start-up side of the engine. The
// polling cycle, the per-file pipeline and the prompter go here with the
// engine; start() then runs the stash's connection check where it now
// refuses.

#include "daemon/isconverter.h"

#include "coreutil/debuglog.h"
#include "daemon/printline.h"

namespace
{

DebugLog::Category *logCategory()
{
    static DebugLog::Category *category = DebugLog::Category::get("ISConverter");
    return category;
}

} // namespace

ISConverter::ISConverter(const Op::Configuration &configuration, int nativeWidth, int nativeHeight,
                         int maxFileSize, const ThumbConversionList &conversions, QObject *parent)
    : QObject(parent), m_configuration(configuration), m_nativeWidth(nativeWidth),
      m_nativeHeight(nativeHeight), m_maxFileSize(maxFileSize), m_conversions(conversions)
{
}

ISConverter::~ISConverter() = default;

bool ISConverter::start(int pollInterval)
{
    Q_UNUSED(pollInterval);
    if (m_configuration.client().isEmpty())
    {
        const QString text = QStringLiteral("No client is provided. zvthumb requires a client.");
        report(text);
        printLine(text);
        return false;
    }

    // No connection has been checked and nothing polls: say so rather than
    // pretend the daemon runs.
    const QString text =
        QStringLiteral("Change polling is not built into this daemon yet; no connection "
                       "was made: port=%1, client=%2, user=%3")
            .arg(m_configuration.port(), m_configuration.client(), m_configuration.user());
    // Logged and printed once, verbose or not.
    if (logCategory()->isEnabled(0)) DebugLog::write(0, "ISConverter", text);
    printLine(text);
    return false;
}

void ISConverter::report(const QString &text)
{
    if (logCategory()->isEnabled(0)) DebugLog::write(0, "ISConverter", text);
    if (m_verbose) printLine(text);
}
