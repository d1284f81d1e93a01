// The in-list checks: answered at once from the list (before checkInList
// returns), or by refreshing the form, by "groups NAME" or by "jobs -m 1 -e
// Job=NAME"; names that look like options are never sent; an answer that
// arrives after the list or the stash is gone is dropped, and the check
// goes with them.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include "formlistharness_fixture.h"
#include "inlistanswers_fixture.h"
#include "obj/form.h"
#include "obj/formlist.h"
#include "obj/groupformlist.h"
#include "obj/inlistcallbackmgr.h"
#include "op/operation.h"
#include "support/error.h"

namespace inlistcheck_test
{

using namespace ObjTest;
using Obj::Ptr;

namespace
{

// Drives checkInList on real form lists over a recording stash and compares the commands sent with
// the answers received. Each test builds a stash with checkStash, takes a list from it, asks about
// a name, and then either expects the answer at once or plays a reply into the last operation. The
// receiver keeps answers in order of arrival, so an index into them tells which question was
// answered. Where checks may leave deferred deletions behind, deliverDeletions runs them, since no
// event loop is running here.
constexpr int clientType = 2;
constexpr int groupType = 4;
constexpr int jobType = 5;

// An info-severity message with the given text, standing for one line of a groups or jobs listing.
Op::Message infoLine(const char *text)
{
    const ErrorId id{ErrorId::Make(E_INFO, 0, 0, 0, 0), text};
    Error e;
    e.Set(id);
    return Op::Message(e, true);
}

// The owning pointer goes into the holder and the result is a plain pointer beside it, so the
// holder has to outlive every use of the list. The result is null when the object is not a
// FormList, which is why callers assert on it first.
Obj::FormList *listOf(TestStash &stash, int type, Ptr<Obj::Object> *holder)
{
    *holder = stash.formList(type);
    return qobject_cast<Obj::FormList *>(holder->get());
}

// The null receiver means every object of this thread with a pending deferred deletion, so a test
// need not know which objects are waiting to go.
void deliverDeletions()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Adds form descriptions for clients and jobs; the group list is used without one being added
// here.
std::unique_ptr<TestStash> checkStash(const char *port)
{
    auto stash = listStash(QString::fromUtf8(port));
    stash->descriptions.insert(clientType,
                               listDesc({"301 Client word 32 key", "302 Update date 20 always",
                                         "303 Root line 64 required"}));
    stash->descriptions.insert(
        jobType, listDesc({"101 Job word 32 required", "102 Status select 10 required"}));
    return stash;
}

} // namespace

TEST(InListCheckTest, AnswersFromTheListComeAtOnce)
{
    auto stash = checkStash("inlist:1");
    Ptr<Obj::Object> holder;
    Obj::FormList *clients = listOf(*stash, clientType, &holder);
    ASSERT_NE(clients, nullptr);
    // Asking for the form puts "ws1" into the list, which is what lets the unforced check below
    // answer true without the server.
    ASSERT_TRUE(clients->form(QStringLiteral("ws1")));
    InListAnswers receiver;

    // An empty name is answered false at once, without a command.
    clients->checkInList(QString(), stash.get(), &receiver, InListAnswers::slot(), false);
    clients->checkInList(QStringLiteral("ws1"), stash.get(), &receiver, InListAnswers::slot(),
                         false);
    ASSERT_EQ(receiver.answers.size(), 2);
    EXPECT_EQ(receiver.answers[0], qMakePair(false, QString()));
    EXPECT_EQ(receiver.answers[1], qMakePair(true, QStringLiteral("ws1")));
    EXPECT_TRUE(stash->commands.isEmpty());

    // Forced, the held name is asked about all the same.
    clients->checkInList(QStringLiteral("ws1"), stash.get(), &receiver, InListAnswers::slot(),
                         true);
    EXPECT_EQ(stash->commands, QStringList{"zv client -o ws1"});
    // The "Update" value marks a workspace that exists on the server, so the answer is true; the
    // missing-form test plays the same row without it and gets false.
    playListing(lastOperation(*stash), {listRow({{"Client", "ws1"}, {"Update", "1700000000"}})});
    ASSERT_EQ(receiver.answers.size(), 3);
    EXPECT_EQ(receiver.answers[2], qMakePair(true, QStringLiteral("ws1")));
    deliverDeletions();
}

TEST(InListCheckTest, AFormThatTurnsOutMissingLeavesTheList)
{
    auto stash = checkStash("inlist:2");
    // With case ignored, "WS9" and "ws9" are one entry, so both spellings must appear and
    // disappear together.
    stash->setCaseSensitive(false);
    Ptr<Obj::Object> holder;
    Obj::FormList *clients = listOf(*stash, clientType, &holder);
    ASSERT_NE(clients, nullptr);
    InListAnswers receiver;

    clients->checkInList(QStringLiteral("WS9"), stash.get(), &receiver, InListAnswers::slot(),
                         false);
    EXPECT_EQ(stash->commands, QStringList{"zv client -o WS9"});
    EXPECT_TRUE(receiver.answers.isEmpty());
    // The question itself has already put the name into the list; it is held while the server is
    // being asked and has to be taken out again if the form turns out not to exist.
    EXPECT_TRUE(clients->contains(QStringLiteral("ws9")));
    // No "Update" stamp: the server sent the form of a new workspace.
    playListing(lastOperation(*stash), {listRow({{"Client", "WS9"}})});
    ASSERT_EQ(receiver.answers.size(), 1);
    EXPECT_EQ(receiver.answers[0], qMakePair(false, QStringLiteral("WS9")));
    EXPECT_FALSE(clients->contains(QStringLiteral("WS9")));
    EXPECT_FALSE(clients->contains(QStringLiteral("ws9")));
    deliverDeletions();
}

TEST(InListCheckTest, GroupsAndJobsAreAskedWithTheirListings)
{
    auto stash = checkStash("inlist:3");
    Ptr<Obj::Object> groupHolder;
    Ptr<Obj::Object> jobHolder;
    Obj::FormList *groups = listOf(*stash, groupType, &groupHolder);
    Obj::FormList *jobs = listOf(*stash, jobType, &jobHolder);
    ASSERT_NE(groups, nullptr);
    ASSERT_NE(jobs, nullptr);

    struct Case
    {
        const char *name;
        Obj::FormList *list;
        const char *asked;
        const char *command;
        QList<Op::Message> messages;
        bool expected;
    };
    // A group counts when a whole line equals its name: "dev-team" alone does not answer for
    // "dev", but a later line "dev" does. A job line goes on after the name, as in "job1 on
    // 2024/01/01 by ann *open*", and still counts. No line at all means false.
    const Case cases[] = {
        {"group reported",
         groups,
         "dev",
         "zv groups dev",
         {infoLine("dev-team"), infoLine("dev")},
         true},
        {"group only inside a longer line",
         groups,
         "dev",
         "zv groups dev",
         {infoLine("dev-team")},
         false},
        {"group not reported", groups, "qa", "zv groups qa", {}, false},
        {"job reported",
         jobs,
         "job1",
         "zv jobs -m 1 -e Job=job1",
         {infoLine("job1 on 2024/01/01 by ann *open*")},
         true},
        {"job not reported", jobs, "job7", "zv jobs -m 1 -e Job=job7", {}, false},
    };
    for (const Case &c : cases)
    {
        // Cleared for each case so that the comparison below sees this case's command alone.
        stash->commands.clear();
        InListAnswers receiver;
        // Forcing is not honoured by these lists; the name is not held, so
        // the server is asked either way.
        c.list->checkInList(QString::fromUtf8(c.asked), stash.get(), &receiver,
                            InListAnswers::slot(), true);
        ASSERT_EQ(stash->commands, QStringList{c.command}) << c.name;
        EXPECT_TRUE(receiver.answers.isEmpty()) << c.name;
        // Nothing is answered until the listing is played to its end; the check above holds the
        // receiver empty up to here.
        playListing(lastOperation(*stash), {}, c.messages);
        ASSERT_EQ(receiver.answers.size(), 1) << c.name;
        EXPECT_EQ(receiver.answers[0], qMakePair(c.expected, QString::fromUtf8(c.asked))) << c.name;
        deliverDeletions();
    }

    // A held group answers at once, force or not.
    ASSERT_TRUE(groups->form(QStringLiteral("dev")));
    // Drops whatever making the form may have sent, so an empty list afterwards shows that the
    // check itself sent nothing.
    stash->commands.clear();
    InListAnswers receiver;
    groups->checkInList(QStringLiteral("dev"), stash.get(), &receiver, InListAnswers::slot(), true);
    EXPECT_TRUE(stash->commands.isEmpty());
    EXPECT_EQ(receiver.answers, (QList<QPair<bool, QString>>{{true, QStringLiteral("dev")}}));
}

TEST(InListCheckTest, JobTextOutputCountsAsListed)
{
    auto stash = checkStash("inlist:4");
    Ptr<Obj::Object> holder;
    Obj::FormList *jobs = listOf(*stash, jobType, &holder);
    ASSERT_NE(jobs, nullptr);
    InListAnswers receiver;
    jobs->checkInList(QStringLiteral("job1"), stash.get(), &receiver, InListAnswers::slot(), false);
    // The signals are emitted by hand in the order a running operation gives them: start, output,
    // done. The output comes as plain text here and not as a message, and the name in it has to be
    // found all the same.
    Op::Operation *op = lastOperation(*stash);
    ASSERT_NE(op, nullptr);
    emit op->start(*op);
    emit op->text(*op, QStringLiteral("job1"));
    emit op->done(*op);
    EXPECT_EQ(receiver.answers, (QList<QPair<bool, QString>>{{true, QStringLiteral("job1")}}));
    deliverDeletions();
}

TEST(InListCheckTest, NamesThatLookLikeOptionsAreNeverSent)
{
    auto stash = checkStash("inlist:5");
    InListAnswers receiver;
    // All three kinds are tried because each asks the server with a different command; a leading
    // dash has to be caught before any of them is built. One receiver serves the whole loop, hence
    // three answers.
    for (int type : {clientType, groupType, jobType})
    {
        Ptr<Obj::Object> holder;
        Obj::FormList *list = listOf(*stash, type, &holder);
        ASSERT_NE(list, nullptr);
        list->checkInList(QStringLiteral("-a"), stash.get(), &receiver, InListAnswers::slot(),
                          false);
    }
    EXPECT_TRUE(stash->commands.isEmpty());
    ASSERT_EQ(receiver.answers.size(), 3);
    for (const auto &answer : receiver.answers)
        EXPECT_EQ(answer, qMakePair(false, QStringLiteral("-a")));
}

TEST(InListCheckTest, AnAnswerAfterTheListOrTheStashIsGoneIsDropped)
{
    auto stash = checkStash("inlist:6");
    InListAnswers receiver;

    // The list goes while its groups listing runs.
    {
        // Made directly and not through the stash's formList, so this pointer's end at the closing
        // brace is what destroys the list while its operation is still open.
        Ptr<Obj::FormList> groups(new Obj::GroupFormList(stash.get()));
        groups->checkInList(QStringLiteral("dev"), stash.get(), &receiver, InListAnswers::slot(),
                            false);
    }
    Op::Operation *op = lastOperation(*stash);
    ASSERT_NE(op, nullptr);
    // Pending deletions are delivered before the reply is played, so the reply meets the state in
    // which the list and whatever was to go with it are already gone.
    deliverDeletions();
    playListing(op, {}, {infoLine("dev")});
    EXPECT_TRUE(receiver.answers.isEmpty());

    // The stash goes while a form refresh runs: the check goes with it,
    // holding nothing (the leak check sees it).
    auto other = checkStash("inlist:7");
    Ptr<Obj::Object> holder;
    Obj::FormList *clients = listOf(*other, clientType, &holder);
    ASSERT_NE(clients, nullptr);
    clients->checkInList(QStringLiteral("ws2"), other.get(), &receiver, InListAnswers::slot(),
                         false);
    EXPECT_EQ(other->commands, QStringList{"zv client -o ws2"});
    // The list's holder is let go before the stash is destroyed; the plain pointer taken from it
    // is not used from here on.
    holder = Ptr<Obj::Object>();
    other.reset();
    deliverDeletions();
    EXPECT_TRUE(receiver.answers.isEmpty());
}

} // namespace inlistcheck_test
