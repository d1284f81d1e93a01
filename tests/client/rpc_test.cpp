// Rpc over a socketpair: the first message, dispatch, the built-in
// functions, flow control, nesting, failures and the interrupt clean-up.
// The peer side frames its messages itself (rpcpeer_fixture).

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "client/rpc.h"
#include "client/rpcservice.h"
#include "net/rpcsendbuffer.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/interrupthandler.h"
#include "support/msgcatalog.h"
#include "support/strarray.h"
#include "support/tunables.h"
#include "tests/client/rpcpeer_fixture.h"

namespace rpc_test
{

using rpcpeer::Find;
using rpcpeer::Func;
using rpcpeer::Message;
using rpcpeer::Peer;

namespace
{

// Runs an Rpc on one end of a connection while a scripted Peer on a thread of its own writes and
// reads frames on the other, and compares what each side saw. The handlers note their calls in the
// global seen, which every new Conversation clears. Connect comes first, then Invoke sends calls
// or Dispatch runs handlers until a release message or an error ends the loop. Tests that collect
// messages with ReadAll disconnect, so that its loop meets the end of input, and join the peer
// before they look at the result.
std::string Text(const Error &e)
{
    StrBuf b;
    e.Fmt(b);
    return b.Text();
}

// Uses the length, so 0 bytes inside a value survive, and gives a missing variable a text of its
// own so that it differs from an empty one.
std::string Str(const StrPtr *p)
{
    return p ? std::string(p->Text(), p->Length()) : std::string("<null>");
}

// What the test handlers saw; one test at a time uses it.
struct Seen
{
    std::vector<std::string> calls;
    std::vector<std::string> errors;
    std::string a, data;
    std::vector<std::string> positional;
    // Stays -1 if the handler never ran.
    int depthInDeeper = -1;
    bool deeperLoopReturnedAtOnce = false;
    std::string outerMarkAfterInner;
    bool dropOnError = false;
};
Seen seen;

// Copies the variables first and then answers from inside the dispatch loop, so the test sees both
// what arrived and that a handler can send a call of its own.
void Record(Rpc *rpc, Error *)
{
    seen.calls.push_back("client-Record");
    seen.a = Str(rpc->GetVar("a"));
    seen.data = Str(rpc->GetVar("data"));
    seen.positional.clear();
    const StrPtrArray *args = rpc->PositionalArgs();
    for (int i = 0; i < rpc->PositionalCount(); ++i)
        seen.positional.push_back(Str(args->Get(i)));
    rpc->SetVar("reply", "ok");
    rpc->Invoke("server-Reply");
}

// The loop puts a line naming the failed operation in front of this error, while the one set by
// FailPlain reaches the error handler as it is.
void FailFatal(Rpc *, Error *e)
{
    seen.calls.push_back("client-FailFatal");
    e->Set(MsgSupp::RequiredParameterNotSet) << "path";
}

void FailPlain(Rpc *, Error *e)
{
    seen.calls.push_back("client-FailPlain");
    e->Set(MsgRpc::PartnerExitedUnexpectedly);
}

// Runs a second loop inside the handler and reads mark only afterwards. The value is still this
// call's own only if the inner loop left the outer call's variables alone.
void Nest(Rpc *rpc, Error *)
{
    seen.calls.push_back("client-Nest");
    rpc->DispatchLoop(Rpc::DISPATCH_UNTIL_RELEASED, rpc->GetService()->GetRegistry());
    seen.outerMarkAfterInner = Str(rpc->GetVar("mark"));
}

// Runs in the second loop and asks for a third. That one must return without reading: the depth is
// still 2, both counters are unchanged, and the last recorded call is still this one, so no other
// handler ran in between.
void Deeper(Rpc *rpc, Error *)
{
    seen.calls.push_back("client-Deeper");
    seen.depthInDeeper = rpc->GetDispatchDepth();
    Rpc::FlowCounters before = rpc->GetFlowCounters();
    rpc->DispatchLoop(Rpc::DISPATCH_UNTIL_RELEASED, rpc->GetService()->GetRegistry());
    Rpc::FlowCounters after = rpc->GetFlowCounters();
    seen.deeperLoopReturnedAtOnce =
        rpc->GetDispatchDepth() == 2 && before.sentSinceFlush == after.sentSinceFlush &&
        before.unacknowledged == after.unacknowledged && seen.calls.back() == "client-Deeper";
}

void CatchAll(Rpc *rpc, Error *)
{
    seen.calls.push_back("funcHandler:" + Str(rpc->GetVar("func")));
}

// Asks the loop to end after a failed call, so messages behind it may stay unread. With
// dropOnError set it also drops the connection, and the error given to Drop is what GetRecvError
// returns later.
void OnError(Rpc *rpc, Error *e)
{
    seen.errors.push_back(Text(*e));
    rpc->SetEndDispatch();
    if (seen.dropOnError) rpc->Drop(*e);
}

const RpcFunction testTable[] = {
    {"client-Record", Record}, {"client-FailFatal", FailFatal}, {"client-FailPlain", FailPlain},
    {"client-Nest", Nest},     {"client-Deeper", Deeper},       {"errorHandler", OnError},
    {nullptr, nullptr},
};
// Separate from testTable because funcHandler receives calls that no table names. If it were
// registered in each test, an unknown function would no longer reach errorHandler.
const RpcFunction catchAllTable[] = {{"funcHandler", CatchAll}, {nullptr, nullptr}};

// One Rpc connected to a peer; the Rpc goes first on destruction so the
// peer's script sees the end of input and its thread can be joined.
struct Conversation
{
    // Resets seen, so a test that needs a flag in it must set the flag after creating its
    // Conversation. The service gets its endpoint here, before Connect can be called.
    explicit Conversation(rpcpeer::Identity identity = rpcpeer::Identity()) : peer(identity)
    {
        seen = Seen();
        service.SetEndpoint(peer.TakeEndPoint(), StrRef("test:1666"));
    }
    ~Conversation()
    {
        rpc.Disconnect();
        peer.Join();
    }
    // A failed assertion returns from this function only, so the calling test goes on after it.
    void Connect()
    {
        Error e;
        rpc.Connect(&e);
        ASSERT_FALSE(e.Test()) << Text(e);
    }
    void Dispatch() { rpc.DispatchLoop(Rpc::DISPATCH_UNTIL_RELEASED, service.GetRegistry()); }

    RpcService service;
    Peer peer;
    // Declared last because it is built with the address of service, and members are destroyed in
    // reverse order, so it goes before the service and the peer.
    Rpc rpc{&service};
};

// Reads everything until the client closes.
std::vector<Message> ReadAll(Peer &p)
{
    std::vector<Message> all;
    Message m;
    while (p.Read(&m))
        all.push_back(m);
    return all;
}

// Keeps wire order and repeated names, so comparing the result also checks the order in which
// variables were sent.
std::vector<std::string> Names(const Message &m)
{
    std::vector<std::string> names;
    for (const auto &v : m)
        names.push_back(v.first);
    return names;
}

} // namespace

TEST(Rpc, FirstInvokeSendsTheProtocolMessageFirst)
{
    Conversation c;
    c.service.SetProtocol("cmpfile", "");
    c.service.SetProtocol("client", "96");
    c.rpc.SetProtocolVar("host", StrRef("workstation"));
    c.rpc.SetProtocolVar("port", StrRef("1666"));
    // A second value for the same name replaces the first in place: port is sent once, as 1667, at
    // its original position.
    c.rpc.SetProtocolVar("port", StrRef("1667"));
    std::vector<Message> got;
    c.peer.Run([&](Peer &p) { got = ReadAll(p); });
    c.Connect();

    c.rpc.SetVar("arg", "x");
    c.rpc.Invoke("user-info");
    c.rpc.Invoke("user-two");
    EXPECT_EQ(c.rpc.GetStatistics().messagesSent, 2);
    c.rpc.Disconnect();
    c.peer.Join();

    ASSERT_EQ(got.size(), 3u);
    // The service's settings come first, then the variables set on this Rpc, then the buffer sizes
    // and autoTune, with func at the end.
    std::vector<std::string> protocolNames = {"cmpfile", "client", "host",     "port",
                                              "sndbuf",  "rcvbuf", "autoTune", "func"};
    EXPECT_EQ(Names(got[0]), protocolNames);
    EXPECT_EQ(*Find(got[0], "client"), "96");
    EXPECT_EQ(*Find(got[0], "port"), "1667");
    EXPECT_EQ(*Find(got[0], "sndbuf"), "4096");
    EXPECT_EQ(*Find(got[0], "rcvbuf"), "8192");
    EXPECT_EQ(*Find(got[0], "autoTune"), "1");
    EXPECT_EQ(Func(got[0]), "protocol");
    EXPECT_EQ(Names(got[1]), (std::vector<std::string>{"arg", "func"}));
    EXPECT_EQ(Func(got[1]), "user-info");
    EXPECT_EQ(Func(got[2]), "user-two");
    // Each call counted with its frame header; the protocol message is not
    // a call.
    EXPECT_EQ(c.rpc.GetStatistics().bytesSent,
              static_cast<int64_t>(rpcpeer::EncodeFrame(got[1]).size() +
                                   rpcpeer::EncodeFrame(got[2]).size()));
}

TEST(Rpc, InvokingProtocolItselfSendsOneMessage)
{
    Conversation c;
    Tunables::Snapshot restore;
    // With this at 0 the opening message is expected to hold only what the caller set, without the
    // buffer sizes and autoTune that the default case adds.
    Debug::SetLevels("net.autotune=0");
    std::vector<Message> got;
    c.peer.Run([&](Peer &p) { got = ReadAll(p); });
    c.Connect();
    c.rpc.SetVar("server", "3");
    // An explicit protocol call takes the place of the automatic opening message, so the next
    // Invoke must not put another one in front of user-info.
    c.rpc.Invoke("protocol");
    c.rpc.Invoke("user-info");
    c.rpc.Disconnect();
    c.peer.Join();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(Names(got[0]), (std::vector<std::string>{"server", "func"}));
    EXPECT_EQ(Func(got[1]), "user-info");
}

TEST(Rpc, DispatchesCallsWithDuplicateAndPositionalVariables)
{
    Conversation c;
    c.service.AddFunctions(testTable);
    std::vector<Message> got;
    c.peer.Run(
        [&](Peer &p)
        {
            // The name a comes twice, and GetVar must return the first value. Variables with an
            // empty name are positional and keep their order. The data value has a 0 byte in the
            // middle, so its length of 7 is given explicitly.
            p.Write({{"a", "1"},
                     {"", "p1"},
                     {"a", "2"},
                     {"data", std::string("bin\0ary", 7)},
                     {"", "p2"},
                     {"func", "client-Record"}});
            p.Write({{"func", "release"}});
            got = ReadAll(p);
        });
    c.Connect();
    c.Dispatch();

    EXPECT_EQ(seen.calls, (std::vector<std::string>{"client-Record"}));
    EXPECT_EQ(seen.a, "1");
    EXPECT_EQ(seen.data, std::string("bin\0ary", 7));
    EXPECT_EQ(seen.positional, (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(c.rpc.GetDispatchDepth(), 0);
    EXPECT_FALSE(c.rpc.EndDispatchSet());
    EXPECT_FALSE(c.rpc.Dropped());
    // The release message counts as received too, next to client-Record.
    EXPECT_EQ(c.rpc.GetStatistics().messagesReceived, 2);

    c.rpc.Disconnect();
    c.peer.Join();
    ASSERT_EQ(got.size(), 2u); // the reply came after the protocol message
    EXPECT_EQ(Func(got[0]), "protocol");
    EXPECT_EQ(Func(got[1]), "server-Reply");
    EXPECT_EQ(*Find(got[1], "reply"), "ok");
}

TEST(Rpc, FailedCallsGoToTheErrorHandler)
{
    struct Case
    {
        const char *func;
        bool catchAll;
        std::vector<std::string> calls;
        std::string error; // what errorHandler was given, "" for nothing
    } cases[] = {
        {"client-Nope", false, {}, "Internal function 'client-Nope' unregistered!"},
        {"client-Nope", true, {"funcHandler:client-Nope"}, ""},
        {"client-FailFatal",
         false,
         {"client-FailFatal"},
         "Operation 'client-FailFatal' failed.\nRequired parameter 'path' not set!"},
        {"client-FailPlain", false, {"client-FailPlain"}, "Partner exited unexpectedly."},
    };
    for (const Case &k : cases)
    {
        Conversation c;
        c.service.AddFunctions(testTable);
        if (k.catchAll) c.service.AddFunctions(catchAllTable);
        c.peer.Run(
            [&](Peer &p)
            {
                p.Write({{"func", k.func}});
                // Ends the loop in the case where funcHandler takes the call. In the others
                // errorHandler has already asked the loop to end.
                p.Write({{"func", "release"}});
                ReadAll(p);
            });
        c.Connect();
        c.Dispatch();
        EXPECT_EQ(seen.calls, k.calls) << k.func;
        if (k.error.empty())
            EXPECT_TRUE(seen.errors.empty()) << k.func;
        else
        {
            ASSERT_EQ(seen.errors.size(), 1u) << k.func;
            EXPECT_EQ(seen.errors[0], k.error);
        }
    }
}

TEST(Rpc, FailedCallWithoutErrorHandlerIsLogged)
{
    Conversation c;
    c.peer.Run(
        [&](Peer &p)
        {
            // No table was added, so there is no errorHandler to take the failure. It must go to
            // standard error and leave the connection up.
            p.Write({{"func", "client-Nope"}});
            p.Write({{"func", "release"}});
            ReadAll(p);
        });
    c.Connect();
    testing::internal::CaptureStderr();
    c.Dispatch();
    std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("Internal function 'client-Nope' unregistered!"), std::string::npos)
        << logged;
    EXPECT_FALSE(c.rpc.Dropped());
}

TEST(Rpc, Flush1IsAnsweredByFlush2WithTheSameVariables)
{
    Conversation c;
    std::vector<Message> got;
    c.peer.Run(
        [&](Peer &p)
        {
            p.Write({{"himark", "2000"},
                     {"fseq", "120"},
                     {"rseq", "75"},
                     {"data", "not echoed"},
                     {"func", "flush1"}});
            p.Write({{"func", "release2"}}); // ends the loop like release
            got = ReadAll(p);
        });
    c.Connect();
    c.Dispatch();
    c.rpc.Disconnect();
    c.peer.Join();
    // The answer to flush1 is the first thing this client sends, so the protocol message goes out
    // ahead of it and the answer is the second message.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1],
              (Message{{"himark", "2000"}, {"fseq", "120"}, {"rseq", "75"}, {"func", "flush2"}}));
}

TEST(Rpc, ProtocolAndEchoBuiltins)
{
    Conversation c;
    c.peer.Run(
        [&](Peer &p)
        {
            // When both levels are given, server2 decides: the result is 7, not 3. The later
            // message that has only server sets 5.
            p.Write({{"server", "3"}, {"server2", "7"}, {"func", "protocol"}});
            p.Write({{"arg", "hello there"}, {"func", "echo"}});
            // Without arg, echo prints just a newline, the second one in the expected output.
            p.Write({{"func", "echo"}});
            p.Write({{"func", "protocol"}}); // neither level: unchanged
            p.Write({{"func", "release"}});
            p.Write({{"server", "5"}, {"func", "protocol"}});
            p.Write({{"func", "release"}});
            ReadAll(p);
        });
    c.Connect();
    testing::internal::CaptureStdout();
    c.Dispatch();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "hello there\n\n");
    EXPECT_EQ(c.rpc.GetServerProtocol(), 7);
    // The first loop stopped at the first release, so the message with level 5 is read only now.
    c.Dispatch();
    EXPECT_EQ(c.rpc.GetServerProtocol(), 5);
}

TEST(Rpc, FlowControlWaitsForAcknowledgementAboveTheHighMark)
{
    Conversation c;
    std::vector<Message> got;
    std::vector<int> wireSizes;
    std::atomic<int> flushesAnswered{0};
    c.peer.Run(
        [&](Peer &p)
        {
            // A backlog of our own makes the client run its flow control.
            p.Write({{"rseq", "100"}, {"func", "flush2"}});
            p.Write({{"func", "release"}});
            Message m;
            while (p.Read(&m))
            {
                got.push_back(m);
                wireSizes.push_back(static_cast<int>(rpcpeer::EncodeFrame(m).size()));
                if (Func(m) == "flush1")
                {
                    Message answer;
                    // Returning everything but func gives the client its own fseq back, which is
                    // the amount it then takes off its unacknowledged bytes.
                    for (const auto &v : m)
                        if (v.first != "func") answer.push_back(v);
                    answer.emplace_back("func", "flush2");
                    p.Write(answer);
                    ++flushesAnswered;
                }
            }
        });
    c.Connect();
    c.Dispatch();
    // An acknowledged rseq is subtracted from the backlog: 0 - 100 = -100.
    EXPECT_EQ(c.rpc.GetFlowCounters().duplexBacklog, -100);

    std::string big(1000, 'x');
    c.rpc.SetVar("data", StrRef(big.c_str()));
    c.rpc.Invoke("user-big");
    Rpc::FlowCounters afterFirst = c.rpc.GetFlowCounters();
    c.rpc.SetVar("data", StrRef(big.c_str()));
    c.rpc.Invoke("user-big");
    Rpc::FlowCounters afterSecond = c.rpc.GetFlowCounters();
    c.rpc.Disconnect();
    c.peer.Join();

    // protocol, user-big, flush1, user-big, flush1.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(Func(got[1]), "user-big");
    EXPECT_EQ(Func(got[2]), "flush1");
    EXPECT_EQ(Func(got[4]), "flush1");
    // One flow-controlled call costs its frame plus the fixed size of the flush request, somewhere
    // between 1000 and 2000 bytes with this data. One such amount stays below the mark of 2000 and
    // two pass it, so the second Invoke reads one answer, which takes off one amount and leaves
    // the other.
    int call = wireSizes[1];
    int flushed = call + Rpc::flushRequestSize;
    EXPECT_EQ(*Find(got[2], "himark"), "2000");
    EXPECT_EQ(*Find(got[2], "fseq"), std::to_string(flushed));
    EXPECT_EQ(Find(got[2], "rseq"), nullptr);
    // Below the high mark the first invocation does not wait ...
    EXPECT_EQ(afterFirst.unacknowledged, flushed);
    EXPECT_EQ(afterFirst.sentSinceFlush, 0);
    // ... the second one goes above it and reads one acknowledgement.
    EXPECT_EQ(afterSecond.unacknowledged, flushed);
    EXPECT_EQ(c.rpc.GetDispatchDepth(), 0);
}

// A peer may acknowledge any number it likes; the counters stay at the ends
// of their range instead of wrapping (or trapping) and the connection goes on.
TEST(Rpc, HostileAcknowledgementsSaturateTheCounters)
{
    Conversation c;
    const std::string most = std::to_string(INT_MAX);
    const std::string least = std::to_string(INT_MIN);
    c.peer.Run(
        [&](Peer &p)
        {
            // Subtracting INT_MIN from 0 would give one more than INT_MAX, so both counters must
            // stop at INT_MAX.
            p.Write({{"fseq", least}, {"rseq", least}, {"func", "flush2"}});
            p.Write({{"func", "release"}});
            Message m;
            while (p.Read(&m))
            {
                if (Func(m) != "flush1") continue;
                // Brings the unacknowledged bytes back down, then below.
                p.Write({{"fseq", most}, {"func", "flush2"}});
                // A counter at INT_MAX needs all three steps to reach the bottom: INT_MAX -
                // INT_MAX = 0, then -INT_MAX, and the third would pass INT_MIN and must stop
                // there.
                for (int i = 0; i < 3; ++i)
                    p.Write({{"fseq", most}, {"rseq", most}, {"func", "flush2"}});
                p.Write({{"func", "release"}});
            }
        });
    c.Connect();
    c.Dispatch();
    Rpc::FlowCounters raised = c.rpc.GetFlowCounters();
    EXPECT_EQ(raised.unacknowledged, INT_MAX);
    EXPECT_EQ(raised.duplexBacklog, INT_MAX);

    // With a backlog the call runs flow control: its size and the flush
    // request are added to a counter already at the top.
    std::string big(1000, 'x');
    c.rpc.SetVar("data", StrRef(big.c_str()));
    c.rpc.Invoke("user-big");
    // Only the first answer has been applied so far. The wait ended with it, and the other three
    // are left for the next Dispatch.
    EXPECT_EQ(c.rpc.GetFlowCounters().unacknowledged, 0);

    c.Dispatch();
    Rpc::FlowCounters lowered = c.rpc.GetFlowCounters();
    EXPECT_EQ(lowered.unacknowledged, INT_MIN);
    EXPECT_EQ(lowered.duplexBacklog, INT_MIN);
    EXPECT_FALSE(c.rpc.Dropped()) << Text(c.rpc.GetRecvError());
}

TEST(Rpc, ThirdNestedLoopReturnsAtOnce)
{
    Conversation c;
    c.service.AddFunctions(testTable);
    c.peer.Run(
        [&](Peer &p)
        {
            p.Write({{"mark", "outer"}, {"func", "client-Nest"}});
            p.Write({{"mark", "inner"}, {"func", "client-Deeper"}});
            // This one release ends the inner loop and the outer one as well, since the peer sends
            // no second. The request to end must then be cleared, or a later Dispatch would be
            // affected.
            p.Write({{"func", "release"}});
            ReadAll(p);
        });
    c.Connect();
    c.Dispatch();
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"client-Nest", "client-Deeper"}));
    EXPECT_EQ(seen.depthInDeeper, 2);
    EXPECT_TRUE(seen.deeperLoopReturnedAtOnce);
    // The inner loop had a receive buffer of its own.
    EXPECT_EQ(seen.outerMarkAfterInner, "outer");
    EXPECT_EQ(c.rpc.GetDispatchDepth(), 0);
    EXPECT_FALSE(c.rpc.EndDispatchSet());
}

TEST(Rpc, DelayIsTracedBeforeEverySendAndReceive)
{
    Tunables::Snapshot restore;
    Conversation c;
    c.peer.Run(
        [&](Peer &p)
        {
            p.Write({{"func", "release"}});
            ReadAll(p);
        });
    c.Connect();
    Debug::SetLevels("rpc.delay=1");
    testing::internal::CaptureStdout();
    c.rpc.Invoke("user-info"); // the protocol message and the call
    c.Dispatch();
    std::string out = testing::internal::GetCapturedStdout();
    restore.Restore();

    auto count = [&](const std::string &text)
    {
        int n = 0;
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
            ++n;
        return n;
    };
    // There is one line for each message: protocol and user-info are sent, and release alone is
    // received.
    EXPECT_EQ(count("Delaying RPC send by 1ms configured with 'rpc.delay'\n"), 2) << out;
    EXPECT_EQ(count("Delaying RPC receive by 1ms configured with 'rpc.delay'\n"), 1) << out;
}

TEST(Rpc, BrokenInputEndsTheLoopNamingTheFault)
{
    std::string goodBody = rpcpeer::EncodeBody({{"func", "release"}});
    std::string goodFrame = rpcpeer::EncodeFrame({{"func", "release"}});
    std::string badCheck = goodFrame;
    // Changes one bit of the first header byte and leaves the rest of the frame intact, so nothing
    // but the check can reject it.
    badCheck[0] = static_cast<char>(badCheck[0] ^ 1);
    // Takes the 5 header bytes of a real frame and puts 10 body bytes behind them. Byte 1 is set
    // to that length and byte 0 to the check value that goes with it, so the header agrees with
    // the body and the small size is what gets refused.
    std::string tooShort = rpcpeer::EncodeFrame({{"f", "r"}}).substr(0, 5) + "abcdefghij";
    tooShort[1] = 10;
    tooShort[0] = static_cast<char>(10);
    // A name that runs to the end of the body without its 0 byte.
    std::string noNul = std::string(goodFrame.substr(0, 5)) + std::string(goodBody.size(), 'n');

    struct Case
    {
        const char *what;
        std::string bytes;
        bool closeAfter; // false: the peer stays, so waiting would hang
        const ErrorId *expected;
    } cases[] = {
        {"check byte off by one bit", badCheck, false,
         &MsgRpc::RpcTransportPartnerNotQuarnelClient},
        {"body of 10 bytes", tooShort, false, &MsgRpc::RpcTransportPartnerNotQuarnelClient},
        {"name without terminator", noNul, false, &MsgRpc::RpcTransportPartnerNotQuarnelClient},
        {"header without body", goodFrame.substr(0, 5), true,
         &MsgRpc::RpcTransportPartialMessageRead},
        {"end of input", "", true, &MsgRpc::PartnerExitedUnexpectedly},
        {"message without func", rpcpeer::EncodeFrame({{"x", "y"}, {"z", "w"}}), false,
         &MsgSupp::RequiredParameterNotSet},
    };
    for (const Case &k : cases)
    {
        Conversation c;
        std::atomic<bool> clientLeftFirst{false};
        c.peer.Run(
            [&](Peer &p)
            {
                p.WriteRaw(k.bytes);
                // These cases stop short of a full message, so the client learns that no more will
                // come only when the peer closes.
                if (k.closeAfter)
                    p.Close();
                else
                    clientLeftFirst = p.ReadsEndOfInput();
            });
        c.Connect();
        c.Dispatch();
        EXPECT_TRUE(c.rpc.GetRecvError().CheckId(*k.expected))
            << k.what << ": " << Text(c.rpc.GetRecvError());
        EXPECT_TRUE(c.rpc.Dropped()) << k.what;
        // A dropped connection sends nothing, and the return value of 0 reports that.
        EXPECT_EQ(c.rpc.SendFunctionMessage("user-more"), 0) << k.what;
        // Must come before Join: where the peer keeps its end open, it is waiting for the end of
        // our input.
        c.rpc.Disconnect();
        c.peer.Join();
        if (!k.closeAfter)
        {
            EXPECT_TRUE(clientLeftFirst) << k.what;
        }
    }
}

TEST(Rpc, AfterPartnerExitedNothingIsSentUntilTheNextConnect)
{
    Conversation c;
    c.peer.Run([&](Peer &p) { p.Close(); });
    c.Connect();
    c.Dispatch();
    EXPECT_EQ(Text(c.rpc.GetRecvError()), "Partner exited unexpectedly.");
    EXPECT_TRUE(c.rpc.Dropped());
    EXPECT_EQ(c.rpc.SendFunctionMessage("user-info"), 0);
    c.rpc.Invoke("user-info");
    // Neither attempt was counted as sent, as both came after the drop.
    EXPECT_EQ(c.rpc.GetStatistics().messagesSent, 0);

    Error e;
    // Dropped is not the same as disconnected. Without a Disconnect in between, the old connection
    // is still in place and a second Connect fails.
    c.rpc.Connect(&e);
    EXPECT_TRUE(e.CheckId(MsgRpc::CantConnectExistingConnection));
    EXPECT_TRUE(e.IsFatal());
}

TEST(Rpc, DroppedConnectionReadsNoStaleReplies)
{
    // The error handler abandons the command: what the server still sends
    // for it must not be read by the next loop as its own.
    Conversation c;
    c.service.AddFunctions(testTable);
    // Set after the Conversation, whose constructor resets seen.
    seen.dropOnError = true;
    c.peer.Run(
        [&](Peer &p)
        {
            // The three frames leave in a single write, so client-Record and release may already
            // be in the client's receive buffer when the first call fails. The drop must keep the
            // next Dispatch from handling them.
            std::string burst = rpcpeer::EncodeFrame({{"func", "client-Nope"}}) +
                                rpcpeer::EncodeFrame({{"func", "client-Record"}}) +
                                rpcpeer::EncodeFrame({{"func", "release"}});
            p.WriteRaw(burst);
            ReadAll(p);
        });
    c.Connect();
    c.Dispatch();
    ASSERT_EQ(seen.errors.size(), 1u);
    EXPECT_TRUE(c.rpc.Dropped());
    c.Dispatch();
    EXPECT_TRUE(seen.calls.empty());
    EXPECT_EQ(c.rpc.SendFunctionMessage("user-next"), 0);
    // The error that caused the drop is still there after the second loop and the refused send.
    EXPECT_TRUE(c.rpc.GetRecvError().CheckId(MsgRpc::InternalFunctionUnregistered));
}

TEST(Rpc, InterruptOnlyHalfClosesTheSocket)
{
    Conversation c;
    std::string before;
    std::atomic<bool> sawEnd{false};
    c.peer.Run([&](Peer &p) { sawEnd = p.ReadsEndOfInput(&before); });
    c.Connect();
    c.rpc.Invoke("user-info"); // small enough to stay in the send buffer
    std::thread interrupter([] { InterruptHandler::Interrupt(); });
    interrupter.join();
    // No Disconnect was called, so the end of input that lets the peer's script finish can only
    // come from the interrupt.
    c.peer.Join();
    // The peer saw the end of our input, and nothing was flushed from the
    // interrupt thread.
    EXPECT_TRUE(sawEnd);
    EXPECT_EQ(before, "");
    // The interrupt leaves the connection itself in place. Closing it remains the job of the
    // thread that owns the Rpc, here through the Conversation's destructor.
    EXPECT_TRUE(c.rpc.IsConnected());
}

TEST(Rpc, StreamedValueTravelsWhole)
{
    Conversation c;
    std::vector<Message> got;
    c.peer.Run([&](Peer &p) { got = ReadAll(p); });
    c.Connect();
    c.rpc.SetVar("before", "1");
    // The value is written piece by piece into the send buffer, without its total length being
    // given up front. Three chunks of 3000 bytes must arrive as one variable of 9000, in its place
    // between before and after.
    RpcSendBuffer *out = c.rpc.NewSendVar("data");
    std::string chunk(3000, 'z');
    for (int i = 0; i < 3; ++i)
        out->GetBuffer()->Append(chunk.data(), static_cast<int>(chunk.size()));
    c.rpc.SetVar("after", "2"); // closes the streamed variable
    c.rpc.Invoke("user-write");
    c.rpc.Disconnect();
    c.peer.Join();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], (Message{{"before", "1"},
                               {"data", std::string(9000, 'z')},
                               {"after", "2"},
                               {"func", "user-write"}}));
}

TEST(Rpc, LoopBackMakesTheBuiltMessageTheReceivedOne)
{
    RpcService service;
    // No endpoint is set and nothing connects, as a loop-back needs no peer.
    Rpc rpc(&service);
    rpc.SetVar("a", "1");
    rpc.SetVar("", "positional");
    rpc.SetVar("a", "2");
    Error e;
    rpc.LoopBack(&e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(Str(rpc.GetVar("a")), "1");
    // Both variables named a are counted, although GetVar finds only the first. The positional one
    // is counted separately.
    EXPECT_EQ(rpc.VarCount(), 2);
    ASSERT_EQ(rpc.PositionalCount(), 1);
    EXPECT_EQ(Str(rpc.PositionalArgs()->Get(0)), "positional");
    // The built message is empty again: a second loop-back finds nothing.
    rpc.LoopBack(&e);
    EXPECT_EQ(rpc.VarCount(), 0);
    EXPECT_EQ(rpc.GetVar("a"), nullptr);
}

TEST(Rpc, TraceLinesCarryTheEndpointPrefix)
{
    Tunables::Snapshot restore;
    Conversation c;
    c.peer.Run(
        [&](Peer &p)
        {
            p.Write({{"func", "release"}});
            ReadAll(p);
        });
    c.Connect();
    Debug::SetLevels("rpc=5");
    testing::internal::CaptureStdout();
    c.rpc.Invoke("user-info");
    c.Dispatch();
    std::string out = testing::internal::GetCapturedStdout();
    // Puts the levels back before the checks, so tracing is no longer on if one of them fails.
    restore.Restore();
    // Each line is searched for on its own, so other trace output may stand between them and their
    // order is not checked.
    for (const char *line : {"ukn: Rpc invoking protocol\n", "ukn: Rpc invoking user-info\n",
                             "ukn: >>> Dispatch(1) 0/0 0/0 0\n", "ukn: Rpc dispatch release\n",
                             "ukn: <<< Dispatch(1) 0/0 0/0 0\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "in:\n" << out;
}

} // namespace rpc_test
