#include "engine/physics/PhysicsAudio.h"
#include "engine/physics/PhysicsModule.h"

#include <cmath>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/GameObject.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/Collider.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/physics/CollisionMeshCooking.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/PhysicsContacts.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PhysicsQuery.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/physics/Rigidbody.h"
#include "engine/player/ModuleCallbacks.h"

namespace
{
void CopyVector(const Vector3f& v, float out[3])
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}
void CopyQuaternion(const Quaternionf& q, float out[4])
{
    out[0] = q.x;
    out[1] = q.y;
    out[2] = q.z;
    out[3] = q.w;
}

void CollectColliders(Transform& t, bool includeInactive, bool includeDisabled, dynamic_array<Collider*>& out)
{
    GameObject* go = t.GetGameObjectPtr();
    if (go == nullptr || (!includeInactive && !go->IsActive()))
        return;
    for (int i = 0; i < go->GetComponentCount(); ++i)
    {
        Component* c = go->GetComponentPtrAtIndex(i);
        if (c != nullptr && c->Is<Collider>() && (includeDisabled || static_cast<Collider*>(c)->GetEnabled()))
            out.push_back(static_cast<Collider*>(c));
    }
    for (Transform* child : t.GetChildren())
        CollectColliders(*child, includeInactive, includeDisabled, out);
}

// Operations of later parts (scene queries, mesh cooking, height fields, collision records) take
// their absent path until those parts land.
class PhysicsModule : public IPhysics
{
public:
    // `visitor` is a PhysicsQuery::OverlapVisitor.
    void VisitorOverlap(const float* center, const float* halfExtents, const float* orientation, void* visitor) override
    {
        PhysicsQuery* query = GetPhysicsQuery();
        if (query == nullptr || visitor == nullptr)
            return;
        query->VisitorOverlap(Vector3f(center[0], center[1], center[2]),
                              Vector3f(halfExtents[0], halfExtents[1], halfExtents[2]),
                              Quaternionf(orientation[0], orientation[1], orientation[2], orientation[3]),
                              *static_cast<PhysicsQuery::OverlapVisitor*>(visitor));
    }
    bool DescribeCollider(Collider* collider, PhysicsColliderDescription& out) override
    {
        if (collider == nullptr || collider->GetGameObjectPtr() == nullptr)
            return false;
        const Transform& t = collider->GetGameObject().GetTransform();
        if (BoxCollider* box = dynamic_cast<BoxCollider*>(collider))
        {
            out.type = 1;
            CopyVector(t.TransformPoint(box->GetCenter()), out.position);
            CopyQuaternion(t.GetRotation(), out.rotation);
            const Vector3f s = t.GetWorldScale();
            for (int i = 0; i < 3; ++i)
                out.size[i] = std::fabs(box->GetSize()[i] * s[i]);
            return true;
        }
        if (SphereCollider* sphere = dynamic_cast<SphereCollider*>(collider))
        {
            out.type = 2;
            CopyVector(t.TransformPoint(sphere->GetCenter()), out.position);
            CopyQuaternion(t.GetRotation(), out.rotation);
            const Vector3f s = t.GetWorldScale();
            const float largest = std::fmax(std::fabs(s.x), std::fmax(std::fabs(s.y), std::fabs(s.z)));
            const float d = 2.0f * std::fabs(sphere->GetRadius()) * largest;
            out.size[0] = out.size[1] = out.size[2] = d;
            return true;
        }
        if (CapsuleCollider* capsule = dynamic_cast<CapsuleCollider*>(collider))
        {
            out.type = 3;
            CopyVector(t.TransformPoint(capsule->GetCenter()), out.position);
            // The capsule's axis (kit X) maps onto y.
            const Quaternionf toY(0.0f, 0.0f, 0.70710677f, 0.70710677f);
            CopyQuaternion(t.GetRotation() * capsule->GetAxisRotation() * toY, out.rotation);
            float r, halfHeight;
            capsule->ComputeGeometry(r, halfHeight);
            out.size[0] = out.size[2] = 2.0f * r;
            out.size[1] = 2.0f * halfHeight + 2.0f * r;
            return true;
        }
        return false;
    }
    void GetCollidersInHierarchy(GameObject& go, bool includeInactive, bool includeDisabled, void* outList) override
    {
        dynamic_array<Collider*>& out = *static_cast<dynamic_array<Collider*>*>(outList);
        CollectColliders(go.GetTransform(), includeInactive, includeDisabled, out);
    }
    void SetBodyState(Rigidbody& body, const PhysicsBodyState& state) override
    {
        body.SetPosition(Vector3f(state.position[0], state.position[1], state.position[2]));
        body.SetRotation(Quaternionf(state.rotation[0], state.rotation[1], state.rotation[2], state.rotation[3]));
        body.SetVelocity(Vector3f(state.velocity[0], state.velocity[1], state.velocity[2]));
        body.SetAngularVelocity(Vector3f(state.angularVelocity[0], state.angularVelocity[1], state.angularVelocity[2]));
    }
    void GetBodyState(Rigidbody& body, PhysicsBodyState& state) override
    {
        CopyVector(body.GetPosition(), state.position);
        CopyQuaternion(body.GetRotation(), state.rotation);
        CopyVector(body.GetVelocity(), state.velocity);
        CopyVector(body.GetAngularVelocity(), state.angularVelocity);
    }
    void GetBodyVelocity(Rigidbody& body, float out[3]) override { CopyVector(body.GetVelocity(), out); }
    void GetGravity(float out[3]) override
    {
        PhysicsManager* manager = GetPhysicsManagerPtr();
        CopyVector(manager != nullptr ? manager->GetGravity() : Vector3f(0.0f, -9.81f, 0.0f), out);
    }
    bool IsBodyKinematic(Rigidbody& body) override { return body.GetIsKinematic(); }
    void SetCapsuleHeight(CapsuleCollider& capsule, float height) override { capsule.SetHeight(height); }
    void* MakeScriptingCollision(void* record) override
    {
        return record != nullptr ? ::MakeScriptingCollision(*static_cast<const CollisionRecord*>(record)) : nullptr;
    }
    int32_t GetColliderMaterial(Collider& collider) override { return collider.GetMaterialID(); }
    int32_t GetMeshColliderMesh(Collider& collider) override
    {
        MeshCollider* meshCollider = dynamic_cast<MeshCollider*>(&collider);
        return meshCollider != nullptr ? meshCollider->GetSharedMeshID() : 0;
    }
    // `mesh` is a Mesh, `matrix` a 4x4 column-major transform; the answer a kit mesh (PxBase).
    void* CreateKitMesh(void* mesh, bool convex, bool inflate, const float* matrix, int transformType,
                        float skinWidth) override
    {
        if (mesh == nullptr)
            return nullptr;
        Matrix4x4f transform;
        transform.SetIdentity();
        if (matrix != nullptr)
            for (int i = 0; i < 16; ++i)
                transform.m_Data[i] = matrix[i];
        return CreateKitMeshFromMesh(*static_cast<Mesh*>(mesh), convex, inflate, transform, transformType, skinWidth);
    }
    // `outBytes` is a dynamic_array<uint8_t>.
    bool CookMeshToBytes(void* mesh, bool convex, bool inflate, int targetPlatform, void* outBytes) override
    {
        if (outBytes == nullptr)
            return false;
        dynamic_array<uint8_t>& out = *static_cast<dynamic_array<uint8_t>*>(outBytes);
        if (mesh == nullptr)
        {
            out.clear();
            return false;
        }
        return ::CookMeshToBytes(*static_cast<Mesh*>(mesh), convex, inflate, targetPlatform != 0, out);
    }
    void ReleaseKitObject14(void* object) override { ReleaseKitMesh(object); }
    void* CreateHeightField(const void*) override { return nullptr; }
    void ReleaseKitObject16(void*) override {}
    void ReleaseKitObject17(void* object) override { ReleaseKitMesh(object); }
    void* CreateKitMeshFromBytes(bool convex, const void* bytes, uint32_t size) override
    {
        return ::CreateKitMeshFromBytes(convex, bytes, size);
    }
    void Free(void* block) override
    {
        if (block != nullptr)
            QUARN_FREE(kMemPhysics, block);
    }
};

// The raycast interface other modules reach through the registry.
class PhysXRaycast : public IRaycast
{
public:
    bool Raycast(const float origin[3], const float direction[3], uint32_t mask, int triggerInteraction, RaycastHit& hit,
                 float maxDistance) override
    {
        PhysicsQuery* query = GetPhysicsQuery();
        if (query == nullptr)
            return false;
        PhysicsRay ray{Vector3f(origin[0], origin[1], origin[2]), Vector3f(direction[0], direction[1], direction[2])};
        return query->Raycast(ray, hit, maxDistance, mask, triggerInteraction);
    }
    void RaycastAll(const float origin[3], const float direction[3], uint32_t mask, int triggerInteraction, void* outHits,
                    float maxDistance) override
    {
        PhysicsQuery* query = GetPhysicsQuery();
        if (query == nullptr || outHits == nullptr)
            return;
        PhysicsRay ray{Vector3f(origin[0], origin[1], origin[2]), Vector3f(direction[0], direction[1], direction[2])};
        dynamic_array<RaycastHit>& out = *static_cast<dynamic_array<RaycastHit>*>(outHits);
        for (const RaycastHit& h : query->RaycastAll(ray, maxDistance, mask, triggerInteraction))
            out.push_back(h);
    }
    GameObject* GetHitGameObject(const RaycastHit& hit) override
    {
        if (hit.collider == nullptr)
            return nullptr;
        if (Rigidbody* body = hit.collider->GetRigidbody())
            return body->GetGameObjectPtr();
        return hit.collider->GetGameObjectPtr();
    }
};

PhysicsModule* s_PhysicsModule = nullptr;
PhysXRaycast* s_Raycast = nullptr;

void PhysicsModuleInitialize()
{
    s_PhysicsModule = QUARN_NEW(PhysicsModule, kMemPhysics)();
    SetIPhysics(s_PhysicsModule);
    s_Raycast = QUARN_NEW(PhysXRaycast, kMemPhysics)();
    SetIRaycast(s_Raycast);
    // Scripts receiving collision messages get "Collision" objects made from the records.
    InstallPhysicsMessageConversion();
    InstallMeshCollisionHooks();
}

void PhysicsModuleLateInitialize() {}

void PhysicsModuleCleanup()
{
    if (GetIPhysics() == s_PhysicsModule)
        SetIPhysics(nullptr);
    QUARN_DELETE(s_PhysicsModule, kMemPhysics);
    s_PhysicsModule = nullptr;
    SetMeshPhysicsHooks(MeshPhysicsHooks());
    ReleaseKitCooking();
    if (GetIRaycast() == s_Raycast)
        SetIRaycast(nullptr);
    QUARN_DELETE(s_Raycast, kMemPhysics);
    s_Raycast = nullptr;
}
} // namespace

void RegisterPhysicsModule(ModuleCallbacks& callbacks)
{
    // Audio sources read a rigid body's velocity through the physics module.
    ConnectPhysicsToAudio();
    callbacks.initializeLate.Register(&PhysicsModuleLateInitialize);
    callbacks.initialize.Register(&PhysicsModuleInitialize);
    callbacks.cleanup.Register(&PhysicsModuleCleanup);
}
