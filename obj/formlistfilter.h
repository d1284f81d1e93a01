// What a form list shows: a set of server options that the filtered lists
// consult, and the conditions on form properties. Its manager reads the
// paths of the "Files" condition as path arguments of the listing command
// (fileSpecs). The property conditions and the post filters that test them
// after a listing arrive with the query engine; until then the filter
// carries only what fileSpecs reads: the values of the "Files" condition.
// A child of its manager (obj/formlistmgr.h), so it lives as long as the
// manager. Main thread only.

#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>

#include "obj/filespecarg.h"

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

    // The right-hand values of the "Files" condition (an aggregate of
    // constants): empty, the condition is absent or empty.
    QVariantList filesCondition() const { return filesValues; }
    // The paths of the "Files" condition, one escaped file argument per
    // value that converts to text, in order.
    QList<Op::FileSpecArg> fileSpecs() const;

    // Set by the filtered lists that name files.
    void setFilesCondition(const QVariantList &values) { filesValues = values; }

signals:
    void dataChanged(const QSet<QString> &changedPropertyNames);

private:
    ServerOptions options = ServerOptionNone;
    QVariantList filesValues;
};

} // namespace Obj

Q_DECLARE_OPERATORS_FOR_FLAGS(Obj::FormListFilter::ServerOptions)
