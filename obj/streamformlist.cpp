// The stream list (see streamformlist.h).

#include "obj/streamformlist.h"

#include "obj/stream.h"
#include "op/task.h"
#include "support/msgcatalog.h"

namespace Obj
{

StreamFormListMgr::StreamFormListMgr(FormList *owner) : FormListMgr(owner, QStringLiteral("Stream"))
{
}

StreamFormListMgr::~StreamFormListMgr() = default;

StreamFormList::StreamFormList(Stash *stash) : FormList(Stream::objectType, stash)
{
    // The manager is of the list's own kind and is installed at construction, since
    // createListOperation() uses it without a null test.
    installManager(new StreamFormListMgr(this));
}

StreamFormList::~StreamFormList() = default;

// This is where stream objects come into being: each call constructs a new one and does not look
// for an existing form of that name.
Ptr<Form> StreamFormList::createForm(const QString &name)
{
    return Ptr<Form>(new Stream(stash(), name));
}

Op::Operation *StreamFormList::createListOperation()
{
    Op::Operation *operation = Op::Task::create(Op::OpTypes_h::OT_Streams, QString());
    if (!operation) return nullptr;
    manager()->appendLimit(operation);
    // These codes concern single badly defined streams, about which a user who merely lists
    // streams can do nothing at that moment. They are set on this operation alone, so other
    // commands still report them.
    for (const ErrorId *id :
         {&MsgDm::ImportPathNotUnderAccessible, &MsgDm::InvalidParentFieldCheckStream,
          &MsgDm::StreamHierarchyEndlessLoop, &MsgDm::MissingStreamNameStreamHierarchy,
          &MsgDm::StreamNotCorrectFormatDepotname, &MsgDm::ViewMustRelativeNotContain,
          &MsgDm::ImportedPathRequiresLeadingSlashes})
        operation->addIgnoredErrorCode(id->code);
    return operation;
}

} // namespace Obj

#include "moc_streamformlist.cpp"
