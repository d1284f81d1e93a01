// Fuzz target for the assembly of variables sent in pieces: the input is a
// run of client-WriteVarPartial calls (a handle of four, the announced
// count and total, the sequence, an offset and the piece's bytes) and of
// reads of a variable, played on one handle table as the service plays
// them, with a small bound.  Whatever the order, the offsets and the
// totals, the partial variables of the table never hold more than the
// bound, a piece is taken only within its announced total, a refused piece
// changes nothing, and a joined variable is exactly what writing every
// taken piece at its offset, in order, into a zeroed buffer gives.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client/clientvarhandle.h"
#include "client/handletable.h"
#include "fuzzcheck.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/strbuf.h"
#include "support/tunables.h"

namespace
{

constexpr int64_t bound = 4096;
constexpr int handleCount = 4;

class Input
{
public:
    Input(const uint8_t *data, size_t size) : at(data), end(data + size) {}
    bool More() const { return at < end; }
    uint64_t Bytes(int n)
    {
        uint64_t v = 0;
        for (int i = 0; i < n && at < end; ++i)
            v = (v << 8) | *at++;
        return v;
    }
    std::string Take(size_t n)
    {
        n = std::min(n, static_cast<size_t>(end - at));
        std::string s(reinterpret_cast<const char *>(at), n);
        at += n;
        return s;
    }

private:
    const uint8_t *at;
    const uint8_t *end;
};

// A total, an offset: mostly small, sometimes at the edges that matter.
int64_t Number(Input &in, int64_t total)
{
    switch (in.Bytes(1) % 8)
    {
    case 0:
        return total;
    case 1:
        return total - static_cast<int64_t>(in.Bytes(1));
    case 2:
        return static_cast<int64_t>(in.Bytes(8));
    case 3:
        return -static_cast<int64_t>(in.Bytes(1));
    default:
        return static_cast<int64_t>(in.Bytes(2) % (2 * bound));
    }
}

struct Model
{
    struct Piece
    {
        uint64_t offset;
        std::string data;
    };
    std::vector<Piece> taken;
};

std::string Expected(const Model &model)
{
    uint64_t end = 0;
    for (const Model::Piece &p : model.taken)
        end = std::max<uint64_t>(end, p.offset + p.data.size());
    std::string joined(end, '\0');
    for (const Model::Piece &p : model.taken)
        std::memcpy(&joined[p.offset], p.data.data(), p.data.size());
    return joined;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = false;
    if (!ready)
    {
        Debug::SetLevels(("rpc.varpartial.maxsize=" + std::to_string(bound)).c_str());
        ready = true;
    }

    Input in(data, size);
    HandleTable table;
    Model models[handleCount];
    const StrBuf names[handleCount] = {StrBuf("h0"), StrBuf("h1"), StrBuf("h2"), StrBuf("h3")};
    while (in.More())
    {
        const uint64_t op = in.Bytes(1);
        const int h = static_cast<int>(op % handleCount);
        auto *var = dynamic_cast<ClientVarHandle *>(table.Get(names[h], nullptr));
        if ((op / handleCount) % 8 == 7)
        {
            // The reader: joins what arrived and takes the variable away.
            if (!var || var->IsError()) continue;
            int64_t wouldHold = 0;
            const int64_t before = ClientVarHandle::HeldIn(&table, nullptr);
            if (var->Join(ClientVarHandle::HeldIn(&table, var), &wouldHold) !=
                ClientVarHandle::Taken)
            {
                Check(wouldHold > bound);
                Check(ClientVarHandle::HeldIn(&table, nullptr) == before);
                continue;
            }
            Check(std::string(var->buffer.Text(), var->buffer.Length()) == Expected(models[h]));
            delete var;
            models[h].taken.clear();
            continue;
        }

        const int count = static_cast<int>(in.Bytes(1) % 6);
        const int64_t total = Number(in, bound);
        if (!var)
        {
            var = new ClientVarHandle(count, total);
            models[h].taken.clear();
            const ClientVarHandle::Verdict verdict = var->CheckTotal();
            Check((verdict == ClientVarHandle::Taken) == (total >= 0 && total <= bound));
            if (verdict != ClientVarHandle::Taken) var->SetError();
            Error e;
            table.Install(names[h], var, &e);
            Check(var->IsInstalled());
        }
        const int64_t sequence = static_cast<int64_t>(in.Bytes(1) % 8);
        const int64_t offset = Number(in, var->totalSize);
        const std::string piece = in.Take(in.Bytes(1) % 64);
        if (var->IsError()) continue;

        const int64_t before = ClientVarHandle::HeldIn(&table, nullptr);
        const int receivedBefore = var->piecesReceived;
        int64_t wouldHold = 0;
        const ClientVarHandle::Verdict verdict =
            var->Take(sequence, offset, StrRef(piece.data(), static_cast<unsigned>(piece.size())),
                      ClientVarHandle::HeldIn(&table, var), &wouldHold);
        if (verdict == ClientVarHandle::Taken)
        {
            Check(offset >= 0 && static_cast<uint64_t>(offset) + piece.size() <=
                                     static_cast<uint64_t>(var->totalSize));
            Check(var->piecesReceived == receivedBefore + 1);
            models[h].taken.push_back({static_cast<uint64_t>(offset), piece});
            if (var->piecesReceived >= var->piecesExpected)
            {
                Check(!var->HasUnjoinedPieces());
                Check(std::string(var->buffer.Text(), var->buffer.Length()) == Expected(models[h]));
            }
        }
        else
        {
            var->SetError();
            if (verdict == ClientVarHandle::OverLimit) Check(wouldHold > bound);
            // A join refused in the piece's own call keeps the piece: the
            // model follows what the variable holds.
            if (var->piecesReceived != receivedBefore)
                models[h].taken.push_back({static_cast<uint64_t>(offset), piece});
            else
                Check(ClientVarHandle::HeldIn(&table, nullptr) == before);
        }
        Check(ClientVarHandle::HeldIn(&table, nullptr) <= bound);
    }
    return 0;
}
