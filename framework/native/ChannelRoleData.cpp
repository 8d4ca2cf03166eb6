#include "framework/native/ChannelRoleData.h"

#include <string>
#include "framework/native/NativeTypes.h"
#include "platform/managed/ClassBuilder.h"

namespace VelmoraNative
{
namespace channelroledata_detail
{
void AppendKey(std::u16string& out, const char* key)
{
    out.push_back(u'"');
    for (const char* c = key; *c != '\0'; ++c)
        out.push_back(char16_t(*c));
    out.append(u"\":");
}

void AppendInteger(std::u16string& out, int64_t value)
{
    std::string digits = std::to_string(value);
    for (char c : digits)
        out.push_back(char16_t(c));
}

// A JSON string: quote, backslash and every control character escaped.
void AppendText(std::u16string& out, const managed::String* text)
{
    static const char16_t kHex[] = u"0123456789abcdef";
    out.push_back(u'"');
    if (text != nullptr)
    {
        const char16_t* chars = text->GetChars();
        for (int32_t i = 0; i < text->GetLength(); ++i)
        {
            char16_t c = chars[i];
            switch (c)
            {
            case u'"': out.append(u"\\\""); break;
            case u'\\': out.append(u"\\\\"); break;
            case u'\b': out.append(u"\\b"); break;
            case u'\f': out.append(u"\\f"); break;
            case u'\n': out.append(u"\\n"); break;
            case u'\r': out.append(u"\\r"); break;
            case u'\t': out.append(u"\\t"); break;
            default:
                if (c < 0x20 || c == 0x2028 || c == 0x2029)
                {
                    out.append(u"\\u");
                    out.push_back(kHex[(c >> 12) & 0xF]);
                    out.push_back(kHex[(c >> 8) & 0xF]);
                    out.push_back(kHex[(c >> 4) & 0xF]);
                    out.push_back(kHex[c & 0xF]);
                }
                else
                    out.push_back(c);
            }
        }
    }
    out.push_back(u'"');
}

template <int32_t ChannelRoleData::*M>
int32_t GetInt(ChannelRoleData* self)
{
    return self->*M;
}
template <int32_t ChannelRoleData::*M>
void SetInt(ChannelRoleData* self, int32_t value)
{
    self->*M = value;
}
template <managed::Ref<managed::String> ChannelRoleData::*M>
managed::Ref<managed::String> GetText(ChannelRoleData* self)
{
    return self->*M;
}
template <managed::Ref<managed::String> ChannelRoleData::*M>
void SetText(ChannelRoleData* self, managed::String* value)
{
    self->*M = managed::Ref<managed::String>(value);
}
int64_t GetRoleID(ChannelRoleData* self)
{
    return self->m_RoleID;
}
void SetRoleID(ChannelRoleData* self, int64_t value)
{
    self->m_RoleID = value;
}
managed::Ref<managed::String> FormatRecord(ChannelRoleData* self)
{
    return self->Format();
}
} // namespace channelroledata_detail

const char* const ChannelRoleData::kKeys[15] = {
    "ZoneID",    "ZoneName",   "RoleLevel", "RoleName",  "VipLevel",       "Balance",   "PartyID", "RoleGender",
    "PartyName", "Profession", "RoleID",    "AccountID", "RoleCreateTime", "RolePower", "Extra"};

managed::Ref<managed::String> ChannelRoleData::Format() const
{
    namespace d = channelroledata_detail;
    std::u16string out;
    out.reserve(256);
    out.push_back(u'{');
    int field = 0;
    auto integer = [&](int64_t value) {
        if (field != 0)
            out.push_back(u',');
        d::AppendKey(out, kKeys[field++]);
        d::AppendInteger(out, value);
    };
    auto text = [&](const managed::Ref<managed::String>& value) {
        if (field != 0)
            out.push_back(u',');
        d::AppendKey(out, kKeys[field++]);
        d::AppendText(out, value.Get());
    };
    integer(m_ZoneID);
    text(m_ZoneName);
    integer(m_RoleLevel);
    text(m_RoleName);
    integer(m_VipLevel);
    integer(m_Balance);
    integer(m_PartyID);
    integer(m_RoleGender);
    text(m_PartyName);
    text(m_Profession);
    integer(m_RoleID);
    text(m_AccountID);
    text(m_RoleCreateTime);
    text(m_RolePower);
    text(m_Extra);
    out.push_back(u'}');
    return managed::String::NewUTF16(out.data(), int32_t(out.size()));
}

managed::Class* RegisterChannelRoleDataClass()
{
    namespace d = channelroledata_detail;
    typedef ChannelRoleData R;
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage(kNativeAssembly);
        return managed::ClassBuilder<R>(*image, kNativeNamespace, "ChannelRoleData")
            .Constructor<>()
            .Field("m_ZoneID", &R::m_ZoneID, managed::kFieldPrivate)
            .Field("m_ZoneName", &R::m_ZoneName, managed::kFieldPrivate)
            .Field("m_RoleLevel", &R::m_RoleLevel, managed::kFieldPrivate)
            .Field("m_RoleName", &R::m_RoleName, managed::kFieldPrivate)
            .Field("m_VipLevel", &R::m_VipLevel, managed::kFieldPrivate)
            .Field("m_Balance", &R::m_Balance, managed::kFieldPrivate)
            .Field("m_PartyID", &R::m_PartyID, managed::kFieldPrivate)
            .Field("m_RoleGender", &R::m_RoleGender, managed::kFieldPrivate)
            .Field("m_PartyName", &R::m_PartyName, managed::kFieldPrivate)
            .Field("m_Profession", &R::m_Profession, managed::kFieldPrivate)
            .Field("m_RoleID", &R::m_RoleID, managed::kFieldPrivate)
            .Field("m_AccountID", &R::m_AccountID, managed::kFieldPrivate)
            .Field("m_RoleCreateTime", &R::m_RoleCreateTime, managed::kFieldPrivate)
            .Field("m_RolePower", &R::m_RolePower, managed::kFieldPrivate)
            .Field("m_Extra", &R::m_Extra, managed::kFieldPrivate)
            .SelfMethod("get_ZoneID", &d::GetInt<&R::m_ZoneID>)
            .SelfMethod("set_ZoneID", &d::SetInt<&R::m_ZoneID>)
            .SelfMethod("get_ZoneName", &d::GetText<&R::m_ZoneName>)
            .SelfMethod("set_ZoneName", &d::SetText<&R::m_ZoneName>)
            .SelfMethod("get_RoleLevel", &d::GetInt<&R::m_RoleLevel>)
            .SelfMethod("set_RoleLevel", &d::SetInt<&R::m_RoleLevel>)
            .SelfMethod("get_RoleName", &d::GetText<&R::m_RoleName>)
            .SelfMethod("set_RoleName", &d::SetText<&R::m_RoleName>)
            .SelfMethod("get_VipLevel", &d::GetInt<&R::m_VipLevel>)
            .SelfMethod("set_VipLevel", &d::SetInt<&R::m_VipLevel>)
            .SelfMethod("get_Balance", &d::GetInt<&R::m_Balance>)
            .SelfMethod("set_Balance", &d::SetInt<&R::m_Balance>)
            .SelfMethod("get_PartyID", &d::GetInt<&R::m_PartyID>)
            .SelfMethod("set_PartyID", &d::SetInt<&R::m_PartyID>)
            .SelfMethod("get_RoleGender", &d::GetInt<&R::m_RoleGender>)
            .SelfMethod("set_RoleGender", &d::SetInt<&R::m_RoleGender>)
            .SelfMethod("get_PartyName", &d::GetText<&R::m_PartyName>)
            .SelfMethod("set_PartyName", &d::SetText<&R::m_PartyName>)
            .SelfMethod("get_Profession", &d::GetText<&R::m_Profession>)
            .SelfMethod("set_Profession", &d::SetText<&R::m_Profession>)
            .SelfMethod("get_RoleID", &d::GetRoleID)
            .SelfMethod("set_RoleID", &d::SetRoleID)
            .SelfMethod("get_AccountID", &d::GetText<&R::m_AccountID>)
            .SelfMethod("set_AccountID", &d::SetText<&R::m_AccountID>)
            .SelfMethod("get_RoleCreateTime", &d::GetText<&R::m_RoleCreateTime>)
            .SelfMethod("set_RoleCreateTime", &d::SetText<&R::m_RoleCreateTime>)
            .SelfMethod("get_RolePower", &d::GetText<&R::m_RolePower>)
            .SelfMethod("set_RolePower", &d::SetText<&R::m_RolePower>)
            .SelfMethod("get_Extra", &d::GetText<&R::m_Extra>)
            .SelfMethod("set_Extra", &d::SetText<&R::m_Extra>)
            .SelfMethod("Format", &d::FormatRecord)
            .Get();
    }();
    return klass;
}
} // namespace VelmoraNative
