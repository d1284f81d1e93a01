// The regular-expression engine (see regexengine.h).
//
// A node is an opcode byte and a 16-bit distance to the next node, high
// byte first (0: none; BACK counts backwards), followed by its operand.
// Compiling parses twice: first only counting the program's size, then
// emitting into a block of exactly that size.

#include "support/regexengine.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/error.h"
#include "support/msgcatalog.h"

namespace
{

// Groups 1 to 9 take the codes 21 to 29 and 31 to 39, so the two ranges must stay clear of each
// other and of the codes above. The next link of a BRANCH leads to the following alternative,
// while its operand holds the nodes of its own alternative.
enum Opcode
{
    END = 0,
    BOL = 1,
    EOL = 2,
    ANY = 3,
    ANYOF = 4,
    ANYBUT = 5,
    BRANCH = 6,
    BACK = 7,
    EXACTLY = 8,
    NOTHING = 9,
    STAR = 10,
    PLUS = 11,
    WORDA = 12,
    WORDZ = 13,
    OPEN = 20,  // OPEN + n for group n
    CLOSE = 30, // CLOSE + n
};

// First byte of every program; Execute refuses to run one that does not start with it.
const unsigned char magic = 0x9C;
// Slot 0 is the whole match, which leaves nine groups for parentheses.
const int groupCount = 10;

// What a parsed piece can do.
enum Flags
{
    WORST = 0,
    HASWIDTH = 1, // matches something non-empty
    SIMPLE = 2,   // a one-character atom, fit for STAR and PLUS
    SPSTART = 4,  // starts with * or +
};

inline int Op(const char *p)
{
    return static_cast<unsigned char>(*p);
}

inline char *Operand(char *p)
{
    return p + 3;
}

inline bool IsRepetition(char c)
{
    return c == '*' || c == '+' || c == '?';
}

inline bool IsWordChar(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || u == '_';
}

} // namespace

RegexEngine::~RegexEngine()
{
    std::free(program);
}

const char *RegexEngine::GroupStart(int n) const
{
    return program && n > 0 && n < groupCount ? program->startp[n] : nullptr;
}

const char *RegexEngine::GroupEnd(int n) const
{
    return program && n > 0 && n < groupCount ? program->endp[n] : nullptr;
}

// Only the first error of a Compile or Execute is reported; later ones on the way out are
// swallowed. The flag also makes Step refuse, which unwinds a running match.
bool RegexEngine::Fail(const char *text)
{
    if (!failed && errors) errors->Set(MsgSupp::RegularExpressionError) << text;
    failed = true;
    return false;
}

// ---- Compiling

void RegexEngine::Compile(const char *pattern, Error *e)
{
    // The old program goes first, so after any failure below there is none, and Execute reports an
    // error instead of matching an outdated pattern.
    std::free(program);
    program = nullptr;
    errors = e;
    failed = false;
    if (!pattern)
    {
        Fail("NULL argument");
        return;
    }

    // First pass: the size.
    parse = pattern;
    groups = 1;
    size = 0;
    // Pointing code at dummy is what marks the counting pass: Node and Emit then only add to size,
    // and the linking functions do nothing.
    code = &dummy;
    Emit(magic);
    int flags = 0;
    if (!Alternation(0, &flags) || failed) return;
    // Links between nodes are 16-bit distances, so the program must stay small enough for each of
    // them to fit.
    if (size >= 0x7FFF)
    {
        Fail("regexp too big");
        return;
    }

    // Second pass: the program.
    program = static_cast<RegexProgram *>(
        std::calloc(1, sizeof(RegexProgram) + static_cast<size_t>(size)));
    if (!program)
    {
        Fail("out of space");
        return;
    }
    // The second pass must start from the same state as the first, or it would emit a different
    // number of bytes than were counted and allocated.
    parse = pattern;
    groups = 1;
    code = program->program;
    Emit(magic);
    if (!Alternation(0, &flags) || failed)
    {
        std::free(program);
        program = nullptr;
        return;
    }

    // What every match needs, to skip hopeless tries quickly.
    char *scan = program->program + 1;
    // The first node after the magic byte is the first top-level BRANCH. If END follows it
    // directly there are no other alternatives, so what its own chain demands is demanded of every
    // match.
    if (Op(Next(scan)) == END) // a single alternative
    {
        scan = Operand(scan);
        if (Op(scan) == EXACTLY)
            program->regstart = *Operand(scan);
        else if (Op(scan) == BOL)
            program->reganch = 1;
        // A piece under * or ? sets SPSTART, and there regstart cannot help. The longest literal
        // on the top-level chain is kept instead: ".*ab" gives regmust "ab" and regmlen 2, and a
        // subject without "ab" is turned down before any try. Among equally long literals the last
        // one is taken.
        if (flags & SPSTART)
        {
            const char *longest = nullptr;
            size_t length = 0;
            for (; scan; scan = Next(scan))
                if (Op(scan) == EXACTLY && std::strlen(Operand(scan)) >= length)
                {
                    longest = Operand(scan);
                    length = std::strlen(longest);
                }
            program->regmust = longest;
            program->regmlen = static_cast<int32_t>(length);
        }
    }
}

// Alternatives up to the end (top level) or the closing parenthesis.
char *RegexEngine::Alternation(int paren, int *flagp)
{
    *flagp = HASWIDTH;
    char *ret = nullptr;
    int group = 0;
    if (paren)
    {
        // Groups are numbered by their opening parenthesis, because the number is taken before the
        // contents are parsed.
        if (groups >= groupCount) return Fail("too many ()"), nullptr;
        group = groups++;
        ret = Node(OPEN + group);
    }
    int flags;
    char *br = Branch(&flags);
    if (!br) return nullptr;
    if (ret)
        Tail(ret, br);
    else
        ret = br;
    // The whole can be relied on to consume something only if every alternative does, so one that
    // may be empty clears the flag.
    if (!(flags & HASWIDTH)) *flagp &= ~HASWIDTH;
    *flagp |= flags & SPSTART;
    // A newline in the pattern separates alternatives just as | does.
    while (*parse == '|' || *parse == '\n')
    {
        ++parse;
        br = Branch(&flags);
        if (!br) return nullptr;
        Tail(ret, br);
        if (!(flags & HASWIDTH)) *flagp &= ~HASWIDTH;
        *flagp |= flags & SPSTART;
    }
    // The alternatives are chained head to head, and the closing node ends that chain. The loop
    // then ties the end of each alternative's own contents to the same node, so whichever one
    // matches goes on from there.
    char *ender = Node(paren ? CLOSE + group : END);
    Tail(ret, ender);
    for (char *b = ret; b; b = Next(b))
        OperandTail(b, ender);
    if (paren && *parse++ != ')') return Fail("unmatched ()"), nullptr;
    if (!paren && *parse) return Fail(*parse == ')' ? "unmatched ()" : "junk on end"), nullptr;
    return ret;
}

// Concatenates pieces until a separator, a closing parenthesis or the end, none of which it
// consumes. The pieces need no link from the BRANCH node: the first is emitted right after it and
// so is its operand.
char *RegexEngine::Branch(int *flagp)
{
    *flagp = WORST;
    char *ret = Node(BRANCH);
    char *chain = nullptr;
    while (*parse && *parse != '|' && *parse != '\n' && *parse != ')')
    {
        int flags;
        char *latest = Piece(&flags);
        if (!latest) return nullptr;
        *flagp |= flags & HASWIDTH;
        if (!chain)
            *flagp |= flags & SPSTART;
        else
            Tail(chain, latest);
        chain = latest;
    }
    // An empty alternative, as in "a|", still needs an operand, and NOTHING matches without
    // consuming.
    if (!chain) Node(NOTHING);
    return ret;
}

// An atom and its repetition operator, if any.
char *RegexEngine::Piece(int *flagp)
{
    int flags;
    char *ret = Atom(&flags);
    if (!ret) return nullptr;
    const char op = *parse;
    if (!IsRepetition(op))
    {
        *flagp = flags;
        return ret;
    }
    // Repeating something that can match nothing would loop without moving the input, so "(a*)*"
    // is refused. One optional pass is harmless, hence the exception for ?.
    if (!(flags & HASWIDTH) && op != '?') return Fail("*+ operand could be empty"), nullptr;
    *flagp = op != '+' ? (WORST | SPSTART) : (WORST | HASWIDTH);

    if (op == '*' && (flags & SIMPLE))
        InsertOperator(STAR, ret);
    else if (op == '*')
    {
        // x* as (x&|): a branch around x looping back to it, or nothing.
        InsertOperator(BRANCH, ret);
        // The order matters. The operand's end is linked to BACK first, so the second call finds
        // BACK as the last node and points it at the BRANCH. The closing NOTHING serves both as
        // operand of the second BRANCH and as its successor.
        OperandTail(ret, Node(BACK));
        OperandTail(ret, ret);
        Tail(ret, Node(BRANCH));
        Tail(ret, Node(NOTHING));
    }
    else if (op == '+' && (flags & SIMPLE))
        InsertOperator(PLUS, ret);
    else if (op == '+')
    {
        // x+ as x(&|): x, then a branch back to it or on.
        char *next = Node(BRANCH);
        // The BACK node is emitted straight after the first BRANCH and so becomes its operand:
        // another round is tried before the second BRANCH goes on.
        Tail(ret, next);
        Tail(Node(BACK), ret);
        Tail(next, Node(BRANCH));
        Tail(ret, Node(NOTHING));
    }
    else
    {
        // x? as (x|).
        InsertOperator(BRANCH, ret);
        Tail(ret, Node(BRANCH));
        char *next = Node(NOTHING);
        Tail(ret, next);
        OperandTail(ret, next);
    }
    ++parse;
    if (IsRepetition(*parse)) return Fail("nested *?+"), nullptr;
    return ret;
}

char *RegexEngine::Atom(int *flagp)
{
    *flagp = WORST;
    switch (*parse)
    {
    case '^':
        ++parse;
        return Node(BOL);
    case '$':
        ++parse;
        return Node(EOL);
    case '.':
        ++parse;
        *flagp |= HASWIDTH | SIMPLE;
        return Node(ANY);
    case '[':
        ++parse;
        return Set(flagp);
    case '(':
    {
        ++parse;
        int flags;
        // SIMPLE is not passed on, so a repeated group takes the BRANCH forms in Piece even when
        // it holds a single character.
        char *ret = Alternation(1, &flags);
        if (!ret) return nullptr;
        *flagp |= flags & (HASWIDTH | SPSTART);
        return ret;
    }
    case '\0':
    case '|':
    case '\n':
    case ')':
        return Fail("internal urp"), nullptr; // the callers stop before these
    case '*':
    case '+':
    case '?':
        return Fail("?+* follows nothing"), nullptr;
    case '\\':
        if (parse[1] == '\0') return Fail("trailing \\"), nullptr;
        if (parse[1] == '<' || parse[1] == '>')
        {
            const int op = parse[1] == '<' ? WORDA : WORDZ;
            parse += 2;
            return Node(op);
        }
        return Exactly(flagp);
    default:
        return Exactly(flagp);
    }
}

// "[set]" or "[^set]", the "[" already taken.
char *RegexEngine::Set(int *flagp)
{
    char *ret;
    if (*parse == '^')
    {
        ret = Node(ANYBUT);
        ++parse;
    }
    else
        ret = Node(ANYOF);
    // A ] or - in first place stands for itself. A backslash has no special meaning anywhere in a
    // set.
    if (*parse == ']' || *parse == '-') Emit(static_cast<unsigned char>(*parse++));
    while (*parse && *parse != ']')
    {
        if (*parse == '-')
        {
            ++parse;
            if (*parse == ']' || *parse == '\0')
                Emit('-');
            else
            {
                // The lower bound was already emitted as an ordinary character, so the range
                // starts one above it: for "[a-d]" this adds b, c and d. Equal bounds add nothing
                // and are accepted, while "[b-a]" fails the test below.
                int first = static_cast<unsigned char>(parse[-2]) + 1;
                const int last = static_cast<unsigned char>(*parse);
                if (first > last + 1) return Fail("invalid [] range"), nullptr;
                for (; first <= last; ++first)
                    Emit(first);
                ++parse;
            }
        }
        else
            Emit(static_cast<unsigned char>(*parse++));
    }
    // The terminator makes the set a C string, which the matcher searches with strchr.
    Emit(0);
    if (*parse != ']') return Fail("unmatched []"), nullptr;
    ++parse;
    *flagp |= HASWIDTH | SIMPLE;
    return ret;
}

// A run of ordinary (or escaped) characters.  Before a repetition operator
// the run's last character is left to be its operand on its own.
char *RegexEngine::Exactly(int *flagp)
{
    std::string run;
    const char *lastStart = parse;
    for (;;)
    {
        const char c = *parse;
        if (c == '\0' || c == '\n' || c == '$' || c == '(' || c == ')' || c == '.' || c == '[' ||
            c == '^' || c == '|' || IsRepetition(c))
            break;
        if (c == '\\')
        {
            if (parse[1] == '<' || parse[1] == '>') break;
            if (parse[1] == '\0') return Fail("trailing \\"), nullptr;
            lastStart = parse;
            run += parse[1];
            parse += 2;
            continue;
        }
        lastStart = parse;
        run += c;
        ++parse;
    }
    // In "abc*" only c is repeated: the run becomes "ab" and parse returns to c, which the next
    // Atom takes alone. lastStart points at the backslash of an escaped character, so "ab\.*" goes
    // back over both bytes.
    if (run.size() > 1 && IsRepetition(*parse))
    {
        run.pop_back();
        parse = lastStart;
    }
    *flagp |= HASWIDTH;
    if (run.size() == 1) *flagp |= SIMPLE;
    char *ret = Node(EXACTLY);
    for (char c : run)
        Emit(static_cast<unsigned char>(c));
    Emit(0);
    return ret;
}

// While counting, the result is the address of dummy, which the callers pass around like a real
// node. Null is thus left to mean failure.
char *RegexEngine::Node(int op)
{
    char *ret = code;
    if (ret == &dummy)
    {
        size += 3;
        return ret;
    }
    *code++ = static_cast<char>(op);
    *code++ = 0;
    *code++ = 0;
    return ret;
}

void RegexEngine::Emit(int byte)
{
    if (code != &dummy)
        *code++ = static_cast<char>(byte);
    else
        ++size;
}

// Puts a node in front of operand, moving the operand's code up.
void RegexEngine::InsertOperator(int op, char *operand)
{
    if (code == &dummy)
    {
        size += 3;
        return;
    }
    // Links inside the moved code stay right because they are relative. Nothing earlier points
    // into the operand yet, since Branch links a piece only once Piece has returned it. Afterwards
    // the operand pointer addresses the new node.
    std::memmove(operand + 3, operand, static_cast<size_t>(code - operand));
    code += 3;
    operand[0] = static_cast<char>(op);
    operand[1] = 0;
    operand[2] = 0;
}

// Points the last node of p's chain at value.
void RegexEngine::Tail(char *p, char *value)
{
    if (p == &dummy) return;
    char *scan = p;
    for (char *next; (next = Next(scan));)
        scan = next;
    // The distance is stored without a sign; Next tells the direction from the opcode alone.
    const long offset = Op(scan) == BACK ? scan - value : value - scan;
    scan[1] = static_cast<char>((offset >> 8) & 0xFF);
    scan[2] = static_cast<char>(offset & 0xFF);
}

// Tail on the operand of a BRANCH node; nothing for other nodes.
void RegexEngine::OperandTail(char *p, char *value)
{
    if (!p || p == &dummy || Op(p) != BRANCH) return;
    Tail(Operand(p), value);
}

char *RegexEngine::Next(char *p) const
{
    if (p == &dummy) return nullptr;
    const int offset = (static_cast<unsigned char>(p[1]) << 8) | static_cast<unsigned char>(p[2]);
    if (offset == 0) return nullptr;
    return Op(p) == BACK ? p - offset : p + offset;
}

// ---- Matching

int RegexEngine::Execute(const char *subject, Error *e)
{
    errors = e;
    failed = false;
    if (!program || !subject)
    {
        Fail("Null parameter");
        return 0;
    }
    if (static_cast<unsigned char>(program->program[0]) != magic)
    {
        Fail("corrupted program");
        return 0;
    }
    if (program->regmust)
    {
        const char *s = subject;
        while ((s = std::strchr(s, program->regmust[0])))
        {
            if (std::strncmp(s, program->regmust, static_cast<size_t>(program->regmlen)) == 0)
                break;
            ++s;
        }
        if (!s) return 0;
    }
    // The true start is kept apart from the position of a try, because ^ and \< must look at the
    // whole subject.
    subjectStart = subject;
    steps = 0;
    // The budget is shared by all starting positions of this call and grows with the subject's
    // length.
    stepBudget = stepLimit + stepsPerByte * static_cast<int64_t>(std::strlen(subject));
    depth = 0;
    if (program->reganch) return Try(subject);
    const char *s = subject;
    if (program->regstart)
    {
        while ((s = std::strchr(s, program->regstart)) && !failed)
        {
            if (Try(s)) return 1;
            ++s;
        }
        return 0;
    }
    // The loop also tries the position of the final NUL, where an empty match is still possible:
    // "$" on "ab" matches at offset 2.
    do
    {
        if (Try(s)) return 1;
    } while (*s++ && !failed);
    return 0;
}

// Counts one step; false once the budget is spent or an error stopped the
// match.
bool RegexEngine::Step()
{
    if (failed) return false;
    if (++steps > stepBudget) return Fail("backtracking limit reached");
    return true;
}

// Groups are cleared for each starting position, so nothing recorded by an earlier try shows
// through. On success the input still stands where END was reached, which is the end of the match.
int RegexEngine::Try(const char *at)
{
    input = at;
    for (int i = 0; i < groupCount; ++i)
    {
        program->startp[i] = nullptr;
        program->endp[i] = nullptr;
    }
    if (Match(program->program + 1) && !failed)
    {
        program->startp[0] = at;
        program->endp[0] = input;
        return 1;
    }
    return 0;
}

// The node chain from node matched at the input: 1 and the input past the
// match, or 0.
int RegexEngine::Match(char *node)
{
    // The guard lowers the depth on each of the many returns. Plain sequences are walked in the
    // loop; only choices, repetitions and groups recurse, and depthLimit bounds the stack they
    // use.
    struct DepthGuard
    {
        int &d;
        explicit DepthGuard(int &d) : d(d) { ++d; }
        ~DepthGuard() { --d; }
    } guard(depth);
    if (depth > depthLimit) return Fail("backtracking limit reached"), 0;

    for (char *scan = node; scan;)
    {
        if (!Step()) return 0;
        char *next = Next(scan);
        const int op = Op(scan);
        switch (op)
        {
        case BOL:
            if (input != subjectStart) return 0;
            break;
        case EOL:
            if (*input) return 0;
            break;
        case WORDA:
            if (!IsWordChar(*input) || (input > subjectStart && IsWordChar(input[-1]))) return 0;
            break;
        case WORDZ:
            if (IsWordChar(*input)) return 0;
            break;
        case ANY:
            if (!*input) return 0;
            ++input;
            break;
        case EXACTLY:
        {
            const char *text = Operand(scan);
            if (*text != *input) return 0;
            const size_t length = std::strlen(text);
            if (length > 1 && std::strncmp(text, input, length) != 0) return 0;
            input += length;
            break;
        }
        case ANYOF:
            // The NUL must be tested first, because strchr would find the set's own terminator and
            // let the match run off the subject. ANYBUT needs the test to stop at the end.
            if (!*input || !std::strchr(Operand(scan), *input)) return 0;
            ++input;
            break;
        case ANYBUT:
            if (!*input || std::strchr(Operand(scan), *input)) return 0;
            ++input;
            break;
        case NOTHING:
        case BACK:
            break;
        case BRANCH:
            // Going on in the loop saves a level of recursion for a lone alternative.
            if (Op(next) != BRANCH)
            {
                next = Operand(scan); // no choice: straight into it
                break;
            }
            do
            {
                // An alternative's chain leads on into the rest of the pattern, so success here
                // means the remainder matched too. The first such alternative wins, not the
                // longest: "a|ab" on "ab" matches only "a".
                const char *save = input;
                if (Match(Operand(scan))) return 1;
                if (failed) return 0;
                input = save;
                scan = Next(scan);
            } while (scan && Op(scan) == BRANCH);
            return 0;
        case STAR:
        case PLUS:
        {
            // Greedy: as many as possible, then fewer, skipping counts after
            // which the next literal cannot start.
            const char nextChar = Op(next) == EXACTLY ? *Operand(next) : '\0';
            const int least = op == STAR ? 0 : 1;
            const char *save = input;
            // For "a*ab" on "aaab" this takes three characters. The b found there cannot start
            // "ab", so the count drops to 2 and the rest matches from offset 2.
            int count = Repeat(Operand(scan));
            while (count >= least && Step())
            {
                if (nextChar == '\0' || *input == nextChar)
                    if (Match(next)) return 1;
                --count;
                input = save + count;
            }
            return 0;
        }
        case END:
            return 1;
        default:
            if (op > OPEN && op < OPEN + groupCount)
            {
                // The position is recorded only after the rest has matched, so abandoned paths
                // leave no trace. The innermost call returns first, so a repeated group keeps its
                // last round: "(a|b)*" on "ab" gives group 1 the offsets 1 to 2.
                const char *save = input;
                if (!Match(next)) return 0;
                // The first (leftmost) recording stands.
                if (!program->startp[op - OPEN]) program->startp[op - OPEN] = save;
                return 1;
            }
            if (op > CLOSE && op < CLOSE + groupCount)
            {
                const char *save = input;
                if (!Match(next)) return 0;
                if (!program->endp[op - CLOSE]) program->endp[op - CLOSE] = save;
                return 1;
            }
            return Fail("memory corruption"), 0;
        }
        scan = next;
    }
    // A well-formed chain returns at END, so the loop never runs out of nodes.
    return Fail("corrupted pointers"), 0;
}

// How many times the one-character node matches from the input on; the
// input moves past them.
int RegexEngine::Repeat(char *node)
{
    const char *scan = input;
    const char *operand = Operand(node);
    int count = 0;
    switch (Op(node))
    {
    case ANY:
        // The dot takes any character, newlines included, so it reaches to the end of the subject.
        count = static_cast<int>(std::strlen(scan));
        scan += count;
        break;
    case EXACTLY:
        // The operand is a single character and never NUL, so the comparison also stops at the
        // subject's end.
        while (*operand == *scan)
        {
            ++count;
            ++scan;
        }
        break;
    case ANYOF:
        while (*scan && std::strchr(operand, *scan))
        {
            ++count;
            ++scan;
        }
        break;
    case ANYBUT:
        while (*scan && !std::strchr(operand, *scan))
        {
            ++count;
            ++scan;
        }
        break;
    // Piece puts STAR and PLUS only before SIMPLE atoms, which are the four kinds handled above.
    default:
        Fail("internal foulup");
        return 0;
    }
    input = scan;
    return count;
}
