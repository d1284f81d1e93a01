// The base of the server's forms (object types 0 to 14: branches, submitted and
// pending changes, clients, depots, groups, jobs, labels, the protections
// table, remotes, repos, streams, the triggers table, the type map, users).
//
// A form has a name and field values described by its form type's
// description. It is filled from a list record (applyListData: such a form
// knows only the listed fields and loads itself in full when a missing
// field is read) or by its own fetch, "<command> -o <name>" in tagged mode.
// After each own fetch a stamp field tells whether the form exists, and the
// stash announces the result with formUpdated. Subclasses add their own
// fields and reactions. Main thread only.

#pragma once

#include <QString>
#include <QVariant>

#include "obj/formvalues.h"
#include "obj/object.h"
#include "op/optypes.h"

namespace Op
{
class Message;
class Operation;
} // namespace Op

namespace Obj
{

// The key suffix of a group form, and the name of a form not yet on the
// server.
extern const QString groupKeySuffix;
extern const QString newFormName;

// The form type number of an object type (-1 for none), its form command
// and the type name of its spec key ("Unknown" for none).
int formTypeOf(int objectType);
Op::OperationType formCommandOf(int objectType);
QString specKeyTypeName(int objectType);
// The name as the form tables key it: unchanged on a case-sensitive server,
// else in lower case.
QString formKey(const QString &name, const Stash *stash);

class Form : public Object
{
    Q_OBJECT

public:
    Form(int type, Stash *stash);
    ~Form() override;

    void setName(const QString &name) { formName = name; }
    QString name() const override { return formName; }
    QString key() const override;
    // The type name, "::" and the key (Client::ws1).
    QString specKey() const;
    bool exists() const override { return existsFlag; }
    void setExists(bool on) { existsFlag = on; }
    bool isDirty() const { return needsFullLoad; }
    bool updateFailed() const { return updateFailedFlag; }
    bool isFullyLoaded() const { return fullyLoaded; }
    void markFullyLoaded();
    void ensureFullyLoaded();
    bool isKnownDeleted() const;

    // The stored value (or extra); a list-loaded form that lacks it posts
    // a full fetch and answers invalid for now.
    QVariant field(const QString &name) const;
    QVariant field(const char *name) const { return field(QString::fromUtf8(name)); }
    void setField(const QString &name, const QVariant &value) { values.setValue(name, value); }
    void setField(const QString &name, const QString &value) { values.setValue(name, value); }
    const FormValues &formValues() const { return values; }

    QVariant property(const QString &name) const override { return field(name); }

    virtual QString owner() const;
    virtual QString user() const;
    virtual QString ownerOrUser() const;
    virtual QString updateStamp() const;
    virtual QString description() const;
    virtual void applyListData(const Op::TagDict &record);
    virtual void markListLoaded();
    virtual void fillDerivedFields() {}

    QVariant readProperty(const char *name) const override;
    QList<QByteArray> propertyNames() const override;

    // Empties the process-wide set of deleted forms (tests).
    static void clearDeletedFormsForTesting();

protected:
    void performUpdate(Stash *stash) override;
    void updateFinished(bool ok) override;

    // The stamp that tells after a fetch whether the form exists; null
    // when it is absent.
    QString fetchStamp(const Op::Operation &op) const;

protected slots:
    void dirtySelf();
    // Connected by name (Op::connectOperationSlots), prefix "update".
    virtual void updateStart(const Op::Operation &op);
    virtual void updateTaggedData(const Op::Operation &op, const Op::TagDict &data);
    virtual void updateMessage(const Op::Operation &op, const Op::Message &msg);
    virtual void updateDone(const Op::Operation &op);
    virtual void updateDidFinish(bool ok) { Q_UNUSED(ok); }

private:
    QString internedField(const char *name) const;
    Op::FormDesc formDescription(Stash *stash) const;

    QString formName;
    bool existsFlag = true;
    // Cleared by a read that misses a value, which is a const operation.
    mutable bool needsFullLoad = false;
    bool fullyLoaded = false;
    bool updateFailedFlag = false;
    FormValues values;
};

} // namespace Obj
