// One parallel-transfer worker (transfertask.h).

#include "op/transfertask.h"

#include <QDeadlineTimer>

#include <memory>
#include <vector>

#include "client/clientapi.h"
#include "coreutil/localcodepage.h"
#include "op/delegateclientuser.h"
#include "support/error.h"
#include "support/strarray.h"
#include "support/strdict.h"

TransferTask::TransferTask(bool unicode) : unicode(unicode)
{
    moveToThread(&thread);
    thread.start(QThread::InheritPriority);
}

TransferTask::~TransferTask()
{
    // finish has ended the thread; this only makes sure of it.
    thread.quit();
    thread.wait();
}

void TransferTask::setWork(const ThreadedTransfer::WorkerSettings &newSettings,
                           const QString &newCharset, const char *newCommand,
                           StrArray *newArguments, StrDict *newVariables,
                           DelegateClientUser *newClientUser)
{
    settings.port.Set(newSettings.port);
    settings.user.Set(newSettings.user);
    settings.client.Set(newSettings.client);
    settings.password.Set(newSettings.password);
    settings.prog.Set(newSettings.prog);
    settings.version.Set(newSettings.version);
    settings.trans = newSettings.trans;
    const QByteArray name = unicode ? newCharset.toUtf8() : LocalCodePage::fromUnicode(newCharset);
    settings.charset.Set(name.constData(), static_cast<unsigned>(name.size()));
    command = newCommand;
    arguments = newArguments;
    variables = newVariables;
    clientUser = newClientUser;
    handOver.release();
}

bool TransferTask::finish(int limitMs)
{
    QMetaObject::invokeMethod(this, "doQuit", Qt::QueuedConnection);
    if (!thread.wait(QDeadlineTimer(limitMs))) return false;
    // The thread's last touch of this object (the queued call) comes before
    // the caller deletes it; the wait inside Qt does not say so.
    handOver.acquire();
    return true;
}

void TransferTask::doQuit()
{
    thread.quit();
    handOver.release();
}

void TransferTask::performTaskSlot()
{
    handOver.acquire();
    Error e;
    std::unique_ptr<ClientApi> connection(
        ThreadedTransfer::OpenWorker(settings, *variables, this, &e));

    if (e.GetSeverity() >= E_WARN)
    {
        clientUser->HandleError(&e);
    }
    else
    {
        std::vector<char *> argv;
        for (int i = 0; i < arguments->Count(); ++i)
            argv.push_back(arguments->Get(i)->Text());
        connection->SetArgv(static_cast<int>(argv.size()), argv.data());
        connection->Run(command, clientUser);
        // A connection that broke during the command has already told the
        // delegate (the library reports the break as the command's failure),
        // and Final hands the same error back: it is reported once.
        const bool reported = connection->Dropped() && clientUser->errorSeen();
        connection->Final(&e);
        if (e.GetSeverity() >= E_WARN && !reported) clientUser->HandleError(&e);
    }

    handOver.release();
    emit TaksCompleted();
    connection.reset();
}

#include "moc_transfertask.cpp"
