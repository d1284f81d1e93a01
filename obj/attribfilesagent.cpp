// The attribute-files agent (see attribfilesagent.h).

#include "obj/attribfilesagent.h"

#include "op/operation.h"
#include "op/opfstat.h"

namespace Obj
{

AttribFilesAgent::AttribFilesAgent(Agency *agency, const QString &attributeName, bool skipExisting)
    : Agent(agency), attribute(attributeName),
      digestKey(QStringLiteral("attrDigest-") + attributeName), skipExistingFiles(skipExisting)
{
}

void AttribFilesAgent::run()
{
    // Emptied before the change number is checked, so a run that fails early cannot leave the
    // previous change's entries behind.
    fileList.clear();
    linkList.clear();
    attributedList.clear();
    if (changeNumber == 0)
    {
        emit done(false);
        return;
    }
    Op::Operation *op = Op::createOperation(*this, Op::OpTypes_h::OT_Fstat);
    if (!op)
    {
        emit done(false);
        return;
    }
    op->addArgs({QStringLiteral("-e"), QString::number(changeNumber), QStringLiteral("-Rc"),
                 QStringLiteral("-Oad")});
    if (!attribute.isEmpty()) op->addArgs({QStringLiteral("-A"), attribute});
    op->addArg(QStringLiteral("//..."));
    op->setTagged(true);
    // Connected before the operation is handed over, so that nothing it reports on starting is
    // missed.
    Op::connectOperationSlots(op, this, "fstat");
    // On failure op is already deleted, so the end of the run has to be reported here.
    if (!runOperation(op)) emit done(false);
}

void AttribFilesAgent::fstatFstatData(const Op::Operation &, const Op::Fstat &record)
{
    if (Op::isDeletedAction(static_cast<Op::OpFstat_h::FileOpenAction>(record.headAction)) ||
        record.depotFile.isEmpty())
        return;
    // Returning before any list is touched means that withAttribute() stays empty for a run with
    // skipExistingFiles set.
    if (skipExistingFiles && record.attributes.contains(digestKey)) return;
    // The escaped form: a plain "#" or "@" in a name would be read as a
    // revision on the next command line.
    QString entry = record.depotFile;
    // Revision 3 of //depot/a.png becomes //depot/a.png#3; a head revision of 0 adds no suffix.
    if (record.headRev != 0) entry += QLatin1Char('#') + QString::number(record.headRev);
    if (record.headType.isSymlink() || record.type.isSymlink())
        linkList.append(entry);
    else
        fileList.append(entry);
    // This list overlaps the other two: an entry here has also just gone into linkList or
    // fileList.
    if (record.attributes.contains(digestKey)) attributedList.append(entry);
}

void AttribFilesAgent::fstatMessage(const Op::Operation &op, const Op::Message &msg)
{
    emit message(msg, &op);
}

void AttribFilesAgent::fstatDone(const Op::Operation &op)
{
    emit done(op.succeeded());
}

} // namespace Obj

#include "moc_attribfilesagent.cpp"
