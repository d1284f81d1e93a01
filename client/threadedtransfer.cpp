// ThreadedTransfer (see threadedtransfer.h).

#include "client/threadedtransfer.h"

#include <future>
#include <memory>
#include <vector>

#include "client/clientapi.h"
#include "support/error.h"
#include "support/interrupthandler.h"
#include "support/strarray.h"
#include "support/strdict.h"

ThreadedTransfer::ThreadedTransfer() : ClientUser(0, -1) {}

// The result adds up the failures: with four threads, one that cannot start (1), one that cannot
// connect (1) and two whose commands end with 0 and 3 errors give 5. Zero threads give 0. Worker
// failures reach ui and the sum, not e, which is used only when extensions are switched back on.
int ThreadedTransfer::Transfer(ClientApi *client, ClientUser *ui, const char *command,
                               StrArray &args, StrDict &vars, int threads, Error *e)
{
    // Set before any worker starts, since the callbacks read it from the worker threads. An object
    // can therefore serve only one transfer at a time.
    target = ui;

    // Both earlier states are remembered, so a caller that had already disabled interrupts or
    // extensions finds them still disabled afterwards.
    const bool interruptsWereDisabled = InterruptHandler::IsDisabled();
    InterruptHandler::Disable();
    const bool extensionsWereEnabled = client->ExtensionsEnabled() != 0;
    client->DisableExtensions();

    std::vector<std::future<int>> workers;
    int sum = 0;
    for (int i = 0; i < threads; ++i)
    {
        try
        {
            // launch::async forces a real thread; the default policy could put the work off until
            // get() and run the workers one by one. All workers share args and vars by reference,
            // so both must outlive the loop of get() calls below.
            workers.push_back(std::async(std::launch::async, &ThreadedTransfer::Worker, this,
                                         client, static_cast<ClientUser *>(this), command,
                                         std::ref(args), std::ref(vars)));
        }
        catch (...)
        {
            // A thread that cannot be started is a connection that could
            // not be set up.
            ++sum;
        }
    }
    // get() blocks until its worker ends and rethrows what the worker threw. Catching inside the
    // loop means one failure does not stop the wait for the others, which still use this object.
    for (std::future<int> &worker : workers)
    {
        try
        {
            sum += worker.get();
        }
        catch (...)
        {
            // A worker cut short by an exception did not deliver its share:
            // it counts as failed, so the server hears of it.
            ++sum;
        }
    }

    if (!interruptsWereDisabled) InterruptHandler::Enable();
    if (extensionsWereEnabled) client->EnableExtensions(e);
    return sum;
}

// Leaves charset as it was, so a value the caller put there survives the call.
void ThreadedTransfer::WorkerSettings::ReadFrom(ClientApi *parent)
{
    port.Set(parent->GetPort());
    user.Set(parent->GetUser());
    client.Set(parent->GetClient());
    password.Set(parent->GetPassword());
    prog.Set(parent->GetProg());
    version.Set(parent->GetVersion());
    trans = parent->GetTrans();
}

ClientApi *ThreadedTransfer::OpenWorker(const WorkerSettings &settings, StrDict &vars,
                                        KeepAlive *keepAlive, Error *e)
{
    // The connects of one transfer go out one after another, as the server
    // expects them to.
    static std::mutex setupLock;
    // Held until the function returns, connect included, so a slow connect delays the setup of the
    // other workers.
    std::lock_guard<std::mutex> setup(setupLock);
    std::unique_ptr<ClientApi> connection(new ClientApi);

    StrPtr name, value;
    for (int i = 0; vars.VarAt(i, name, value); ++i)
        connection->SetProtocol(name.Text(), value.Text());
    connection->SetProtocol("api", "99999");
    connection->SetProtocol("enableStreams", "");
    connection->SetProtocol("enableGraph", "");
    connection->SetProtocol("expandAndmaps", "");
    if (settings.charset.Length()) connection->SetCharset(&settings.charset);
    if (settings.trans) connection->SetTrans(settings.trans, -2, -2, -2);
    connection->SetPort(&settings.port);
    connection->SetUser(&settings.user);
    connection->SetClient(&settings.client);
    if (settings.password.Length()) connection->SetPassword(&settings.password);
    connection->SetProtocolV("tag");
    connection->SetProg(&settings.prog);
    // The outcome is not tested here: a connection comes back even when the connect failed, so the
    // caller must look at e and still has to delete the object.
    connection->Init(e);
    connection->SetVersion(&settings.version);
    if (keepAlive) connection->SetKeepAlive(keepAlive);
    return connection.release();
}

int ThreadedTransfer::Worker(ClientApi *parent, ClientUser *ui, const char *command, StrArray &args,
                             StrDict &vars)
{
    // The callbacks take this same mutex, which is not recursive. It is released before the
    // connection is opened because ui is this object: reporting an error with the lock still held
    // would deadlock.
    std::unique_lock<std::mutex> reading(mutex);
    WorkerSettings settings;
    settings.ReadFrom(parent);
    reading.unlock();
    Error e;
    std::unique_ptr<ClientApi> connection(OpenWorker(settings, vars, &keepAlive, &e));

    // A warning is enough to give up here. The command is then not run and the worker adds exactly
    // 1 to the sum.
    if (e.GetSeverity() >= E_WARN)
    {
        ui->HandleError(&e);
        return 1;
    }
    // The pointers lead into the shared args, not to copies, so args must stay unchanged while
    // workers run.
    std::vector<char *> argv;
    for (int i = 0; i < args.Count(); ++i)
        argv.push_back(args.Get(i)->Text());
    connection->SetArgv(static_cast<int>(argv.size()), argv.data());
    connection->Run(command, ui);
    connection->Final(&e);
    // A failed Final replaces the command's own count: a command with 3 errors then adds 1, not 3.
    if (e.GetSeverity() >= E_WARN)
    {
        ui->HandleError(&e);
        return 1;
    }
    return connection->GetErrors();
}

// Runs on the worker's thread and holds the mutex for the whole of the target's callback, as the
// output callbacks below do. A target that called back into this object from there would block
// itself. Without a target the error is dropped.
void ThreadedTransfer::HandleError(Error *err)
{
    std::lock_guard<std::mutex> hold(mutex);
    if (target) target->HandleError(err);
}

void ThreadedTransfer::Message(Error *err)
{
    std::lock_guard<std::mutex> hold(mutex);
    if (target) target->Message(err);
}

void ThreadedTransfer::OutputError(const char *text)
{
    std::lock_guard<std::mutex> hold(mutex);
    if (target) target->OutputError(text);
}

void ThreadedTransfer::OutputInfo(char level, const char *text)
{
    std::lock_guard<std::mutex> hold(mutex);
    if (target) target->OutputInfo(level, text);
}

void ThreadedTransfer::OutputBinary(const char *data, int length)
{
    std::lock_guard<std::mutex> hold(mutex);
    if (target) target->OutputBinary(data, length);
}

void ThreadedTransfer::OutputText(const char *data, int length)
{
    std::lock_guard<std::mutex> hold(mutex);
    if (target) target->OutputText(data, length);
}

void ThreadedTransfer::OutputStat(StrDict *record)
{
    std::lock_guard<std::mutex> hold(mutex);
    if (target) target->OutputStat(record);
}

// The target's answer goes back to the worker connection; without a target it is 0.
int ThreadedTransfer::OutputStatPartial(StrDict *record)
{
    std::lock_guard<std::mutex> hold(mutex);
    return target ? target->OutputStatPartial(record) : 0;
}

// Null is returned both when there is no target and when the target refuses parallel progress for
// this type, so the target's CreateProgress is reached only after it has agreed.
ClientProgress *ThreadedTransfer::CreateProgress(int type)
{
    return target && target->CanParallelProgress(type) ? target->CreateProgress(type) : nullptr;
}

// Asks the same question as the form without a size, since agreement depends on the type alone.
ClientProgress *ThreadedTransfer::CreateProgress(int type, int64_t size)
{
    return target && target->CanParallelProgress(type) ? target->CreateProgress(type, size)
                                                       : nullptr;
}
