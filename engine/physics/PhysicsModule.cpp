#include "engine/physics/PhysicsAudio.h"
#include "engine/physics/PhysicsModule.h"
#include "engine/physics/PhysicsGlue.h"
#include "engine/physics/bindings/PhysicsScriptingClasses.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/GameObject.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/Collider.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/PrimitiveObjects.h"
#include "engine/graphics/renderer/MeshRenderer.h"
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
    // The description's 32-bit samples (height in the low half, material 0 and the tessellation
    // bit in the third byte, material 1 in the fourth) are the kit's sample records as they lie.
    void* CreateHeightField(const void* description) override
    {
        physx::PxPhysics* sdk = GetPhysicsSDK();
        if (description == nullptr || sdk == nullptr)
            return nullptr;
        const PhysicsHeightFieldDescription& d = *static_cast<const PhysicsHeightFieldDescription*>(description);
        physx::PxHeightFieldDesc desc;
        desc.nbRows = d.rows;
        desc.nbColumns = d.columns;
        desc.format = d.format < 0 ? 0u : uint32_t(d.format);
        desc.samples.data = d.samples;
        desc.samples.stride = d.sampleStride;
        desc.thickness = d.thickness;
        desc.convexEdgeThreshold = d.convexEdgeThreshold;
        desc.flags = d.flags;
        return sdk->createHeightField(desc);
    }
    void ReleaseKitObject16(void* object) override { ReleaseKitMesh(object); }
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

// Candidate shapes of a particle batch: the pre-filter applies the cast filter and records the
// shape instead of accepting it, so the kit reports nothing.
class CandidateCollector : public CastFilter
{
public:
    CandidateCollector(uint32_t mask, int maxCount, dynamic_array<physx::PxShape*>& out)
        : CastFilter(physx::PxQueryHitType::eTOUCH, mask, 0), m_Max(maxCount), m_Out(out)
    {
    }
    physx::PxQueryHitType::Enum preFilter(const physx::PxFilterData& data, const physx::PxShape* shape,
                                          const physx::PxRigidActor* actor, physx::PxU32& flags) override
    {
        // The kit offers no height fields: every candidate goes into the one list.
        if (CastFilter::preFilter(data, shape, actor, flags) != physx::PxQueryHitType::eNONE &&
            int(m_Out.size()) < m_Max)
            m_Out.push_back(const_cast<physx::PxShape*>(shape));
        return physx::PxQueryHitType::eNONE;
    }

private:
    int m_Max;
    dynamic_array<physx::PxShape*>& m_Out;
};

struct LaneBox
{
    Vector3f min, max;
};

bool BoxesTouch(const LaneBox& a, const LaneBox& b)
{
    return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y && a.min.z <= b.max.z &&
           a.max.z >= b.min.z;
}

template <class Block>
LaneBox LaneBoxOf(const Block& b, int lane)
{
    const Vector3f start(b.startX[lane], b.startY[lane], b.startZ[lane]);
    const Vector3f end(b.endX[lane], b.endY[lane], b.endZ[lane]);
    const Vector3f center = (start + end) * 0.5f;
    const Vector3f half = Vector3f(std::fabs(end.x - start.x), std::fabs(end.y - start.y), std::fabs(end.z - start.z)) * 0.5f +
                          Vector3f(b.radius[lane], b.radius[lane], b.radius[lane]);
    return LaneBox{center - half, center + half};
}

// The batch's box: every start and end of every lane, grown by the largest radius.
template <class Block>
LaneBox BatchBox(const Block* blocks, int blockCount)
{
    LaneBox box{Vector3f(FLT_MAX, FLT_MAX, FLT_MAX), Vector3f(-FLT_MAX, -FLT_MAX, -FLT_MAX)};
    float radius = 0.0f;
    for (int i = 0; i < blockCount; ++i)
        for (int lane = 0; lane < 4; ++lane)
        {
            const Block& b = blocks[i];
            const float xs[2] = {b.startX[lane], b.endX[lane]}, ys[2] = {b.startY[lane], b.endY[lane]},
                        zs[2] = {b.startZ[lane], b.endZ[lane]};
            for (int k = 0; k < 2; ++k)
            {
                box.min = Vector3f(std::fmin(box.min.x, xs[k]), std::fmin(box.min.y, ys[k]), std::fmin(box.min.z, zs[k]));
                box.max = Vector3f(std::fmax(box.max.x, xs[k]), std::fmax(box.max.y, ys[k]), std::fmax(box.max.z, zs[k]));
            }
            radius = std::fmax(radius, b.radius[lane]);
        }
    const float grow = radius + 1e-5f;
    box.min = box.min - Vector3f(grow, grow, grow);
    box.max = box.max + Vector3f(grow, grow, grow);
    return box;
}

LaneBox ShapeBox(const physx::PxShape& shape)
{
    const physx::PxBounds3 b = shape.getWorldBounds(1.0f);
    return LaneBox{Vector3f(b.minimum.x - 1e-5f, b.minimum.y - 1e-5f, b.minimum.z - 1e-5f),
                   Vector3f(b.maximum.x + 1e-5f, b.maximum.y + 1e-5f, b.maximum.z + 1e-5f)};
}

physx::PxTransform ShapeWorldPose(const physx::PxShape& shape)
{
    return shape.getActor()->getGlobalPose() * shape.getLocalPose();
}

// The raycast interface other modules reach through the registry.
class PhysXRaycast : public IRaycast
{
public:
    void SweepParticlesAgainstWorld(const float stepValues[4], const ParticleSweepBlock* blocks, int blockCount,
                                    int particleCount, const ParticleCollisionParameters& parameters,
                                    void* outCollisions, void* outForces) override
    {
        physx::PxScene* scene = GetPhysicsScene();
        if (scene == nullptr || parameters.maxCandidates <= 0 || blocks == nullptr || blockCount <= 0)
            return;
        dynamic_array<ParticleWorldCollision>* collisions = static_cast<dynamic_array<ParticleWorldCollision>*>(outCollisions);
        dynamic_array<ParticleForceRecord>* forces = static_cast<dynamic_array<ParticleForceRecord>*>(outForces);
        const LaneBox batch = BatchBox(blocks, blockCount);
        dynamic_array<physx::PxShape*> candidates(kMemTempAlloc);
        candidates.reserve(size_t(parameters.maxCandidates));
        {
            CandidateCollector collector(uint32_t(parameters.layerMask), parameters.maxCandidates, candidates);
            const Vector3f center = (batch.min + batch.max) * 0.5f, half = (batch.max - batch.min) * 0.5f;
            physx::PxOverlapBuffer none;
            physx::PxU32 flags = physx::PxQueryFlag::eSTATIC | physx::PxQueryFlag::ePREFILTER;
            if (parameters.collideWithDynamic != 0)
                flags |= physx::PxQueryFlag::eDYNAMIC;
            scene->overlap(physx::PxBoxGeometry(ToPx(half)), physx::PxTransform(ToPx(center)), none,
                           physx::PxQueryFilterData(flags), &collector);
        }
        dynamic_array<LaneBox> boxes(kMemTempAlloc);
        boxes.reserve(candidates.size());
        for (physx::PxShape* shape : candidates)
            boxes.push_back(ShapeBox(*shape));
        const float dt = stepValues != nullptr ? stepValues[0] : 0.0f;
        for (int i = 0; i < blockCount; ++i)
        {
            const ParticleSweepBlock& block = blocks[i];
            LaneBox lanes[4];
            bool touches = false;
            for (int lane = 0; lane < 4; ++lane)
            {
                lanes[lane] = LaneBoxOf(block, lane);
                for (const LaneBox& c : boxes)
                    touches = touches || BoxesTouch(lanes[lane], c);
            }
            if (!touches)
                continue;
            for (int lane = 0; lane < 4; ++lane)
            {
                if (block.index[lane] >= particleCount)
                    continue;
                SweepLane(block, lane, lanes[lane], candidates, boxes, dt, parameters, collisions, forces);
            }
        }
    }

    void ApplyParticleCollisionForces(const ParticleForceRecord* records, size_t count) override
    {
        for (size_t i = 0; i < count; ++i)
            if (records[i].body != nullptr)
                records[i].body->AddForceAtPosition(Vector3f(records[i].force[0], records[i].force[1], records[i].force[2]),
                                                    Vector3f(records[i].point[0], records[i].point[1], records[i].point[2]),
                                                    0);
    }

    void TestParticlesAgainstColliders(ParticleTestBlock* blocks, int blockCount, Collider* const* colliders,
                                       int colliderCount) override
    {
        if (blocks == nullptr || blockCount <= 0 || colliders == nullptr || colliderCount <= 0)
            return;
        const LaneBox batch = BatchBox(blocks, blockCount);
        dynamic_array<physx::PxShape*> candidates(kMemTempAlloc);
        dynamic_array<LaneBox> boxes(kMemTempAlloc);
        for (int i = 0; i < colliderCount; ++i)
        {
            Collider* c = colliders[i];
            if (c == nullptr || c->GetGameObjectPtr() == nullptr || !c->GetGameObject().IsActive() || c->GetShape() == nullptr)
                continue;
            const LaneBox box = ShapeBox(*c->GetShape());
            // Strict overlap with the batch's box.
            if (box.min.x < batch.max.x && box.max.x > batch.min.x && box.min.y < batch.max.y && box.max.y > batch.min.y &&
                box.min.z < batch.max.z && box.max.z > batch.min.z)
            {
                candidates.push_back(c->GetShape());
                boxes.push_back(box);
            }
        }
        if (candidates.empty())
            return;
        for (int i = 0; i < blockCount; ++i)
        {
            ParticleTestBlock& block = blocks[i];
            LaneBox lanes[4];
            bool touches = false;
            for (int lane = 0; lane < 4; ++lane)
            {
                lanes[lane] = LaneBoxOf(block, lane);
                for (const LaneBox& c : boxes)
                    touches = touches || BoxesTouch(lanes[lane], c);
            }
            if (!touches)
                continue;
            for (int lane = 0; lane < 4; ++lane)
            {
                const Vector3f start(block.startX[lane], block.startY[lane], block.startZ[lane]);
                const Vector3f delta = Vector3f(block.endX[lane], block.endY[lane], block.endZ[lane]) - start;
                const float length = Magnitude(delta);
                const Vector3f direction = length > 1e-30f ? delta / length : Vector3f(0.0f, 1.0f, 0.0f);
                int result = 0;
                for (size_t c = 0; c < candidates.size() && result == 0; ++c)
                {
                    if (!BoxesTouch(lanes[lane], boxes[c]))
                        continue;
                    physx::PxSweepHit hit;
                    const physx::PxGeometryHolder g = candidates[c]->getGeometry();
                    if (physx::PxGeometryQuery::sweep(ToPx(direction), length, physx::PxSphereGeometry(block.radius[lane]),
                                                      physx::PxTransform(ToPx(start)), g.any(), ShapeWorldPose(*candidates[c]),
                                                      hit, 0))
                        result = 1;
                }
                block.result[lane] = result;
            }
        }
    }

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

private:
    // One particle swept (as a slightly shrunk sphere) against the candidates its box touches.
    static void SweepLane(const ParticleSweepBlock& block, int lane, const LaneBox& laneBox,
                          const dynamic_array<physx::PxShape*>& candidates, const dynamic_array<LaneBox>& boxes, float dt,
                          const ParticleCollisionParameters& parameters, dynamic_array<ParticleWorldCollision>* collisions,
                          dynamic_array<ParticleForceRecord>* forces)
    {
        const Vector3f start(block.startX[lane], block.startY[lane], block.startZ[lane]);
        const Vector3f end(block.endX[lane], block.endY[lane], block.endZ[lane]);
        const float length = Magnitude(end - start);
        const Vector3f direction = length > 1e-6f ? (end - start) / length : Vector3f(0.0f, 0.0f, 0.0f);
        const float radius = block.radius[lane];
        const float skin = 0.151f * radius;
        const physx::PxSphereGeometry sphere(std::fmax(radius - skin, 1e-6f));
        float best = std::numeric_limits<float>::infinity();
        Collider* result = nullptr;
        ParticleWorldCollision record{};
        Vector3f hitPoint, normal;
        for (size_t c = 0; c < candidates.size(); ++c)
        {
            if (!BoxesTouch(laneBox, boxes[c]) || candidates[c] == nullptr)
                continue;
            physx::PxSweepHit hit;
            const physx::PxGeometryHolder g = candidates[c]->getGeometry();
            if (!physx::PxGeometryQuery::sweep(ToPx(direction), length + skin, sphere, physx::PxTransform(ToPx(start)),
                                               g.any(), ShapeWorldPose(*candidates[c]), hit,
                                               physx::PxHitFlag::eNORMAL | physx::PxHitFlag::eDISTANCE | physx::PxHitFlag::eMTD))
                continue;
            const float d = hit.distance - skin;
            Collider* collider = static_cast<Collider*>(candidates[c]->userData);
            if (!(d < best) || collider == nullptr)
                continue;
            if (collider->SupportsTrigger() && collider->GetIsTrigger())
                continue;
            Rigidbody* body = collider->GetRigidbody();
            record.colliderInstanceID = collider->GetInstanceID();
            record.bodyOrColliderInstanceID = body != nullptr ? body->GetInstanceID() : collider->GetInstanceID();
            normal = FromPx(hit.normal);
            if (hit.distance > 0.0f)
            {
                hitPoint = start + direction * d;
                best = d;
                result = collider;
                continue;
            }
            if (hit.distance == 0.0f)
            {
                result = nullptr;
                break;
            }
            // Starting inside: pushed out along the separation.
            hitPoint = start - normal * d;
            normal = -normal;
            result = collider;
            break;
        }
        if (result == nullptr)
            return;
        record.particleIndex = block.index[lane];
        for (int k = 0; k < 3; ++k)
        {
            record.start[k] = start[k];
            record.direction[k] = direction[k];
            record.normal[k] = normal[k];
            record.point[k] = hitPoint[k];
        }
        if (collisions != nullptr)
            collisions->push_back(record);
        Rigidbody* body = result->GetRigidbody();
        float force = parameters.colliderForce;
        if (!IsPlayMode() || body == nullptr || body->GetIsKinematic() || !(force > 0.0f) || forces == nullptr || !(dt > 0.0f))
            return;
        const Vector3f velocity = (end - start) / dt;
        const float speed = Magnitude(velocity);
        const Vector3f travel = speed > 0.0f ? velocity / speed : Vector3f(0.0f, 0.0f, 0.0f);
        if (parameters.forceByAngle != 0)
            force *= std::fmax(0.0f, -Dot(travel, normal));
        if (parameters.forceBySpeed != 0)
            force *= speed;
        if (parameters.forceBySize != 0)
            force *= radius * radius * radius * 4.1887903f;
        ParticleForceRecord push{};
        for (int k = 0; k < 3; ++k)
        {
            push.force[k] = travel[k] * force;
            push.point[k] = hitPoint[k];
        }
        push.body = body;
        forces->push_back(push);
    }
};

// Colliders of primitive objects fitted to the object's mesh: a box to the mesh's local bounds,
// a mesh collider given the mesh itself.
int32_t PrimitiveFilterMesh(GameObject& go)
{
    const MeshFilter* filter = go.QueryComponent<MeshFilter>();
    return filter != nullptr ? filter->GetSharedMesh() : 0;
}

void FitPrimitiveCollider(Component& collider)
{
    GameObject* go = collider.GetGameObjectPtr();
    if (go == nullptr)
        return;
    if (collider.Is<BoxCollider>())
    {
        const MeshFilter* filter = go->QueryComponent<MeshFilter>();
        const Mesh* mesh = filter != nullptr ? filter->GetSharedMeshPtr() : nullptr;
        if (mesh == nullptr)
            return;
        const AABB& bounds = mesh->GetLocalAABB();
        BoxCollider& box = static_cast<BoxCollider&>(collider);
        box.SetSize(bounds.extent * 2.0f);
        box.SetCenter(bounds.center);
    }
    else if (collider.Is<MeshCollider>())
        static_cast<MeshCollider&>(collider).SetSharedMesh(PrimitiveFilterMesh(*go));
}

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
    GetPrimitiveColliderHooks().fitToGameObject = &FitPrimitiveCollider;
    if (GetMeshColliderHooks().getMeshFilterMesh == nullptr)
        GetMeshColliderHooks().getMeshFilterMesh = &PrimitiveFilterMesh;
    RegisterPhysicsScriptingCalls();
}

void PhysicsModuleLateInitialize() {}

void PhysicsModuleCleanup()
{
    // A module stops only after its jobs have finished.
    WaitForKitJobs();
    if (GetIPhysics() == s_PhysicsModule)
        SetIPhysics(nullptr);
    QUARN_DELETE(s_PhysicsModule, kMemPhysics);
    s_PhysicsModule = nullptr;
    SetMeshPhysicsHooks(MeshPhysicsHooks());
    GetPrimitiveColliderHooks().fitToGameObject = nullptr;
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
