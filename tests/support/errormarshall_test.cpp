// Marshalled errors: the variable form both ways, the binary form byte for
// byte, the text form's templates, and received data that is cut short or
// damaged at every position (which must give the "invalid marshalled data"
// error, never a crash or a read past the data).

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "support/errormarshall.h"
#include "support/msgcatalog.h"
#include "support/strbufdict.h"
#include "support/strptrdict.h"

#include "errortestpeer.h"

namespace errormarshall_test
{

namespace
{

using namespace std::string_literals;

// Builds Error objects, marshals them, reads them back and compares codes, severity, counts and
// formatted text. Wire and Text write input bytes by hand, so the readers are checked against a
// layout that does not come from the writers, and Exact puts such bytes in a block of their own.
// Formatted gives the text to compare, and IsInvalid recognises the single error that stands for
// refused input. UnMarshall1 and UnMarshall2 can leave the Error reading from its source, so the
// dictionary or buffer has to outlive it unless Snap is called first; UnMarshall0 gives the Error
// its own texts.
const ErrorId missingId = {ErrorId::Make(E_FAILED, 1, EV_UNKNOWN, 8, 35),
                           "%file% - file does not exist."};
const ErrorId literalId = {ErrorId::Make(E_WARN, 2, EV_USAGE, 14, 910),
                           "%'Cannot'% run %func% for %codeword%"};
const ErrorId pairId = {ErrorId::Make(E_FAILED, 2, 0, 14, 911), "%a% and %b%"};
const ErrorId infoId = {ErrorId::Make(E_INFO, 0, 0, 14, 912), "just so you know"};

std::string Formatted(const Error &e)
{
    StrBuf out;
    e.Fmt(&out);
    // The length is passed on, so a NUL inside the formatted text would show up in a comparison
    // instead of ending it.
    return std::string(out.Text(), out.Length());
}

// The count of 1 matters as much as the id: it shows that neither earlier content nor half-read
// messages stayed beside the error.
bool IsInvalid(const Error &e)
{
    return e.GetSeverity() == E_FAILED && e.GetErrorCount() == 1 &&
           e.CheckId(MsgClient::InvalidMarshalledDataSuppliedInput) &&
           Formatted(e) == "Invalid marshalled data supplied as input.";
}

// Bytes of a binary form, written out by hand.
struct Wire
{
    std::string bytes;

    // Appends the value with its lowest byte first: 300 is 0x12c and becomes 2c 01 00 00.
    // Returning the object lets a whole form be chained in one expression, whose bytes are copied
    // out before the temporary Wire is gone.
    Wire &U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>((v >> (8 * i)) & 0xff);
        return *this;
    }
    Wire &Raw(std::string_view s)
    {
        bytes.append(s);
        return *this;
    }
    // A length followed by that many bytes, with no terminator. Passing a wrong length through U32
    // and the bytes through Raw gives the damaged variants.
    Wire &Slice(std::string_view s) { return U32(static_cast<uint32_t>(s.size())).Raw(s); }
    Wire &Header(uint32_t severity, uint32_t generic, uint32_t count)
    {
        return U32(severity).U32(generic).U32(count);
    }
    // The NUL after the format is not counted in its length: "%x%" is written as 3, its three
    // bytes, then one zero byte. The s suffix is needed, since a plain "\0" would convert to an
    // empty view and add nothing.
    Wire &Message(uint32_t code, std::string_view fmt) { return U32(code).Slice(fmt).Raw("\0"s); }
    Wire &Arg(std::string_view name, std::string_view value) { return Slice(name).Slice(value); }
};

// Bytes of a text form: NUL-ended numbers and a counted pool.
struct Text
{
    std::string bytes;

    // Takes the digits as text, so that malformed numbers such as "2x", "-1" or an empty one can
    // be written too.
    Text &Num(const std::string &digits)
    {
        bytes += digits;
        bytes += '\0';
        return *this;
    }
    // Num(0) selects this overload: converting an int to long long ranks above building a
    // std::string from a null pointer constant.
    Text &Num(long long v) { return Num(std::to_string(v)); }
    // The size counts every byte of the pool, NULs included, so callers pass literals with the s
    // suffix to keep the embedded zeros.
    Text &Pool(const std::string &pool)
    {
        return Num(static_cast<long long>(pool.size())).Raw(pool);
    }
    Text &Raw(const std::string &s)
    {
        bytes += s;
        return *this;
    }
};

// The bytes in a heap block of exactly their size, so that AddressSanitizer
// reports any read past the end.
class Exact
{
public:
    // An empty view works as well: a zero-length array is allocated and nothing is copied.
    explicit Exact(std::string_view s) : data(new char[s.size()]), size(s.size())
    {
        std::memcpy(data.get(), s.data(), s.size());
    }
    // The view borrows the block and has no NUL behind it, so the Exact must stay alive while
    // anything still reads from it.
    StrPtr View() const { return StrPtr(data.get(), static_cast<unsigned>(size)); }

private:
    std::unique_ptr<char[]> data;
    size_t size;
};

// The single argument comes after all n messages. A reader that keeps only some of them still has
// to step over the rest to find the value of x.
std::string ManyMessages(int n)
{
    Wire w;
    w.Header(E_FAILED, 0, static_cast<uint32_t>(n));
    for (int i = 0; i < n; ++i)
        w.Message(static_cast<uint32_t>(ErrorId::Make(E_FAILED, 1, 0, 14, i)), "%x%");
    w.Arg("x", "ok");
    return w.bytes;
}

// Joins n copies with newlines between them and none at the end, as formatted messages are: "ok"
// three times gives "ok\nok\nok".
std::string Repeated(const std::string &line, int n)
{
    std::string all;
    for (int i = 0; i < n; ++i)
        all += (i ? "\n" : "") + line;
    return all;
}

// ---------------------------------------------------------------------------
// Variable form

TEST(ErrorMarshall1, WritesCodesFormatsAndArgumentsButNotFunc)
{
    Error e;
    e.Set(missingId) << "a.txt";
    // Here "sync" is bound to func and "x" to codeword, the two placeholders of literalId in
    // order; the quoted 'Cannot' takes no value.
    e.Set(literalId) << "sync"
                     << "x";

    StrBufDict out;
    e.Marshall1(out);
    std::vector<std::pair<std::string, std::string>> vars;
    StrPtr name, value;
    // VarAt returns false past the last variable, which ends the loop. Collecting the pairs in a
    // vector makes their order part of the comparison.
    for (int i = 0; out.VarAt(i, name, value); ++i)
        vars.emplace_back(name.Text(), value.Text());

    // The code and format of each message come first, then the arguments. The quote marks around
    // Cannot are gone from fmt1, and neither func nor codeword appears among the variables.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"code0", std::to_string(missingId.code)},
        {"fmt0", "%file% - file does not exist."},
        {"code1", std::to_string(literalId.code)},
        {"fmt1", "Cannot run %func% for %codeword%"},
        {"file", "a.txt"},
    };
    EXPECT_EQ(vars, expected);

    StrBufDict raw;
    // With the flag set to 1 the format goes out as it was defined, quote marks included.
    e.Marshall1(raw, 1);
    EXPECT_STREQ(raw.GetVar("fmt1")->Text(), literalId.fmt);
}

TEST(ErrorMarshall1, EmptyErrorWritesNothing)
{
    Error e;
    StrBufDict out;
    e.Marshall1(out);
    EXPECT_EQ(out.VarCount(), 0);
}

// Index 1 is absent, so reading ends there and the complete pair at index 2 is not picked up.
TEST(ErrorUnMarshall1, StopsAtTheFirstMissingPair)
{
    StrBufDict in;
    in.SetVar("code0", missingId.code);
    in.SetVar("fmt0", missingId.fmt);
    in.SetVar("code2", pairId.code);
    in.SetVar("fmt2", pairId.fmt);
    in.SetVar("file", "b.txt");

    Error e;
    e.UnMarshall1(in);
    EXPECT_EQ(e.GetErrorCount(), 1);
    EXPECT_EQ(e.GetDict(), &in); // placeholders are read from the received variables
    EXPECT_EQ(Formatted(e), "b.txt - file does not exist.");
}

// Traced through the four codes: the warning gives generic 4, the first failure raises it to 5,
// the second failure ties and replaces it with 6, and the last warning is less severe and changes
// nothing.
TEST(ErrorUnMarshall1, SeverityIsTheMostSevereMessagesLaterWinsTies)
{
    const int warnA = ErrorId::Make(E_WARN, 0, 4, 14, 1);
    const int failB = ErrorId::Make(E_FAILED, 0, 5, 14, 2);
    const int failC = ErrorId::Make(E_FAILED, 0, 6, 14, 3);
    StrBufDict in;
    in.SetVar("code0", warnA);
    in.SetVar("fmt0", "a");
    in.SetVar("code1", failB);
    in.SetVar("fmt1", "b");
    in.SetVar("code2", failC);
    in.SetVar("fmt2", "c");
    in.SetVar("code3", warnA);
    in.SetVar("fmt3", "d");

    Error e;
    e.UnMarshall1(in);
    EXPECT_EQ(e.GetErrorCount(), 4);
    EXPECT_EQ(e.GetSeverity(), E_FAILED);
    EXPECT_EQ(e.GetGeneric(), 6);
}

TEST(ErrorUnMarshall1, KeepsAtMostTwentyMessages)
{
    StrBufDict in;
    for (int i = 0; i < 25; ++i)
    {
        in.SetVar(StrRef("code"), i, StrRef(std::to_string(pairId.code).c_str()));
        in.SetVar(StrRef("fmt"), i, StrRef("m"));
    }
    Error e;
    e.UnMarshall1(in);
    EXPECT_EQ(e.GetErrorCount(), 20);
}

// The values fail in different ways: -1 is negative, 1610612736 still fits in an int but carries
// too high a severity, and the other two need more than 32 bits. Cut to 32 bits, 4294967296 would
// turn into 0 and look harmless.
TEST(ErrorUnMarshall1, CodesOutsideTheKnownSeveritiesAreRefused)
{
    // A severity above fatal would index past the table of severity texts.
    const char *codes[] = {"-1", "1610612736", "99999999999", "4294967296"};
    for (const char *code : codes)
    {
        SCOPED_TRACE(code);
        StrBufDict in;
        in.SetVar("code0", code);
        in.SetVar("fmt0", "text");
        Error e;
        e.UnMarshall1(in);
        EXPECT_TRUE(IsInvalid(e));
    }
}

TEST(ErrorUnMarshall1, ReadsCodesWithinTheValueLength)
{
    // A view dictionary whose code text is followed by more digits that
    // are not part of it.
    const std::string code = std::to_string(infoId.code);
    const std::string held = code + "99";
    StrPtrDict in;
    StrRef codeName("code0"), fmtName("fmt0"), fmt("info");
    // The length covers only the real code. A conversion that ran on to the NUL in held would take
    // in the two nines as well and give another number.
    StrPtr codeValue(held.data(), static_cast<unsigned>(code.size()));
    in.StoreVar(codeName, codeValue);
    in.StoreVar(fmtName, fmt);
    Error e;
    e.UnMarshall1(in);
    ASSERT_EQ(e.GetErrorCount(), 1);
    EXPECT_EQ(e.GetId(0)->code, infoId.code);
    EXPECT_TRUE(e.IsInfo());
}

TEST(ErrorMarshall1, RoundTripThroughVariables)
{
    Error e;
    e.Set(missingId) << "a.txt";
    e.Set(pairId) << "A"
                  << "B";
    e.Set(infoId);

    // The received error reads its placeholders from this dictionary, so it is declared before
    // back and destroyed after it.
    StrBufDict wire;
    e.Marshall1(wire);
    Error back;
    back.UnMarshall1(wire);
    EXPECT_EQ(back.GetSeverity(), e.GetSeverity());
    EXPECT_EQ(back.GetGeneric(), e.GetGeneric());
    ASSERT_EQ(back.GetErrorCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(back.GetId(i)->code, e.GetId(i)->code);
    EXPECT_EQ(Formatted(back), Formatted(e));
}

// ---------------------------------------------------------------------------
// Binary form: layouts

struct LayoutCase
{
    const char *name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*build)(Error &);
    std::string bytes;
};

// The extra argument at the end records where binding stopped in the last format. "%file%" is 6
// bytes long, so after one value the offset is 6; in "%a% and %b%" the first placeholder ends at
// 3. An empty error is just the four zero bytes of its severity.
const LayoutCase layoutCases[] = {
    {"empty error", [](Error &) {}, Wire().U32(0).bytes},
    {"one message, argument and binding position", [](Error &e) { e.Set(missingId) << "a.txt"; },
     Wire()
         .Header(E_FAILED, EV_UNKNOWN, 1)
         .Message(static_cast<uint32_t>(missingId.code), missingId.fmt)
         .Arg("file", "a.txt")
         .Arg("errorMarshall2WalkOffset", "6")
         .bytes},
    {"two messages, the walk in the last",
     [](Error &e)
     {
         e.Set(infoId);
         e.Set(pairId) << "A";
     },
     Wire()
         .Header(E_FAILED, 0, 2)
         .Message(static_cast<uint32_t>(infoId.code), infoId.fmt)
         .Message(static_cast<uint32_t>(pairId.code), pairId.fmt)
         .Arg("a", "A")
         .Arg("errorMarshall2WalkOffset", "3")
         .bytes},
};

TEST(ErrorMarshall2, WritesTheExactLayout)
{
    for (const LayoutCase &c : layoutCases)
    {
        SCOPED_TRACE(c.name);
        Error e;
        c.build(e);
        StrBuf out;
        e.Marshall2(out);
        // The form contains zero bytes, so it is compared by length; as a C string it would end
        // inside the first number.
        EXPECT_EQ(std::string(out.Text(), out.Length()), c.bytes);
    }
}

// ---------------------------------------------------------------------------
// Binary form: reading

struct ReadCase
{
    const char *name;
    std::string bytes;
    // Severity, generic and count are what the Error must report after reading; they can differ
    // from what the message codes say.
    int severity;
    int generic;
    int count;
    std::string text;
};

// Severity 0 ends the reading at once, so the junk behind it is not an error. In the header case
// the code says fatal with generic 9, yet 5 and a warning are expected. The format "ab\0cd" is
// stored with length 5, so the next field is found correctly although only "ab" is shown.
const ReadCase readCases[] = {
    {"one message with its argument",
     Wire()
         .Header(E_FAILED, EV_UNKNOWN, 1)
         .Message(static_cast<uint32_t>(missingId.code), missingId.fmt)
         .Arg("file", "a.txt")
         .bytes,
     E_FAILED, EV_UNKNOWN, 1, "a.txt - file does not exist."},
    {"severity 0 is no error whatever follows",
     Wire().U32(0).Header(E_FAILED, 0, 1).Message(1, "junk").Raw("\xff\xff").bytes, E_EMPTY, 0, 0,
     ""},
    {"the header's severity and generic win over the codes",
     Wire()
         .Header(E_WARN, 5, 1)
         .Message(static_cast<uint32_t>(ErrorId::Make(E_FATAL, 0, 9, 1, 1)), "x")
         .bytes,
     E_WARN, 5, 1, "x"},
    {"two messages format last set first",
     Wire().Header(E_FAILED, 0, 2).Message(1, "first").Message(2, "second").bytes, E_FAILED, 0, 2,
     "second\nfirst"},
    {"a NUL inside a format ends its text",
     Wire().Header(E_FAILED, 0, 1).Message(1, "ab\0cd"s).bytes, E_FAILED, 0, 1, "ab"},
    {"empty name and value", Wire().Header(E_FAILED, 0, 1).Message(1, "plain").Arg("", "").bytes,
     E_FAILED, 0, 1, "plain"},
    {"an error severity without messages", Wire().Header(E_FAILED, 3, 0).bytes, E_FAILED, 3, 0, ""},
    {"more than 20 messages: 20 kept, arguments still found", ManyMessages(25), E_FAILED, 0, 20,
     Repeated("ok", 20)},
};

TEST(ErrorUnMarshall2, ReadsWellFormedData)
{
    for (const ReadCase &c : readCases)
    {
        SCOPED_TRACE(c.name);
        Exact data(c.bytes);
        Error e;
        e.UnMarshall2(data.View());
        EXPECT_EQ(e.GetSeverity(), c.severity);
        EXPECT_EQ(e.GetGeneric(), c.generic);
        EXPECT_EQ(e.GetErrorCount(), c.count);
        EXPECT_EQ(Formatted(e), c.text);
    }
}

struct BadCase
{
    const char *name;
    std::string bytes;
};

// Defined ahead of the table below, whose initialisers use it; objects in one source file are
// initialised in the order they are written.
const std::string oneMessage = Wire().Header(E_FAILED, 0, 1).Message(1, "%file%").bytes;

// Each entry breaks one rule of the layout. The length 0xfffffffc tests the bounds arithmetic: the
// format starts at byte 20, and 20 plus that length wraps to 16 in 32 bits, which would seem to
// lie inside the 23 bytes present. The stray "z" fails because a further argument would need a
// four-byte length.
const BadCase badBinaryCases[] = {
    {"no bytes", ""},
    {"severity cut short", "\x03\x00\x00"s},
    {"header cut after the generic code", Wire().U32(E_FAILED).U32(0).bytes},
    {"severity above fatal", Wire().Header(5, 0, 0).bytes},
    {"generic code above a byte", Wire().Header(E_FAILED, 256, 0).bytes},
    {"count beyond the data", Wire().Header(E_FAILED, 0, 0xffffffff).Message(1, "a").bytes},
    {"format length beyond the data",
     Wire().Header(E_FAILED, 0, 1).U32(1).U32(100).Raw("abc").bytes},
    {"format length near 4 GiB",
     Wire().Header(E_FAILED, 0, 1).U32(1).U32(0xfffffffc).Raw("abc").bytes},
    {"format not followed by NUL",
     Wire().Header(E_FAILED, 0, 1).U32(1).Slice("abc").Raw("x").bytes},
    {"format at the very end", Wire().Header(E_FAILED, 0, 1).U32(1).Slice("abc").bytes},
    {"name length beyond the data", Wire().Raw(oneMessage).U32(50).Raw("ab").bytes},
    {"name without a value", Wire().Raw(oneMessage).Slice("file").bytes},
    {"value length beyond the data", Wire().Raw(oneMessage).Slice("file").U32(9).Raw("a").bytes},
    {"a stray byte after the arguments", Wire().Raw(oneMessage).Arg("file", "a").Raw("z").bytes},
};

TEST(ErrorUnMarshall2, MalformedDataGivesTheInvalidDataError)
{
    for (const BadCase &c : badBinaryCases)
    {
        SCOPED_TRACE(c.name);
        Exact data(c.bytes);
        Error e;
        e.Set(infoId); // an earlier content must not survive
        e.UnMarshall2(data.View());
        EXPECT_TRUE(IsInvalid(e)) << Formatted(e);
    }
}

struct WalkCase
{
    const char *offset;
    int walk; // the expected offset of the binding position, -1 none
};

// "%a% and %b%" has 11 bytes.
const WalkCase walkCases[] = {
    {"0", 0},   {"4", 4},   {"10", 10},
    {"11", -1}, {"12", -1}, {"-1", -1},
    {"", -1},   {"4x", -1}, {"99999999999999999999", -1},
};

// Offset 10 is the last byte of the format and is accepted, while 11 is its terminating NUL and is
// not. Text that is empty, has trailing letters or overflows counts as no offset, but the message
// itself is still read.
TEST(ErrorUnMarshall2, WalkOffsetMustLieInsideTheLastFormat)
{
    for (const WalkCase &c : walkCases)
    {
        SCOPED_TRACE(c.offset);
        Exact data(Wire()
                       .Header(E_FAILED, 0, 1)
                       .Message(static_cast<uint32_t>(pairId.code), pairId.fmt)
                       .Arg("errorMarshall2WalkOffset", c.offset)
                       .Arg("a", "A")
                       .bytes);
        Error e;
        e.UnMarshall2(data.View());
        ASSERT_EQ(e.GetErrorCount(), 1);
        // The variable is removed whether or not its value was used.
        EXPECT_EQ(e.GetDict()->GetVar("errorMarshall2WalkOffset"), nullptr);
        // Only a is left, so removing the offset did not disturb the argument stored after it.
        EXPECT_EQ(e.GetDict()->VarCount(), 1);
        const char *walk = ErrorTestPeer::Private(e)->walk;
        // The binding position is a pointer into the format text, so subtracting the start of the
        // format turns it back into an offset; null is reported as -1.
        EXPECT_EQ(walk ? static_cast<int>(walk - e.GetId(0)->fmt) : -1, c.walk);
    }
}

TEST(ErrorUnMarshall2, BindingContinuesAfterARoundTrip)
{
    Error e;
    e.Set(pairId) << "A";
    StrBuf wire;
    e.Marshall2(wire);

    Error back;
    back.UnMarshall2(wire);
    // The offset 3 was carried over, so the search for the next placeholder starts after %a% and
    // finds %b%. Starting from 0 would bind "B" to a instead.
    back << "B";
    EXPECT_EQ(Formatted(back), "A and B");
}

TEST(ErrorUnMarshall2, WalkOffsetIgnoredWhenTheLastMessageWasDropped)
{
    // 21 messages: the offset belongs to the 21st, which is not kept.
    Wire w;
    w.Header(E_FAILED, 0, 21);
    // Offset 0 would also be valid in the 20th format. Applied there by mistake, it would let the
    // value below bind to a, which the count of 0 variables rules out.
    for (int i = 0; i < 21; ++i)
        w.Message(static_cast<uint32_t>(pairId.code), i < 20 ? "%a% and %b%" : "x");
    w.Arg("errorMarshall2WalkOffset", "0");
    Exact data(w.bytes);
    Error e;
    e.UnMarshall2(data.View());
    ASSERT_EQ(e.GetErrorCount(), 20);
    e << "B";
    EXPECT_EQ(e.GetDict()->VarCount(), 0);
}

struct RoundTripCase
{
    const char *name;
    void (*build)(Error &);
};

// The last entry fills an Error with the 20 messages it can hold, alternating two formats; the odd
// ones bind only a and leave b open, so the round trip also covers unbound placeholders.
const RoundTripCase roundTrips[] = {
    {"one message", [](Error &e) { e.Set(missingId) << "a.txt"; }},
    {"literal marks and skipped names",
     [](Error &e)
     {
         e.Set(literalId) << "sync"
                          << "w";
     }},
    {"information only", [](Error &e) { e.Set(infoId); }},
    {"twenty messages",
     [](Error &e)
     {
         for (int i = 0; i < 20; ++i)
             e.Set(i % 2 ? pairId : missingId) << std::to_string(i).c_str();
     }},
};

TEST(ErrorMarshall2, RoundTripKeepsCodesSeverityAndText)
{
    for (const RoundTripCase &c : roundTrips)
    {
        SCOPED_TRACE(c.name);
        Error e;
        c.build(e);
        StrBuf wire;
        e.Marshall2(wire);
        Error back;
        back.UnMarshall2(wire);
        EXPECT_EQ(back.GetSeverity(), e.GetSeverity());
        EXPECT_EQ(back.GetGeneric(), e.GetGeneric());
        ASSERT_EQ(back.GetErrorCount(), e.GetErrorCount());
        for (int i = 0; i < e.GetErrorCount(); ++i)
            EXPECT_EQ(back.GetId(i)->code, e.GetId(i)->code);
        // The original is the reference here, so a placeholder without a value must come out the
        // same on both sides.
        EXPECT_EQ(Formatted(back), Formatted(e));
    }
}

TEST(ErrorUnMarshall2, SnapOutlivesTheReceivedBytes)
{
    // Held by pointer so that the bytes can be freed while the Error lives on.
    auto data =
        std::make_unique<Exact>(Wire()
                                    .Header(E_FAILED, 0, 1)
                                    .Message(static_cast<uint32_t>(missingId.code), missingId.fmt)
                                    .Arg("file", "gone.txt")
                                    .bytes);
    Error e;
    e.UnMarshall2(data->View());
    // Has to come before the reset: from here on the error no longer depends on the received
    // block.
    e.Snap();
    data.reset();
    EXPECT_EQ(Formatted(e), "gone.txt - file does not exist.");
}

// Every cut of a valid form is either a shorter valid form (cut between
// argument pairs) or the invalid-data error.
TEST(ErrorUnMarshall2, TruncatedAtEveryLength)
{
    Wire w;
    w.Header(E_FAILED, 0, 2).Message(1, "%a% first").Message(2, "then %b%");
    // Entry i is the length of the form with i arguments, so the index doubles as the expected
    // number of variables. The messages end at byte 47 and each argument adds 14 bytes, giving 47,
    // 61, 75 and 89.
    std::vector<size_t> boundaries = {w.bytes.size()};
    const char *names[] = {"a", "b", "c"};
    for (const char *name : names)
    {
        w.Arg(name, "value");
        boundaries.push_back(w.bytes.size());
    }

    // The full length 89 is left out, so a cut at 61 must give one variable, one at 75 two, and
    // one at 60 the invalid-data error.
    for (size_t n = 0; n < w.bytes.size(); ++n)
    {
        SCOPED_TRACE(n);
        Exact cut(std::string_view(w.bytes).substr(0, n));
        Error e;
        e.UnMarshall2(cut.View());
        size_t pairs = 0;
        bool boundary = false;
        for (size_t i = 0; i < boundaries.size(); ++i)
            if (boundaries[i] == n)
            {
                boundary = true;
                pairs = i;
            }
        if (boundary)
        {
            EXPECT_EQ(e.GetErrorCount(), 2);
            EXPECT_EQ(e.GetDict()->VarCount(), static_cast<int>(pairs));
        }
        else
        {
            EXPECT_TRUE(IsInvalid(e));
        }
    }
}

// Damaged bytes must never crash or read out of bounds; whatever comes out
// must be usable: formatted, marshalled again, bound to.
void Exercise(Error &e)
{
    // Only ranges are checked, not the text: a flipped letter inside a format still makes a
    // well-formed message, just a different one.
    EXPECT_GE(e.GetSeverity(), E_EMPTY);
    EXPECT_LE(e.GetSeverity(), E_FATAL);
    EXPECT_LE(e.GetErrorCount(), 20);
    StrBuf out;
    e.Fmt(&out, Error::EF_CODE | Error::EF_INDENT);
    StrBufDict vars;
    e.Marshall1(vars);
    e.Marshall2(out);
    // Binding follows a position that may have been taken from damaged data, and Snap and the
    // second Fmt then go over the result once more.
    e << "extra";
    e.Snap();
    e.Fmt(&out);
}

TEST(ErrorUnMarshall2, FlippedBytesAtEveryPosition)
{
    const std::string valid = Wire()
                                  .Header(E_FAILED, 2, 2)
                                  .Message(static_cast<uint32_t>(pairId.code), "%a% [x%b%y|z] %%")
                                  .Message(3, "%c")
                                  .Arg("a", "A")
                                  .Arg("errorMarshall2WalkOffset", "3")
                                  .bytes;
    // The masks change a byte in different ways: 0x01 turns a count of 2 into 3, so that argument
    // bytes are read as a message; 0x20 swaps the case of a letter or shifts a length by 32; 0x80
    // in a top byte makes a length huge; 0xff inverts everything.
    const unsigned char masks[] = {0x01, 0x20, 0x80, 0xff};
    for (size_t i = 0; i < valid.size(); ++i)
        for (unsigned char mask : masks)
        {
            // A fresh copy for each round keeps the damage to a single byte.
            std::string damaged = valid;
            damaged[i] = static_cast<char>(damaged[i] ^ mask);
            Exact data(damaged);
            Error e;
            e.UnMarshall2(data.View());
            Exercise(e);
        }
}

// ---------------------------------------------------------------------------
// Text form

const int failCode2 = ErrorId::Make(E_FAILED, 0, 2, 0, 0);

struct TextCase
{
    const char *name;
    std::string bytes;
    int count;
    std::string text;
};

// After severity, generic and count come two numbers per message, the second being the template's
// offset in the pool; the values follow their template there. "first" and its five NULs fill bytes
// 0 to 9, so the second template starts at 10. Once the values run out, even %% stays doubled.
// Some literals are split after \0 because a following digit would join the octal escape: "\050"
// would be one character.
const TextCase textCases[] = {
    {"placeholders take the values in order",
     Text().Num(3).Num(2).Num(1).Num(0).Num(0).Pool("%s of %s\0a\0b\0"s).bytes, 1, "a of b"},
    {"%% gives one per-cent sign",
     Text().Num(3).Num(2).Num(1).Num(0).Num(0).Pool("100%% done\0"s).bytes, 1, "100% done"},
    {"per-cent signs in values survive formatting",
     Text()
         .Num(3)
         .Num(2)
         .Num(1)
         .Num(0)
         .Num(0)
         .Pool("at %s\0"
               "50%\0"s)
         .bytes,
     1, "at 50%"},
    {"a lone % at the end stays", Text().Num(3).Num(2).Num(1).Num(0).Num(0).Pool("100%\0"s).bytes,
     1, "100%"},
    {"values run out: the rest of the template unchanged",
     Text().Num(3).Num(2).Num(1).Num(0).Num(0).Pool("%s and %s, %%\0x\0"s).bytes, 1,
     "x and %s, %%"},
    {"two messages at their offsets",
     Text()
         .Num(3)
         .Num(2)
         .Num(2)
         .Num(7)
         .Num(0)
         .Num(9)
         .Num(10)
         .Pool("first\0\0\0\0\0then %d\0"
               "2\0"s)
         .bytes,
     2, "then 2\nfirst"},
    {"severity 0 is no error", Text().Num(0).Raw("garbage").bytes, 0, ""},
};

TEST(ErrorUnMarshall0, BuildsTextsFromTemplates)
{
    for (const TextCase &c : textCases)
    {
        SCOPED_TRACE(c.name);
        Exact data(c.bytes);
        Error e;
        e.UnMarshall0(data.View());
        EXPECT_EQ(e.GetErrorCount(), c.count);
        EXPECT_EQ(Formatted(e), c.text);
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(e.GetId(i)->code, failCode2);
        // With severity 0 the count of 0 already tells success from refusal, since refused data
        // would leave one message.
        if (c.count)
        {
            EXPECT_EQ(e.GetSeverity(), E_FAILED);
            EXPECT_EQ(e.GetGeneric(), 2);
        }
    }
}

TEST(ErrorUnMarshall0, KeepsTwentyOfMoreMessages)
{
    Text t;
    t.Num(4).Num(0).Num(25);
    // All 25 messages use offset 0 and so share the one template in the pool.
    for (int i = 0; i < 25; ++i)
        t.Num(0).Num(0);
    t.Pool("m\0"s);
    Exact data(t.bytes);
    Error e;
    e.UnMarshall0(data.View());
    EXPECT_EQ(e.GetErrorCount(), 20);
    EXPECT_TRUE(e.IsFatal());
}

// Five bytes: the template and its NUL take 0 to 2, the value and its NUL 3 and 4. Offset 5 is
// therefore the first one outside.
const std::string pool1 = "%s\0v\0"s;

// Num is given text where the number itself is wrong. For a pool longer than the data, the size 50
// is written separately from the five bytes that follow, since Pool would count them correctly.
const BadCase badTextCases[] = {
    {"no bytes", ""},
    {"severity without its NUL", "3"},
    {"cut after the count", Text().Num(3).Num(0).Num(1).bytes},
    {"severity above fatal", Text().Num(7).Num(0).Num(1).Num(0).Num(0).Pool(pool1).bytes},
    {"negative severity", Text().Num("-3").Num(0).Num(0).Pool("").bytes},
    {"generic above a byte", Text().Num(3).Num(300).Num(1).Num(0).Num(0).Pool(pool1).bytes},
    {"letters in a number", Text().Num(3).Num("2x").Num(1).Num(0).Num(0).Pool(pool1).bytes},
    {"an empty number", Text().Num(3).Num("").Num(1).Num(0).Num(0).Pool(pool1).bytes},
    {"a number too long", Text().Num(3).Num(0).Num("1234567890123456789").bytes},
    {"negative count", Text().Num(3).Num(0).Num("-1").Pool(pool1).bytes},
    {"count beyond the data", Text().Num(3).Num(0).Num(1000000).Num(0).Num(0).Pool(pool1).bytes},
    {"negative offset", Text().Num(3).Num(0).Num(1).Num(0).Num("-1").Pool(pool1).bytes},
    {"offset at the pool's end", Text().Num(3).Num(0).Num(1).Num(0).Num(5).Pool(pool1).bytes},
    {"offset far beyond the pool", Text().Num(3).Num(0).Num(1).Num(0).Num(99999).Pool(pool1).bytes},
    {"pool longer than the data",
     Text().Num(3).Num(0).Num(1).Num(0).Num(0).Num(50).Raw(pool1).bytes},
    {"template without its NUL", Text().Num(3).Num(0).Num(1).Num(0).Num(0).Pool("abc").bytes},
    {"value without its NUL", Text().Num(3).Num(0).Num(1).Num(0).Num(0).Pool("%s\0val"s).bytes},
};

TEST(ErrorUnMarshall0, MalformedDataGivesTheInvalidDataError)
{
    for (const BadCase &c : badTextCases)
    {
        SCOPED_TRACE(c.name);
        Exact data(c.bytes);
        Error e;
        e.UnMarshall0(data.View());
        EXPECT_TRUE(IsInvalid(e)) << Formatted(e);
    }
}

TEST(ErrorUnMarshall0, TruncatedAtEveryLengthAndFlippedAtEveryPosition)
{
    // "%s of %s" with its NUL takes 9 bytes and the two values 4 more, which puts the second
    // template at offset 13.
    const std::string valid = Text()
                                  .Num(3)
                                  .Num(2)
                                  .Num(2)
                                  .Num(0)
                                  .Num(0)
                                  .Num(1)
                                  .Num(13)
                                  .Pool("%s of %s\0a\0b\0%% %q\0c\0"s)
                                  .bytes;
    {
        Exact data(valid);
        Error e;
        e.UnMarshall0(data.View());
        // The undamaged form has to be readable first, or the refusals below would prove nothing.
        // The unusual %q takes a value just as %s does.
        ASSERT_EQ(Formatted(e), "% c\na of b");
    }
    // Unlike the binary form, no cut is acceptable here: the pool's size stands before its bytes,
    // so even one missing byte at the end contradicts it.
    for (size_t n = 0; n < valid.size(); ++n)
    {
        SCOPED_TRACE(n);
        Exact cut(std::string_view(valid).substr(0, n));
        Error e;
        e.UnMarshall0(cut.View());
        EXPECT_TRUE(IsInvalid(e));
    }
    // In the digits, 0x01 gives another valid digit, such as 3 to 2, and so a different severity,
    // count or offset; 0x10 turns 3 into #, which is no digit. On a NUL, any of the masks removes
    // the end of a number or text.
    const unsigned char masks[] = {0x01, 0x10, 0x80, 0xff};
    for (size_t i = 0; i < valid.size(); ++i)
        for (unsigned char mask : masks)
        {
            std::string damaged = valid;
            damaged[i] = static_cast<char>(damaged[i] ^ mask);
            Exact data(damaged);
            Error e;
            e.UnMarshall0(data.View());
            Exercise(e);
        }
}

TEST(ErrorUnMarshall0, TextsBelongToTheError)
{
    auto data = std::make_unique<Exact>(
        Text().Num(3).Num(0).Num(1).Num(0).Num(0).Pool("%s\0kept\0"s).bytes);
    Error e;
    e.UnMarshall0(data->View());
    // There is no Snap before this, so the text can only survive if UnMarshall0 stored it apart
    // from the received bytes.
    data.reset();
    EXPECT_EQ(Formatted(e), "kept");
    // A copy has to format the same text as well, with the received block already freed.
    Error copy = e;
    EXPECT_EQ(Formatted(copy), "kept");
}

} // namespace

} // namespace errormarshall_test
