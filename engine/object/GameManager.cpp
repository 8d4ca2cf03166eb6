#include "engine/object/GameManager.h"

#include "engine/object/ClassTypes.h"
#include "engine/object/TypeRegistry.h"

namespace ManagerTableDetail
{
// Zero-initialised before any static constructor runs, so the table is empty at module start.
ManagerTable gTable;
} // namespace ManagerTableDetail

using ManagerTableDetail::gTable;

namespace
{
const char* const kManagerSlotClassNames[kManagerCount] = {
    "PlayerSettings",
    "InputManager",
    "TagManager",
    "AudioManager",
    "ScriptMapper",
    "ManagedRuntimeManager",
    "GraphicsSettings",
    "TimeManager",
    "DelayedCallManager",
    "PhysicsManager",
    "BuildSettings",
    "QualitySettings",
    "ResourceManager",
    "NetworkManager",
    "MasterServerInterface",
    "NavMeshProjectSettings",
    "Physics2DSettings",
    "ClusterInputManager",
    "RuntimeInitializeOnLoadManager",
    "CloudWebServicesManager",
    "QuarnAnalyticsManager",
    "QuarnConnectSettings",
    "CrashReportManager",
    "PerformanceReportingManager",
    "OcclusionCullingSettings",
    "RenderSettings",
    "LightmapSettings",
    "NavMeshSettings",
};

const char* ActualClassName(const Object& object)
{
    const Type* type = object.GetType();
    return type != nullptr ? type->GetName() : "";
}
} // namespace

// A manager destroyed without the object's destruction steps (on the stack, say) must not
// stay reachable through the table either.
GameManager::~GameManager()
{
    RemoveFromManagerTable();
}

void GameManager::CleanupBeforeDestroy()
{
    RemoveFromManagerTable();
    Object::CleanupBeforeDestroy();
}

void GameManager::RemoveFromManagerTable()
{
    for (int i = 0; i < kManagerCount; ++i)
        if (gTable.managers[i] == this)
            gTable.managers[i] = nullptr;
}

const Type* GameManager::GetTypeRecord() const
{
    return &TypeStorage::GameManager;
}

const Type* GameManager::GetTypeStatic()
{
    return &TypeStorage::GameManager;
}

GlobalGameManager::~GlobalGameManager() {}

const Type* GlobalGameManager::GetTypeRecord() const
{
    return &TypeStorage::GlobalGameManager;
}

const Type* GlobalGameManager::GetTypeStatic()
{
    return &TypeStorage::GlobalGameManager;
}

const char* GlobalGameManager::GetName() const
{
    return ActualClassName(*this);
}

LevelGameManager::~LevelGameManager() {}

const Type* LevelGameManager::GetTypeRecord() const
{
    return &TypeStorage::LevelGameManager;
}

const Type* LevelGameManager::GetTypeStatic()
{
    return &TypeStorage::LevelGameManager;
}

const char* LevelGameManager::GetName() const
{
    return ActualClassName(*this);
}

void SetManagerPtr(int slot, GameManager* manager)
{
    gTable.managers[slot] = manager;
}

ManagerTable& GetGameManagerTable()
{
    return gTable;
}

const char* GetManagerSlotClassName(int slot)
{
    return slot >= 0 && slot < kManagerCount ? kManagerSlotClassNames[slot] : "";
}

void ResolveManagerTypes()
{
    for (int i = 0; i < kManagerCount; ++i)
        gTable.types[i] = nullptr;
    TypeRegistry* registry = GetTypeRegistry();
    if (registry == nullptr)
        return;
    for (int i = 0; i < kManagerCount; ++i)
        gTable.types[i] = registry->FindTypeByName(kManagerSlotClassNames[i]);
}

void ClearManagerTable()
{
    for (int i = 0; i < kManagerCount; ++i)
        gTable.managers[i] = nullptr;
}
