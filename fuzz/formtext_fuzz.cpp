// Fuzz target for form text, which users edit and servers send: the scanner
// and Spec::Parse must stay within the text for any bytes, a form we wrote
// must read back without an error, and after one round (which drops the
// single-"#" comments Format writes) writing and reading is a fixed point.
// A comment that spans lines (a "##" line read together with the skipped
// "#" comment before it) has no one-line form, so such forms are exempt
// from the fixed point.
//
// Input: the bytes of one form, read against a definition holding every
// field kind.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/error.h"
#include "support/spec.h"
#include "support/specdatatable.h"
#include "support/strdict.h"

namespace
{

const char definition[] =
    "Word;type:word;rq;;Words;type:word;words:2;maxwords:4;;List;type:wlist;;"
    "Lines;type:llist;fmt:C;;Text;type:text;;Bulk;type:bulk;;Pick;type:select;"
    "val:a/b/c;pre:b;;Date;type:date;;Line;type:line;;Empty;type:llist;z;;";

bool CommentsOnOneLine(SpecDataTable &values)
{
    StrDict *dict = values.Dict();
    StrPtr name, value;
    for (int i = 0; dict->VarAt(i, name, value); ++i)
        if (std::strstr(name.Text(), "Comment") && std::memchr(value.Text(), '\n', value.Length()))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096) return 0;
    // Form text is a C string: the scanner ends at the first NUL.
    const std::string text(reinterpret_cast<const char *>(data), size);

    Error e;
    Spec spec(definition, "", &e);
    if (e.Test()) abort();
    for (int validate = 0; validate < 2; ++validate)
    {
        Error pe;
        SpecDataTable values;
        spec.Parse(text.c_str(), &values, &pe, validate);
        StrBuf formatted;
        spec.Format(&values, &formatted);
        if (pe.Test() || !CommentsOnOneLine(values)) continue;

        StrBuf round[2];
        const char *from = formatted.Text();
        for (StrBuf &out : round)
        {
            Error again;
            SpecDataTable reread;
            spec.Parse(from, &reread, &again, 0);
            if (again.Test()) abort();
            spec.Format(&reread, &out);
            from = out.Text();
        }
        if (!(round[0] == round[1])) abort();
    }
    return 0;
}
