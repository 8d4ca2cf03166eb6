#pragma once
// The manager base classes and the process-wide manager table. A manager of each kind
// (player settings, input, tags, time, ...) sits in a fixed slot, so any module reaches it
// with one indexed read. Slots 0 to 23 hold project-wide managers (GlobalGameManager),
// loaded from the global managers file; slots 24 to 27 hold the current scene's managers
// (LevelGameManager).
#include "engine/object/Object.h"

class GameManager : public Object
{
public:
    explicit GameManager(MemLabelId label) : Object(label) {}
    ~GameManager() override;

    // Clears every slot that still holds this manager. Subclasses overriding it call it.
    void CleanupBeforeDestroy() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();

    // Added after the object's operations, in this order.
    // Whether the manager's data is usable (navigation and occlusion settings answer it).
    virtual bool ManagerQuery() { return true; }
    // Called by the player when it quits (networking managers).
    virtual void ManagerStopHook() {}
    // Called once per frame by the player loop (networking managers).
    virtual void ManagerFrameHook() {}

    void RemoveFromManagerTable();
};

// Base of the project-wide managers. Transfers no field of its own.
class GlobalGameManager : public GameManager
{
public:
    explicit GlobalGameManager(MemLabelId label) : GameManager(label) {}
    ~GlobalGameManager() override;
    const Type* GetTypeRecord() const override;
    // The name of the object's actual class.
    const char* GetName() const override;
    static const Type* GetTypeStatic();
};

// Base of the per-scene managers. Transfers no field of its own.
class LevelGameManager : public GameManager
{
public:
    explicit LevelGameManager(MemLabelId label) : GameManager(label) {}
    ~LevelGameManager() override;
    const Type* GetTypeRecord() const override;
    const char* GetName() const override;
    static const Type* GetTypeStatic();
};

enum ManagerSlot
{
    kPlayerSettingsSlot = 0,
    kInputManagerSlot = 1,
    kTagManagerSlot = 2,
    kAudioManagerSlot = 3,
    kScriptMapperSlot = 4,
    kManagedRuntimeManagerSlot = 5,
    kGraphicsSettingsSlot = 6,
    kTimeManagerSlot = 7,
    kDelayedCallManagerSlot = 8,
    kPhysicsManagerSlot = 9,
    kBuildSettingsSlot = 10,
    kQualitySettingsSlot = 11,
    kResourceManagerSlot = 12,
    kNetworkManagerSlot = 13,
    kMasterServerInterfaceSlot = 14,
    kNavMeshProjectSettingsSlot = 15,
    kPhysics2DSettingsSlot = 16,
    kClusterInputManagerSlot = 17,
    kRuntimeInitializeOnLoadManagerSlot = 18,
    kCloudWebServicesManagerSlot = 19,
    kQuarnAnalyticsManagerSlot = 20,
    kQuarnConnectSettingsSlot = 21,
    kCrashReportManagerSlot = 22,
    kPerformanceReportingManagerSlot = 23,
    kOcclusionCullingSettingsSlot = 24,
    kRenderSettingsSlot = 25,
    kLightmapSettingsSlot = 26,
    kNavMeshSettingsSlot = 27,

    kGlobalManagerCount = 24,
    kManagerCount = 28
};

struct ManagerTable
{
    GameManager* managers[kManagerCount];
    // The class each slot expects (null when it is not registered in this build).
    const Type* types[kManagerCount];
};

namespace ManagerTableDetail
{
extern ManagerTable gTable;
}

// No bounds check: slots are 0 to 27.
inline GameManager* GetGameManager(int slot)
{
    return ManagerTableDetail::gTable.managers[slot];
}
inline bool HasGameManager(int slot)
{
    return ManagerTableDetail::gTable.managers[slot] != nullptr;
}
// Null clears the slot.
void SetManagerPtr(int slot, GameManager* manager);
ManagerTable& GetGameManagerTable();
// The class name a slot expects ("ClusterInputManager", ...).
const char* GetManagerSlotClassName(int slot);
// Clears the expected types, then looks every slot's class up by name (case-sensitive).
// Run once after the class tree is numbered.
void ResolveManagerTypes();
// Empties all 28 slots (module start; tests).
void ClearManagerTable();
