// The fstat record's own rules (fstat.h): the current client state and the
// dispositions the task works out before posting a record.

#include "op/fstat.h"

#include "op/opfstat.h"
#include "op/registration_p.h"

namespace Op
{

FstatClientState Fstat::currentRecord() const
{
    return clientStates.value(plainDepotFile);
}

void Fstat::resolveDispositions()
{
    // A copy of the map's keys first: the copies below may add one.
    const QList<QString> keys = clientStates.keys();
    for (const QString &key : keys)
    {
        const FstatClientState state = clientStates.value(key);
        if (!state.andmap) clientStates.insert(plainDepotFile, state);
    }
    const bool graph = !headBlob.isEmpty();
    for (auto it = clientStates.begin(); it != clientStates.end(); ++it)
    {
        FstatClientState &state = it.value();
        if (isMapped)
            state.disposition =
                graph ? OpFstat_h::FileDisp_InGraphDepot : OpFstat_h::FileDisp_InDepot;
        else if (graph)
            state.disposition = state.haveCommit.isEmpty() ? OpFstat_h::FileDisp_InGraphDepot
                                                           : OpFstat_h::FileDisp_NotMapped;
        else
            state.disposition = (state.path.isEmpty() || state.haveRev != 0)
                                    ? OpFstat_h::FileDisp_NotMapped
                                    : OpFstat_h::FileDisp_InDepot;
    }
}

void registerCommandTaskTypes()
{
    qRegisterMetaType<FstatClientState>("Op::FstatClientState");
    qRegisterMetaType<FstatOtherOpen>("Op::FstatOtherOpen");
    qRegisterMetaType<Obj::FileType>("Obj::FileType");
    // The file type table fills itself under its lock on first use; filling
    // it here keeps that first use off the pool threads.
    Obj::FileType warm(QStringLiteral("text"));
}

} // namespace Op
