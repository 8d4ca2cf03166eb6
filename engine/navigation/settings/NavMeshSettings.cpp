#include "engine/navigation/settings/NavMeshSettings.h"
#include <cstring>
#include <type_traits>
#include "engine/core/log/Log.h"
#include "engine/navigation/settings/NavMeshData.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"

namespace navmeshsettings_detail
{
Object* ProduceNavMeshProjectSettings(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) NavMeshProjectSettings(label);
}
Object* ProduceNavMeshSettings(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) NavMeshSettings(label);
}
const int32_t kFirstLastAgentTypeID = int32_t(0xCB1AB31Fu);

void RunNavigationClassInitialize()
{
    if (GetNavigationClassHooks().initializeClass != nullptr)
        GetNavigationClassHooks().initializeClass();
}
void RunNavigationClassCleanup()
{
    if (GetNavigationClassHooks().cleanupClass != nullptr)
        GetNavigationClassHooks().cleanupClass();
}
} // namespace navmeshsettings_detail

NavigationClassHooks& GetNavigationClassHooks()
{
    static NavigationClassHooks hooks;
    return hooks;
}

NavMeshBuildSettings HumanoidBuildSettings()
{
    NavMeshBuildSettings s;
    s.agentClimb = 0.75f;
    return s;
}

// ---------------------------------------------------------------------------------------------
// NavMeshProjectSettings

NavMeshProjectSettings::NavMeshProjectSettings(MemLabelId label)
    : GlobalGameManager(label), m_LastAgentTypeID(0), m_Settings(kMemDynamicArray), m_SettingNames(kMemDynamicArray)
{
}

NavMeshProjectSettings::~NavMeshProjectSettings() {}

void NavMeshProjectSettings::PostLoad(int) {}
void NavMeshProjectSettings::CheckConsistency() {}

void NavMeshProjectSettings::Reset()
{
    GlobalGameManager::Reset();
    m_Areas[0].name = "Walkable";
    m_Areas[0].cost = 1.0f;
    m_Areas[1].name = "Not Walkable";
    m_Areas[1].cost = 1.0f;
    m_Areas[2].name = "Jump";
    m_Areas[2].cost = 2.0f;
    for (int i = 3; i < kAreaCount; ++i)
        m_Areas[i].cost = 1.0f;
    m_Settings.resize(1);
    m_Settings[0].agentClimb = 0.75f;
    m_SettingNames.resize(1);
    m_SettingNames[0] = "Humanoid";
    m_LastAgentTypeID = navmeshsettings_detail::kFirstLastAgentTypeID;
}

const Type* NavMeshProjectSettings::GetTypeRecord() const
{
    return &TypeStorage::NavMeshProjectSettings;
}
const Type* NavMeshProjectSettings::GetTypeStatic()
{
    return &TypeStorage::NavMeshProjectSettings;
}

void NavMeshProjectSettings::RegisterClassImplementation()
{
    ClassImplementation implementation;
    implementation.factory = navmeshsettings_detail::ProduceNavMeshProjectSettings;
    implementation.size = int32_t(sizeof(NavMeshProjectSettings));
    SetClassImplementation(TypeStorage::NavMeshProjectSettings, implementation);
}

float NavMeshProjectSettings::GetAreaCost(int index) const
{
    if (index < 0 || index >= kAreaCount)
    {
        ErrorString("Index out of bounds");
        return 0.0f;
    }
    return m_Areas[index].cost;
}

const NavMeshBuildSettings* NavMeshProjectSettings::GetSettingsByIndex(int index) const
{
    // Every index from the count up is outside, not only the one just past the end.
    if (index < 0 || size_t(index) >= m_Settings.size())
        return nullptr;
    return &m_Settings[size_t(index)];
}

void NavMeshProjectSettings::ApplyFixUps()
{
    if (std::strcmp(m_Areas[0].name.c_str(), "Default") == 0)
        m_Areas[0].name = "Walkable";
    if (m_SettingNames.empty())
        m_SettingNames.resize(1);
    if (m_SettingNames[0].empty())
        m_SettingNames[0] = "Humanoid";
    if (m_Settings.empty() || m_Settings[0].agentTypeID != 0)
        m_Settings.insert(m_Settings.begin(), HumanoidBuildSettings());
}

template <class TransferFunction>
void NavMeshProjectSettings::TransferFields(TransferFunction& transfer)
{
    GlobalGameManager::Transfer(transfer);
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
        return;
    else
    {
        transfer.SetVersion(2);
        dynamic_array<NavMeshAreaData> areas(kMemTempAlloc);
        areas.resize(kAreaCount);
        for (int i = 0; i < kAreaCount; ++i)
            areas[size_t(i)] = m_Areas[i];
        transfer.Transfer(areas, "areas");
        transfer.Align();
        if (transfer.IsReading())
        {
            bool present = true;
            if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
                present = transfer.DidReadLastProperty();
            // Fewer than 32 stored areas: the rest keep what they had.
            if (present)
                for (size_t i = 0; i < areas.size() && i < size_t(kAreaCount); ++i)
                    m_Areas[i] = areas[i];
        }
        transfer.Transfer(m_LastAgentTypeID, "m_LastAgentTypeID");
        transfer.Transfer(m_Settings, "m_Settings");
        transfer.Align();
        transfer.Transfer(m_SettingNames, "m_SettingNames");
        transfer.Align();
        ApplyFixUps();
    }
}

void NavMeshProjectSettings::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void NavMeshProjectSettings::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void NavMeshProjectSettings::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void NavMeshProjectSettings::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void NavMeshProjectSettings::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void NavMeshProjectSettings::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

NavMeshProjectSettings* GetNavMeshProjectSettings()
{
    GameManager* m = GetGameManager(kNavMeshProjectSettingsSlot);
    if (m == nullptr || !m->IsDerivedFrom(&TypeStorage::NavMeshProjectSettings))
        return nullptr;
    return static_cast<NavMeshProjectSettings*>(m);
}

// ---------------------------------------------------------------------------------------------
// NavMeshSettings

NavMeshSettings::NavMeshSettings(MemLabelId label) : LevelGameManager(label), m_NavMeshDataID(0) {}
NavMeshSettings::~NavMeshSettings() {}

const Type* NavMeshSettings::GetTypeRecord() const
{
    return &TypeStorage::NavMeshSettings;
}
const Type* NavMeshSettings::GetTypeStatic()
{
    return &TypeStorage::NavMeshSettings;
}

void NavMeshSettings::RegisterClassImplementation()
{
    ClassImplementation implementation;
    implementation.factory = navmeshsettings_detail::ProduceNavMeshSettings;
    implementation.size = int32_t(sizeof(NavMeshSettings));
    implementation.initializeClass = navmeshsettings_detail::RunNavigationClassInitialize;
    implementation.cleanupClass = navmeshsettings_detail::RunNavigationClassCleanup;
    SetClassImplementation(TypeStorage::NavMeshSettings, implementation);
}

NavMeshData* NavMeshSettings::GetNavMeshData() const
{
    return PPtr<NavMeshData>(m_NavMeshDataID).Dereference();
}

bool NavMeshSettings::ManagerQuery()
{
    return GetNavMeshData() != nullptr;
}

template <class TransferFunction>
void NavMeshSettings::TransferFields(TransferFunction& transfer)
{
    LevelGameManager::Transfer(transfer);
    transfer.SetVersion(2);
    PPtr<NavMeshData> data(m_NavMeshDataID);
    transfer.Transfer(data, "m_NavMeshData");
    if (transfer.IsReading() || transfer.IsRemapPPtrTransfer())
        m_NavMeshDataID = data.GetInstanceID();
}

void NavMeshSettings::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void NavMeshSettings::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void NavMeshSettings::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void NavMeshSettings::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void NavMeshSettings::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void NavMeshSettings::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

NavMeshSettings* GetNavMeshSettings()
{
    GameManager* m = GetGameManager(kNavMeshSettingsSlot);
    if (m == nullptr || !m->IsDerivedFrom(&TypeStorage::NavMeshSettings))
        return nullptr;
    return static_cast<NavMeshSettings*>(m);
}
