// The message catalogue as a whole: every packed code decodes back to the
// fields it was declared with, codes are unique, and each text takes as many
// distinct arguments as its entry declares.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/msgcatalog.h"

namespace msgcatalog_test
{

namespace
{

// Placeholders of a format in order, skipping %'literals'% and "%%".
std::vector<std::string> Placeholders(const char *fmt)
{
    std::vector<std::string> names;
    const std::string f(fmt);
    size_t i = 0;
    while ((i = f.find('%', i)) != std::string::npos)
    {
        if (i + 1 < f.size() && f[i + 1] == '\'')
        {
            size_t close = f.find("'%", i + 2);
            if (close == std::string::npos) break;
            i = close + 2;
            continue;
        }
        size_t close = f.find('%', i + 1);
        if (close == std::string::npos) break;
        if (close > i + 1) names.push_back(f.substr(i + 1, close - i - 1));
        i = close + 1;
    }
    return names;
}

TEST(MsgCatalog, CodesDecodeToTheirDeclaredFields)
{
    ASSERT_GT(MsgCatalog::Count(), 400);
    for (int i = 0; i < MsgCatalog::Count(); ++i)
    {
        const MsgCatalogEntry &e = MsgCatalog::Entries()[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.id->SubSystem(), e.subsystem);
        EXPECT_EQ(e.id->SubCode(), e.subcode);
        EXPECT_EQ(e.id->Severity(), e.severity);
        EXPECT_EQ(e.id->Generic(), e.generic);
        EXPECT_EQ(e.id->ArgCount(), e.args);
        EXPECT_LE(e.severity, E_FATAL);
        EXPECT_LT(e.subcode, 1024);
    }
}

TEST(MsgCatalog, NoTwoEntriesShareACode)
{
    std::set<int> codes;
    for (int i = 0; i < MsgCatalog::Count(); ++i)
    {
        const MsgCatalogEntry &e = MsgCatalog::Entries()[i];
        EXPECT_TRUE(codes.insert(e.id->code).second) << e.name;
    }
}

// Entries whose declared argument count differs from their placeholders.
// The count is part of the code a peer sends, so these stay as declared.
const std::set<std::string> declaredCountDiffers = {
    "MsgOs::NetErrorText",
    "MsgOs::AtomicRenameNotSupportedFall",
    "MsgSupp::KeyExpectedHaveValueType",
    "MsgRpc::RpcPartnerViolatedMessageOrdering",
    "MsgClient::AliasDefinitionExceedsComplexityLimit",
    "MsgFramework::OnlyLaterServersSupported",
    "MsgFramework::ErrorLineFieldSpecification",
    "MsgFramework::ClientTooOldUseServer",
    "MsgScript::ScriptRanOverLimit",
    "MsgScript::CommandRejectedClientExtension",
    "MsgScript::UnknownScriptLanguageLangVersion",
};

TEST(MsgCatalog, PlaceholderCountEqualsArgumentCount)
{
    int differing = 0;
    for (int i = 0; i < MsgCatalog::Count(); ++i)
    {
        const MsgCatalogEntry &e = MsgCatalog::Entries()[i];
        int placeholders = static_cast<int>(Placeholders(e.id->fmt).size());
        if (declaredCountDiffers.count(e.name))
        {
            EXPECT_NE(placeholders, e.args) << e.name;
            ++differing;
            continue;
        }
        EXPECT_EQ(placeholders, e.args) << e.name << ": " << e.id->fmt;
    }
    EXPECT_EQ(differing, static_cast<int>(declaredCountDiffers.size()));
}

TEST(MsgCatalog, KnownEntriesCarryTheirCodes)
{
    // (3, 38, 0) in subsystem 8, subcode 1.
    EXPECT_EQ(MsgClient::ConnectServerFailedCheckZVPORT.code,
              (3 << 28) | (0 << 24) | (38 << 16) | (8 << 10) | 1);
    EXPECT_STREQ(MsgClient::ConnectServerFailedCheckZVPORT.fmt,
                 "Connect to server failed; check $ZVPORT.");
    EXPECT_STREQ(MsgOs::DeletedHandled.fmt, "%handle%: deleted handled!");
    EXPECT_EQ(MsgCatalog::Find((8 << 10) | 1), &MsgClient::ConnectServerFailedCheckZVPORT);
    EXPECT_EQ(MsgCatalog::Find((63 << 10) | 1023), nullptr);
}

} // namespace

} // namespace msgcatalog_test
