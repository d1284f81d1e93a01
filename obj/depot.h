// One depot spec (object type 3). Its stamp is the "Date" field, and its
// "Type" field gives the depot's type bit, which the depot list
// (obj/depotformlist.h) uses to answer which kinds of depot exist. Main
// thread only.

#pragma once

#include "obj/form.h"

namespace Obj
{

class Depot : public Form
{
    Q_OBJECT

public:
    static constexpr int objectType = 3;

    // The bit of a depot type word, compared in lower case: local 1,
    // remote 2, spec 4, stream 8, archive 16, unload 32, graph 64; 0 for
    // any other word.
    static int typeBitOf(const QString &typeWord);

    Depot(Stash *stash, const QString &name);
    ~Depot() override;

    // The bit of the stored "Type" field. Reads the stored value only, so
    // a depot listed without its type never asks for a full load here.
    int depotTypeBit() const;
    QString updateStamp() const override;
};

} // namespace Obj
