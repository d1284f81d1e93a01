// File type codes and digest type names (see clientfiletype.h).

#include "client/clientfiletype.h"

#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/strbuf.h"

namespace
{

// One base-36 digit.  Characters outside 0-9, A-Z and a-z give values
// outside 0..35, which no table entry and no flag accepts.
int Base36(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= '9') return u - '0';
    if (u < 'a') return u - 55;
    return u - 87;
}

FileSysType KindWord(int kind)
{
    switch (kind)
    {
    case 0: return 0x0001;
    case 1: return 0x0002;
    case 2: return 0x0101;
    case 3: return 0x0102;
    case 4: return 0x0006;
    case 5: return 0x0007;
    case 6: return 0x0106;
    case 7: return 0x0107;
    case 8: return 0x000C;
    case 9: return 0x1001;
    case 10: return 0x010C;
    case 11: return 0x1101;
    case 12: return 0x0201;
    case 13: return 0x0202;
    case 14: return 0x0301;
    case 15: return 0x0302;
    case 20: return 0x000F;
    case 22: return 0x010F;
    case 24: return 0x000E;
    case 26: return 0x010E;
    default: return 0x0002;
    }
}

} // namespace

FileSysType DecodeFileType(const StrPtr *code, Error *e)
{
    if (!code) return FTY_TEXT;

    unsigned length = code->Length();
    if (length > 3)
    {
        e->Set(MsgClient::BadFiletypeCode) << *code;
        if (code->StartsWith("binary", 6)) return FTY_BINARY;
        length = 3;
    }

    const char *t = code->Text();
    int kind = length > 0 ? Base36(t[0]) : 0;
    int lineEnding = length > 1 ? Base36(t[1]) : 0;
    int uncompress = length > 2 ? Base36(t[2]) : 0;

    FileSysType word = KindWord(kind);

    if (uncompress < 0 || uncompress > 1)
        e->Set(MsgClient::BadUncompressFlagFiletypeCode) << uncompress << *code;
    else if (uncompress)
        word |= FTY_C_GZIP_STREAM;

    // An out-of-range digit is never added: it would spill into the bits
    // above the line-ending field.
    if (lineEnding < 0 || lineEnding > 4)
        e->Set(MsgClient::BadLineEndingFlagFiletype) << lineEnding << *code;
    else if (!(word & FTY_L_MASK))
        word |= static_cast<FileSysType>(lineEnding) * 0x1000;

    return word;
}

int DecodeDigestType(const StrPtr &name)
{
    static const struct
    {
        const char *name;
        int kind;
    } names[] = {{"md5", DIGEST_MD5},
                 {"GitText", DIGEST_GIT_COUNTED},
                 {"GitBinary", DIGEST_GIT_SIZED},
                 {"sha256", DIGEST_SHA256}};
    for (const auto &n : names)
        if (!StrPtr::CompareCaseMode(name.Text(), n.name)) return n.kind;
    return 0;
}
