// Running the user's tools (see clienttool.h).

#include "client/clienttool.h"

#include "support/commandargs.h"
#include "support/commandrunner.h"
#include "support/environment.h"
#include "support/error.h"
#include "support/interrupthandler.h"
#include "support/platform/process.h"

namespace
{

// A runner whose child takes its standard input or output from a pipe end.
class PipedToolRunner : public CommandRunner
{
public:
    bool Start(const CommandArgs &args, int inputFd, int outputFd, Error *e)
    {
        StrBuf line;
        args.CommandLine(line);
        return StartChild(args, line.Text(), inputFd, outputFd, Platform::inheritDescriptor, false,
                          e);
    }
};

void RunPiped(const CommandArgs &tool, const CommandArgs &pager, Error *e)
{
    int fds[2];
    if (Platform::MakePipe(fds) < 0)
    {
        e->SetSysError("pipe", "pager");
        return;
    }
    PipedToolRunner producer;
    PipedToolRunner consumer;
    // The pager first: a tool writing into a pipe nobody reads would block.
    const bool pagerStarted = consumer.Start(pager, fds[0], Platform::inheritDescriptor, e);
    if (pagerStarted) producer.Start(tool, Platform::inheritDescriptor, fds[1], e);
    // Only the children hold the ends now, so the pager sees the end of its
    // input when the tool ends.
    Platform::CloseDescriptor(fds[0]);
    Platform::CloseDescriptor(fds[1]);
    producer.Wait();
    consumer.Wait();
}

} // namespace

void RunClientTool(const char *program, const char *const *arguments, int count, const char *pager,
                   Error *e)
{
    InterruptHandler::IgnoreInterrupts();

    CommandArgs tool;
    tool.AddCommandLine(program);
    for (int i = 0; i < count; ++i)
    {
        if (arguments[i]) tool.AddArg(arguments[i]);
    }

    if (pager && *pager)
    {
        CommandArgs pagerArgs;
        pagerArgs.AddCommandLine(pager);
        RunPiped(tool, pagerArgs, e);
    }
    else
    {
        CommandRunner runner;
        runner.Run(tool, e);
    }

    InterruptHandler::CatchInterrupts();
}

const char *ToolSetting(Environment *env, const char *name)
{
    if (!env) return nullptr;
    const char *v = env->Get(name);
    return v && *v ? v : nullptr;
}
