#include <gtest/gtest.h>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/log/LogEntry.h"
#include "engine/navigation/manager/NavMeshManager.h"
#include "engine/navigation/settings/NavigationModule.h"
#include "engine/object/ClassTypes.h"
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
#include "engine/player/jobs/JobQueue.h"
#include "tests/engine/navigation/NavMeshTestSupport.h"
#include "tests/engine/navigation/runtime/NavRuntimeTestSupport.h"
#include "tools/navbake/NavBake.h"

namespace navruntimetestenvironment
{
bool SwallowConsole(int, const char*, va_list)
{
    return false;
}

void Record(const LogEntry& entry, LogType, bool)
{
    navruntimetestsupport::Logged().push_back({entry.message.c_str(), entry.mode, entry.instanceID});
}

class NavRuntimeEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetTransformClassImplementations();
        RegisterNavigationClasses();
        RegisterAndNumberNativeClasses();
        // The change systems the component classes register need the dispatch first.
        CreateTransformDispatches();
        CreateJobSystem();
        GetTypeRegistry()->InitializeAllClasses();
        GetTypeRegistry()->PostInitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        InstallTransformTransfers();
        InstallNamedObjectTransfers();
        InstallGameObjectTransfers();
        InstallBehaviourTransfers();
        EngineCallbacks::Get().logEntry().Register(&Record);
        SetConsoleHook(SwallowConsole);
    }
    void TearDown() override
    {
        EngineCallbacks::Get().logEntry().Unregister(&Record);
        GetTypeRegistry()->CleanupAllClasses();
        DestroyJobSystem();
        DestroyTransformDispatches();
        CleanupObjectModelRuntime();
    }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new NavRuntimeEnvironment);
} // namespace navruntimetestenvironment

namespace navruntimetestsupport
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
    GameObject* go =
        static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    go->SetName(name);
    Transform* t =
        static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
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

NavMeshData* MakeFloorData(float x0, float z0, float x1, float z1, float y)
{
    navbake::Geometry geometry;
    geometry.AddFloor(x0, z0, x1, z1, y);
    const navbake::Config config = navmeshtestsupport::BakeConfig();
    const float tile = navbake::TileWorldSize(config);
    const int tx1 = int((x1 - 0.001f) / tile), ty1 = int((z1 - 0.001f) / tile);
    std::vector<navbake::Tile> tiles = navbake::BakeTiles(geometry, config, 0, 0, tx1, ty1);
    NavMeshData* data =
        static_cast<NavMeshData*>(Object::Produce(&TypeStorage::NavMeshData, 0, kMemBaseObject, kCreateObjectDefault));
    data->m_NavMeshBuildSettings = navbake::BuildSettings(config);
    data->m_Position = Vector3f(0, 0, 0);
    data->m_Rotation = Quaternionf::identity();
    data->m_AgentTypeID = 0;
    for (const navbake::Tile& t : tiles)
    {
        NavMeshTileData d;
        d.m_MeshData.assign(t.blob.data(), t.blob.data() + t.blob.size());
        data->m_NavMeshTiles.push_back(d);
    }
    return data;
}

void DestroyData(NavMeshData* data)
{
    if (data != nullptr)
        DestroyObjectImmediate(data, true);
}

} // namespace navruntimetestsupport
