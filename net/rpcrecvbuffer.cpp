// Splitting a received body into its variables.  Every length in the body
// comes from the peer, so each is checked against the bytes that are really
// there before it is used; the views stored point into the body.

#include "net/rpcrecvbuffer.h"

#include "support/debug.h"
#include "support/msgcatalog.h"
#include "support/strutil.h"
#include "support/tunables.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace
{

const unsigned bigValue = 110;
const unsigned truncatedShown = 40;

} // namespace

bool RpcRecvBuffer::IsSecret(const StrPtr &name, const StrPtr *func, bool sending)
{
    if (name == "data") return sending || (func && *func == "client-SetPassword");
    if (!sending) return false;
    return name == "token" || name == "token2" || name == "dhash" || name == "sso";
}

bool RpcRecvBuffer::CarriesFileData(const StrPtr *func)
{
    static const char *const blockFunctions[] = {
        "client-WriteFile",  "client-WriteDiff",    "client-WriteMatch",
        "client-OutputText", "client-OutputBinary", "client-WriteVarPartial",
    };
    if (!func) return false;
    for (const char *name : blockFunctions)
        if (*func == name) return true;
    return false;
}

void RpcRecvBuffer::TraceVar(const char *plainFormat, const char *truncatedFormat,
                             const StrPtr &name, const StrPtr &value, bool secret)
{
    int level = Tunables::Get(DT_RPC);
    if (level < 3) return;
    StrBuf shownName(name);
    if (secret)
    {
        Debug::Printf(plainFormat, shownName.Text(), "<hidden>");
        return;
    }
    if (level >= 9 && value.Length() >= bigValue)
    {
        StrBuf encoded;
        StrUtil::PercentEncode(StrPtr(value.Text(), truncatedShown), encoded, 0, 0);
        StrBuf shown("<truncated> ");
        shown << encoded;
        Debug::Printf(truncatedFormat, shownName.Text(), shown.Text());
        return;
    }
    if (value.Length() >= bigValue)
    {
        Debug::Printf(plainFormat, shownName.Text(), "<big>");
        return;
    }
    StrBuf shownValue(value);
    Debug::Printf(plainFormat, shownName.Text(), shownValue.Text());
}

void RpcRecvBuffer::Clear()
{
    vars.ClearVars();
    args.Clear();
    body.Clear();
}

void RpcRecvBuffer::Parse(Error *e)
{
    vars.ClearVars();
    args.Clear();

    // Trace lines wait for the whole body, so that the function's name is
    // known when deciding which values stay hidden.
    const bool tracing = Tunables::Get(DT_RPC) >= 3;
    std::vector<std::pair<StrPtr, StrPtr>> traced;
    auto trace = [&]()
    {
        const StrPtr *func = vars.GetVar("func");
        for (const auto &[name, value] : traced)
            TraceVar("RpcRecvBuffer %s = %s\n", "RpcRecvBuffer %s %s\n", name, value,
                     IsSecret(name, func, false));
    };

    const char *p = body.Text();
    const char *end = p + body.Length();
    while (p < end)
    {
        // Each field is checked against what is left before it is read; the
        // overrun says how far a bad variable reaches past the body's end.
        const char *nameEnd = static_cast<const char *>(std::memchr(p, 0, size_t(end - p)));
        const char *lengthAt = nameEnd ? nameEnd + 1 : end;
        uint32_t valueLength = 0;
        int64_t overrun = 0;
        bool bad = !nameEnd;
        if (!bad && end - lengthAt < 4)
        {
            bad = true;
            overrun = 4 - (end - lengthAt);
        }
        if (!bad)
        {
            const unsigned char *b = reinterpret_cast<const unsigned char *>(lengthAt);
            valueLength =
                uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
            int64_t left = end - (lengthAt + 4);
            overrun = int64_t(valueLength) + 1 - left;
            bad = (valueLength & 0x80000000u) || overrun > 0 || lengthAt[4 + valueLength] != 0;
        }
        if (bad)
        {
            if (tracing)
            {
                trace();
                StrBuf name(StrPtr(p, static_cast<unsigned>((nameEnd ? nameEnd : end) - p)));
                Debug::Printf("Rpc Buffer parse failure %s %d!\n", name.Text(),
                              static_cast<int>(overrun));
            }
            e->Set(MsgRpc::RpcTransportPartnerNotQuarnelClient);
            return;
        }

        StrPtr name(p, static_cast<unsigned>(nameEnd - p));
        StrPtr value(lengthAt + 4, valueLength);
        if (name.Length())
            vars.SetVar(name, value);
        else
            args.Put(value);
        if (tracing) traced.emplace_back(name, value);
        p = lengthAt + 4 + valueLength + 1;
    }
    if (tracing) trace();
}
