// Form descriptions (see formdesc.h): the rebuilds from a tagged spec record
// and from a definition text, the comment parser and the change test.

#include "op/formdesc.h"

#include <QRegularExpression>
#include <QSharedData>

#include "op/specdefinition_p.h"

namespace Op
{

// The record behind a FormDesc. The list keeps the fields in form order and the index finds them
// by name; both setters fill the two together. Should a name repeat, the list holds both fields
// and the index the later one.
class FormDescData : public QSharedData
{
public:
    QString spec;
    QList<FieldDesc> fields;
    QHash<QString, FieldDesc> index;
};

namespace
{

// A word's position is its type number, from "change" at 0 to "repo" at 13, so reordering the
// table changes what every number means. A new word needs formTypeCount raised with it.
const char *const formTypeWords[formTypeCount] = {
    "change",  "branch", "label", "client",   "user",    "job",    "group",
    "protect", "stream", "depot", "triggers", "typemap", "remote", "repo"};

QString firstWord(const QString &line)
{
    return line.section(QLatin1Char(' '), 0, 0);
}

} // namespace

QString formTypeWord(int type)
{
    if (type < 0 || type >= formTypeCount) return QString();
    return QString::fromLatin1(formTypeWords[type]);
}

// The comparison is case-sensitive. An unknown word gives -1, which formTypeWord turns into an
// empty text.
int formTypeOfWord(const QString &word)
{
    for (int type = 0; type < formTypeCount; ++type)
    {
        if (word == QLatin1String(formTypeWords[type])) return type;
    }
    return -1;
}

FormDesc::FormDesc() : d(new FormDescData) {}
FormDesc::FormDesc(const FormDesc &other) = default;
FormDesc &FormDesc::operator=(const FormDesc &other) = default;
FormDesc::~FormDesc() = default;

QString FormDesc::spec() const
{
    return d->spec;
}
QList<FieldDesc> FormDesc::fields() const
{
    return d->fields;
}

// An unknown name gives a default field, recognisable by its empty name.
FieldDesc FormDesc::field(const QString &name) const
{
    return d->index.value(name);
}

// Searches the index in hash order, so which of two fields with the same code is found is not
// defined. An unknown code gives a default field, whose own code is 0; test the name to tell
// whether one was found.
FieldDesc FormDesc::fieldByCode(int code) const
{
    for (const FieldDesc &field : d->index)
    {
        if (field.code() == code) return field;
    }
    return FieldDesc();
}

bool FormDesc::isEmpty() const
{
    return d->index.isEmpty();
}

// Works in three steps: collect the field lines, attach the other lines to them by field name,
// then build each field and rebuild the spec text from the results. The record carries no
// definition text of its own that is used here.
void FormDesc::setFromTaggedSpec(const TagDict &record)
{
    // Other FormDesc copies keep the old record, and the writes below go to this object's own.
    FormDescData &data = *d; // detaches
    data.fields.clear();
    data.index.clear();

    const QHash<QString, QStringList> comments =
        parseSpecComments(record.value(QStringLiteral("Comments")));

    struct Lines
    {
        QString fields, words, formats, values, presets;
    };
    QList<Lines> lines;
    const QString fieldsPrefix = QStringLiteral("Fields");
    for (int i = 0;; ++i)
    {
        const QString line = taggedIndexedValue(record, fieldsPrefix, i);
        // The first missing number ends the list: with Fields0, Fields1 and Fields3 only two
        // fields are read.
        if (line.isEmpty()) break;
        lines.append(Lines{line, {}, {}, {}, {}});
    }
    // The lines name their field by its first word; the field lines by
    // their second. Only as many of each are read as there are fields.
    const auto fieldNamed = [&lines](const QString &name) -> Lines *
    {
        for (Lines &candidate : lines)
        {
            if (candidate.fields.section(QLatin1Char(' '), 1, 1) == name) return &candidate;
        }
        return nullptr;
    };
    struct Attached
    {
        const char *prefix;
        QString Lines::*member;
    };
    const Attached attached[] = {{"Words", &Lines::words},
                                 {"Formats", &Lines::formats},
                                 {"Values", &Lines::values},
                                 {"Presets", &Lines::presets}};
    const int count = int(lines.size());
    for (int i = 0; i < count; ++i)
    {
        for (const Attached &kind : attached)
        {
            const QString line = taggedIndexedValue(record, QLatin1String(kind.prefix), i);
            if (line.isEmpty()) continue;
            // The number of such a line need not be that of its field, so "Words0" may belong to
            // the third field. A line naming an unknown field is dropped, and a second line of the
            // same kind for one field replaces the first.
            if (Lines *target = fieldNamed(firstWord(line))) target->*kind.member = line;
        }
    }

    data.spec.clear();
    for (int position = 0; position < count; ++position)
    {
        const Lines &line = lines[position];
        const QString name = line.fields.section(QLatin1Char(' '), 1, 1);
        const FieldDesc field = FieldDesc::fromTaggedLines(
            line.fields, line.words, line.formats, line.values, line.presets, comments.value(name));
        data.fields.append(field);
        data.index.insert(field.name(), field);
        // The position decides whether the code is written, so it has to be the field's place in
        // the list.
        data.spec += joinDefinitionPairs(field.definitionPairs(position));
    }
}

// Here the definition text is the source: it is kept as given, while setFromTaggedSpec composes it
// from the fields.
void FormDesc::setFromDefinition(const QByteArray &definition, const QByteArray &commentText)
{
    FormDescData &data = *d;
    data.spec = QString::fromLatin1(definition);
    QList<SpecDefinitionField> specFields;
    QString error;
    if (!readSpecDefinition(definition, &specFields, &error)) return;

    data.fields.clear();
    data.index.clear();
    const QHash<QString, QStringList> comments =
        parseSpecComments(QString::fromLatin1(commentText));
    for (const SpecDefinitionField &specField : specFields)
    {
        const FieldDesc field =
            FieldDesc::fromSpecField(specField, comments.value(QString::fromLatin1(specField.tag)));
        data.fields.append(field);
        data.index.insert(field.name(), field);
    }
}

// Goes from cheap to costly: same record, spec text and field count, same list, then field by
// field. The last step is still needed with equal spec texts, since comments are not part of them.
// The index is not compared, as it is built from the fields.
bool FormDesc::differs(const FormDesc &other) const
{
    if (d.constData() == other.d.constData()) return false;
    if (d->spec != other.d->spec || d->fields.size() != other.d->fields.size()) return true;
    if (d->fields.isSharedWith(other.d->fields)) return false;
    for (qsizetype i = 0; i < d->fields.size(); ++i)
    {
        if (d->fields[i].differsFrom(other.d->fields[i])) return true;
    }
    return false;
}

// Collects comment lines under the field named before them. "# Job: The job name" followed by "#
// in full" gives "Job" the two lines "The job name" and "in full".
QHash<QString, QStringList> parseSpecComments(const QString &text)
{
    // A comment line counts as a field line when a colon follows at least one character of its
    // first word, so a continuation line starting that way opens a new entry.
    static const QRegularExpression fieldLine(QStringLiteral("#\\s*(\\S+):\\s*(.*)$"));
    static const QRegularExpression continuationLine(QStringLiteral("#(.*)$"));

    QHash<QString, QStringList> result;
    QString name;
    QStringList current;
    // Files the lines gathered so far. A field without comment text gets no entry, and a repeated
    // name replaces the earlier one.
    const auto store = [&]()
    {
        if (!name.isEmpty() && !current.isEmpty()) result.insert(name, current);
    };
    for (const QString &line : text.split(QLatin1Char('\n')))
    {
        const QRegularExpressionMatch field = fieldLine.match(line);
        if (field.hasMatch())
        {
            store();
            name = field.captured(1);
            const QString first = field.captured(2).trimmed();
            current = first.isEmpty() ? QStringList() : QStringList{first};
            continue;
        }
        // Text ahead of the first field line belongs to no field.
        if (name.isEmpty()) continue;
        const QRegularExpressionMatch continuation = continuationLine.match(line);
        if (!continuation.hasMatch()) continue;
        const QString more = continuation.captured(1).trimmed();
        if (!more.isEmpty()) current.append(more);
    }
    // No further field line follows the last field, so its lines are stored here.
    store();
    return result;
}

} // namespace Op
