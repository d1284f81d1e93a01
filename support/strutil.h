// Text utilities of the client library.
//
// Static operations over StrPtr/StrBuf byte strings: hex and percent
// escapes, the wildcard escapes of depot paths, the message language of
// Error formats (%name% placeholders, %'literal'% literals, [..|..]
// alternatives), %name% variable expansion, quoted word splitting and
// integer parsing.  "Clear" in a comment means the output is emptied first;
// otherwise an operation appends to its output.

#pragma once

#include <cstdint>

#include "support/strbuf.h"

class Error;
class StrDict;

class StrUtil
{
public:
    // Each byte to the trace output: printable as itself, others as <xx>,
    // then a newline.
    static void DumpBytes(const StrPtr &bytes);

    // Clear; copy in, writing each byte that is not kept as %XX.  With
    // alnumOnly only ASCII letters and digits are kept, else printable ASCII
    // and every byte from 0x80 up; with escapePercent "%" is never kept.
    static void PercentEncode(const StrPtr &in, StrBuf &out, int escapePercent, int alnumOnly);
    // Clear; copy in, writing each byte found in set as %XX.
    static void EncodeChars(const StrPtr &in, StrBuf &out, const char *set);
    // EncodeChars with "@#%*".
    static void EncodeWildcards(const StrPtr &in, StrBuf &out);
    // Clear; copy in, decoding %XX only where it gives "@", "#", "%" or "*".
    static void DecodeWildcards(const StrPtr &in, StrBuf &out);

    // Append two hex digits per byte, high nibble first; return out's text.
    static char *HexEncode(const char *bytes, int n, StrBuf &out);
    static char *HexEncode(const StrPtr &in, StrBuf &out);
    static char *HexEncodeLower(const char *bytes, int n, StrBuf &out);
    // n pairs of hex digits (either case) into n bytes; digits are not
    // checked (a byte that is no hex digit counts as 0).
    static void HexDecode(const char *hex, char *bytes, int n);
    // Append length / 2 decoded bytes (a trailing odd digit is ignored).
    static void HexDecode(const StrPtr &hex, StrBuf &out);
    // Exactly 32 hex digits (an MD5 digest).
    static bool IsHexDigest(const StrPtr &text);

    // "A"-"Z" to "a"-"z" in place over the whole length.
    static void Lower(StrPtr &text);
    // Every byte from becomes to, in place, up to the first NUL (and never
    // past the view's length).
    static void ReplaceChar(StrPtr &text, char from, char to);
    // Clear; copy text with every occurrence of find (left to right, not
    // overlapping) replaced.  An empty find copies text unchanged.
    static void ReplaceAll(StrBuf &out, const StrPtr &text, const StrPtr &find,
                           const StrPtr &replace);
    // "//name/rest" appends "name"; anything else appends nothing.
    static void DepotName(const char *path, StrBuf &out);

    // Append fmt with each %'text'% replaced by its text; placeholders,
    // alternatives and "%%" stay as they are.
    static void RemoveLiteralMarks(const StrPtr &fmt, StrBuf &out);
    // Append the message text of fmt with its placeholders filled from vars
    // (may be null): the formatter of Error messages.
    static void ExpandMessage(StrBuf &out, const StrPtr &fmt, StrDict *vars);
    // Append text with each %name% replaced by its value in vars; "%%" gives
    // "%"; a name without a value stays as written and, when missing is
    // given, is set there (once) with an empty value.  A "%" without a
    // closing one is dropped.
    static void ExpandVars(const StrPtr &text, StrDict *vars, StrBuf &out, StrDict *missing);

    // Split text into at most max words at sep, double quotes grouping and
    // "" giving a literal quote.  The words are NUL-terminated inside out and
    // words[i] points at them; returns their number.
    static int SplitQuoted(StrBuf &out, const char *text, char **words, int max, char sep);

    // Split text at spaces and tabs into at most max words, "..." and '...'
    // each giving one word without its quotes (strutilwords.cpp).  The words
    // are NUL-terminated inside out; words needs max + 1 entries, the one
    // after the last word pointing at the end of out's text.  Returns the
    // number of words, 0 when the expression fails (reported in e).
    static int SplitWords(StrBuf &out, const StrPtr &text, char **words, int max, Error *e);

    // The whole text as a signed 64-bit integer in the C library's automatic
    // base; false when nothing was parsed, something follows, or it does not
    // fit.  The value strtoll gave is stored either way; errno is left as
    // it was.
    static bool ParseInt64(const char *text, int64_t *value);
};
