// The form descriptions of one server: one entry per form type, fetched on
// first demand with "spec -o <word>" in tagged mode and rebuilt from the
// reply, with formDescUpdated for every rebuild that changed something.
//
// The server object owns one list as its child; the stash hands the
// descriptions out by object type. The fetch blocks the main thread until
// the command has finished (the stash's waiting run delivers posted events
// meanwhile, so the reply arrives before formDesc returns). While no user
// is configured no command runs, and the user type gets the built-in User
// specification instead.
//
// It stays in obj/ under the operations namespace of the descriptions it
// holds (op/formdesc.h): its fetch runs through the stash (obj/stash.h),
// which the operations layer below cannot include.

#pragma once

#include <QList>
#include <QObject>

#include "op/formdesc.h"

namespace Op
{
class Operation;
}

namespace Obj
{
class Stash;
}

namespace Op
{

class FormDescList : public QObject
{
    Q_OBJECT

public:
    struct Entry
    {
        FormDesc desc;
        bool loaded = false;
    };

    explicit FormDescList(QObject *parent = nullptr);
    ~FormDescList() override;

    // Fetches first while the entry is not loaded; then the entry's
    // description (empty for a type outside the 14, which no entry has).
    FormDesc formDesc(Obj::Stash *stash, FormType type);
    void fetch(Obj::Stash *stash, FormType type);

    bool isLoaded(FormType type) const;

    // The definition and comment texts of the built-in User specification.
    static QByteArray builtInUserDefinition();
    static QByteArray builtInUserComments();

signals:
    void formDescUpdated(Op::FormType type);

public slots:
    void specTaggedData(const Op::Operation &op, const Op::TagDict &data);

private:
    QList<Entry> entries;
};

} // namespace Op
