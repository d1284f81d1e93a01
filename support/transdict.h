// Translating dictionaries: a dictionary in front of another one (the
// target, for a client its protocol dictionary) whose texts are in another
// charset.
//
// TransDict converts every variable read from the target into the local
// charset and every variable stored for sending into the target's, keeping
// what it translated in its own entries (a StrBufDict) as a cache.  A text
// that cannot be converted does not stop a command: the variable is missing
// (find), not sent (store) or replaced (walk), and the attached Error
// receives the warning "No Translation for parameter '%arg%' value
// '%value%'!".  TransDictQues is a reading-only view that puts "?" in place
// of characters it cannot convert.  Values returned stay valid until the
// cache is emptied (ClearVars) or the dictionary is deleted.

#pragma once

#include "support/strbufdict.h"

class CharSetCvt;
class Error;
class TransDictQues;

class TransDict : public StrBufDict
{
public:
    // Takes ownership of fromTarget (target charset to local) and makes
    // the reverse converter from it.  target and error are not owned; error
    // may be null.
    TransDict(StrDict *target, CharSetCvt *fromTarget, Error *error);
    ~TransDict() override;

    StrPtr *FindVar(const StrPtr &name) override;
    void StoreVar(const StrPtr &name, const StrPtr &value) override;
    int VarAt(int i, StrPtr &name, StrPtr &value) override;
    void ReportMissingVar(const StrPtr &name, Error *e) override;

    // A reading view over the same target and converter; owned by the
    // caller and used while this dictionary lives.
    TransDictQues *CreateQues();

    int LastError() const { return lastError; }
    const StrPtr &LastBad() const { return lastBad; }

private:
    // Takes the converter's failure code and, with an attached Error,
    // replaces what it holds by the report of that failure.
    void Record(CharSetCvt *used, const StrPtr &name);

    StrDict *target;
    CharSetCvt *fromTarget;
    CharSetCvt *toTarget;
    int lastError = 0;
    Error *error;
    StrBuf lastBad;
};

class TransDictQues : public StrBufDict
{
public:
    // Neither is owned.  FindVar reads the target on every call and returns
    // the value converted with "?" for what cannot be converted; VarAt
    // converts values plainly and keeps the target's names.
    TransDictQues(StrDict *target, CharSetCvt *fromTarget) : target(target), fromTarget(fromTarget)
    {
    }

    StrPtr *FindVar(const StrPtr &name) override;
    int VarAt(int i, StrPtr &name, StrPtr &value) override;

private:
    StrDict *target;
    CharSetCvt *fromTarget;
    StrPtr found; // a value that FindVar could not return from the cache
};
