// The file sniffer's context adapter (see filesniffercontextadapter.h).

#include "obj/filesniffercontextadapter.h"

#include "obj/filesniffer.h"
#include "op/context.h"

namespace Obj
{

// Joins a context to a FileSniffer child: scheduled operations go in through connectOperation, and
// the sniffer's signals come out as the adapter's own. The client root is handed to the sniffer
// once here, then again whenever a client change alters the root or the client. Clearing the
// parent leaves deletion to whoever made the adapter, so the two may die in either order.
FileSnifferContextAdapter::FileSnifferContextAdapter(Op::Context *context)
    : Op::Sniffer(context), watched(context), fileSniffer(new FileSniffer(this))
{
    // One owner: the file manager deletes it, never the context as well.
    setParent(nullptr);
    connect(fileSniffer, &FileSniffer::dirtyFiles, this, &FileSnifferContextAdapter::dirtyFiles);
    connect(fileSniffer, &FileSniffer::dirtyDirs, this, &FileSnifferContextAdapter::dirtyDirs);
    connect(fileSniffer, &FileSniffer::filesSubmitted, this,
            &FileSnifferContextAdapter::filesSubmitted);
    connect(fileSniffer, &FileSniffer::refreshAll, this, &FileSnifferContextAdapter::refreshAll);
    if (context)
    {
        connect(context, qOverload<const Op::ClientChangeEvent &>(&Op::Context::clientChanged),
                this, &FileSnifferContextAdapter::clientChanged);
    }
    readClientRoot();
}

FileSnifferContextAdapter::~FileSnifferContextAdapter() = default;

void FileSnifferContextAdapter::configurationChanging(const Op::Configuration &,
                                                      const Op::Configuration &)
{
}

void FileSnifferContextAdapter::connectOperation(Op::Operation *op)
{
    fileSniffer->connectOperation(op);
}

void FileSnifferContextAdapter::clientChanged(const Op::ClientChangeEvent &event)
{
    if (event.differentRoot() || event.differentClient()) readClientRoot();
}

void FileSnifferContextAdapter::readClientRoot()
{
    // The guarded pointer turns null when the context is destroyed, so a late call passes an empty
    // root instead of reading a dead context.
    fileSniffer->setClientRoot(watched ? watched->clientInfo().root() : QString());
}

} // namespace Obj

#include "moc_filesniffercontextadapter.cpp"
