// Fuzz target for rebuilding errors from received bytes: the binary and the
// text form straight from the input, and the variable form from its lines
// ("name=value").  Whatever comes out must be usable (formatted, bound to,
// copied, marshalled again) and the binary form must give back the same
// error when it is written and read again.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzzcheck.h"
#include "support/error.h"
#include "support/strbufdict.h"

namespace
{

std::string Formatted(const Error &e, int flags = 0)
{
    StrBuf out;
    e.Fmt(&out, flags);
    return std::string(out.Text(), out.Length());
}

void Exercise(Error &e)
{
    Check(e.GetSeverity() >= E_EMPTY && e.GetSeverity() <= E_FATAL);
    Check(e.GetErrorCount() >= 0 && e.GetErrorCount() <= 20);
    const int flags = Error::EF_CODE | Error::EF_INDENT | Error::EF_NEWLINE;
    const std::string text = Formatted(e, flags);
    // An error keeps at most 20 values of its own; beyond that a received
    // dictionary and the error's copy of it may differ.
    const bool fits = !e.GetDict() || e.GetDict()->VarCount() <= 20;

    // Written and read again in the binary form: the same error.
    StrBuf wire;
    e.Marshall2(wire);
    Error back;
    back.UnMarshall2(wire);
    Check(back.GetSeverity() == e.GetSeverity());
    // An empty error is sent as its severity alone, whatever it holds.
    if (e.GetSeverity() != E_EMPTY)
    {
        Check(back.GetGeneric() == e.GetGeneric());
        Check(back.GetErrorCount() == e.GetErrorCount());
        Check(!fits || Formatted(back, flags) == text);
    }

    StrBufDict vars;
    e.Marshall1(vars);
    Error copy = e;
    copy << "extra" << 7;
    copy.Snap();
    Formatted(copy);
    e.Snap();
    Check(!fits || Formatted(e, flags) == text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An exact copy, so that a read one past the input is caught.
    std::unique_ptr<char[]> bytes(new char[size]);
    std::memcpy(bytes.get(), data, size);
    const StrPtr input(bytes.get(), static_cast<unsigned>(size));

    {
        Error e;
        e.UnMarshall2(input);
        Exercise(e);
    }
    {
        Error e;
        e.UnMarshall0(input);
        Exercise(e);
    }
    {
        StrBufDict in;
        std::string line;
        for (size_t i = 0; i <= size; ++i)
        {
            if (i == size || data[i] == '\n')
            {
                in.SetVarFromText(line.c_str());
                line.clear();
            }
            else
            {
                line += static_cast<char>(data[i]);
            }
        }
        Error e;
        e.UnMarshall1(in);
        Exercise(e);
    }
    return 0;
}
