// Physics objects from outside data: the selected class is read from the fuzz bytes (binary or
// type-tree form); a manager becomes the project's for two steps, a component (a wheel collider
// too) is attached to a live game object above a ground and stepped, a material is loaded and put
// on a collider.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/GameManager.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/clone/GameObjectTransfer.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/physics/PhysicMaterial.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/physics/Rigidbody.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/terrain/TerrainCollider.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/TerrainManager.h"
#include "engine/vehicles/VehiclesModule.h"
#include "engine/vehicles/WheelCollider.h"
#include "fuzz/physicsobjects/PhysicsObjectsFuzzSetup.h"

namespace physicsobjectsfuzz
{
namespace detail
{
bool QuietPhysicsFuzz(int, const char*, va_list)
{
    return false;
}

void ReadWithTree(Object& object, dynamic_array<uint8_t>& bytes)
{
    TypeTree tree;
    GenerateTypeTree(object, tree, 0);
    MemoryCacheReader cacher(bytes);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, bytes.size(), 0);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    transfer.BeginTransfer("Base", object.GetTypeRecord()->GetName(), nullptr, 0);
    object.Transfer(transfer);
    transfer.EndTransfer();
    transfer.GetCachedReader().End();
}

GameObject* MakeObject(const Vector3f& at)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    go->AddComponentInternal(t);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();
    t->SetPosition(at);
    return go;
}

PhysicsManager* s_ProjectManager = nullptr;
TerrainData* s_Terrain = nullptr;

TerrainData* MakeTerrainData()
{
    TerrainData* data = static_cast<TerrainData*>(Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
    data->Reset();
    Heightmap& h = data->GetHeightmap();
    h.m_Levels = 0;
    h.m_Heights.clear_dealloc();
    h.EnsureResolution();
    h.m_Scale = Vector3f(1.0f, 4.0f, 1.0f);
    for (int x = 0; x < h.m_Width; ++x)
        for (int z = 0; z < h.m_Height; ++z)
            h.SetSample(x, z, int16_t((x * 977 + z * 131) % 20000));
    h.RefreshPatches(0, 0, h.m_Width, h.m_Height);
    GameObject* prefab = MakeObject(Vector3f(0.0f, 100.0f, 0.0f));
    Component* trunk = static_cast<Component*>(Object::Produce(&TypeStorage::CapsuleCollider, 0, kMemBaseObject, kCreateObjectDefault));
    trunk->Reset();
    prefab->AddComponentInternal(trunk);
    TreeDatabase& trees = data->GetTreeStore();
    TreePrototypeData prototype;
    prototype.prefab = prefab->GetInstanceID();
    trees.m_TreePrototypes.push_back(prototype);
    for (int i = 0; i < 70; ++i)
    {
        TreeInstance t;
        t.position = Vector3f(float(i % 9) / 8.0f, 0.1f, float(i / 9) / 8.0f);
        t.widthScale = 1.0f;
        t.heightScale = 1.5f;
        trees.m_TreeInstances.push_back(t);
    }
    return data;
}
} // namespace detail

const Type* ClassOfSelector(uint8_t selector)
{
    static const Type* const classes[kClassCount] = {&TypeStorage::PhysicsManager, &TypeStorage::BoxCollider,
                                                     &TypeStorage::SphereCollider, &TypeStorage::CapsuleCollider,
                                                     &TypeStorage::Rigidbody,      &TypeStorage::PhysicMaterial,
                                                     &TypeStorage::WheelCollider,  &TypeStorage::TerrainCollider};
    return classes[(selector & 7) % kClassCount];
}

void InitializeOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    InitializeObjectModelRuntime();
    SetGameObjectClassImplementation();
    SetTransformClassImplementations();
    PhysicsManager::RegisterClassImplementation();
    RegisterPhysicsClasses();
    WheelCollider::RegisterClass();
    TerrainData::RegisterClassImplementation();
    TerrainCollider::RegisterClass();
    RegisterAndNumberNativeClasses();
    GetTypeRegistry()->InitializeAllClasses();
    GetMessageHandler().ResolveCallbacks();
    InstallTransformTransfers();
    InstallNamedObjectTransfers();
    InstallGameObjectTransfers();
    CreateTransformDispatches();
    SetConsoleHook(detail::QuietPhysicsFuzz);
    detail::s_ProjectManager = static_cast<PhysicsManager*>(
        Object::Produce(&TypeStorage::PhysicsManager, 0, kMemBaseObject, kCreateObjectDefault));
    detail::s_ProjectManager->Reset();
    SetManagerPtr(kPhysicsManagerSlot, detail::s_ProjectManager);
    detail::s_ProjectManager->PostLoad(0);
    // Wheels take slots of their body's vehicle through the vehicles module.
    static ModuleCallbacks modules;
    RegisterVehiclesModule(modules);
    modules.initialize.Invoke<>();
    // Terrain colliders read from the bytes are pointed at one small hill with a few trees.
    InitializeTerrainManager();
    detail::s_Terrain = detail::MakeTerrainData();
}
} // namespace physicsobjectsfuzz

#ifndef QUARN_PHYSICS_SEED_MAKER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace f = physicsobjectsfuzz;
    f::InitializeOnce();
    if (size < 1)
        return 0;
    const uint8_t selector = data[0];
    const Type* type = f::ClassOfSelector(selector);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data + 1, data + size);
    Object* object = Object::Produce(type, 0, kMemBaseObject, kCreateObjectDefault);
    object->Reset();
    if ((selector & 8) != 0)
        f::detail::ReadWithTree(*object, bytes);
    else
        ReadObjectFromBuffer(*object, bytes);
    object->CheckConsistency();
    // A component whose stored owner is a live game object has just joined that object: attaching
    // it to the test holder as well would leave it listed by two objects, one of them stale once
    // it is destroyed. It is destroyed where the data put it.
    if (object->Is<Component>() && static_cast<Component*>(object)->GetGameObjectPtr() != nullptr)
    {
        DestroyObjectImmediate(object, true);
        return 0;
    }

    GameObject* ground = f::detail::MakeObject(Vector3f(0.0f, -0.5f, 0.0f));
    BoxCollider* floor = static_cast<BoxCollider*>(Object::Produce(&TypeStorage::BoxCollider, 0, kMemBaseObject, kCreateObjectDefault));
    floor->Reset();
    ground->AddComponentInternal(floor);
    GameObject* holder = f::detail::MakeObject(Vector3f(0.0f, 2.0f, 0.0f));
    if (type == &TypeStorage::PhysicsManager)
    {
        PhysicsManager* manager = static_cast<PhysicsManager*>(object);
        SetManagerPtr(kPhysicsManagerSlot, manager);
        manager->PostLoad(0);
        Component* body = static_cast<Component*>(Object::Produce(&TypeStorage::Rigidbody, 0, kMemBaseObject, kCreateObjectDefault));
        body->Reset();
        Component* box = static_cast<Component*>(Object::Produce(&TypeStorage::BoxCollider, 0, kMemBaseObject, kCreateObjectDefault));
        box->Reset();
        holder->AddComponentInternal(box);
        holder->AddComponentInternal(body);
        manager->Simulate(0.02f);
        manager->Simulate(0.02f);
        DestroyObjectImmediate(holder, true);
        holder = nullptr;
        manager->CleanupBeforeDestroy();
        DeleteObject(manager);
        SetManagerPtr(kPhysicsManagerSlot, f::detail::s_ProjectManager);
        GetPhysicsScene()->setSimulationEventCallback(f::detail::s_ProjectManager);
        f::detail::s_ProjectManager->PostLoad(0);
    }
    else if (type == &TypeStorage::PhysicMaterial)
    {
        PhysicMaterial* material = static_cast<PhysicMaterial*>(object);
        material->PostLoad(0);
        SphereCollider* sphere = static_cast<SphereCollider*>(Object::Produce(&TypeStorage::SphereCollider, 0, kMemBaseObject, kCreateObjectDefault));
        sphere->Reset();
        holder->AddComponentInternal(sphere);
        sphere->SetMaterial(material->GetInstanceID());
        Component* body = static_cast<Component*>(Object::Produce(&TypeStorage::Rigidbody, 0, kMemBaseObject, kCreateObjectDefault));
        body->Reset();
        holder->AddComponentInternal(body);
        GetPhysicsManager().Simulate(0.02f);
        DestroyObjectImmediate(holder, true);
        holder = nullptr;
        DestroyObjectImmediate(material, true);
    }
    else
    {
        Component* component = static_cast<Component*>(object);
        holder->AddComponentInternal(component);
        if (type == &TypeStorage::TerrainCollider)
        {
            TerrainCollider* collider = static_cast<TerrainCollider*>(component);
            collider->SetTerrainData(0);
            collider->SetTerrainData(f::detail::s_Terrain->GetInstanceID());
        }
        if (type != &TypeStorage::Rigidbody)
        {
            Component* body = static_cast<Component*>(Object::Produce(&TypeStorage::Rigidbody, 0, kMemBaseObject, kCreateObjectDefault));
            body->Reset();
            holder->AddComponentInternal(body);
        }
        else
        {
            Component* box = static_cast<Component*>(Object::Produce(&TypeStorage::BoxCollider, 0, kMemBaseObject, kCreateObjectDefault));
            box->Reset();
            holder->AddComponentInternal(box);
        }
        GetPhysicsManager().Simulate(0.02f);
        GetPhysicsManager().Simulate(0.02f);
    }
    if (holder != nullptr)
        DestroyObjectImmediate(holder, true);
    DestroyObjectImmediate(ground, true);
    return 0;
}
#endif
