// Scrambling of passwords on their way to the server.
//
// When a password is changed, or a password prompt is answered while the
// server asks for it ("mangle"), the secret is not sent as it is: it is cut
// into 16-byte blocks and each block goes through a 16-round bit-level
// transformation under a 16-byte key, written as 32 upper-case hexadecimal
// digits.  This only keeps the text from being readable on the wire; the
// keys are digests of values that travel too, so secrecy comes from the
// transport (TLS), not from here.
//
// A scrambler is a local object of one call: it holds the fixed tables and
// nothing else.

#pragma once

#include <cstdint>

#include "support/strbuf.h"

class Error;

class PasswordScrambler
{
public:
    static const int blockSize = 16;

    PasswordScrambler();

    // Scrambles one block into out as 32 upper-case hexadecimal digits.
    // With dataIsHex 0, data holds at most 16 raw bytes (zero-padded); with
    // 1 it is exactly 32 hexadecimal digits.  The key's first 16 bytes are
    // used, zero-padded when it is shorter.  Wrong data: "Bad parameters
    // passed to mangler!" in e and out unchanged.
    void ScrambleBlock(const StrPtr &data, const StrPtr &key, StrBuf &out, int dataIsHex, Error *e);

    // Scrambles text 16 bytes at a time and gives 32 digits per started
    // block (an empty text gives an empty result).  out is replaced only
    // when every block succeeded; it may be the key's own buffer.
    void ScrambleText(const StrPtr &text, const StrPtr &key, StrBuf &out, Error *e);

    // a becomes the bytewise exclusive or of a and b, both exactly 32
    // hexadecimal digits, in upper-case hexadecimal.
    void XorHex(StrBuf &a, const StrPtr &b, Error *e);

private:
    void Transform(const uint8_t key[blockSize], uint8_t block[blockSize]) const;

    uint8_t rotation[8];
    uint8_t selection[8];
    uint8_t s0[16];
    uint8_t s1[16];
};
