// TransDict and TransDictQues: conversion of names and values between the
// target's charset and the local one, with the dictionary's own entries as
// the cache of what was translated.

#include "support/transdict.h"

#include <cstring>

#include "support/charsetcvt.h"
#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/strutil.h"

namespace
{

// The text converted into the converter's own buffer (valid until its next
// conversion), or false.
bool Convert(CharSetCvt *cvt, const StrPtr &text, StrPtr &out)
{
    int length = 0;
    char *converted = cvt->ConvertInPlace(text.Text(), static_cast<int>(text.Length()), &length);
    if (!converted) return false;
    out.Set(converted, static_cast<unsigned>(length));
    return true;
}

} // namespace

TransDict::TransDict(StrDict *target, CharSetCvt *fromTarget, Error *error)
    : target(target), fromTarget(fromTarget), toTarget(fromTarget->Reversed()), error(error)
{
}

TransDict::~TransDict()
{
    delete fromTarget;
    delete toTarget;
}

TransDictQues *TransDict::CreateQues()
{
    return new TransDictQues(target, fromTarget);
}

void TransDict::Record(CharSetCvt *used, const StrPtr &name)
{
    lastError = used->LastError();
    if (!error) return;
    error->Clear();
    if (lastError) ReportMissingVar(name, error);
}

StrPtr *TransDict::FindVar(const StrPtr &name)
{
    fromTarget->ResetError();
    toTarget->ResetError();
    if (error) error->Clear();

    if (StrPtr *cached = StrBufDict::FindVar(name)) return cached;

    StrPtr *result = nullptr;
    StrPtr targetName;
    CharSetCvt *used = toTarget;
    if (!Convert(toTarget, name, targetName))
    {
        lastBad.Set(name);
    }
    else if (StrPtr *received = target->FindVar(targetName))
    {
        used = fromTarget;
        StrPtr local;
        if (Convert(fromTarget, *received, local))
        {
            StrBufDict::StoreVar(name, local);
            result = StrBufDict::FindVar(name);
        }
        else
        {
            lastBad.Set(*received);
        }
    }
    Record(used, name);
    return result;
}

void TransDict::StoreVar(const StrPtr &name, const StrPtr &value)
{
    // A failure of an earlier conversion is not this value's.
    toTarget->ResetError();
    StrPtr converted;
    if (Convert(toTarget, value, converted))
    {
        target->StoreVar(name, converted);
        StrBufDict::StoreVar(name, value);
    }
    else
    {
        lastBad.Set(value);
    }
    Record(toTarget, name);
}

int TransDict::VarAt(int i, StrPtr &name, StrPtr &value)
{
    StrPtr received, receivedValue;
    if (!target->VarAt(i, received, receivedValue)) return 0;

    StrBuf localName, localValue;
    StrPtr converted;
    fromTarget->ResetError();
    if (Convert(fromTarget, received, converted))
    {
        localName.Set(converted);
    }
    else
    {
        localName.Set(StrRef("variable"));
        localName << i;
        lastBad.Set(received);
        Record(fromTarget, localName);
    }

    fromTarget->ResetError();
    if (Convert(fromTarget, receivedValue, converted))
    {
        localValue.Set(converted);
    }
    else
    {
        localValue.Set(StrRef("untranslatable"));
        lastBad.Set(receivedValue);
        Record(fromTarget, localName);
    }

    StrBufDict::StoreVar(localName, localValue);
    return StrBufDict::VarAt(VarCount() - 1, name, value);
}

void TransDict::ReportMissingVar(const StrPtr &name, Error *e)
{
    if (!lastError)
    {
        StrBufDict::ReportMissingVar(name, e);
        return;
    }
    if (!e) return;
    StrBuf hex;
    StrUtil::HexEncode(lastBad, hex);
    e->Set(MsgSupp::NoTranslationParameterArgValue) << name << hex;
}

StrPtr *TransDictQues::FindVar(const StrPtr &name)
{
    StrPtr *received = target->FindVar(name);
    if (!received) return nullptr;
    fromTarget->ResetError();
    int length = 0;
    char *converted = fromTarget->ConvertStepping(received->Text(),
                                                  static_cast<int>(received->Length()), &length);
    if (!converted) return nullptr;
    const StrPtr local(converted, static_cast<unsigned>(length));

    // The target is read every time; the cache only keeps the texts alive.
    // An unchanged value is not stored twice, so repeated lookups (every
    // placeholder of a message being formatted) do not grow the cache.
    StrPtr *cached = StrBufDict::FindVar(name);
    if (cached && cached->Length() == local.Length() &&
        std::memcmp(cached->Text(), local.Text(), local.Length()) == 0)
        return cached;

    StrBufDict::StoreVar(name, local);
    if (!cached) return StrBufDict::FindVar(name);
    // The target changed: the new text is the last entry, behind the
    // earlier one of the same name, so it is returned through found.
    StrPtr storedName;
    StrBufDict::VarAt(VarCount() - 1, storedName, found);
    return &found;
}

int TransDictQues::VarAt(int i, StrPtr &name, StrPtr &value)
{
    StrPtr received, receivedValue;
    if (!target->VarAt(i, received, receivedValue)) return 0;
    StrPtr local;
    fromTarget->ResetError();
    if (!Convert(fromTarget, receivedValue, local)) return 0;
    StrBufDict::StoreVar(received, local);
    return StrBufDict::VarAt(VarCount() - 1, name, value);
}
