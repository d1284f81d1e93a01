// The regular-expression engine under Regex (regex.h): a pattern is
// compiled into a byte program of linked nodes and matched by recursive
// backtracking.  Alternation is "|" or a newline; "\<" and "\>" match the
// start and end of a word.  Matching is bounded: a pattern and subject
// that would backtrack without end fail with an error instead.

#pragma once

#include <cstdint>

class Error;

// The compiled expression, one block of the C heap (owned by its engine).
struct RegexProgram
{
    const char *startp[10]; // match 0, then groups 1 to 9
    const char *endp[10];
    char regstart;       // the character every match begins with, or 0
    char reganch;        // every match begins at the subject's start
    const char *regmust; // a literal every match contains, or null
    int32_t regmlen;
    char program[1]; // the magic byte, then the nodes
};

class RegexEngine
{
public:
    RegexEngine() = default;
    RegexEngine(const RegexEngine &) = delete;
    RegexEngine &operator=(const RegexEngine &) = delete;
    ~RegexEngine();

    // Compiles the pattern in place of any earlier program; a failure
    // leaves no program and is reported in e.
    void Compile(const char *pattern, Error *e);

    // 1 when the subject holds a match, else 0 (also on error, reported in
    // e).
    int Execute(const char *subject, Error *e);

    // The whole match of the last successful Execute; null without a
    // program.
    const char *MatchStart() const { return program ? program->startp[0] : nullptr; }
    const char *MatchEnd() const { return program ? program->endp[0] : nullptr; }
    // Group n (1 to 9) of the last match, null when it took no part.
    const char *GroupStart(int n) const;
    const char *GroupEnd(int n) const;

    // One Execute may take stepLimit steps plus stepsPerByte for each byte
    // of its subject (a step is a node visited or a repetition count given
    // back), and recurse depthLimit deep, before it gives up with
    // "backtracking limit reached": the work stays linear in the subject.
    static const int64_t stepLimit = 20000000;
    static const int64_t stepsPerByte = 64;
    static const int depthLimit = 4000;

private:
    // Compiling: both passes run the same parser; the first only counts.
    char *Alternation(int paren, int *flags);
    char *Branch(int *flags);
    char *Piece(int *flags);
    char *Atom(int *flags);
    char *Set(int *flags);
    char *Exactly(int *flags);
    char *Node(int op);
    void Emit(int byte);
    void InsertOperator(int op, char *operand);
    void Tail(char *p, char *value);
    void OperandTail(char *p, char *value);
    char *Next(char *p) const;
    bool Fail(const char *text);

    // Matching.
    int Try(const char *at);
    int Match(char *node);
    int Repeat(char *node);
    bool Step();

    RegexProgram *program = nullptr; // owned
    Error *errors = nullptr;         // the sink of the running call

    // Compile state.
    const char *parse = nullptr;
    int groups = 0;
    char *code = nullptr;
    int64_t size = 0;
    char dummy = 0; // code points here while sizing
    bool failed = false;

    // Match state.
    const char *subjectStart = nullptr;
    const char *input = nullptr;
    int64_t steps = 0;
    int64_t stepBudget = 0;
    int depth = 0;
};
