#include <gtest/gtest.h>
#include <string>
#include "framework/native/ChannelRoleData.h"
#include "framework/native/NativeTypes.h"
#include "platform/managed/Class.h"
#include "tests/framework/native/NativeTestSupport.h"

namespace channelroledatatests
{
using VelmoraNative::ChannelRoleData;

class ChannelRoleDataTest : public ::testing::Test
{
protected:
    void SetUp() override { nativetest::Start(); }
};

TEST_F(ChannelRoleDataTest, ANewRecordFormatsZerosAndEmptyTextsAndMinusOneAsMinusOne)
{
    managed::Ref<ChannelRoleData> r = managed::New<ChannelRoleData>();
    EXPECT_EQ("{\"ZoneID\":0,\"ZoneName\":\"\",\"RoleLevel\":0,\"RoleName\":\"\",\"VipLevel\":0,\"Balance\":0,"
              "\"PartyID\":0,\"RoleGender\":0,\"PartyName\":\"\",\"Profession\":\"\",\"RoleID\":0,"
              "\"AccountID\":\"\",\"RoleCreateTime\":\"\",\"RolePower\":\"\",\"Extra\":\"\"}",
              nativetest::Utf8(r->Format().Get()));
    r->m_RoleID = -1;
    r->m_ZoneID = -2147483647 - 1;
    r->m_Balance = 2147483647;
    std::string text = nativetest::Utf8(r->Format().Get());
    EXPECT_NE(std::string::npos, text.find("\"RoleID\":-1,"));
    EXPECT_NE(std::string::npos, text.find("\"ZoneID\":-2147483648,"));
    EXPECT_NE(std::string::npos, text.find("\"Balance\":2147483647,"));
}

TEST_F(ChannelRoleDataTest, EveryFieldIsWrittenInFieldOrderAndLargeRoleIdsKeepEveryDigit)
{
    managed::Ref<ChannelRoleData> r = managed::New<ChannelRoleData>();
    r->m_ZoneID = 1;
    r->m_ZoneName = nativetest::Str("Zone");
    r->m_RoleLevel = 3;
    r->m_RoleName = nativetest::Str("\xE5\xBC\xA0\xE4\xB8\x89");
    r->m_VipLevel = 5;
    r->m_Balance = 6;
    r->m_PartyID = 7;
    r->m_RoleGender = 8;
    r->m_PartyName = nativetest::Str("P");
    r->m_Profession = nativetest::Str("Mage");
    r->m_RoleID = 9007199254740993LL; // not representable as a double
    r->m_AccountID = nativetest::Str("acc");
    r->m_RoleCreateTime = nativetest::Str("1700000000");
    r->m_RolePower = nativetest::Str("9000");
    r->m_Extra = nativetest::Str("e");
    EXPECT_EQ("{\"ZoneID\":1,\"ZoneName\":\"Zone\",\"RoleLevel\":3,\"RoleName\":\"\xE5\xBC\xA0\xE4\xB8\x89\","
              "\"VipLevel\":5,\"Balance\":6,\"PartyID\":7,\"RoleGender\":8,\"PartyName\":\"P\","
              "\"Profession\":\"Mage\",\"RoleID\":9007199254740993,\"AccountID\":\"acc\","
              "\"RoleCreateTime\":\"1700000000\",\"RolePower\":\"9000\",\"Extra\":\"e\"}",
              nativetest::Utf8(r->Format().Get()));
}

TEST_F(ChannelRoleDataTest, TextsAreEscapedSoAScriptTextCannotChangeAnotherField)
{
    struct Case
    {
        const char* roleName;
        const char* written;
    };
    const Case cases[] = {
        {"\",\"ZoneID\":99,\"x\":\"", "\\\",\\\"ZoneID\\\":99,\\\"x\\\":\\\""},
        {"back\\slash", "back\\\\slash"},
        {"line\nbreak\ttab\rret", "line\\nbreak\\ttab\\rret"},
        {"\x01\x1f", "\\u0001\\u001f"},
        {"}{", "}{"},
        {"sep\xE2\x80\xA8", "sep\\u2028"},
    };
    for (const Case& c : cases)
    {
        managed::Ref<ChannelRoleData> r = managed::New<ChannelRoleData>();
        r->m_RoleName = nativetest::Str(c.roleName);
        std::string text = nativetest::Utf8(r->Format().Get());
        EXPECT_NE(std::string::npos, text.find(std::string("\"RoleName\":\"") + c.written + "\",\"VipLevel\":0"))
            << text;
        EXPECT_NE(std::string::npos, text.find("{\"ZoneID\":0,")) << text;
    }
}

TEST_F(ChannelRoleDataTest, TheRegisteredClassHasAConstructorAndAPropertyPerField)
{
    managed::Class* k = VelmoraNative::RegisterChannelRoleDataClass();
    ASSERT_NE(nullptr, k);
    EXPECT_STREQ("VelmoraNative", k->nameSpace);
    EXPECT_STREQ("VelmoraNative.dll", k->GetAssemblyName());
    for (const char* key : ChannelRoleData::kKeys)
    {
        EXPECT_NE(nullptr, managed::FindMethod(k, (std::string("get_") + key).c_str(), 0)) << key;
        EXPECT_NE(nullptr, managed::FindMethod(k, (std::string("set_") + key).c_str(), 1)) << key;
    }
    // Through the registry, as the generated wrappers call it.
    managed::Ref<managed::Object> made = k->CreateInstance();
    ASSERT_TRUE(made);
    int64_t roleID = -1;
    void* args[1] = {&roleID};
    managed::Ref<managed::Exception> failure;
    managed::FindMethod(k, "set_RoleID", 1)->Invoke(made.Get(), args, failure);
    ASSERT_FALSE(failure);
    managed::Ref<managed::String> name = nativetest::Str("N");
    void* nameArgs[1] = {name.Get()};
    managed::FindMethod(k, "set_RoleName", 1)->Invoke(made.Get(), nameArgs, failure);
    managed::Ref<managed::Object> formatted = managed::FindMethod(k, "Format", 0)->Invoke(made.Get(), nullptr, failure);
    ASSERT_FALSE(failure);
    std::string text = nativetest::Utf8(static_cast<managed::String*>(formatted.Get()));
    EXPECT_NE(std::string::npos, text.find("\"RoleID\":-1,"));
    EXPECT_NE(std::string::npos, text.find("\"RoleName\":\"N\""));
    EXPECT_EQ(managed::Corlib().int64, managed::FindMethod(k, "get_RoleID", 0)->returnType);
}
} // namespace channelroledatatests
