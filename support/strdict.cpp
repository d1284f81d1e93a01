// StrDict: the iterator every dictionary hands out, the
// missing-parameter report, and the convenience operations, which turn C
// strings, numbers and indexed names into StrPtrs and call the virtual
// operations of the concrete kinds.

#include "support/strdict.h"

#include "support/error.h"
#include "support/msgcatalog.h"

StrDict::~StrDict()
{
    delete iterator;
}

StrDictIterator *StrDict::GetIterator()
{
    // All callers share this iterator, so nested walks over the same dictionary disturb each
    // other: the inner call rewinds the outer one.
    if (iterator)
        iterator->Reset();
    else
        iterator = new StrDictBasicIterator(this);
    return iterator;
}

void StrDict::ReportMissingVar(const StrPtr &name, Error *e)
{
    if (e) e->Set(MsgSupp::RequiredParameterNotSet) << name;
}

StrPtr *StrDict::GetVar(const char *name)
{
    return FindVar(StrRef(name));
}

StrPtr *StrDict::GetVar(const char *name, Error *e)
{
    return GetVar(StrRef(name), e);
}

StrPtr *StrDict::GetVar(const StrPtr &name, Error *e)
{
    StrPtr *value = FindVar(name);
    // The result is still null after the report, and with a null e it is the only sign that the
    // variable is missing.
    if (!value) ReportMissingVar(name, e);
    return value;
}

StrPtr *StrDict::GetVar(const StrPtr &name, int index)
{
    IndexedVarName indexed(name, index);
    return FindVar(indexed);
}

StrPtr *StrDict::GetVar(const char *name, int index)
{
    return GetVar(StrRef(name), index);
}

void StrDict::SetVar(const char *name, const char *value)
{
    // A null value stores nothing at all, unlike the overload without a value, which does create
    // the variable.
    if (value) StoreVar(StrRef(name), StrRef(value));
}

void StrDict::SetVar(const char *name)
{
    StoreVar(StrRef(name), StrRef::Null());
}

void StrDict::SetVar(const char *name, const StrPtr &value)
{
    StoreVar(StrRef(name), value);
}

void StrDict::SetVar(const char *name, const StrPtr *value)
{
    if (value) StoreVar(StrRef(name), *value);
}

void StrDict::SetVar(const char *name, int value)
{
    SetVar(name, static_cast<int64_t>(value));
}

void StrDict::SetVar(const char *name, int64_t value)
{
    char digits[24];
    char *end = digits + sizeof(digits);
    char *start = StrPtr::Itoa64(value, end);
    // The digits are built backwards from the end of the array, with the terminator in its last
    // byte. For 42, start is digits + 21 and end - 1 is digits + 23, giving length 2.
    StoreVar(StrRef(name), StrRef(start, static_cast<unsigned>(end - 1 - start)));
}

void StrDict::SetVar(const char *name, int index, const StrPtr &value)
{
    SetVar(StrRef(name), index, value);
}

void StrDict::SetVar(const StrPtr &name, int index, const StrPtr &value)
{
    IndexedVarName indexed(name, index);
    StoreVar(indexed, value);
}

void StrDict::SetVarFromText(const char *text)
{
    // The first equals sign splits the text, so "a=b=c" stores "b=c" under "a".
    const char *equals = std::strchr(text, '=');
    if (equals)
        StoreVar(StrRef(text, static_cast<unsigned>(equals - text)), StrRef(equals + 1));
    else
        StoreVar(StrRef(text), StrRef::Null());
}

void StrDict::SetArgv(int argc, char *const *argv)
{
    // The arguments all get the same name, so only their order tells them apart; null entries are
    // skipped.
    for (int i = 0; i < argc; ++i)
        if (argv[i]) StoreVar(StrRef::Null(), StrRef(argv[i]));
}

void StrDict::ReplaceVar(const char *name, const char *value)
{
    if (value) ReplaceVar(StrRef(name), StrRef(value));
}

void StrDict::ReplaceVar(const StrPtr &name, const StrPtr &value)
{
    // How much goes depends on the dictionary: StrBufDict erases the first match only, StrBufTree
    // the key with all its values.
    if (FindVar(name)) EraseVar(name);
    StoreVar(name, value);
}

void StrDict::RemoveVar(const char *name)
{
    EraseVar(StrRef(name));
}

void StrDict::CopyVars(StrDict &source)
{
    if (&source == this) return; // clearing first would leave nothing to copy
    ClearVars();
    // This rewinds the source's shared iterator, so a caller's own walk over the source does not
    // survive the copy. Storing never replaces, so repeated names are carried over too.
    StrDictIterator *walk = source.GetIterator();
    StrPtr name, value;
    for (; walk->Get(name, value); walk->Next())
        StoreVar(name, value);
}
