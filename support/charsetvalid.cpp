// The UTF-8 well-formedness checker (see charsetvalid.h): one table of byte
// classes, one pass over the block, state carried between blocks.

#include "support/charsetvalid.h"

namespace
{

// Byte classes.  The continuation classes are numbered so that a lead's
// constraint can name the classes it admits as a bit set.
enum ByteClass : unsigned char
{
    SINGLE,
    CONT_LOW,    // 80-8F
    CONT_SECOND, // 90-9F
    CONT_UPPER,  // A0-BF
    INVALID,     // C0, C1, F5-FF
    LEAD2,       // C2-DF
    LEAD3_E0,    // E0: next A0-BF
    LEAD3,       // E1-EC, EE, EF
    LEAD3_ED,    // ED: next 80-9F
    LEAD4_F0,    // F0: next 90-BF
    LEAD4,       // F1-F3
    LEAD4_F4     // F4: next 80-8F
};

constexpr unsigned Bit(ByteClass c)
{
    return 1u << c;
}

struct ClassTable
{
    unsigned char cls[256];
    constexpr ClassTable() : cls()
    {
        for (int b = 0; b < 256; ++b)
        {
            ByteClass c = INVALID;
            if (b < 0x80)
                c = SINGLE;
            else if (b < 0x90)
                c = CONT_LOW;
            else if (b < 0xA0)
                c = CONT_SECOND;
            else if (b < 0xC0)
                c = CONT_UPPER;
            else if (b < 0xC2)
                c = INVALID;
            else if (b < 0xE0)
                c = LEAD2;
            else if (b == 0xE0)
                c = LEAD3_E0;
            else if (b == 0xED)
                c = LEAD3_ED;
            else if (b < 0xF0)
                c = LEAD3;
            else if (b == 0xF0)
                c = LEAD4_F0;
            else if (b < 0xF4)
                c = LEAD4;
            else if (b == 0xF4)
                c = LEAD4_F4;
            cls[b] = c;
        }
    }
};

constexpr ClassTable classes;

constexpr unsigned anyContinuation = Bit(CONT_LOW) | Bit(CONT_SECOND) | Bit(CONT_UPPER);

} // namespace

void CharSetUTF8Valid::Reset()
{
    followers = 0;
    constraint = 0;
    lead = nullptr;
}

int CharSetUTF8Valid::Valid(const char *buf, int len, const char **stop)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(buf);
    for (int i = 0; i < len; ++i)
    {
        const ByteClass c = static_cast<ByteClass>(classes.cls[p[i]]);
        if (followers == 0)
        {
            lead = buf + i;
            switch (c)
            {
            case SINGLE:
                continue;
            case LEAD2:
                followers = 1;
                constraint = anyContinuation;
                continue;
            case LEAD3:
                followers = 2;
                constraint = anyContinuation;
                continue;
            case LEAD3_E0:
                followers = 2;
                constraint = Bit(CONT_UPPER);
                continue;
            case LEAD3_ED:
                followers = 2;
                constraint = Bit(CONT_LOW) | Bit(CONT_SECOND);
                continue;
            case LEAD4:
                followers = 3;
                constraint = anyContinuation;
                continue;
            case LEAD4_F0:
                followers = 3;
                constraint = Bit(CONT_SECOND) | Bit(CONT_UPPER);
                continue;
            case LEAD4_F4:
                followers = 3;
                constraint = Bit(CONT_LOW);
                continue;
            default: // invalid everywhere, or a continuation in lead position
                if (stop) *stop = lead;
                return INVALID;
            }
        }
        // The first continuation byte must lie in the lead's range; later
        // ones may be any continuation byte.
        if (!(constraint & Bit(c)))
        {
            if (stop) *stop = lead;
            return INVALID;
        }
        constraint = anyContinuation;
        --followers;
    }
    if (followers)
    {
        if (stop) *stop = lead;
        return PARTIAL;
    }
    if (stop) *stop = buf + (len > 0 ? len : 0);
    return VALID;
}
