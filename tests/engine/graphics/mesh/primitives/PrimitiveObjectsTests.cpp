// CreatePrimitive on the object model with the mesh components, materials and the 3D physics
// module: names, components in order, collider adjustments (capsule height, box and mesh
// collider fitted to the mesh) and the default material. No built-in resource file exists here,
// so the built-in meshes are missing (instance id 0, the manager's message) and the fit is
// checked on meshes set by the test.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/log/LogEntry.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/PrimitiveObjects.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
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
#include "engine/player/services/ComponentRules.h"
#include "engine/player/settings/BuiltinResourceManager.h"

namespace primitiveobjectstests
{
std::vector<std::string>& Logged()
{
    static std::vector<std::string> messages;
    return messages;
}

void Record(const LogEntry& entry, LogType, bool)
{
    Logged().push_back(entry.message.c_str());
}

bool QuietConsole(int, const char*, va_list)
{
    return false;
}

class PrimitiveEnvironment : public ::testing::Environment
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
        RegisterRendererClasses();
        RegisterMeshRendererClasses();
        RegisterShaderClasses();
        RegisterMaterialClass();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        InstallTransformTransfers();
        InstallNamedObjectTransfers();
        InstallGameObjectTransfers();
        // Components added by name bring their required ones (the transform) along.
        InstallComponentRuleServices();
        // The resource list without its file: every lookup misses.
        GetBuiltinResourceManager().Initialize();
        CreateTransformDispatches();
        CreateJobSystem();
        EngineCallbacks::Get().logEntry().Register(&Record);
        SetConsoleHook(QuietConsole);
        manager = static_cast<PhysicsManager*>(
            Object::Produce(&TypeStorage::PhysicsManager, 0, kMemBaseObject, kCreateObjectDefault));
        manager->Reset();
        SetManagerPtr(kPhysicsManagerSlot, manager);
        manager->PostLoad(0);
        RegisterPhysicsModule(callbacks);
        callbacks.initialize.Invoke<>();
    }
    void TearDown() override
    {
        callbacks.cleanup.Invoke<>();
        CleanupBuiltinResourceManager();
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
    ModuleCallbacks callbacks;
};
::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new PrimitiveEnvironment);

class PrimitiveObjectsTest : public ::testing::Test
{
protected:
    void SetUp() override { Logged().clear(); }
    void TearDown() override
    {
        for (GameObject* go : m_Objects)
            DestroyObjectImmediate(go, true);
        for (Object* o : m_Assets)
            DestroyObjectImmediate(o, true);
    }
    GameObject* Keep(GameObject* go)
    {
        if (go != nullptr)
            m_Objects.push_back(go);
        return go;
    }
    // An axis-aligned box mesh from `low` to `high` (its eight corners, two faces indexed).
    Mesh* BoxMesh(const Vector3f& low, const Vector3f& high)
    {
        Mesh* mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
        mesh->Reset();
        mesh->PostLoad(0);
        Vector3f v[8];
        for (int i = 0; i < 8; ++i)
            v[i] = Vector3f((i & 1) ? high.x : low.x, (i & 2) ? high.y : low.y, (i & 4) ? high.z : low.z);
        mesh->SetVertices(v, 8);
        const int32_t tris[12] = {0, 1, 2, 2, 1, 3, 4, 6, 5, 5, 6, 7};
        mesh->SetIndicesFrom32(tris, 12, 0, kMeshTopologyTriangles, true);
        m_Assets.push_back(mesh);
        return mesh;
    }
    static std::vector<std::string> ComponentClasses(const GameObject& go)
    {
        std::vector<std::string> names;
        for (int i = 0; i < go.GetComponentCount(); ++i)
            names.push_back(go.GetComponentAtIndex(i).GetTypeRecord()->GetName());
        return names;
    }

    std::vector<GameObject*> m_Objects;
    std::vector<Object*> m_Assets;
};

TEST_F(PrimitiveObjectsTest, TypesOutsideTheSixCreateNothing)
{
    EXPECT_EQ(CreatePrimitive(6), nullptr);
    EXPECT_EQ(CreatePrimitive(-1), nullptr);
    EXPECT_TRUE(Logged().empty());
    EXPECT_EQ(GetPrimitiveName(6), nullptr);
}

TEST_F(PrimitiveObjectsTest, EachTypeHasItsNameComponentsAndDefaultMaterial)
{
    struct Row
    {
        int type;
        const char* name;
        const char* collider;
        const char* mesh;
    };
    const Row rows[] = {{0, "Sphere", "SphereCollider", "New-Sphere.fbx"},
                        {1, "Capsule", "CapsuleCollider", "New-Capsule.fbx"},
                        {2, "Cylinder", "CapsuleCollider", "New-Cylinder.fbx"},
                        {3, "Cube", "BoxCollider", "Cube.fbx"},
                        {4, "Plane", "MeshCollider", "New-Plane.fbx"},
                        {5, "Quad", "MeshCollider", "Quad.fbx"}};
    Material* material = GetDefaultMaterial();
    for (const Row& row : rows)
    {
        GameObject* go = Keep(CreatePrimitive(row.type));
        ASSERT_NE(go, nullptr) << row.name;
        EXPECT_STREQ(go->GetName(), row.name);
        EXPECT_EQ(ComponentClasses(*go),
                  (std::vector<std::string>{"Transform", "MeshFilter", row.collider, "MeshRenderer"}))
            << row.name;
        EXPECT_STREQ(GetPrimitiveMeshResourceName(row.type), row.mesh);
        // Without a resource file the mesh is missing: instance id 0, the manager says why.
        EXPECT_EQ(go->QueryComponent<MeshFilter>()->GetSharedMesh(), 0);
        const Renderer* renderer = go->QueryComponent<MeshRenderer>();
        ASSERT_NE(renderer, nullptr);
        ASSERT_EQ(renderer->GetMaterialCount(), 1);
        EXPECT_EQ(renderer->GetMaterial(0), material != nullptr ? material->GetInstanceID() : 0);
    }
    EXPECT_EQ(std::count(Logged().begin(), Logged().end(),
                         std::string("The resource Cube.fbx could not be loaded from the resource file!")),
              1);
}

TEST_F(PrimitiveObjectsTest, CapsulesAreTwoHigh)
{
    for (int type : {kPrimitiveCapsule, kPrimitiveCylinder})
    {
        GameObject* go = Keep(CreatePrimitive(type));
        ASSERT_NE(go, nullptr);
        const CapsuleCollider* capsule = go->QueryComponent<CapsuleCollider>();
        ASSERT_NE(capsule, nullptr);
        EXPECT_EQ(capsule->GetHeight(), 2.0f);
        EXPECT_EQ(capsule->GetRadius(), 0.5f);
    }
    const SphereCollider* sphere = Keep(CreatePrimitive(kPrimitiveSphere))->QueryComponent<SphereCollider>();
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->GetRadius(), 0.5f);
}

TEST_F(PrimitiveObjectsTest, CollidersAreFittedToTheObjectsMesh)
{
    // A box collider added before its object had a mesh keeps the unit size until fitted.
    GameObject* go = Keep(CreatePrimitive(kPrimitiveCube));
    ASSERT_NE(go, nullptr);
    BoxCollider* box = go->QueryComponent<BoxCollider>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetSize().x, 1.0f);
    Mesh* mesh = BoxMesh(Vector3f(-1, 0, -3), Vector3f(1, 4, 3));
    go->QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
    ASSERT_NE(GetPrimitiveColliderHooks().fitToGameObject, nullptr);
    GetPrimitiveColliderHooks().fitToGameObject(*box);
    EXPECT_EQ(box->GetSize().x, 2.0f);
    EXPECT_EQ(box->GetSize().y, 4.0f);
    EXPECT_EQ(box->GetSize().z, 6.0f);
    EXPECT_EQ(box->GetCenter().y, 2.0f);
    EXPECT_EQ(box->GetCenter().x, 0.0f);

    // A mesh collider takes the mesh of the object's filter.
    GameObject* plane = Keep(CreatePrimitive(kPrimitivePlane));
    ASSERT_NE(plane, nullptr);
    MeshCollider* collider = plane->QueryComponent<MeshCollider>();
    ASSERT_NE(collider, nullptr);
    plane->QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
    GetPrimitiveColliderHooks().fitToGameObject(*collider);
    EXPECT_EQ(collider->GetSharedMeshID(), mesh->GetInstanceID());
}
} // namespace primitiveobjectstests
