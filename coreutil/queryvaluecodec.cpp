// Expression values as text or stream bytes, with the allowed types (see
// queryvaluecodec.h).

#include "coreutil/queryvaluecodec.h"

#include <QByteArray>
#include <QChar>
#include <QColor>
#include <QDataStream>
#include <QDate>
#include <QDateTime>
#include <QFont>
#include <QIODevice>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QTime>
#include <QtEndian>

namespace QueryValueCodec
{

namespace
{

// The value types the query engine orders and compares and those the
// property lists store: nothing else is ever built from a file.
QMetaType allowedTypes[] = {
    QMetaType::fromType<bool>(),        QMetaType::fromType<int>(),
    QMetaType::fromType<uint>(),        QMetaType::fromType<qlonglong>(),
    QMetaType::fromType<qulonglong>(),  QMetaType::fromType<double>(),
    QMetaType::fromType<QChar>(),       QMetaType::fromType<QString>(),
    QMetaType::fromType<QStringList>(), QMetaType::fromType<QByteArray>(),
    QMetaType::fromType<QDate>(),       QMetaType::fromType<QTime>(),
    QMetaType::fromType<QDateTime>(),   QMetaType::fromType<QRect>(),
    QMetaType::fromType<QSize>(),       QMetaType::fromType<QPoint>(),
    QMetaType::fromType<QFont>(),       QMetaType::fromType<QColor>(),
};

// XML 1.0 holds no control character but tab, line feed and carriage
// return, no unpaired surrogate and neither U+FFFE nor U+FFFF; a text of
// blanks alone is dropped by the document parser.
bool fitsXmlText(const QString &text)
{
    bool blanksOnly = true;
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        const char16_t unit = text.at(i).unicode();
        if (unit == u'\t' || unit == u'\n' || unit == u'\r' || unit == u' ') continue;
        blanksOnly = false;
        if (unit < 0x20 || unit == 0xFFFE || unit == 0xFFFF) return false;
        if (QChar::isHighSurrogate(unit))
        {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate()) return false;
            ++i;
        }
        else if (QChar::isLowSurrogate(unit))
        {
            return false;
        }
    }
    return text.isEmpty() || !blanksOnly;
}

// A text that does not convert gives the type's default value. The
// variant a failed conversion leaves is marked null, and a null variant
// converts to no text, so it would be written as stream bytes and read
// back unmarked: the file would change on every save.
QVariant fromText(QMetaType type, const QString &text)
{
    QVariant value(text);
    if (type == QMetaType::fromType<QString>()) return value;
    if (value.convert(type)) return value;
    QVariant fallback(type);
    fallback.data(); // holds the default value, no longer marked null
    return fallback;
}

// A string list's stream form starts with its count, and each string
// takes at least four bytes; a larger count would only make the reader
// reserve room for strings that are not there.
bool countFits(QMetaType type, const QByteArray &bytes)
{
    if (type != QMetaType::fromType<QStringList>()) return true;
    if (bytes.size() < 4) return true;
    const quint32 count = qFromBigEndian<quint32>(bytes.constData());
    return count <= quint32((bytes.size() - 4) / 4);
}

} // namespace

QMetaType allowedType(const QString &typeName)
{
    const QByteArray name = typeName.toUtf8();
    for (const QMetaType &type : allowedTypes)
        if (name == type.name()) return type;
    return QMetaType();
}

bool encode(const QVariant &value, QString *text, bool *rawBytes)
{
    QString asText;
    const bool convertible = value.canConvert<QString>();
    if (convertible)
    {
        QVariant converted = value;
        // A value whose text would read back as something else (a list of
        // two strings, an empty list, bytes that are not UTF-8, a character)
        // or that a settings file cannot hold keeps its stream form instead.
        if (converted.convert(QMetaType::fromType<QString>()))
        {
            asText = converted.toString();
            if (fitsXmlText(asText) && fromText(value.metaType(), asText) == value)
            {
                *text = asText;
                *rawBytes = false;
                return true;
            }
        }
    }
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        if (!value.metaType().save(stream, value.constData()))
        {
            if (!convertible) return false;
            *text = asText;
            *rawBytes = false;
            return true;
        }
    }
    *text = QString::fromLatin1(bytes.toBase64());
    *rawBytes = true;
    return true;
}

QVariant decode(QMetaType type, const QString &text, bool rawBytes)
{
    bool allowed = false;
    for (const QMetaType &known : allowedTypes)
        allowed = allowed || known == type;
    if (!allowed) return QVariant();
    if (!rawBytes) return fromText(type, text);

    const QByteArray bytes = QByteArray::fromBase64(text.toUtf8());
    if (!countFits(type, bytes)) return QVariant();
    QVariant value(type);
    QDataStream stream(bytes);
    type.load(stream, value.data());
    return value;
}

} // namespace QueryValueCodec
