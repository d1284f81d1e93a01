// The description of one form type: its fields in the server's order, an
// index by name and the definition text of the whole, as the form objects,
// their values and the form lists read them.
//
// A description is rebuilt from the tagged record of "spec -o <word>" or
// from a definition text with its comment text; both parse the comment text
// with parseSpecComments. An implicitly shared value with copy on write: a
// rebuild detaches it from the copies handed out before.

#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>

#include "op/fielddesc.h"
#include "op/tagdict.h"

namespace Op
{

enum FormType
{
    FT_Change = 0,
    FT_Branch = 1,
    FT_Label = 2,
    FT_Client = 3,
    FT_User = 4,
    FT_Job = 5,
    FT_Group = 6,
    FT_Protect = 7,
    FT_Stream = 8,
    FT_Depot = 9,
    FT_Triggers = 10,
    FT_Typemap = 11,
    FT_Remote = 12,
    FT_Repo = 13
};

constexpr int formTypeCount = 14;

// The word the "spec" command takes for the type; empty outside 0 to 13.
QString formTypeWord(int type);
// The type of a word (exact match); -1 for any other text.
int formTypeOfWord(const QString &word);

class FormDescData;

class FormDesc
{
public:
    FormDesc();
    FormDesc(const FormDesc &other);
    FormDesc &operator=(const FormDesc &other);
    ~FormDesc();

    void setFromTaggedSpec(const TagDict &record);
    // Both texts 8-bit. A definition the reader refuses leaves the fields
    // as they were, though the definition text is already replaced.
    void setFromDefinition(const QByteArray &definition, const QByteArray &comments);

    QString spec() const;
    QList<FieldDesc> fields() const;
    // The field of that name (the later of two), else a default field.
    FieldDesc field(const QString &name) const;
    FieldDesc fieldByCode(int code) const;
    bool isEmpty() const;
    bool differs(const FormDesc &other) const;

private:
    QSharedDataPointer<FormDescData> d;
};

// Field name to its comment lines, from a comment text of "# Name: text"
// lines and "# text" continuation lines; a field without text gets none.
QHash<QString, QStringList> parseSpecComments(const QString &text);

} // namespace Op

Q_DECLARE_METATYPE(Op::FormType)
