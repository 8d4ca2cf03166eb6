#include "engine/graphics/mesh/PrimitiveObjects.h"

#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/object/GameObject.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/TypeRegistry.h"
#include "engine/player/settings/BuiltinResourceManager.h"

namespace primitiveobjects_detail
{
struct PrimitiveRow
{
    const char* name;
    const char* meshResource;
    const char* collider;
};

const PrimitiveRow kPrimitiveRows[6] = {
    {"Sphere", "New-Sphere.fbx", "SphereCollider"},   {"Capsule", "New-Capsule.fbx", "CapsuleCollider"},
    {"Cylinder", "New-Cylinder.fbx", "CapsuleCollider"}, {"Cube", "Cube.fbx", "BoxCollider"},
    {"Plane", "New-Plane.fbx", "MeshCollider"},       {"Quad", "Quad.fbx", "MeshCollider"},
};

PrimitiveColliderHooks g_ColliderHooks;

Component* FindComponentByTypeName(GameObject& go, const char* typeName)
{
    const TypeRegistry* registry = GetTypeRegistry();
    const Type* type = registry != nullptr ? registry->FindTypeByName(typeName) : nullptr;
    return type != nullptr ? go.QueryComponentByType(type) : nullptr;
}

int32_t BuiltinMeshID(const char* resourceName)
{
    Object* mesh = GetBuiltinResourceManager().GetResource(TypeOf<Mesh>(), core::string(resourceName));
    return mesh != nullptr ? mesh->GetInstanceID() : 0;
}
} // namespace primitiveobjects_detail

PrimitiveColliderHooks& GetPrimitiveColliderHooks()
{
    return primitiveobjects_detail::g_ColliderHooks;
}

const char* GetPrimitiveName(int32_t type)
{
    return type >= 0 && type < 6 ? primitiveobjects_detail::kPrimitiveRows[type].name : nullptr;
}

const char* GetPrimitiveMeshResourceName(int32_t type)
{
    return type >= 0 && type < 6 ? primitiveobjects_detail::kPrimitiveRows[type].meshResource : nullptr;
}

GameObject* CreatePrimitive(int32_t type)
{
    namespace d = primitiveobjects_detail;
    if (type < 0 || type >= 6)
        return nullptr;
    const d::PrimitiveRow& row = d::kPrimitiveRows[type];
    GameObject* go = CreateGameObjectWithComponents(row.name, "MeshFilter", row.collider, "MeshRenderer", nullptr);
    if (go == nullptr)
        return nullptr;

    if (MeshFilter* filter = go->QueryComponent<MeshFilter>())
        filter->SetSharedMesh(d::BuiltinMeshID(row.meshResource));

    if (type == kPrimitiveCapsule || type == kPrimitiveCylinder)
    {
        Component* capsule = d::FindComponentByTypeName(*go, "CapsuleCollider");
        // The component is a CapsuleCollider (single inheritance down from Component), whose
        // definition belongs to the physics module.
        if (capsule != nullptr && GetIPhysics() != nullptr)
            GetIPhysics()->SetCapsuleHeight(*reinterpret_cast<CapsuleCollider*>(capsule), 2.0f);
    }
    else if (type == kPrimitiveCube || type == kPrimitivePlane || type == kPrimitiveQuad)
    {
        // Fitted now that the mesh is set: the size it took when added to an object without a
        // mesh is not kept.
        if (Component* collider = d::FindComponentByTypeName(*go, "Collider"))
        {
            collider->Reset();
            if (d::g_ColliderHooks.fitToGameObject != nullptr)
                d::g_ColliderHooks.fitToGameObject(*collider);
            collider->PostLoad(0);
        }
    }

    if (Renderer* renderer = static_cast<Renderer*>(go->QueryComponentByType(TypeOf<Renderer>())))
    {
        if (renderer->GetMaterialCount() < 1)
            renderer->SetMaterialCount(1);
        Material* material = GetDefaultMaterial();
        renderer->SetMaterial(material != nullptr ? material->GetInstanceID() : 0, 0);
    }
    return go;
}
