#pragma once
// ChannelRoleData: the role record the channel agent's login, logout, payment and role reports
// carry. Fifteen fields in formatting order; Format writes them as one JSON object whose
// texts are JSON strings (escaped, so no text can change another field of the record) and
// whose integers are bare decimal numbers. A null text is written as the empty text.
#include <cstdint>
#include "platform/managed/Runtime.h"

namespace VelmoraNative
{
class ChannelRoleData : public managed::Object
{
    MANAGED_OBJECT(ChannelRoleData)
public:
    // Every field zero or null.
    ChannelRoleData() = default;

    int32_t m_ZoneID = 0;                   // 1
    managed::Ref<managed::String> m_ZoneName; // 2
    int32_t m_RoleLevel = 0;                // 3
    managed::Ref<managed::String> m_RoleName; // 4
    int32_t m_VipLevel = 0;                 // 5
    int32_t m_Balance = 0;                  // 6
    int32_t m_PartyID = 0;                  // 7
    int32_t m_RoleGender = 0;               // 8
    managed::Ref<managed::String> m_PartyName;  // 9
    managed::Ref<managed::String> m_Profession; // 10
    int64_t m_RoleID = 0;                   // 11 (int64 in Lua)
    managed::Ref<managed::String> m_AccountID;      // 12
    managed::Ref<managed::String> m_RoleCreateTime; // 13
    managed::Ref<managed::String> m_RolePower;      // 14
    managed::Ref<managed::String> m_Extra;          // 15

    // The record text handed to the bridge.
    managed::Ref<managed::String> Format() const;
    // The JSON keys of the fields, in field order.
    static const char* const kKeys[15];
};

managed::Class* RegisterChannelRoleDataClass();
} // namespace VelmoraNative
