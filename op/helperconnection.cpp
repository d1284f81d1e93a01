// The personal-server connection; see helperconnection.h. For now it knows
// its steps by name only: the personal-server helpers that carry them out
// are still to come, so a known step fails rather than report a clone that
// never happened.

#include "op/helperconnection.h"

#include "support/error.h"
#include "support/msgcatalog.h"

namespace Op
{

HelperConnection::HelperConnection(QObject *parent) : Connection(parent) {}

HelperConnection::~HelperConnection() = default;

QString HelperConnection::cloneStepName(const QStringList &arguments)
{
    for (const QString &argument : arguments)
    {
        if (argument.size() >= 3 && argument.startsWith(QLatin1String("-x")))
            return argument.mid(2).trimmed();
    }
    return QString();
}

void HelperConnection::setSettings(const ConnectionSettings &settings)
{
    connectionSettings.assign(settings);
}

bool HelperConnection::run(const QString &command, const QStringList &arguments,
                           const CommandGroupRef &, bool, int, int, int, ClientUser *,
                           const QString &prog, bool, Error *e)
{
    const QString step = cloneStepName(arguments);
    if (step.isEmpty())
    {
        e->Set(MsgFramework::NoCloneSequenceEntry);
        return false;
    }
    if (!openLink(prog, command, e)) return false;
    static const QStringList knownSteps = {
        QStringLiteral("Clone Filepath"), QStringLiteral("Clone Remote"),
        QStringLiteral("Init Local Server"), QStringLiteral("Clone From Remote")};
    if (knownSteps.contains(step))
    {
        e->Set(MsgFramework::PersonalServerInitializationStepFailed);
        closeLink();
        return false;
    }
    return finishCommand(false, e);
}

void HelperConnection::cancel(bool) {}

void HelperConnection::closeLink()
{
    // No helpers are held yet, so there is nothing to end and nothing to
    // report; helperDisconnected will follow the deletion of the helpers.
}

bool HelperConnection::openLink(const QString &, const QString &, Error *)
{
    return true;
}

bool HelperConnection::finishCommand(bool, Error *)
{
    return true;
}

} // namespace Op
