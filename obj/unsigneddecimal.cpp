// Strict unsigned decimal numbers (see unsigneddecimal.h).

#include "obj/unsigneddecimal.h"

namespace Obj
{

bool readUnsignedDecimal(QStringView text, quint64 maximum, quint64 *value)
{
    if (text.isEmpty()) return false;
    quint64 number = 0;
    for (QChar c : text)
    {
        if (c < u'0' || c > u'9') return false;
        const quint64 digit = c.unicode() - u'0';
        // Tests before multiplying, so number cannot overflow. With maximum 255 and number 25,
        // digit 5 passes because 250 / 10 is 25, while digit 6 fails because 249 / 10 is 24.
        if (number > (maximum - digit) / 10) return false;
        number = number * 10 + digit;
    }
    *value = number;
    return true;
}

bool readChangeNumber(QStringView text, quint64 *value)
{
    return readUnsignedDecimal(text, maxChangeNumber, value);
}

} // namespace Obj
