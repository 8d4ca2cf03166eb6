#pragma once
// The navigation settings: the stored form of one agent type's build settings, the project's
// areas and agent types (class 126, manager slot 15) and the scene's pointer at its baked data
// (class 196, manager slot 27).
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/navigation/mesh/NavMeshBuildSettings.h"
#include "engine/object/GameManager.h"
#include "engine/object/serialize/SerializeTraits.h"

class NavMeshData;

// "NavMeshBuildSettings", version 2: the 13 four-byte fields in order, 52 bytes, no padding.
template <>
struct SerializeTraits<NavMeshBuildSettings>
{
    static const bool kIsBasic = false;
    static const int kBeginFlags = 0;
    static const uint64_t kMinimumStreamSize = 52;
    static const char* GetTypeString() { return "NavMeshBuildSettings"; }
    template <typename TransferFunction>
    static void Transfer(NavMeshBuildSettings& s, TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(s.agentTypeID, "agentTypeID");
        transfer.Transfer(s.agentRadius, "agentRadius");
        transfer.Transfer(s.agentHeight, "agentHeight");
        transfer.Transfer(s.agentSlope, "agentSlope");
        transfer.Transfer(s.agentClimb, "agentClimb");
        transfer.Transfer(s.ledgeDropHeight, "ledgeDropHeight");
        transfer.Transfer(s.maxJumpAcrossDistance, "maxJumpAcrossDistance");
        transfer.Transfer(s.minRegionArea, "minRegionArea");
        transfer.Transfer(s.manualCellSize, "manualCellSize");
        transfer.Transfer(s.cellSize, "cellSize");
        transfer.Transfer(s.manualTileSize, "manualTileSize");
        transfer.Transfer(s.tileSize, "tileSize");
        transfer.Transfer(s.accuratePlacement, "accuratePlacement");
    }
};

// The entry the project gives agent type 0 when it has none: the defaults with a higher climb.
NavMeshBuildSettings HumanoidBuildSettings();

struct NavMeshAreaData
{
    core::string name;
    float cost = 1.0f;

    static const uint64_t kMinimumStreamSize = 8;
    static const char* GetTypeString() { return "NavMeshAreaData"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "name");
        transfer.Transfer(cost, "cost");
    }
};

class NavMeshProjectSettings : public GlobalGameManager
{
public:
    enum
    {
        kAreaCount = 32
    };

    explicit NavMeshProjectSettings(MemLabelId label);
    ~NavMeshProjectSettings() override;

    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    // Logs "Index out of bounds" and answers 0 outside 0..31.
    float GetAreaCost(int index) const;
    int GetSettingsCount() const { return int(m_Settings.size()); }
    // Null for every index outside 0..count-1.
    const NavMeshBuildSettings* GetSettingsByIndex(int index) const;

    // The three repairs every transfer but the reference remap applies.
    void ApplyFixUps();

    static void RegisterClassImplementation();

    NavMeshAreaData m_Areas[kAreaCount];
    int32_t m_LastAgentTypeID;
    dynamic_array<NavMeshBuildSettings> m_Settings;
    dynamic_array<core::string> m_SettingNames;
};

// The project's instance in its manager slot, or null.
NavMeshProjectSettings* GetNavMeshProjectSettings();

class NavMeshSettings : public LevelGameManager
{
public:
    explicit NavMeshSettings(MemLabelId label);
    ~NavMeshSettings() override;

    void PostLoad(int) override {}
    void Reset() override {}
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    // Whether the reference names a live navigation data object.
    bool ManagerQuery() override;

    int32_t GetNavMeshDataInstanceID() const { return m_NavMeshDataID; }
    void SetNavMeshDataInstanceID(int32_t id) { m_NavMeshDataID = id; }
    NavMeshData* GetNavMeshData() const;

    static void RegisterClassImplementation();

private:
    int32_t m_NavMeshDataID; // a PPtr<NavMeshData>
};

// The current scene's instance in its manager slot, or null.
NavMeshSettings* GetNavMeshSettings();

// The navigation module's class start-up and clean-up, carried by NavMeshSettings' type record;
// filled by the navigation manager (null: nothing to do).
struct NavigationClassHooks
{
    void (*initializeClass)() = nullptr;
    void (*cleanupClass)() = nullptr;
};
NavigationClassHooks& GetNavigationClassHooks();
