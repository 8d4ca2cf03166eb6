// The object model, the job system, the physics module and the terrain classes started once for
// the terrain collider tests, with the terrain manager and the terrain physics service.
#include <gtest/gtest.h>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/clone/GameObjectTransfer.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PhysicsModule.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/terrain/TerrainCollider.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/TerrainManager.h"

namespace terraincolliderenvironment
{
bool QuietConsole(int, const char*, va_list)
{
    return false;
}

class TerrainColliderEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetTransformClassImplementations();
        PhysicsManager::RegisterClassImplementation();
        RegisterPhysicsClasses();
        RegisterMeshClass();
        TerrainData::RegisterClassImplementation();
        TerrainCollider::RegisterClass();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        InstallTransformTransfers();
        InstallNamedObjectTransfers();
        InstallGameObjectTransfers();
        CreateTransformDispatches();
        CreateJobSystem();
        SetConsoleHook(QuietConsole);
        manager = static_cast<PhysicsManager*>(
            Object::Produce(&TypeStorage::PhysicsManager, 0, kMemBaseObject, kCreateObjectDefault));
        manager->Reset();
        SetManagerPtr(kPhysicsManagerSlot, manager);
        manager->PostLoad(0);
        RegisterPhysicsModule(moduleCallbacks);
        moduleCallbacks.initialize.Invoke<>();
        InitializeTerrainManager();
        CreateTerrainPhysicsModule();
    }
    void TearDown() override
    {
        DestroyTerrainPhysicsModule();
        CleanupTerrainManager();
        moduleCallbacks.cleanup.Invoke<>();
        SetManagerPtr(kPhysicsManagerSlot, nullptr);
        manager->CleanupBeforeDestroy();
        DeleteObject(manager);
        DestroyJobSystem();
        GetTypeRegistry()->CleanupAllClasses();
        DestroyTransformDispatches();
        CleanupObjectModelRuntime();
    }
    PhysicsManager* manager = nullptr;
    ModuleCallbacks moduleCallbacks;
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new TerrainColliderEnvironment);
} // namespace terraincolliderenvironment
