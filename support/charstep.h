// Stepping over whole characters of a multi-byte charset.
//
// Path code walks names with a stepper so that it never takes a trail byte
// for a separator, and the stepping conversion skips an untranslatable
// character with one.  Every multi-byte stepper stops on a zero byte met
// inside a character, so a character cut short by the terminating zero
// ends on that zero; a byte that leads nothing is a single character.

#pragma once

class CharStep
{
public:
    explicit CharStep(const char *p) : ptr(const_cast<char *>(p)) {}
    virtual ~CharStep() = default;

    // Moves over one character and returns the new position.
    virtual char *Next() { return ++ptr; }

    char *Ptr() const { return ptr; }

    // A new stepper for a text in the given charset, owned by the caller.
    static CharStep *Create(const char *p, int charset);

protected:
    // Moves over a character of n bytes whose lead is at ptr.
    char *Step(int n);

    char *ptr;
};

// C0-DF, E0-EF, F0-F7, F8-FB and FC-FD lead 2 to 6 bytes.
class CharStepUTF8 : public CharStep
{
public:
    using CharStep::CharStep;
    char *Next() override;
};

// Code pages 936 and 950: 81-FE lead two bytes.
class CharStepCN : public CharStep
{
public:
    using CharStep::CharStep;
    char *Next() override;
};

// Code page 949: 81-FD except C9 lead two bytes.
class CharStepCP949 : public CharStep
{
public:
    using CharStep::CharStep;
    char *Next() override;
};

// EUC-JP: 8E and A1-FE lead two bytes, 8F three.
class CharStepEUCJP : public CharStep
{
public:
    using CharStep::CharStep;
    char *Next() override;
};

// Shift-JIS: 81-9F and E0-EF lead two bytes.
class CharStepShiftJis : public CharStep
{
public:
    using CharStep::CharStep;
    char *Next() override;
};

// Fixed-width code units (UTF-16, UTF-32): one unit per step, zero bytes
// included, since they are ordinary parts of a unit there.
class CharStepUnit : public CharStep
{
public:
    CharStepUnit(const char *p, int unitSize) : CharStep(p), unit(unitSize) {}
    char *Next() override { return ptr += unit; }

private:
    int unit;
};
