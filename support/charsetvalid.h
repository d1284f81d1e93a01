// Streaming check of UTF-8 well-formedness.
//
// The validating UTF-8 converter uses it to vouch for its input and the
// file-type sniffer to decide whether a file's bytes are UTF-8.  A text may
// arrive in several blocks; a character split between blocks is carried
// over, and the caller calls Reset before starting on another text.

#pragma once

class CharSetValid
{
public:
    // Results of Valid.
    enum Result
    {
        INVALID = 0,
        VALID = 1,
        PARTIAL = 3 // valid so far, but the block ends inside a character
    };

    virtual ~CharSetValid() = default;

    // Forget any character in progress.
    virtual void Reset() = 0;

    // Check the next block of the stream.  When stop is given it receives
    // the start of the offending or unfinished character (which may lie in
    // an earlier block), or the end of the block when all is well.
    virtual int Valid(const char *buf, int len, const char **stop = nullptr) = 0;
};

// Exactly the well-formed sequences of the Unicode standard: no overlong
// forms, no encoded surrogates, nothing above U+10FFFF.
class CharSetUTF8Valid : public CharSetValid
{
public:
    CharSetUTF8Valid() = default;

    void Reset() override;
    int Valid(const char *buf, int len, const char **stop = nullptr) override;

private:
    int followers = 0;          // continuation bytes still expected
    int constraint = 0;         // range for the first of them (a byte class), 0 none
    const char *lead = nullptr; // lead byte of the character in progress
};
