// The form list filter's options and the paths of its "Files" condition
// (see formlistfilter.h).

#include "obj/formlistfilter.h"

namespace Obj
{

FormListFilter::FormListFilter(QObject *parent) : QObject(parent) {}

FormListFilter::~FormListFilter() = default;

QList<Op::FileSpecArg> FormListFilter::fileSpecs() const
{
    QList<Op::FileSpecArg> specs;
    for (const QVariant &value : filesValues)
    {
        if (!value.canConvert<QString>()) continue;
        specs.append(Op::FileSpecArg::fromEscaped(value.toString()));
    }
    return specs;
}

} // namespace Obj
