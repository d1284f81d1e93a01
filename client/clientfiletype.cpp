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

// The base type word of each kind digit; kinds not listed are binary.
const struct
{
    int kind;
    FileSysType word;
} kindWords[] = {
    {0, 0x0001},  {1, 0x0002},  {2, 0x0101},  {3, 0x0102},  {4, 0x0006},
    {5, 0x0007},  {6, 0x0106},  {7, 0x0107},  {8, 0x000C},  {9, 0x1001},
    {10, 0x010C}, {11, 0x1101}, {12, 0x0201}, {13, 0x0202}, {14, 0x0301},
    {15, 0x0302}, {20, 0x000F}, {22, 0x010F}, {24, 0x000E}, {26, 0x010E},
};

FileSysType KindWord(int kind)
{
    for (const auto &k : kindWords)
        if (k.kind == kind) return k.word;
    return FTY_BINARY;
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
