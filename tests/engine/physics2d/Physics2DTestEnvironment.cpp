#include <gtest/gtest.h>

#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/log/LogEntry.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/clone/GameObjectTransfer.h"
#include "engine/object/serialize/BehaviourTransfer.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/physics2d/Physics2DModule.h"
#include "engine/physics2d/Physics2DSettings.h"
#include "engine/physics2d/PhysicsManager2D.h"
#include "engine/player/ModuleCallbacks.h"
#include "tests/engine/physics2d/Physics2DTestSupport.h"

namespace physics2dtestenvironment
{
bool SwallowConsole(int, const char*, va_list)
{
    return false;
}

void Record(const LogEntry& entry, LogType, bool)
{
    physics2dtestsupport::Logged().push_back({entry.message.c_str(), entry.mode, entry.instanceID});
}

Physics2DSettings* gSettings = nullptr;

class Physics2DEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetTransformClassImplementations();
        SetBehaviourClassImplementation();
        RegisterPhysics2DClasses();
        RegisterAndNumberNativeClasses();
        RegisterPhysics2DModule(moduleCallbacks);
        moduleCallbacks.initialize.Invoke<>();
        // The settings class's initialisation creates the world (zero gravity until loaded).
        GetTypeRegistry()->InitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        InstallTransformTransfers();
        InstallNamedObjectTransfers();
        InstallGameObjectTransfers();
        InstallBehaviourTransfers();
        CreateTransformDispatches();
        EngineCallbacks::Get().logEntry().Register(&Record);
        SetConsoleHook(SwallowConsole);
        gSettings = static_cast<Physics2DSettings*>(
            Object::Produce(&TypeStorage::Physics2DSettings, 0, kMemBaseObject, kCreateObjectDefault));
        gSettings->Reset();
        SetManagerPtr(kPhysics2DSettingsSlot, gSettings);
        gSettings->PostLoad(0);
    }
    void TearDown() override
    {
        SetManagerPtr(kPhysics2DSettingsSlot, nullptr);
        DeleteObject(gSettings);
        EngineCallbacks::Get().logEntry().Unregister(&Record);
        GetTypeRegistry()->CleanupAllClasses();
        moduleCallbacks.cleanup.Invoke<>();
        DestroyTransformDispatches();
        CleanupObjectModelRuntime();
    }
    ModuleCallbacks moduleCallbacks;
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new Physics2DEnvironment);
} // namespace physics2dtestenvironment

namespace physics2dtestsupport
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

Physics2DSettings& Settings()
{
    return *physics2dtestenvironment::gSettings;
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
        GetPhysicsManager2DPtr()->Simulate(dt);
}
} // namespace physics2dtestsupport
