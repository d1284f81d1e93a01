// Command groups: the identifier and description texts (oracle: python3's
// uuid formatting), the registration tokens of references, the per-thread
// group stacks and their scopes. No product code builds a group, so the
// tests build their own.

#include <gtest/gtest.h>

#include <QDebug>
#include <QProcess>

#include <set>
#include <thread>
#include <vector>

#include "op/commandgroup.h"
#include "op/commandgroupaware.h"
#include "op/commandgroupref.h"
#include "op/commandgroupref_p.h"
#include "op/commandgroupscope.h"
#include "tests/testserver/testserver.h"

namespace commandgroup_test
{

namespace
{

using Op::CommandGroup;
using Op::CommandGroupAware;
using Op::CommandGroupRef;
using Op::CommandGroupScope;
namespace Kind = Op::CommandGroupID;

// Observes the registration of references from two sides: the process-wide token counter, which
// tells how many tokens were drawn, and the group's own map of references, which tells which are
// still registered. A test builds an open or closed group, copies references directly or through
// owners, stacks and scopes, and compares both views before and after. Open groups register each
// reference under a token, closed ones leave it at 0. The counter is shared by the whole process,
// so tests work with differences, and the stack belongs to the thread, so pushes and pops must
// balance.
std::shared_ptr<CommandGroup> makeGroup(bool open, Kind::Key kind = Kind::Submit)
{
    auto group = std::make_shared<CommandGroup>(kind, QUuid::createUuid());
    group->setOpen(open);
    return group;
}

// Counts draws as the distance from a counter value read earlier. It holds as long as the counter
// does not wrap in between: from the highest value one draw gives 1, since 0 is skipped, and the
// difference would be 2.
quint64 tokensDrawnSince(quint64 before)
{
    return Op::commandGroupTokenCounter() - before;
}

// python3 formats the UUID and escapes the parts, independently of QUuid.
QStringList pythonIdentifiers(const QList<QPair<QUuid, QString>> &groups)
{
    // Prints "uuid/key last5/key" for each input line. Backslashes are doubled before slashes are
    // escaped; the other way round, the backslash added for a slash would be doubled too, and
    // "a/b" would come out with two of them.
    QString script =
        QStringLiteral("import sys, uuid\n"
                       "esc = lambda s: s.replace('\\\\', '\\\\\\\\').replace('/', '\\\\/')\n"
                       "for line in sys.stdin.read().split('\\n'):\n"
                       "    if not line: continue\n"
                       "    u, key = line.split(' ', 1)\n"
                       "    s = str(uuid.UUID(u))\n"
                       "    print(esc(s) + '/' + esc(key) + ' ' + esc(s[-5:]) + '/' + esc(key))\n");
    // One line per group, the UUID in braces, which uuid.UUID accepts, then a blank and the key
    // name. The script splits at the first blank.
    QByteArray input;
    for (const auto &group : groups)
        input += group.first.toString().toLatin1() + ' ' + group.second.toUtf8() + '\n';
    QProcess python;
    python.start(QString::fromStdString(testserver::Python()), {QStringLiteral("-c"), script});
    python.write(input);
    // The script reads its input to the end, so without closing the channel it would wait on and
    // the call below would run into its timeout.
    python.closeWriteChannel();
    // A start that failed, a timeout and an error exit all give an empty list, which the caller
    // notices by its size.
    if (!python.waitForFinished(30000) || python.exitCode() != 0) return {};
    return QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

// Key 0 has a visible name of its own, "<null>", while values outside 0 to 16 give an empty
// string. The cast lets the table hold such values.
TEST(CommandGroup, KeyNamesOfEveryKind)
{
    static const struct
    {
        int key;
        const char *name;
    } cases[] = {
        {0, "<null>"},
        {1, "revert"},
        {2, "revert-unchanged"},
        {3, "custom-sync"},
        {4, "integrate"},
        {5, "integrate-preview"},
        {6, "get-resolve-list"},
        {7, "auto-resolve"},
        {8, "interactive-resolve"},
        {9, "open-submit-window"},
        {10, "submit"},
        {11, "save-form"},
        {12, "open-reconcile-window"},
        {13, "reconcile"},
        {14, "refresh-object"},
        {15, "refresh-workspace"},
        {16, "convert-sparse-stream"},
        {17, ""},
        {-1, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Kind::keyName(static_cast<Kind::Key>(c.key)), QString::fromLatin1(c.name))
            << c.key;
}

TEST(CommandGroup, IdentifierAndDescriptionMatchPython)
{
    QList<QPair<QUuid, QString>> inputs;
    std::vector<std::unique_ptr<CommandGroup>> groups;
    for (int kind = 0; kind <= 16; ++kind)
    {
        groups.push_back(
            std::make_unique<CommandGroup>(static_cast<Kind::Key>(kind), QUuid::createUuid()));
        inputs.append({groups.back()->uuid(), Kind::keyName(groups.back()->kind())});
    }
    const QStringList expected = pythonIdentifiers(inputs);
    // Ends the test when python gave no usable answer, as the loop below indexes the expected
    // lines by group.
    ASSERT_EQ(expected.size(), int(groups.size())) << "python3 did not answer";
    for (size_t i = 0; i < groups.size(); ++i)
    {
        // Built like a line of the script's output, so one comparison covers the identifier with
        // the full UUID and the description with its last five characters.
        const QString got = groups[i]->identifier() + ' ' + groups[i]->description();
        EXPECT_EQ(got, expected[int(i)]);
        // The wire form is lower-case and carries no braces.
        EXPECT_FALSE(groups[i]->identifier().contains('{'));
    }
}

TEST(CommandGroup, ReferencesOfANullGroupAreEmpty)
{
    const CommandGroupRef null;
    EXPECT_TRUE(null.isNull());
    EXPECT_TRUE(null.identifier().isEmpty());
    EXPECT_TRUE(null.description().isEmpty());

    auto group = makeGroup(false, Kind::Reconcile);
    const CommandGroupRef ref(group);
    EXPECT_EQ(ref.identifier(), group->identifier());
    EXPECT_TRUE(ref.identifier().endsWith("/reconcile"));
    // Five characters of the UUID, the slash and the nine letters of "reconcile" make 15.
    EXPECT_EQ(ref.description().size(), 5 + 1 + 9);
}

TEST(CommandGroup, DebugOutput)
{
    auto plain = std::make_shared<CommandGroup>(Kind::Revert, QUuid::createUuid());
    auto labelled = std::make_shared<CommandGroup>(Kind::Submit, QUuid::createUuid(),
                                                   QStringLiteral("label"), 7);
    QString text;
    // The stream is a temporary, so its text is complete in the string when the statement ends.
    // The label and number appear for the group that was given them, and the comparison is exact
    // down to the trailing blank.
    QDebug(&text) << CommandGroupRef() << CommandGroupRef(plain) << CommandGroupRef(labelled);
    const QString expected = QStringLiteral("(null) \"%1\") \"%2\", \"label\":7) ")
                                 .arg(plain->description(), labelled->description());
    EXPECT_EQ(text, expected);
}

// Goes through a null reference, a closed group and an open one. Only the open group costs tokens,
// one for each reference made, whether from the group or from another reference.
TEST(CommandGroupRef, CopiesDrawTokensOnlyFromOpenGroups)
{
    const quint64 start = Op::commandGroupTokenCounter();
    {
        const CommandGroupRef null;
        const CommandGroupRef copy(null);
        EXPECT_EQ(copy.token(), 0u);
        EXPECT_EQ(tokensDrawnSince(start), 0u) << "a null copy draws nothing";
    }

    auto closed = makeGroup(false);
    const CommandGroupRef closedRef(closed);
    const CommandGroupRef closedCopy(closedRef);
    EXPECT_EQ(closedCopy.token(), 0u);
    EXPECT_EQ(closedCopy, closedRef);
    // The local pointer and the two references. A closed group is kept alive by its references
    // like an open one, though it does not list them.
    EXPECT_EQ(closed.use_count(), 3);
    EXPECT_TRUE(closed->references().isEmpty());

    auto open = makeGroup(true);
    const quint64 before = Op::commandGroupTokenCounter();
    {
        const CommandGroupRef a(open);
        const CommandGroupRef b(a);
        EXPECT_EQ(tokensDrawnSince(before), 2u);
        EXPECT_NE(a.token(), 0u);
        EXPECT_NE(a.token(), b.token());
        EXPECT_EQ(a, b) << "equality compares the groups, not the tokens";
        // Ordering ignores the tokens as equality does, so two references to one group are
        // equivalent in a sorted container.
        EXPECT_FALSE(a < b || b < a);
        EXPECT_EQ(open->references().size(), 2);
        EXPECT_TRUE(open->references().contains(a.token()));
        EXPECT_TRUE(open->references().value(b.token()).first.isEmpty());
    }
    EXPECT_TRUE(open->references().isEmpty()) << "destruction unregisters";
    EXPECT_NE(CommandGroupRef(open), CommandGroupRef(closed));
}

TEST(CommandGroupRef, AssignmentReplacesTheToken)
{
    auto first = makeGroup(true);
    auto second = makeGroup(true);
    CommandGroupRef ref(first);
    const quint64 firstToken = ref.token();

    ref = ref; // self-assignment: a fresh token, the group stays alive
    EXPECT_NE(ref.token(), firstToken);
    // The old token has left the map and the fresh one is its single entry, so self-assignment
    // neither leaks a registration nor loses the group.
    EXPECT_EQ(first->references().keys(), QList<quint64>{ref.token()});

    // The temporary registers with the second group as well, but is gone at the end of the
    // statement, which leaves the one entry for ref.
    ref = CommandGroupRef(second);
    EXPECT_TRUE(first->references().isEmpty());
    EXPECT_EQ(second->references().size(), 1);
    EXPECT_EQ(ref.data(), second.get());

    ref = CommandGroupRef();
    EXPECT_TRUE(second->references().isEmpty());
    EXPECT_EQ(ref.token(), 0u);

    // The group lives as long as a reference holds it.
    std::weak_ptr<CommandGroup> watch = first;
    ref = CommandGroupRef(first);
    first.reset();
    EXPECT_FALSE(watch.expired());
    ref = CommandGroupRef();
    EXPECT_TRUE(watch.expired());
}

TEST(CommandGroupRef, MoveCopiesAndDrawsAFreshToken)
{
    auto group = makeGroup(true);
    CommandGroupRef source(group);
    const quint64 before = Op::commandGroupTokenCounter();
    CommandGroupRef moved(std::move(source));
    // One token for the new reference. The source keeps its own, which is why the group lists two
    // afterwards.
    EXPECT_EQ(tokensDrawnSince(before), 1u);
    EXPECT_FALSE(source.isNull()); // NOLINT: a move is a copy here
    EXPECT_EQ(group->references().size(), 2);
}

TEST(CommandGroupRef, CounterSkipsZeroWhenItWraps)
{
    const quint64 saved = Op::commandGroupTokenCounter();
    // Two below the wrap: the draws give the highest value, then 1 instead of 0, then 2. Zero has
    // to be skipped because a reference with token 0 counts as unregistered.
    Op::setCommandGroupTokenCounterForTesting(~quint64(0) - 1);
    EXPECT_EQ(Op::drawCommandGroupToken(), ~quint64(0));
    EXPECT_EQ(Op::drawCommandGroupToken(), 1u);
    EXPECT_EQ(Op::drawCommandGroupToken(), 2u);

    auto group = makeGroup(true);
    Op::setCommandGroupTokenCounterForTesting(~quint64(0));
    const CommandGroupRef ref(group);
    EXPECT_EQ(ref.token(), 1u);
    // The counter outlives the test, so it is put back for the tests that follow, somewhat beyond
    // the value found at the start.
    Op::setCommandGroupTokenCounterForTesting(saved + 10);
}

// Eight threads draw 5000 tokens each. The set drops duplicates, so any token handed out twice
// would leave it smaller than 40000.
TEST(CommandGroupRef, TokensDrawnOnManyThreadsAreDistinct)
{
    constexpr int threadCount = 8;
    constexpr int perThread = 5000;
    // Sized before the threads start and not resized later. Each thread appends to the element of
    // its own index, so the vectors need no lock, and they are read after the joins.
    std::vector<std::vector<quint64>> drawn(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < perThread; ++i)
                    drawn[t].push_back(Op::drawCommandGroupToken());
            });
    for (auto &thread : threads)
        thread.join();
    std::set<quint64> all;
    for (const auto &tokens : drawn)
        all.insert(tokens.begin(), tokens.end());
    EXPECT_EQ(all.size(), size_t(threadCount * perThread));
    EXPECT_EQ(all.count(0), 0u);
}

TEST(CommandGroupAware, SettingTheSameGroupKeepsTheToken)
{
    auto group = makeGroup(true);
    auto other = makeGroup(true);
    // The inner braces matter: with parentheses there the line would declare a function named
    // owner that takes a parameter named group.
    CommandGroupAware owner(CommandGroupRef{group});
    const QList<quint64> held = group->references().keys();
    ASSERT_EQ(held.size(), 1);

    // The argument registers under a token of its own and is gone again after the statement. The
    // owner sees that the group is the same and skips the assignment, which would have drawn a new
    // token.
    owner.setCommandGroup(CommandGroupRef(group));
    EXPECT_EQ(group->references().keys(), held) << "same group: token kept";
    EXPECT_TRUE(owner.hasSameCommandGroup(CommandGroupRef(group)));

    owner.setCommandGroup(CommandGroupRef(other));
    EXPECT_TRUE(group->references().isEmpty());
    EXPECT_EQ(other->references().size(), 1);
    EXPECT_FALSE(owner.hasSameCommandGroup(CommandGroupRef(group)));

    // Reading the group is a copy, and so a registration of its own.
    {
        const CommandGroupRef read = owner.commandGroup();
        EXPECT_EQ(other->references().size(), 2);
    }
    owner.clearCommandGroup();
    EXPECT_TRUE(other->references().isEmpty());
    EXPECT_TRUE(owner.commandGroup().isNull());
    // Two null groups count as the same group.
    EXPECT_TRUE(owner.hasSameCommandGroup(CommandGroupRef()));
}

TEST(CommandGroupAware, StackTokensForPushReadAndPop)
{
    auto group = makeGroup(true);
    const CommandGroupRef ref(group);
    const quint64 before = Op::commandGroupTokenCounter();

    // The stack holds a copy, so the group now lists two references: ref and the stack's element.
    CommandGroupAware::pushCommandGroup(ref);
    EXPECT_EQ(tokensDrawnSince(before), 1u) << "the stack's element";
    EXPECT_EQ(group->references().size(), 2);
    {
        // The null fallback draws nothing, so the second token belongs to the returned copy alone.
        // The inner block ends that copy's registration before the pop is checked.
        const CommandGroupRef top = CommandGroupAware::currentCommandGroup(CommandGroupRef());
        EXPECT_EQ(tokensDrawnSince(before), 2u) << "the returned copy";
        EXPECT_EQ(top, ref);
    }
    CommandGroupAware::popCommandGroup();
    EXPECT_EQ(group->references().keys(), QList<quint64>{ref.token()})
        << "popping unregisters the element";
    EXPECT_TRUE(CommandGroupAware::currentCommandGroup(CommandGroupRef()).isNull());
}

// Relies on the tests before it having popped what they pushed, since they run on the same thread
// and share its stack.
TEST(CommandGroupAware, EmptyStackGivesTheFallback)
{
    auto group = makeGroup(false);
    const CommandGroupRef fallback(group);
    EXPECT_EQ(CommandGroupAware::currentCommandGroup(fallback), fallback);
    EXPECT_TRUE(CommandGroupAware::currentCommandGroup(CommandGroupRef()).isNull());
}

// Scopes stack up three deep, built from a reference, from an owner with a group and from an owner
// without one. After each block the group below is on top again.
TEST(CommandGroupScope, NestedScopesRestoreTheOuterGroup)
{
    auto outer = makeGroup(true, Kind::Submit);
    auto inner = makeGroup(true, Kind::Revert);
    {
        CommandGroupScope outerScope{CommandGroupRef(outer)};
        EXPECT_EQ(CommandGroupAware::currentCommandGroup(CommandGroupRef()).data(), outer.get());
        {
            CommandGroupAware owner(CommandGroupRef{inner});
            CommandGroupScope innerScope(owner);
            EXPECT_EQ(CommandGroupAware::currentCommandGroup(CommandGroupRef()).data(),
                      inner.get());
            {
                // An owner without a group pushes its null group.
                CommandGroupAware nullOwner;
                CommandGroupScope nullScope(nullOwner);
                // A pushed null is a real element: it hides the inner group instead of letting it
                // show through.
                EXPECT_TRUE(CommandGroupAware::currentCommandGroup(CommandGroupRef()).isNull());
            }
            EXPECT_EQ(CommandGroupAware::currentCommandGroup(CommandGroupRef()).data(),
                      inner.get());
        }
        EXPECT_EQ(CommandGroupAware::currentCommandGroup(CommandGroupRef()).data(), outer.get());

        // Copies the group on top of the stack into the owner, where it stays until the owner goes
        // at the end of this block.
        CommandGroupAware adopter;
        adopter.adoptCurrentCommandGroup();
        EXPECT_EQ(adopter.commandGroup().data(), outer.get());
    }
    EXPECT_TRUE(CommandGroupAware::currentCommandGroup(CommandGroupRef()).isNull());
    // The local pointers still hold both groups, so the empty maps show that owners and stack
    // elements have unregistered themselves.
    EXPECT_TRUE(outer->references().isEmpty());
    EXPECT_TRUE(inner->references().isEmpty());
}

TEST(CommandGroupScope, EachThreadHasItsOwnStack)
{
    auto group = makeGroup(true);
    CommandGroupScope scope{CommandGroupRef(group)};
    bool otherSawNull = false;
    bool otherSawOwn = false;
    std::thread other(
        [&]
        {
            // The main thread's scope is active at this point, and still the new thread finds its
            // stack empty and gets the null fallback. The two flags are read after the join.
            otherSawNull = CommandGroupAware::currentCommandGroup(CommandGroupRef()).isNull();
            auto own = makeGroup(false);
            CommandGroupScope ownScope{CommandGroupRef(own)};
            otherSawOwn =
                CommandGroupAware::currentCommandGroup(CommandGroupRef()).data() == own.get();
        });
    other.join();
    EXPECT_TRUE(otherSawNull);
    EXPECT_TRUE(otherSawOwn);
    EXPECT_EQ(CommandGroupAware::currentCommandGroup(CommandGroupRef()).data(), group.get());
}

} // namespace commandgroup_test
