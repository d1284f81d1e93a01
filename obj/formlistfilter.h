// What a form list shows: a set of server options that the filtered lists
// consult, and the conditions on form properties as a query (an "and" of
// comparisons, coreutil/query.h). Its manager reads the paths of the "Files"
// condition as path arguments of the listing command (fileSpecs); conditions
// the server cannot test for a listing are applied afterwards by post
// filters (obj/formlistpostfilter.h). A child of its manager
// (obj/formlistmgr.h), so it lives as long as the manager. Main thread only.

#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>

#include "coreutil/query.h"
#include "op/filespecarg.h"

namespace Obj
{

class FormListFilter : public QObject
{
    Q_OBJECT

public:
    enum ServerOption
    {
        ServerOptionNone = 0,
        ServerOptionFollowsIntegrations = 1,
        ServerOptionUnloaded = 2,
        ServerOptionShelved = 4,
        ServerOptionShowDeleted = 8,
        ServerOptionFilterByStreamEdits = 16,
        ServerOptionShowOnlyStreamEdits = 32,
        ServerOptionShowAllClients = 64
    };
    Q_DECLARE_FLAGS(ServerOptions, ServerOption)
    Q_FLAG(ServerOptions)

    explicit FormListFilter(QObject *parent = nullptr);
    ~FormListFilter() override;

    bool hasOption(ServerOption option) const { return (options & option) != 0; }
    ServerOptions serverOptions() const { return options; }
    // Set by whoever makes a filtered list.
    void setServerOptions(ServerOptions serverOptions) { options = serverOptions; }

    // A copy of the conditions; at first an "and" of none.
    Query query() const { return conditions; }
    // Replaces the conditions and tells the manager (dataChanged).
    void setQuery(const Query &query);

    // The right-hand values of the "Files" condition (an aggregate of
    // constants): empty, the condition is absent or empty.
    QVariantList filesCondition() const;
    // The paths of the "Files" condition, one escaped file argument per
    // value that converts to text, in order.
    QList<Op::FileSpecArg> fileSpecs() const;

    // Makes the "Files" condition the paths, in place of any earlier one;
    // for the filtered lists that name files.
    void setFilesCondition(const QVariantList &values);

signals:
    void dataChanged(const QSet<QString> &changedPropertyNames);

private:
    ServerOptions options = ServerOptionNone;
    Query conditions{Query::CompoundTypeAnd, {}};
};

} // namespace Obj

Q_DECLARE_OPERATORS_FOR_FLAGS(Obj::FormListFilter::ServerOptions)
