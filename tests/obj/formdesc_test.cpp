// Form descriptions: rebuilding from tagged "spec -o" records over the
// edge cases of field, words, formats, values and presets lines; the
// definition text each field writes of itself; the comment parser, checked
// against python3's re (ASCII mode, as Qt's \s and \S are); the change test;
// the built-in User specification, read back through its own definition;
// and the per-server list with its fetch, caching and announcements.

#include <gtest/gtest.h>

#include <QProcess>
#include <QSignalSpy>

#include "obj/formdesclist.h"
#include "op/formdesc.h"
#include "op/specdefinition_p.h"
#include "op/task.h"
#include "tests/testserver/testserver.h"
#include "teststash_fixture.h"

namespace formdesc_test
{

using Op::FieldDesc;
using Op::FormDesc;

namespace
{

// The index is part of each key, as in "Words1", so the order of the entries in a test does not
// matter.
Op::TagDict descRecord(std::initializer_list<std::pair<const char *, const char *>> entries)
{
    Op::TagDict dict;
    for (const auto &entry : entries)
        dict.insert(QString::fromUtf8(entry.first), QString::fromUtf8(entry.second));
    return dict;
}

// Keeps the order of the fields and any duplicates, so comparing the result checks both.
QStringList names(const FormDesc &desc)
{
    QStringList result;
    for (const FieldDesc &field : desc.fields())
        result.append(field.name());
    return result;
}

TEST(FormDescTaggedSpec, ReadsFieldLinesAndTheirAttachedLines)
{
    FormDesc desc;
    // A field line holds code, name, type, length and option. The attached lines find their field
    // by their first word, not by index: Words0 belongs to View, which is the field at index 2.
    // Words1 names no field and has no effect.
    desc.setFromTaggedSpec(descRecord({{"Fields0", "651 User word 32 key"},
                                       {"Fields1", "652 Email word 32 required"},
                                       {"Fields2", "653 View wlist 64 optional"},
                                       {"Words0", "View 2"},
                                       {"Formats0", "User 1 normal"},
                                       {"Formats1", "Email 3 R"},
                                       // Never read: only indexes 0 to 2 are.
                                       {"Formats5", "View 9 L"},
                                       {"Values1", "Email a b c"},
                                       {"Presets2", "View //depot/... //ws/..."},
                                       {"Words1", "Nobody 4"}}));
    ASSERT_EQ(names(desc), (QStringList{"User", "Email", "View"}));
    const FieldDesc user = desc.field("User");
    EXPECT_EQ(user.code(), 651);
    EXPECT_EQ(user.type(), FieldDesc::Word);
    EXPECT_EQ(user.maxLength(), 32);
    // The option number carries two facts: 5, from "key", means required and read-only, while 2,
    // from "required", means required alone.
    EXPECT_EQ(user.opt(), 5);
    EXPECT_TRUE(user.required());
    EXPECT_TRUE(user.readOnly());
    EXPECT_EQ(user.seq(), 1);
    const FieldDesc email = desc.field("Email");
    EXPECT_TRUE(email.required());
    EXPECT_FALSE(email.readOnly());
    // "3 R" in the formats line sets the sequence to 3 and the format to 2.
    EXPECT_EQ(email.fmt(), 2);
    EXPECT_EQ(email.seq(), 3);
    // Values and presets lines keep only their second word.
    EXPECT_EQ(email.values(), "a");
    const FieldDesc view = desc.field("View");
    EXPECT_EQ(view.words(), 2);
    EXPECT_EQ(view.preset(), "//depot/...");
    // Formats5 would have given 9. The zeros show that the line was passed over.
    EXPECT_EQ(view.seq(), 0);
    EXPECT_EQ(view.fmt(), 0);
    EXPECT_EQ(desc.fieldByCode(653).name(), "View");
    // A lookup that finds nothing returns an empty field instead of failing, and such a field has
    // a word count of 1, not 0.
    EXPECT_EQ(desc.fieldByCode(999).name(), "");
    EXPECT_EQ(desc.field("Missing").words(), 1);
}

TEST(FormDescTaggedSpec, EdgeCases)
{
    struct Case
    {
        const char *name;
        Op::TagDict descRecord;
        QStringList fieldNames;
    };
    // The scan begins at index 0 and stops at the first line that is absent or empty, so a lone
    // Fields1 gives no fields and Fields2 after an empty Fields1 is not reached. A field whose
    // name came out empty still counts as a field.
    const Case cases[] = {
        {"no field line at index 0", descRecord({{"Fields1", "1 A word 8 optional"}}), {}},
        {"an empty line ends the scan",
         descRecord({{"Fields0", "1 A word 8 optional"},
                     {"Fields1", ""},
                     {"Fields2", "3 C word 8 optional"}}),
         {"A"}},
        {"two spaces make an empty name", descRecord({{"Fields0", "7  Name word 12"}}), {""}},
        {"duplicate names stay in order",
         descRecord({{"Fields0", "1 A word 8 optional"}, {"Fields1", "2 A line 9 required"}}),
         {"A", "A"}},
    };
    for (const Case &c : cases)
    {
        FormDesc desc;
        desc.setFromTaggedSpec(c.descRecord);
        EXPECT_EQ(names(desc), c.fieldNames) << c.name;
        EXPECT_EQ(desc.isEmpty(), c.fieldNames.isEmpty()) << c.name;
        if (c.fieldNames.isEmpty())
        {
            EXPECT_EQ(desc.spec(), "") << c.name;
        }
    }
}

TEST(FormDescTaggedSpec, EmptyWordShiftsTheKeywords)
{
    FormDesc desc;
    // The line is split at each single space, giving "7", "", "Name", "12" and "required". The
    // name is therefore empty and "Name" moves to the type's place. As the line has no type of its
    // own, 12 and "required" still land where length and option are read.
    desc.setFromTaggedSpec(descRecord({{"Fields0", "7  Name 12 required"}}));
    const FieldDesc field = desc.fields().value(0);
    EXPECT_EQ(field.name(), "");
    // "Name" stands where the type keyword is read: unknown, type 0.
    EXPECT_EQ(field.type(), 0);
    EXPECT_EQ(field.maxLength(), 12);
    EXPECT_EQ(field.opt(), 2);
    EXPECT_TRUE(field.required());
}

TEST(FormDescTaggedSpec, DuplicateNamesIndexTheLaterAndAttachToTheFirst)
{
    FormDesc desc;
    desc.setFromTaggedSpec(descRecord({{"Fields0", "1 A word 8 optional"},
                                       {"Fields1", "2 A line 9 required"},
                                       {"Words0", "A 3"}}));
    // Lookup by name gives the later duplicate, with code 2, while the words line was attached to
    // the earlier one. Code that needs both has to walk fields().
    EXPECT_EQ(desc.field("A").code(), 2);
    EXPECT_EQ(desc.fields()[0].words(), 3);
    EXPECT_EQ(desc.fields()[1].words(), 1);
}

TEST(FormDescTaggedSpec, UnknownKeywordsAndNumbersReadAsZero)
{
    FormDesc desc;
    // Tagged lines are read leniently: each word that is not understood becomes 0 and the field
    // stays. A definition text, by contrast, is refused as a whole for an unknown keyword.
    desc.setFromTaggedSpec(descRecord({{"Fields0", "x F colour many sometimes"},
                                       {"Formats0", "F y bold"},
                                       {"Words0", "F lots"}}));
    const FieldDesc field = desc.fields().value(0);
    EXPECT_EQ(field.code(), 0);
    EXPECT_EQ(field.type(), 0);
    EXPECT_EQ(field.maxLength(), 0);
    EXPECT_EQ(field.opt(), 0);
    EXPECT_EQ(field.fmt(), 0);
    EXPECT_EQ(field.seq(), 0);
    // An unreadable word count gives 0, which differs from the 1 of a field that has no words
    // line.
    EXPECT_EQ(field.words(), 0);
}

// Each row builds a field from its lines and compares the definition text it writes. That text has
// a fixed order of items, because the expected strings are compared whole.
TEST(FormDescDefinition, FieldsWriteTheirDefinitionText)
{
    struct Case
    {
        const char *name;
        const char *fieldsLine;
        const char *wordsLine;
        const char *formatsLine;
        const char *valuesLine;
        const char *presetsLine;
        int position;
        const char *expected;
    };
    // The code is left out when it equals the position: 3 at position 3 is implied, 651 at
    // position 3 is written. The items rq and ro follow from the option: "key" gives both,
    // "required" gives rq and "always" gives ro. A word count is written for a select but not for
    // text, and lengths and sequences of 0 are left out.
    const Case cases[] = {
        {"the User example", "651 User word 32 key", "", "User 1 normal", "", "", 0,
         "User;code:651;type:word;opt:key;fmt:normal;rq;ro;seq:1;len:32;;"},
        {"code equal to position", "3 Root line 0 optional", "", "", "", "", 3,
         "Root;type:line;opt:optional;fmt:normal;;"},
        {"code 651 at position 3", "651 Root line 0 optional", "", "", "", "", 3,
         "Root;code:651;type:line;opt:optional;fmt:normal;;"},
        {"words only for word kinds", "5 Options select 10 required", "Options 2", "Options 0 L",
         "Options local/shared", "Options local", 5,
         "Options;type:select;opt:required;fmt:L;words:2;rq;len:10;pre:local;val:local/shared;;"},
        {"no words for a line", "5 Desc text 0 optional", "Desc 2", "", "", "", 5,
         "Desc;type:text;opt:optional;fmt:normal;;"},
        {"no type keyword", "5 Odd strange 0 always", "", "", "", "", 5,
         "Odd;opt:always;fmt:normal;ro;;"},
    };
    for (const Case &c : cases)
    {
        const FieldDesc field = FieldDesc::fromTaggedLines(c.fieldsLine, c.wordsLine, c.formatsLine,
                                                           c.valuesLine, c.presetsLine, {});
        EXPECT_EQ(Op::joinDefinitionPairs(field.definitionPairs(c.position)), c.expected) << c.name;
    }
}

TEST(FormDescDefinition, SpecIsTheFieldTextsAndReadsBack)
{
    FormDesc tagged;
    tagged.setFromTaggedSpec(descRecord({{"Fields0", "0 Job word 32 required"},
                                         {"Fields1", "102 Status select 10 required"},
                                         {"Presets1", "Status open"},
                                         {"Values1", "Status open/suspended/closed"}}));
    // Job has code 0 at position 0, so no code is written. Status has 102 at position 1 and needs
    // it. Reading the text back must fill in Job's code from its position, or the comparison below
    // would fail.
    EXPECT_EQ(tagged.spec(), "Job;type:word;opt:required;fmt:normal;rq;len:32;;"
                             "Status;code:102;type:select;opt:required;fmt:normal;rq;len:10;"
                             "pre:open;val:open/suspended/closed;;");
    FormDesc reread;
    reread.setFromDefinition(tagged.spec().toLatin1(), QByteArray());
    ASSERT_EQ(names(reread), names(tagged));
    for (int i = 0; i < 2; ++i)
    {
        // Compares member by member, so a value lost on the way through the text shows up here
        // even if both texts happen to agree.
        EXPECT_FALSE(reread.fields()[i].differsFrom(tagged.fields()[i])) << i;
    }
    EXPECT_EQ(reread.spec(), tagged.spec());
}

TEST(FormDescDefinition, RefusedDefinitionKeepsTheFields)
{
    FormDesc desc;
    desc.setFromDefinition("A;code:1;;", QByteArray());
    ASSERT_EQ(names(desc), QStringList{"A"});
    // An unknown type refuses the whole definition. The field list stays as it was, but spec()
    // gives the refused text, so after a failure the two describe different fields.
    desc.setFromDefinition("B;type:colour;;", QByteArray());
    EXPECT_EQ(names(desc), QStringList{"A"});
    EXPECT_EQ(desc.spec(), "B;type:colour;;");

    QList<Op::SpecDefinitionField> fields;
    QString error;
    // The lower-level reader reports the refusal through its result and names both the word and
    // the field in the message.
    EXPECT_FALSE(Op::readSpecDefinition("B;opt:never;;", &fields, &error));
    EXPECT_EQ(error, "Unknown option 'never' for field 'B'.");
}

TEST(FormDescDefinition, EmptyOptionEndsRequired)
{
    FormDesc desc;
    // Three short forms in one text. The item z leaves A with option 2, the same as "required".
    // For B, "required" together with ro gives 5, the value of "key". C's preset "/x,y" is reduced
    // to "x", and since C has no code it takes its position, 2.
    desc.setFromDefinition("A;z;;B;opt:required;ro;;C;type:select;pre:/x,y;;", QByteArray());
    EXPECT_EQ(desc.field("A").opt(), 2);
    EXPECT_TRUE(desc.field("A").required());
    EXPECT_EQ(desc.field("B").opt(), 5);
    EXPECT_EQ(desc.field("C").preset(), "x");
    EXPECT_EQ(desc.field("C").code(), 2);
}

TEST(FormDescComments, ParsesFieldAndContinuationLines)
{
    struct Case
    {
        const char *name;
        const char *text;
        QHash<QString, QStringList> expected;
    };
    // A field gets an entry once it has text: Second has none and is missing from the result,
    // while an empty First followed by a continuation is kept with that one line. Lines before the
    // first field belong to nobody. A repeated name replaces its earlier list instead of adding to
    // it.
    const Case cases[] = {
        {"header, continuation, empty field, third field",
         "# A header line.\n#  First:  one\n#        two\n#  Second:\n#  Third: three\n",
         {{"First", {"one", "two"}}, {"Third", {"three"}}}},
        {"continuation before the first field is ignored",
         "#  stray\n#  First: one\n",
         {{"First", {"one"}}}},
        {"continuation gives an empty field a list",
         "#  First:\n#   later\n",
         {{"First", {"later"}}}},
        {"a later entry of the same name replaces",
         "# A: x\n# B: y\n# A: z\n",
         {{"A", {"z"}}, {"B", {"y"}}}},
        {"the pattern is searched anywhere in the line",
         "text # Key: value\n",
         {{"Key", {"value"}}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Op::parseSpecComments(c.text), c.expected) << c.name;
}

// The same patterns through python3's re with re.ASCII.
TEST(FormDescComments, AgreesWithPythonRe)
{
    // The awkward lines are deliberate. In "#Options:x:y" the greedy match runs to the last colon,
    // giving the name "Options:x" and the value "y". "Bad :space" has a space before its colon, so
    // it is no field and continues "Options:x". The last line is matched from its first hash, so
    // Host gets "h # inner: z".
    const QString corpus =
        QStringLiteral("# A Quarnel Client Specification.\n#\n#  Client:      The client name.\n"
                       "#\t\tcontinued\twith tabs\n#  Update:   \n#  Root:  /srv/ws  \n"
                       "no hash here\n#Options:x:y\n#  Bad :space\n#\n  #  Host:  h # inner: z\n");
    // A field is stored when the next one starts, and once more after the loop for the last one,
    // and in both places just when it has a name and text. The output is one line per field,
    // sorted by name, with its texts joined by "|".
    const char *script = R"(
import re, sys
field = re.compile(r'#\s*(\S+):\s*(.*)$', re.ASCII)
cont = re.compile(r'#(.*)$', re.ASCII)
name = ''; cur = []; out = {}
for line in sys.stdin.read().split('\n'):
    m = field.search(line)
    if m:
        if name and cur: out[name] = cur
        name = m.group(1); t = m.group(2).strip(); cur = [t] if t else []
        continue
    if name:
        m = cont.search(line)
        if m and m.group(1).strip(): cur.append(m.group(1).strip())
if name and cur: out[name] = cur
for k in sorted(out): print(k + '=' + '|'.join(out[k]))
)";
    QProcess python;
    python.start(QString::fromStdString(testserver::Python()),
                 {QStringLiteral("-c"), QString::fromUtf8(script)});
    ASSERT_TRUE(python.waitForStarted());
    python.write(corpus.toUtf8());
    // The script reads its input to the end. Without closing the channel it would wait for more
    // and waitForFinished() would time out.
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished());
    const QStringList expected =
        QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);

    const QHash<QString, QStringList> parsed = Op::parseSpecComments(corpus);
    // A QHash has no stable order, so the keys are sorted as the script sorts its own. Names and
    // texts are then joined with the same signs to make the lists comparable.
    QStringList keys = parsed.keys();
    keys.sort();
    QStringList actual;
    for (const QString &key : keys)
        actual.append(key + '=' + parsed.value(key).join('|'));
    EXPECT_EQ(actual, expected);
    // Two empty lists would also be equal, so this makes sure that something was compared.
    EXPECT_FALSE(actual.isEmpty());
}

TEST(FormDescChange, DiffersOnAnyMemberButNotOnASharedCopy)
{
    const Op::TagDict base =
        descRecord({{"Fields0", "1 A word 8 optional"}, {"Comments", "# A: first"}});
    FormDesc one;
    one.setFromTaggedSpec(base);
    // This copy shares its data with the first description until one of them is changed, whereas
    // the next one is built afresh from the same record. Neither may count as different, so what
    // decides is the content.
    const FormDesc copy = one;
    EXPECT_FALSE(one.differs(copy));
    FormDesc same;
    same.setFromTaggedSpec(base);
    EXPECT_FALSE(one.differs(same));

    Op::TagDict comment = base;
    // Changes nothing but the comment text. The fields' help would be stale if this did not count
    // as a change.
    comment.insert("Comments", "# A: second");
    FormDesc other;
    other.setFromTaggedSpec(comment);
    EXPECT_TRUE(one.differs(other));

    Op::TagDict longer = base;
    longer.insert("Fields1", "2 B word 8 optional");
    // Rebuilding replaces everything, so the comment changed above is back to the base text and
    // the extra field is the sole difference.
    other.setFromTaggedSpec(longer);
    EXPECT_TRUE(one.differs(other));
    // The rebuild detached: the copy kept its single field.
    EXPECT_EQ(copy.fields().size(), 1);
}

TEST(FormDescBuiltInUser, MatchesTheTable)
{
    struct Row
    {
        const char *name;
        int code;
        int type;
        int opt;
        bool required;
        bool readOnly;
        int fmt;
        int seq;
        int maxLength;
        const char *comment;
    };
    // The flags can be checked against the option column: 5 is required and read-only, 4
    // read-only, 2 required and 0 neither. The rows follow the order of the definition, since the
    // loop compares by index.
    const Row rows[] = {
        {"User", 651, FieldDesc::Word, 5, true, true, 0, 1, 32, "The user's user name."},
        {"Email", 652, FieldDesc::Word, 2, true, false, 2, 3, 32,
         "The user's email address; for email review."},
        {"Update", 653, FieldDesc::Date, 4, false, true, 1, 2, 20,
         "The date this specification was last modified."},
        {"Access", 654, FieldDesc::Date, 4, false, true, 1, 0, 20,
         "The date this user was last active.  Read only."},
        {"FullName", 655, FieldDesc::Line, 2, true, false, 2, 0, 32, "The user's real name."},
        {"JobView", 656, FieldDesc::Line, 0, false, false, 0, 0, 64,
         "Selects jobs for inclusion during changelist creation."},
        {"Password", 657, FieldDesc::Word, 0, false, false, 0, 0, 32,
         "If set, user must have matching $ZVPASSWD on client."},
        {"Reviews", 658, FieldDesc::WordList, 0, false, false, 0, 0, 64,
         "Listing of depot files to be reviewed by user."},
    };
    ObjTest::TestStash stash(QString(), QStringLiteral("ssl:host:1666"));
    Op::FormDescList list;
    QSignalSpy updates(&list, &Op::FormDescList::formDescUpdated);
    // The call puts the built-in description in place and announces it, which is the one signal
    // counted below.
    const FormDesc desc = list.formDesc(&stash, Op::FT_User);
    // Has to stop the test on a mismatch, because the loop indexes eight fields.
    ASSERT_EQ(desc.fields().size(), 8);
    for (int i = 0; i < 8; ++i)
    {
        const Row &row = rows[i];
        const FieldDesc field = desc.fields()[i];
        EXPECT_EQ(field.name(), row.name);
        EXPECT_EQ(field.code(), row.code) << row.name;
        EXPECT_EQ(field.type(), row.type) << row.name;
        EXPECT_EQ(field.opt(), row.opt) << row.name;
        EXPECT_EQ(field.required(), row.required) << row.name;
        EXPECT_EQ(field.readOnly(), row.readOnly) << row.name;
        EXPECT_EQ(field.fmt(), row.fmt) << row.name;
        EXPECT_EQ(field.seq(), row.seq) << row.name;
        EXPECT_EQ(field.maxLength(), row.maxLength) << row.name;
        EXPECT_EQ(field.words(), 1) << row.name;
        EXPECT_EQ(field.preset(), "") << row.name;
        EXPECT_EQ(field.values(), "") << row.name;
        EXPECT_EQ(field.comments(), QStringList{row.comment}) << row.name;
    }
    // Writing the fields out gives back exactly the text they were read from, so the built-in
    // definition has to keep the item order and the omissions that the fields use when they write
    // themselves.
    EXPECT_EQ(desc.spec(), QString::fromLatin1(Op::FormDescList::builtInUserDefinition()));
    EXPECT_EQ(updates.size(), 1);
    // The built-in description does not count as loaded, which keeps it apart from one a server
    // sent.
    EXPECT_FALSE(list.isLoaded(Op::FT_User));
    // A second call finds the built-in description in place: no signal.
    list.formDesc(&stash, Op::FT_User);
    EXPECT_EQ(updates.size(), 1);
    // Other types get nothing, and no command runs without a user.
    EXPECT_TRUE(list.formDesc(&stash, Op::FT_Change).isEmpty());
    EXPECT_TRUE(stash.commands.isEmpty());
}

// Each test gets its own list, so what one test loaded cannot spare another its command. The stash
// answers a command line with the records stored for it in replies, and a line without an entry
// yields no records.
class FormDescListTest : public testing::Test
{
protected:
    ObjTest::TestStash stash{QStringLiteral("jdoe"), QStringLiteral("ssl:host:1666")};
    Op::FormDescList list;
    const QString clientSpec = QStringLiteral("zv spec -o client");
    const Op::TagDict clientReply = descRecord({{"Fields0", "301 Client word 32 key"},
                                                {"Fields1", "302 Update date 20 always"},
                                                {"Comments", "#  Client: The client name."}});
};

TEST_F(FormDescListTest, FetchesOnceAndAnnouncesChanges)
{
    // The reply must be in place before formDesc(), which runs the command and returns the
    // description in the same call.
    stash.replies.insert(clientSpec, {clientReply});
    QSignalSpy updates(&list, &Op::FormDescList::formDescUpdated);
    const FormDesc desc = list.formDesc(&stash, Op::FT_Client);
    EXPECT_EQ(stash.commands, QStringList{clientSpec});
    EXPECT_EQ(names(desc), (QStringList{"Client", "Update"}));
    EXPECT_EQ(desc.field("Client").comments(), QStringList{"The client name."});
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(updates[0][0].value<Op::FormType>(), Op::FT_Client);
    EXPECT_TRUE(list.isLoaded(Op::FT_Client));
    list.formDesc(&stash, Op::FT_Client);
    // Once loaded, the type is served from the list, so the command count stays at 1.
    EXPECT_EQ(stash.commands.size(), 1);

    // A reply equal to the one before announces nothing; a changed comment
    // line does.
    Op::Operation *op = Op::Task::create(Op::OpTypes_h::OT_Spec, QString());
    op->addArgs({QStringLiteral("-o"), QStringLiteral("client")});
    list.specTaggedData(*op, clientReply);
    EXPECT_EQ(updates.size(), 1);
    Op::TagDict changed = clientReply;
    changed.insert("Comments", "#  Client: The workspace name.");
    // The fields are the same and one comment differs, which is enough for a second announcement.
    list.specTaggedData(*op, changed);
    EXPECT_EQ(updates.size(), 2);
    // A word outside the table is ignored.
    Op::Operation *odd = Op::Task::create(Op::OpTypes_h::OT_Spec, QString());
    // The word is compared with its case: "Client" is not "client". The record is dropped, so it
    // neither replaces the client description nor sends a signal.
    odd->addArgs({QStringLiteral("-o"), QStringLiteral("Client")});
    list.specTaggedData(*odd, descRecord({{"Fields0", "1 X word 1 optional"}}));
    EXPECT_EQ(updates.size(), 2);
    // These operations were never handed to the stash, so the test has to free them itself.
    delete op;
    delete odd;
}

TEST_F(FormDescListTest, FailedFetchesAreRetriedAndUnavailableRunsNothing)
{
    // No tagged output: nothing loaded, so the next call asks again.
    EXPECT_TRUE(list.formDesc(&stash, Op::FT_Client).isEmpty());
    EXPECT_FALSE(list.isLoaded(Op::FT_Client));
    stash.replies.insert(clientSpec, {clientReply});
    EXPECT_FALSE(list.formDesc(&stash, Op::FT_Client).isEmpty());
    // One command for the failed try and one for the retry. A failure is not remembered, so
    // callers can simply ask again.
    EXPECT_EQ(stash.commands.size(), 2);

    // Unavailable stops the fetch before a command is started, which the unchanged count of 2
    // shows. The caller gets an empty description, not an error.
    stash.setStatus(Op::CS_Unavailable);
    EXPECT_TRUE(list.formDesc(&stash, Op::FT_Change).isEmpty());
    EXPECT_EQ(stash.commands.size(), 2);
    // A type outside the 14 touches no entry.
    EXPECT_TRUE(list.formDesc(&stash, Op::FormType(14)).isEmpty());
    // The lower bound needs its own check, as a negative number would index before the first
    // entry.
    EXPECT_TRUE(list.formDesc(&stash, Op::FormType(-1)).isEmpty());
}

TEST_F(FormDescListTest, EmptyReplyCountsAsLoaded)
{
    // What counts as loaded is that a record came, not that it held fields. This one has comments
    // and no field lines, so the description is empty but in place. Without that rule a type with
    // no fields would be fetched again at each call.
    stash.replies.insert(QStringLiteral("zv spec -o stream"), {descRecord({{"Comments", "# x"}})});
    EXPECT_TRUE(list.formDesc(&stash, Op::FT_Stream).isEmpty());
    EXPECT_TRUE(list.isLoaded(Op::FT_Stream));
}

} // namespace

} // namespace formdesc_test
