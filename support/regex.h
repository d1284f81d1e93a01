// Regular expressions of the client library: RegexBase with its two
// implementations, Regex (patterns through the engine of regexengine.h)
// and RegexFixed (plain substring search), and RegexMatcher, the owner
// that picks one of them from a flags word.  The quoted-word splitter
// (StrUtil::SplitWords) is their user.

#pragma once

#include <cstdint>

#include "support/strbuf.h"

class Error;
class RegexEngine;

class RegexBase
{
public:
    // Bits of the flags word; other bits are carried and ignored.
    enum Flags
    {
        FIXED = 0x01,      // a plain string (RegexFixed)
        NEGATE = 0x10,     // Match gives the opposite
        IGNORE_CASE = 0x20 // compare upper-cased
    };

    explicit RegexBase(int flags) : flags(flags) {}
    RegexBase(const RegexBase &) = delete;
    RegexBase &operator=(const RegexBase &) = delete;
    virtual ~RegexBase() = default;

    virtual void Compile(const char *pattern, Error *e) = 0;
    // 1 or 0 (inverted under NEGATE).
    virtual int Match(const char *subject, Error *e) = 0;
    // The last match's offsets in its subject.
    virtual int64_t MatchBegin() const = 0;
    virtual int64_t MatchEnd() const = 0;

protected:
    StrBuf pattern;
    int flags;
};

class Regex : public RegexBase
{
public:
    explicit Regex(int flags = 0);
    ~Regex() override;

    void Compile(const char *pattern, Error *e) override;
    int Match(const char *subject, Error *e) override;
    // 0 before the first match; meaningful after a successful one only.
    int64_t MatchBegin() const override;
    int64_t MatchEnd() const override;

    // Group n (1 to 9) of the last successful match as offsets, or false
    // when it took no part.
    bool Group(int n, int64_t *begin, int64_t *end) const;

private:
    RegexEngine *engine;           // owned
    const char *subject = nullptr; // of the last match, or null
    StrBuf upperSubject;           // the subject matched under IGNORE_CASE
};

class RegexFixed : public RegexBase
{
public:
    explicit RegexFixed(int flags = 0) : RegexBase(flags) {}

    void Compile(const char *pattern, Error *e) override;
    int Match(const char *subject, Error *e) override;
    int64_t MatchBegin() const override { return begin; }
    int64_t MatchEnd() const override { return end; }

private:
    int64_t begin = 0;
    int64_t end = 0;
};

class RegexMatcher
{
public:
    explicit RegexMatcher(int flags) : flags(flags) {}
    RegexMatcher(const RegexMatcher &) = delete;
    RegexMatcher &operator=(const RegexMatcher &) = delete;
    ~RegexMatcher();

    // Replaces the expression: a RegexFixed under FIXED, else a Regex.
    void Compile(const char *pattern, Error *e);
    // 0 before any Compile.
    int Match(const char *subject, Error *e);
    // 0 under NEGATE.
    int64_t MatchBegin() const;
    int64_t MatchEnd() const;

private:
    RegexBase *expression = nullptr; // owned
    int flags;
};
