// Object type display names and property display texts: the literal
// names of the types without a form, the names a registered class's
// properties get by climbing its bases through the translation table, the
// table's content and its single fill, and the property names of a type.

#include <gtest/gtest.h>

#include "obj/translationmap.h"
#include "obj/typeregistry.h"
#include "teststash_fixture.h"

namespace typeregistry_test
{

namespace
{

struct DisplayCase
{
    int type;
    const char *expected;
};

TEST(TypeDisplayName, LiteralNamesAndTheTypesWithoutAName)
{
    const DisplayCase cases[] = {
        {8, "Protect"},
        {10, "Repo"},
        {12, "Triggers"},
        {13, "TypeMap"},
        {15, "CommitFile"},
        {16, "Folder"},
        {17, "File"},
        {18, "Revision"},
        {19, "Reference"},
        {20, "Shelved File"},
        {21, "Diff"},
        {22, "Text"},
        {24, "Server"},
        {25, "Reconcile"},
        {28, "Shelved Stream"},
        {29, "RepologEntry"},
        {30, "Commit"},
        {31, "Git Ref"},
        {32, ""},
        {33, "Stream"},
        {34, ""},
        {35, ""},
        {-1, ""},
    };
    for (const DisplayCase &c : cases)
        EXPECT_EQ(Obj::typeDisplayName(c.type).toStdString(), c.expected) << c.type;
    EXPECT_TRUE(Obj::isFormType(0));
    EXPECT_TRUE(Obj::isFormType(14));
    EXPECT_FALSE(Obj::isFormType(15));
}

// Registers the recording object under ids whose names are field labels,
// for the test's life only.
class RegisteredLabels : public testing::Test
{
protected:
    void SetUp() override
    {
        saved = Obj::typeRegistry();
        // Only the types below, whatever the start-up registered.
        Obj::typeRegistry().clear();
        for (int type : {0, 2, 11, 27})
            Obj::registerType(Obj::typeRegistry(), type,
                              &ObjTest::RecordingObject::staticMetaObject);
    }
    void TearDown() override { Obj::typeRegistry() = saved; }

    Obj::TypeRegistry saved;
};

TEST_F(RegisteredLabels, FormLabelsClimbToTheBaseClassTexts)
{
    // The recording object has no texts of its own: a field that the
    // object base names shows the base's text, any other its own name.
    const DisplayCase cases[] = {
        {0, "Branch"},               // label of "Branch": no text up the chain
        {11, "Name"},                // "Obj::Object_Name"
        {26, "Name"},                // label of "Name" in type 11
        {27, "Name"},  {23, "View"}, // label of "View" in type 2
        {1, ""},                     // unregistered
    };
    for (const DisplayCase &c : cases)
        EXPECT_EQ(Obj::typeDisplayName(c.type).toStdString(), c.expected) << c.type;
    EXPECT_EQ(Obj::propertyDisplayName(Obj::typeRegistry(), 27, QStringLiteral("fileSize")),
              QStringLiteral("Size"));
    EXPECT_EQ(Obj::propertyDisplayName(Obj::typeRegistry(), 27, QStringLiteral("depotPath")),
              QStringLiteral("depotPath"));
}

TEST(PropertyDisplayName, UnregisteredAndPrivateTypes)
{
    Obj::TypeRegistry registry;
    EXPECT_EQ(Obj::propertyDisplayName(registry, 12, QStringLiteral("Name")), QString());
    EXPECT_EQ(Obj::propertyDisplayName(registry, 34, QStringLiteral("depotPath")),
              QStringLiteral("depotPath"));
    const Obj::TypeInfo absent = Obj::findTypeInfo(registry, 12);
    EXPECT_EQ(absent.type, 34);
    EXPECT_EQ(absent.metaObject, nullptr);
    EXPECT_TRUE(Obj::typePropertyNames(registry, nullptr, 12).isEmpty());
}

TEST(PropertyNames, ARegisteredClassListsItsPropertiesInIndexOrder)
{
    Obj::TypeRegistry registry;
    Obj::registerType(registry, 17, &QObject::staticMetaObject);
    const Obj::TypeInfo replaced =
        Obj::registerType(registry, 17, &ObjTest::RecordingObject::staticMetaObject);
    EXPECT_EQ(replaced.metaObject, &ObjTest::RecordingObject::staticMetaObject);
    EXPECT_EQ(
        Obj::typePropertyNames(registry, nullptr, 17),
        QStringList({QStringLiteral("name"), QStringLiteral("path"), QStringLiteral("size")}));
}

struct TranslationCase
{
    const char *key;
    const char *text;
};

TEST(Translations, TheTableHoldsEveryTextOnceFilled)
{
    // The first object construction fills the table.
    ObjTest::RecordingObject object(34, nullptr, QStringLiteral("x"));
    const QHash<QString, QString> &table = Obj::translationTable();
    EXPECT_EQ(table.size(), 117) << "116 texts and the marker";
    const TranslationCase cases[] = {
        {"$$Obj::Translations", "loaded"},
        {"Obj::File_depotPath", "Depot Location"},
        {"Obj::ShelvedFile_depotPath", "File"},
        {"Obj::Client_Name", "Workspace"},
        {"Obj::Depot_Name", "Depot"},
        {"Obj::Branch_Name", "Branch Mapping"},
        {"Obj::Object_SubmittedChange", "Submitted Changelist"},
        {"Obj::Form_Description", "Description"},
        {"Obj::Group_MaxLockTime", "Max lock time (msec)"},
        {"Obj::Stream_Name", "Stream"},
        {"Obj::User_passwordChange", "Password changed"},
        {"Obj::GraphRef_sha", "SHA"},
    };
    for (const TranslationCase &c : cases)
        EXPECT_EQ(table.value(QString::fromLatin1(c.key)).toStdString(), c.text) << c.key;

    // A second construction leaves a changed table alone.
    Obj::translationTable().insert(QStringLiteral("Obj::File_depotPath"), QStringLiteral("x"));
    ObjTest::RecordingObject second(34, nullptr, QStringLiteral("y"));
    EXPECT_EQ(table.value(QStringLiteral("Obj::File_depotPath")), QStringLiteral("x"));
    Obj::translationTable().insert(QStringLiteral("Obj::File_depotPath"),
                                   QStringLiteral("Depot Location"));
}

} // namespace

} // namespace typeregistry_test
