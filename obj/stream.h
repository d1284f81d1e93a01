// One stream spec (object type 11), named by its path (//depot/main).
// Besides its spec fields a stream offers derived, read-only properties
// (its type, its parent, whether changes flow to and from the parent,
// whether it is sparse, whether the current workspace has it open), keeps
// its view as a client view map, and on every successful refresh refreshes
// the current workspace when that workspace is on it, and its parent, so a
// refresh climbs to the mainline. A refresh started by that climb never
// comes back to a stream already refreshed in it, so a parent cycle that a
// server reports ends. The stream list (obj/streamformlist.h) makes them.
// Main thread only.

#pragma once

#include <QSet>
#include <QString>

#include "obj/clientviewmap.h"
#include "obj/form.h"

namespace Obj
{

class Client;

class Stream : public Form
{
    Q_OBJECT
    Q_PROPERTY(QString streamType READ streamType)
    Q_PROPERTY(QString parentName READ parentName)
    Q_PROPERTY(bool mainline READ mainline)
    Q_PROPERTY(QString nickname READ nickname)
    Q_PROPERTY(QString parentNickname READ parentNickname)
    Q_PROPERTY(QString options READ options)
    Q_PROPERTY(QString depotName READ depotName)
    Q_PROPERTY(QString workChange READ workChange)
    Q_PROPERTY(bool firmerThanParent READ firmerThanParent)
    Q_PROPERTY(bool changeFlowsToParent READ changeFlowsToParent)
    Q_PROPERTY(bool changeFlowsFromParent READ changeFlowsFromParent)
    Q_PROPERTY(bool streamOpen READ streamOpen)
    Q_PROPERTY(bool unresolved READ unresolved)
    Q_PROPERTY(bool isSparse READ isSparse)
    Q_PROPERTY(QString parentView READ parentView)

public:
    static constexpr int objectType = 11;

    Stream(Stash *stash, const QString &name);
    ~Stream() override;

    // The stream the "Parent" field names; null for "none" or none.
    virtual Ptr<Stream> parentStream();

    QString streamType() const;
    QString parentName() const;
    bool mainline() const;
    QString nickname() const;
    QString parentNickname() const;
    QString options() const;
    QString depotName() const;
    QString workChange() const;
    bool firmerThanParent() const;
    bool changeFlowsToParent() const;
    bool changeFlowsFromParent() const;
    // Only the stream the current workspace is on can be open.
    bool streamOpen() const;
    bool unresolved() const;
    bool isSparse() const;
    QString parentView() const;

    ClientViewMap &view() { return viewMap; }
    // 0 not set, 1 true, 2 false.
    int workInfoToParentState() const { return workToParent; }
    int workInfoFromParentState() const { return workFromParent; }

    QVariant readProperty(const char *name) const override;
    QList<QByteArray> propertyNames() const override;

public slots:
    void workInfoToParent(bool on);
    void workInfoFromParent(bool on);

protected:
    void updateFinished(bool ok) override;
    void updateTaggedData(const Op::Operation &op, const Op::TagDict &data) override;

private:
    int serverLevel() const;

    ClientViewMap viewMap;
    int workFromParent = 0;
    int workToParent = 0;
    mutable QString cachedDepotName;
    // The keys of the streams the refresh climb that started this
    // stream's refresh has refreshed already; empty for any other refresh.
    QSet<QString> climb;
};

// The stream the object (a client) names in its "Stream" field, found or
// made in its stash's stream list; null when there is none.
Ptr<Stream> findStreamObject(Object *object);

} // namespace Obj
