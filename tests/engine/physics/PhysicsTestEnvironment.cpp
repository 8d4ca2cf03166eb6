#include <gtest/gtest.h>

#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/log/LogEntry.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/physics/CollisionMeshCooking.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/GameManager.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/clone/GameObjectTransfer.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PhysicsModule.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/vehicles/VehiclesModule.h"
#include "engine/vehicles/WheelCollider.h"
#include "tests/engine/physics/PhysicsTestSupport.h"

namespace physicstestenvironment
{
// The console stays quiet: entries are checked through the log callbacks.
bool SwallowConsole(int, const char*, va_list)
{
    return false;
}

void Record(const LogEntry& entry, LogType, bool)
{
    physicstestsupport::Logged().push_back({entry.message.c_str(), entry.mode, entry.instanceID});
}

class PhysicsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetTransformClassImplementations();
        PhysicsManager::RegisterClassImplementation();
        RegisterPhysicsClasses();
        WheelCollider::RegisterClass();
        // Mesh colliders reference meshes by instance id.
        RegisterMeshClass();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        InstallTransformTransfers();
        InstallNamedObjectTransfers();
        InstallGameObjectTransfers();
        CreateTransformDispatches();
        CreateJobSystem();
        EngineCallbacks::Get().logEntry().Register(&Record);
        SetConsoleHook(SwallowConsole);
        manager = static_cast<PhysicsManager*>(
            Object::Produce(&TypeStorage::PhysicsManager, 0, kMemBaseObject, kCreateObjectDefault));
        manager->Reset();
        SetManagerPtr(kPhysicsManagerSlot, manager);
        manager->PostLoad(0);
        // The module's start-up: its interfaces (raycasts, cooking, mesh hooks). The vehicles
        // module first, as in the client, so that the physics start-up finds it.
        RegisterVehiclesModule(moduleCallbacks);
        RegisterPhysicsModule(moduleCallbacks);
        moduleCallbacks.initialize.Invoke<>();
    }
    void TearDown() override
    {
        moduleCallbacks.cleanup.Invoke<>();
        SetManagerPtr(kPhysicsManagerSlot, nullptr);
        manager->CleanupBeforeDestroy();
        DeleteObject(manager);
        EngineCallbacks::Get().logEntry().Unregister(&Record);
        DestroyJobSystem();
        GetTypeRegistry()->CleanupAllClasses();
        DestroyTransformDispatches();
        CleanupObjectModelRuntime();
    }
    PhysicsManager* manager = nullptr;
    ModuleCallbacks moduleCallbacks;
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new PhysicsEnvironment);
} // namespace physicstestenvironment

namespace physicstestsupport
{
std::vector<LoggedMessage>& Logged()
{
    static std::vector<LoggedMessage> messages;
    return messages;
}

int CountLogged(const std::string& text)
{
    int n = 0;
    for (const LoggedMessage& m : Logged())
        n += m.text == text ? 1 : 0;
    return n;
}

void ClearLogged()
{
    Logged().clear();
}

GameObject* MakeObject(const char* name, const Vector3f& position, Transform* parent)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    go->SetName(name);
    Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    go->AddComponentInternal(t);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();
    if (parent != nullptr)
        t->SetParent(parent);
    t->SetPosition(position);
    return go;
}

Component* AddComponent(GameObject& go, const Type* type)
{
    Component* c = static_cast<Component*>(Object::Produce(type, 0, kMemBaseObject, kCreateObjectDefault));
    c->Reset();
    // Attaching runs the component's load with the activation mode.
    go.AddComponentInternal(c);
    return c;
}

void Destroy(GameObject* go)
{
    if (go != nullptr)
        DestroyObjectImmediate(go, true);
}

void Step(int count, float dt)
{
    for (int i = 0; i < count; ++i)
        GetPhysicsManager().Simulate(dt);
}
} // namespace physicstestsupport
