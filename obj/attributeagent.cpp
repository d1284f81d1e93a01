// The attribute agent (see attributeagent.h).

#include "obj/attributeagent.h"

#include <QMetaMethod>

#include <limits>

#include "op/filespecarg.h"
#include "op/operation.h"

namespace Obj
{

namespace
{

// Each operation carries the name and value text of its request, so that
// requests in flight at once each report their own.
const char *const requestNameProperty = "attributeName";
const char *const requestValueProperty = "attributeValue";

// fstatData to the file manager's processRevisionFstat, when it has one.
void connectToFileManager(Op::Operation *op, QObject *fileManager)
{
    if (!fileManager) return;
    const QMetaObject *meta = fileManager->metaObject();
    const int slot = meta->indexOfSlot("processRevisionFstat(Op::Operation,Op::Fstat)");
    if (slot < 0) return;
    const QMetaObject *opMeta = op->metaObject();
    const int signal = opMeta->indexOfSignal("fstatData(Op::Operation,Op::Fstat)");
    QObject::connect(op, opMeta->method(signal), fileManager, meta->method(slot));
}

} // namespace

AttributeAgent::AttributeAgent(Agency *agency) : Agent(agency) {}

void AttributeAgent::boundToConfirmations(Op::Operation *op, const Op::FileSpecArg &file)
{
    // A store on one file yields its one confirmation; a wildcard may name
    // any number of files.
    if (file.namesOneFile()) op->boundAnswerToRecords(1);
}

bool AttributeAgent::startRequest(const QString &name, Op::Operation **op)
{
    attributeName = name.trimmed();
    *op = nullptr;
    if (attributeName.isEmpty()) return false;
    *op = Op::createOperation(*this, Op::OpTypes_h::OT_Attribute);
    if (!*op) return false;
    (*op)->addArgs({QStringLiteral("-f"), QStringLiteral("-n"), attributeName});
    (*op)->setProperty(requestNameProperty, attributeName);
    return true;
}

void AttributeAgent::setAttribute(const Op::FileSpecArg &file, const QString &name,
                                  const QString &value)
{
    Op::Operation *op = nullptr;
    if (!startRequest(name, &op))
    {
        emit done(false, attributeName, QString());
        return;
    }
    if (!value.isNull()) op->addArgs({QStringLiteral("-v"), value});
    op->addArg(file.escapedPath());
    boundToConfirmations(op, file);
    op->setProperty(requestValueProperty, value.isNull() ? QString() : value);
    connectToFileManager(op, fileManager());
    connect(op, &Op::Operation::message, this, &AttributeAgent::processMessage);
    connect(op, &Op::Operation::done, this, &AttributeAgent::processDone);
    if (!runOperation(op)) emit done(false, attributeName, value);
}

void AttributeAgent::setBinaryAttribute(const Op::FileSpecArg &file, const QString &name,
                                        const QByteArray *value)
{
    Op::Operation *op = nullptr;
    // The hex text travels as one argument; its length is an int.
    const bool tooLong = value && value->size() > std::numeric_limits<int>::max() / 2;
    if (tooLong || !startRequest(name, &op))
    {
        delete op;
        emit done(false, attributeName, QString());
        return;
    }
    if (value)
    {
        op->addArgs({QStringLiteral("-e"), QStringLiteral("-v")});
        op->addHexArg(value->constData(), int(value->size()));
    }
    op->addArg(file.escapedPath());
    boundToConfirmations(op, file);
    connect(op, &Op::Operation::message, this, &AttributeAgent::processMessage);
    connect(op, &Op::Operation::done, this, &AttributeAgent::processDone);
    if (!runOperation(op)) emit done(false, attributeName, QString());
}

void AttributeAgent::processMessage(const Op::Operation &op, const Op::Message &msg)
{
    if (msg.isFailure()) emit message(msg, &op);
}

void AttributeAgent::processDone(const Op::Operation &op)
{
    emit done(op.succeeded(), op.property(requestNameProperty).toString(),
              op.property(requestValueProperty).toString());
}

} // namespace Obj

#include "moc_attributeagent.cpp"
