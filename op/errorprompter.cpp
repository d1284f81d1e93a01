// The error prompter's default answers (errorprompter.h): decline a
// connection retry and URL authentication, report no later failures of an
// operation after its first unhandled one.

#include "op/errorprompter.h"

namespace Op
{

ErrorPrompter::ErrorPrompter(QObject *parent) : QObject(parent) {}

ErrorPrompter::~ErrorPrompter() = default;

ErrorPrompter::Result ErrorPrompter::promptConnection(const Configuration &, const Message &)
{
    return Cancel;
}

ErrorPrompter::Result ErrorPrompter::promptReconnect()
{
    return Proceed;
}

bool ErrorPrompter::promptUrlAuthRetry(const Configuration &)
{
    return false;
}

bool ErrorPrompter::promptUnhandledError(Operation *, const Message &)
{
    return true;
}

void ErrorPrompter::showWarning(const QString &, const QString &) {}

} // namespace Op

#include "moc_errorprompter.cpp"
