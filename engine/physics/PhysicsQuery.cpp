#include "engine/physics/PhysicsQuery.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/VertexData.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/Collider.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PhysicsMath.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/physics/Rigidbody.h"

namespace physicsquery_detail
{
using namespace physx;

const PxU32 kClosestFlags = PxQueryFlag::eSTATIC | PxQueryFlag::eDYNAMIC | PxQueryFlag::ePREFILTER | PxQueryFlag::ePOSTFILTER;
const PxU32 kOverlapFlags = PxQueryFlag::eSTATIC | PxQueryFlag::eDYNAMIC | PxQueryFlag::ePREFILTER;
const PxU32 kCheckFlags =
    PxQueryFlag::eSTATIC | PxQueryFlag::eDYNAMIC | PxQueryFlag::ePREFILTER | PxQueryFlag::eANY_HIT | PxQueryFlag::eNO_BLOCK;
const float kMaxSphereRadius = 9.2233715e18f;

float KitDistance(float maxDistance)
{
    return std::isinf(maxDistance) && maxDistance > 0.0f ? FLT_MAX : maxDistance;
}

// Converting a kit hit: collider from the shape, location copied; rays keep (u, v).
void Convert(const PxLocationHit& in, RaycastHit& out)
{
    out.collider = in.shape != nullptr ? static_cast<Collider*>(in.shape->userData) : nullptr;
    out.point = FromPx(in.position);
    out.normal = FromPx(in.normal);
    out.distance = in.distance;
    // The kit answers the source triangle for triangle meshes; other shapes have none.
    out.faceIndex = in.shape != nullptr && in.shape->getGeometryType() == physx::PxGeometryType::eTRIANGLEMESH
                        ? int32_t(in.faceIndex)
                        : -1;
}
void ConvertRay(const PxRaycastHit& in, RaycastHit& out)
{
    Convert(in, out);
    out.barycentric = Vector2f(in.u, in.v);
}
void ConvertSweep(const PxSweepHit& in, RaycastHit& out)
{
    Convert(in, out);
    out.barycentric = Vector2f(0.0f, 0.0f);
    if (out.distance <= 0.0f)
        out.point = Vector3f(0.0f, 0.0f, 0.0f);
}

// Collectors: all-queries append every touch; non-allocating ones stop once the array is full.
template <class Hit, void (*ConvertHit)(const Hit&, RaycastHit&)>
class HitListCallback : public PxHitCallback<Hit>
{
public:
    HitListCallback(Hit* buffer, dynamic_array<RaycastHit>& out) : PxHitCallback<Hit>(buffer, 128), m_Out(out) {}
    bool processTouches(const Hit* buffer, PxU32 n) override
    {
        m_Out.reserve(m_Out.size() + n);
        for (PxU32 i = 0; i < n; ++i)
        {
            RaycastHit h;
            ConvertHit(buffer[i], h);
            m_Out.push_back(h);
        }
        return true;
    }

private:
    dynamic_array<RaycastHit>& m_Out;
};

template <class Hit, void (*ConvertHit)(const Hit&, RaycastHit&)>
class HitArrayCallback : public PxHitCallback<Hit>
{
public:
    HitArrayCallback(Hit* buffer, RaycastHit* out, int length) : PxHitCallback<Hit>(buffer, 128), m_Out(out), m_Length(length) {}
    bool processTouches(const Hit* buffer, PxU32 n) override
    {
        for (PxU32 i = 0; i < n; ++i)
        {
            if (m_Count >= m_Length)
                return false;
            ConvertHit(buffer[i], m_Out[m_Count++]);
        }
        return m_Count < m_Length;
    }
    int Count() const { return m_Count; }

private:
    RaycastHit* m_Out;
    int m_Length;
    int m_Count = 0;
};

class OverlapListCallback : public PxOverlapCallback
{
public:
    OverlapListCallback(PxOverlapHit* buffer, dynamic_array<Collider*>& out) : PxOverlapCallback(buffer, 128), m_Out(out) {}
    bool processTouches(const PxOverlapHit* buffer, PxU32 n) override
    {
        m_Out.reserve(m_Out.size() + n);
        for (PxU32 i = 0; i < n; ++i)
            m_Out.push_back(static_cast<Collider*>(buffer[i].shape->userData));
        return true;
    }

private:
    dynamic_array<Collider*>& m_Out;
};

class OverlapArrayCallback : public PxOverlapCallback
{
public:
    OverlapArrayCallback(PxOverlapHit* buffer, Collider** out, int length)
        : PxOverlapCallback(buffer, 128), m_Out(out), m_Length(length)
    {
    }
    bool processTouches(const PxOverlapHit* buffer, PxU32 n) override
    {
        for (PxU32 i = 0; i < n; ++i)
        {
            if (m_Count >= m_Length)
                return false;
            m_Out[m_Count++] = static_cast<Collider*>(buffer[i].shape->userData);
        }
        return m_Count < m_Length;
    }
    int Count() const { return m_Count; }

private:
    Collider** m_Out;
    int m_Length;
    int m_Count = 0;
};

// The visitor overlap: the post-filter hands every overlapping collider over and drops the hit.
class PostFilteredUserCollector : public PxQueryFilterCallback
{
public:
    explicit PostFilteredUserCollector(PhysicsQuery::OverlapVisitor& visitor) : m_Visitor(visitor) {}
    PxQueryHitType::Enum preFilter(const PxFilterData&, const PxShape*, const PxRigidActor*, PxU32&) override
    {
        return PxQueryHitType::eTOUCH;
    }
    PxQueryHitType::Enum postFilter(const PxFilterData&, const PxQueryHit& hit) override
    {
        if (hit.shape != nullptr && hit.shape->userData != nullptr)
            m_Visitor.Visit(*static_cast<Collider*>(hit.shape->userData), static_cast<const PxOverlapHit&>(hit));
        return PxQueryHitType::eNONE;
    }

private:
    PhysicsQuery::OverlapVisitor& m_Visitor;
};

PxVec3 Dir(const Vector3f& v)
{
    return ToPx(v);
}

// A collider's shape pose for a given position and rotation: its center scaled by the
// transform's world scale and rotated, then (capsules) its axis rotation.
PxTransform ColliderPose(Collider& collider, const Vector3f& position, const Quaternionf& rotation)
{
    Vector3f center(0.0f, 0.0f, 0.0f);
    Quaternionf shapeRotation = rotation;
    if (BoxCollider* box = dynamic_cast<BoxCollider*>(&collider))
        center = box->GetCenter();
    else if (SphereCollider* sphere = dynamic_cast<SphereCollider*>(&collider))
        center = sphere->GetCenter();
    else if (CapsuleCollider* capsule = dynamic_cast<CapsuleCollider*>(&collider))
    {
        center = capsule->GetCenter();
        shapeRotation = rotation * capsule->GetAxisRotation();
    }
    const Vector3f scale =
        collider.GetGameObjectPtr() != nullptr ? collider.GetGameObject().GetTransform().GetWorldScale() : Vector3f(1, 1, 1);
    const Vector3f scaled(center.x * scale.x, center.y * scale.y, center.z * scale.z);
    return PxTransform(ToPx(position + RotateVectorByQuat(rotation, scaled)), ToPx(shapeRotation));
}
} // namespace physicsquery_detail

PhysicsQuery* GetPhysicsQuery()
{
    PhysicsManager* manager = GetPhysicsManagerPtr();
    return manager != nullptr ? &manager->GetQuery() : nullptr;
}

// ---- filter -------------------------------------------------------------------------------------

CastFilter::CastFilter(physx::PxQueryHitType::Enum hitKind, uint32_t layerMask, int triggerInteraction,
                       const physx::PxRigidActor* ignored)
    : m_HitKind(hitKind), m_Ignored(ignored), m_LayerMask(layerMask)
{
    if (triggerInteraction == 1)
        m_HitTriggers = false;
    else if (triggerInteraction == 2)
        m_HitTriggers = true;
    else
    {
        // Read when the query runs, so later changes of the setting apply to later queries.
        PhysicsManager* manager = GetPhysicsManagerPtr();
        m_HitTriggers = manager != nullptr ? manager->GetQueriesHitTriggers() : true;
    }
}

physx::PxQueryHitType::Enum CastFilter::preFilter(const physx::PxFilterData& filterData, const physx::PxShape* shape,
                                                  const physx::PxRigidActor* actor, physx::PxU32&)
{
    using namespace physx;
    if (actor == m_Ignored)
        return PxQueryHitType::eNONE;
    if ((shape->getFlags() & PxShapeFlag::eTRIGGER_SHAPE) != 0 && !m_HitTriggers)
        return PxQueryHitType::eNONE;
    if (actor->getType() == PxActorType::eRIGID_DYNAMIC && actor->userData != nullptr &&
        !static_cast<const Rigidbody*>(actor->userData)->GetDetectCollisions())
        return PxQueryHitType::eNONE;
    if (filterData.word1 != 0 || filterData.word3 != 0)
    {
        const Collider* self = static_cast<const Collider*>(shape->userData);
        const Collider* asking =
            reinterpret_cast<const Collider*>(uintptr_t(filterData.word1) | (uintptr_t(filterData.word3) << 32));
        if (PhysicsManager::IsCollisionIgnored(self, asking))
            return PxQueryHitType::eNONE;
    }
    const uint32_t layer = shape->getQueryFilterData().word0 & 0xFFu;
    if ((m_LayerMask & (1u << (layer % 32u))) == 0)
        return PxQueryHitType::eNONE;
    return m_HitKind;
}

physx::PxQueryHitType::Enum CastFilter::postFilter(const physx::PxFilterData&, const physx::PxQueryHit& hit)
{
    // Rays and sweeps never report shapes they start inside.
    return static_cast<const physx::PxLocationHit&>(hit).distance > 0.0f ? m_HitKind : physx::PxQueryHitType::eNONE;
}

// ---- queries ------------------------------------------------------------------------------------

PhysicsQuery::PhysicsQuery() : m_Colliders(kMemPhysics), m_Hits(kMemPhysics)
{
    m_Colliders.reserve(128);
    m_Hits.reserve(128);
}

physx::PxU32 PhysicsQuery::LocationFlags() const
{
    physx::PxU32 flags = physx::PxHitFlag::eDEFAULT | physx::PxHitFlag::eUV;
    PhysicsManager* manager = GetPhysicsManagerPtr();
    if (manager != nullptr && manager->GetQueriesHitBackfaces())
        flags |= physx::PxHitFlag::eMESH_BOTH_SIDES;
    return flags;
}

bool PhysicsQuery::Raycast(const PhysicsRay& ray, RaycastHit& hit, float maxDistance, uint32_t mask,
                           int triggerInteraction)
{
    using namespace physicsquery_detail;
    physx::PxScene* scene = GetPhysicsScene();
    if (scene == nullptr)
        return false;
    CastFilter filter(PxQueryHitType::eBLOCK, mask, triggerInteraction);
    PxRaycastBuffer result;
    scene->raycast(ToPx(ray.origin), Dir(ray.direction), KitDistance(maxDistance), result, LocationFlags(),
                   PxQueryFilterData(kClosestFlags), &filter);
    if (!result.hasBlock)
        return false;
    ConvertRay(result.block, hit);
    return true;
}

bool PhysicsQuery::RaycastTest(const PhysicsRay& ray, float maxDistance, uint32_t mask, int triggerInteraction)
{
    using namespace physicsquery_detail;
    physx::PxScene* scene = GetPhysicsScene();
    if (scene == nullptr)
        return false;
    CastFilter filter(PxQueryHitType::eBLOCK, mask, triggerInteraction);
    PxRaycastBuffer result;
    scene->raycast(ToPx(ray.origin), Dir(ray.direction), KitDistance(maxDistance), result, 0,
                   PxQueryFilterData(kClosestFlags | PxQueryFlag::eANY_HIT), &filter);
    return result.hasBlock;
}

const dynamic_array<RaycastHit>& PhysicsQuery::RaycastAll(const PhysicsRay& ray, float maxDistance, uint32_t mask,
                                                          int triggerInteraction)
{
    using namespace physicsquery_detail;
    m_Hits.clear();
    physx::PxScene* scene = GetPhysicsScene();
    if (scene == nullptr)
        return m_Hits;
    CastFilter filter(PxQueryHitType::eTOUCH, mask, triggerInteraction);
    HitListCallback<PxRaycastHit, &ConvertRay> collector(m_RayTouches, m_Hits);
    scene->raycast(ToPx(ray.origin), Dir(ray.direction), KitDistance(maxDistance), collector, LocationFlags(),
                   PxQueryFilterData(kClosestFlags), &filter);
    return m_Hits;
}

int PhysicsQuery::RaycastNonAlloc(const PhysicsRay& ray, RaycastHit* hits, int length, float maxDistance, uint32_t mask,
                                  int triggerInteraction)
{
    using namespace physicsquery_detail;
    physx::PxScene* scene = GetPhysicsScene();
    if (scene == nullptr || length <= 0 || hits == nullptr)
        return 0;
    CastFilter filter(PxQueryHitType::eTOUCH, mask, triggerInteraction);
    HitArrayCallback<PxRaycastHit, &ConvertRay> collector(m_RayTouches, hits, length);
    scene->raycast(ToPx(ray.origin), Dir(ray.direction), KitDistance(maxDistance), collector, LocationFlags(),
                   PxQueryFilterData(kClosestFlags), &filter);
    return collector.Count();
}

// ---- overlaps -----------------------------------------------------------------------------------

const dynamic_array<Collider*>& PhysicsQuery::OverlapAll(const physx::PxGeometry& geometry, const physx::PxTransform& pose,
                                                         uint32_t mask, int triggerInteraction)
{
    using namespace physicsquery_detail;
    m_Colliders.clear();
    physx::PxScene* scene = GetPhysicsScene();
    if (scene == nullptr)
        return m_Colliders;
    CastFilter filter(PxQueryHitType::eTOUCH, mask, triggerInteraction);
    OverlapListCallback collector(m_OverlapTouches, m_Colliders);
    scene->overlap(geometry, pose, collector, PxQueryFilterData(kOverlapFlags), &filter);
    return m_Colliders;
}

int PhysicsQuery::OverlapNonAlloc(const physx::PxGeometry& geometry, const physx::PxTransform& pose, Collider** out,
                                  int length, uint32_t mask, int triggerInteraction)
{
    using namespace physicsquery_detail;
    physx::PxScene* scene = GetPhysicsScene();
    if (scene == nullptr || length <= 0 || out == nullptr)
        return 0;
    CastFilter filter(PxQueryHitType::eTOUCH, mask, triggerInteraction);
    OverlapArrayCallback collector(m_OverlapTouches, out, length);
    scene->overlap(geometry, pose, collector, PxQueryFilterData(kOverlapFlags), &filter);
    return collector.Count();
}

bool PhysicsQuery::Check(const physx::PxGeometry& geometry, const physx::PxTransform& pose, uint32_t mask,
                         int triggerInteraction)
{
    using namespace physicsquery_detail;
    physx::PxScene* scene = GetPhysicsScene();
    if (scene == nullptr)
        return false;
    CastFilter filter(PxQueryHitType::eBLOCK, mask, triggerInteraction);
    PxOverlapBuffer result;
    scene->overlap(geometry, pose, result, PxQueryFilterData(kCheckFlags), &filter);
    return result.hasAnyHits();
}

physx::PxTransform PhysicsQuery::CapsulePose(const Vector3f& p0, const Vector3f& p1)
{
    const Vector3f d = p1 - p0;
    const float w = Magnitude(d) + d.x;
    physx::PxQuat q(0.0f, 0.0f, 1.0f, 0.0f);
    if (w >= 1e-4f)
    {
        q = physx::PxQuat(0.0f, -d.z, d.y, w);
        const float n = std::sqrt(q.y * q.y + q.z * q.z + q.w * q.w);
        q = physx::PxQuat(0.0f, q.y / n, q.z / n, q.w / n);
    }
    return physx::PxTransform(ToPx((p0 + p1) * 0.5f), q);
}

namespace physicsquery_detail
{
PxSphereGeometry Sphere(float radius)
{
    // A NaN radius stays NaN so that the kit refuses it (fmin would make it the largest sphere).
    return PxSphereGeometry(radius > kMaxSphereRadius ? kMaxSphereRadius : radius);
}
PxCapsuleGeometry Capsule(const Vector3f& p0, const Vector3f& p1, float radius)
{
    return PxCapsuleGeometry(radius, Magnitude(p1 - p0) * 0.5f);
}
} // namespace physicsquery_detail

const dynamic_array<Collider*>& PhysicsQuery::OverlapSphere(const Vector3f& center, float radius, uint32_t mask,
                                                            int triggerInteraction)
{
    return OverlapAll(physicsquery_detail::Sphere(radius), physx::PxTransform(ToPx(center)), mask, triggerInteraction);
}

int PhysicsQuery::OverlapSphereNonAlloc(const Vector3f& center, float radius, Collider** out, int length, uint32_t mask,
                                        int triggerInteraction)
{
    return OverlapNonAlloc(physicsquery_detail::Sphere(radius), physx::PxTransform(ToPx(center)), out, length, mask,
                           triggerInteraction);
}

const dynamic_array<Collider*>& PhysicsQuery::OverlapCapsule(const Vector3f& p0, const Vector3f& p1, float radius,
                                                             uint32_t mask, int triggerInteraction)
{
    return OverlapAll(physicsquery_detail::Capsule(p0, p1, radius), CapsulePose(p0, p1), mask, triggerInteraction);
}

int PhysicsQuery::OverlapCapsuleNonAlloc(const Vector3f& p0, const Vector3f& p1, float radius, Collider** out,
                                         int length, uint32_t mask, int triggerInteraction)
{
    return OverlapNonAlloc(physicsquery_detail::Capsule(p0, p1, radius), CapsulePose(p0, p1), out, length, mask,
                           triggerInteraction);
}

const dynamic_array<Collider*>& PhysicsQuery::OverlapBox(const Vector3f& center, const Vector3f& halfExtents,
                                                         const Quaternionf& orientation, uint32_t mask,
                                                         int triggerInteraction)
{
    return OverlapAll(physx::PxBoxGeometry(ToPx(halfExtents)), physx::PxTransform(ToPx(center), ToPx(orientation)), mask,
                      triggerInteraction);
}

int PhysicsQuery::OverlapBoxNonAlloc(const Vector3f& center, const Vector3f& halfExtents, const Quaternionf& orientation,
                                     Collider** out, int length, uint32_t mask, int triggerInteraction)
{
    return OverlapNonAlloc(physx::PxBoxGeometry(ToPx(halfExtents)), physx::PxTransform(ToPx(center), ToPx(orientation)),
                           out, length, mask, triggerInteraction);
}

bool PhysicsQuery::CheckSphere(const Vector3f& center, float radius, uint32_t mask, int triggerInteraction)
{
    return Check(physicsquery_detail::Sphere(radius), physx::PxTransform(ToPx(center)), mask, triggerInteraction);
}

bool PhysicsQuery::CheckCapsule(const Vector3f& p0, const Vector3f& p1, float radius, uint32_t mask,
                                int triggerInteraction)
{
    return Check(physicsquery_detail::Capsule(p0, p1, radius), CapsulePose(p0, p1), mask, triggerInteraction);
}

bool PhysicsQuery::CheckBox(const Vector3f& center, const Vector3f& halfExtents, const Quaternionf& orientation,
                            uint32_t mask, int triggerInteraction)
{
    return Check(physx::PxBoxGeometry(ToPx(halfExtents)), physx::PxTransform(ToPx(center), ToPx(orientation)), mask,
                 triggerInteraction);
}

// ---- sweeps -------------------------------------------------------------------------------------

bool PhysicsQuery::ClosestSweep(const physx::PxGeometry& geometry, const physx::PxTransform& pose,
                                const Vector3f& direction, RaycastHit& hit, float maxDistance, uint32_t mask,
                                int triggerInteraction)
{
    using namespace physicsquery_detail;
    physx::PxScene* scene = GetPhysicsScene();
    if (scene == nullptr)
        return false;
    CastFilter filter(PxQueryHitType::eBLOCK, mask, triggerInteraction);
    PxSweepBuffer result;
    scene->sweep(geometry, pose, Dir(direction), KitDistance(maxDistance), result, LocationFlags(),
                 PxQueryFilterData(kClosestFlags), &filter);
    if (!result.hasBlock)
        return false;
    ConvertSweep(result.block, hit);
    return true;
}

const dynamic_array<RaycastHit>& PhysicsQuery::SweepAll(const physx::PxGeometry& geometry, const physx::PxTransform& pose,
                                                        const Vector3f& direction, float maxDistance, uint32_t mask,
                                                        int triggerInteraction)
{
    using namespace physicsquery_detail;
    m_Hits.clear();
    physx::PxScene* scene = GetPhysicsScene();
    if (scene == nullptr)
        return m_Hits;
    CastFilter filter(PxQueryHitType::eTOUCH, mask, triggerInteraction);
    HitListCallback<PxSweepHit, &ConvertSweep> collector(m_SweepTouches, m_Hits);
    scene->sweep(geometry, pose, Dir(direction), KitDistance(maxDistance), collector, LocationFlags(),
                 PxQueryFilterData(kOverlapFlags), &filter);
    return m_Hits;
}

int PhysicsQuery::SweepNonAlloc(const physx::PxGeometry& geometry, const physx::PxTransform& pose,
                                const Vector3f& direction, RaycastHit* hits, int length, float maxDistance,
                                uint32_t mask, int triggerInteraction)
{
    using namespace physicsquery_detail;
    physx::PxScene* scene = GetPhysicsScene();
    if (scene == nullptr || length <= 0 || hits == nullptr)
        return 0;
    CastFilter filter(PxQueryHitType::eTOUCH, mask, triggerInteraction);
    HitArrayCallback<PxSweepHit, &ConvertSweep> collector(m_SweepTouches, hits, length);
    scene->sweep(geometry, pose, Dir(direction), KitDistance(maxDistance), collector, LocationFlags(),
                 PxQueryFilterData(kOverlapFlags), &filter);
    return collector.Count();
}

bool PhysicsQuery::CapsuleCast(const Vector3f& p0, const Vector3f& p1, float radius, const Vector3f& direction,
                               RaycastHit& hit, float maxDistance, uint32_t mask, int triggerInteraction)
{
    return ClosestSweep(physicsquery_detail::Capsule(p0, p1, radius), CapsulePose(p0, p1), direction, hit, maxDistance,
                        mask, triggerInteraction);
}

const dynamic_array<RaycastHit>& PhysicsQuery::CapsuleCastAll(const Vector3f& p0, const Vector3f& p1, float radius,
                                                              const Vector3f& direction, float maxDistance,
                                                              uint32_t mask, int triggerInteraction)
{
    return SweepAll(physicsquery_detail::Capsule(p0, p1, radius), CapsulePose(p0, p1), direction, maxDistance, mask,
                    triggerInteraction);
}

int PhysicsQuery::CapsuleCastNonAlloc(const Vector3f& p0, const Vector3f& p1, float radius, const Vector3f& direction,
                                      RaycastHit* hits, int length, float maxDistance, uint32_t mask,
                                      int triggerInteraction)
{
    return SweepNonAlloc(physicsquery_detail::Capsule(p0, p1, radius), CapsulePose(p0, p1), direction, hits, length,
                         maxDistance, mask, triggerInteraction);
}

bool PhysicsQuery::BoxCast(const Vector3f& center, const Vector3f& halfExtents, const Quaternionf& orientation,
                           const Vector3f& direction, RaycastHit& hit, float maxDistance, uint32_t mask,
                           int triggerInteraction)
{
    return ClosestSweep(physx::PxBoxGeometry(ToPx(halfExtents)), physx::PxTransform(ToPx(center), ToPx(orientation)),
                        direction, hit, maxDistance, mask, triggerInteraction);
}

const dynamic_array<RaycastHit>& PhysicsQuery::BoxCastAll(const Vector3f& center, const Vector3f& halfExtents,
                                                          const Quaternionf& orientation, const Vector3f& direction,
                                                          float maxDistance, uint32_t mask, int triggerInteraction)
{
    return SweepAll(physx::PxBoxGeometry(ToPx(halfExtents)), physx::PxTransform(ToPx(center), ToPx(orientation)),
                    direction, maxDistance, mask, triggerInteraction);
}

int PhysicsQuery::BoxCastNonAlloc(const Vector3f& center, const Vector3f& halfExtents, const Quaternionf& orientation,
                                  const Vector3f& direction, RaycastHit* hits, int length, float maxDistance,
                                  uint32_t mask, int triggerInteraction)
{
    return SweepNonAlloc(physx::PxBoxGeometry(ToPx(halfExtents)), physx::PxTransform(ToPx(center), ToPx(orientation)),
                         direction, hits, length, maxDistance, mask, triggerInteraction);
}

bool PhysicsQuery::SweepTest(physx::PxRigidActor* actor, const Vector3f& direction, RaycastHit& hit, float maxDistance,
                             uint32_t mask, int triggerInteraction)
{
    using namespace physicsquery_detail;
    physx::PxScene* scene = GetPhysicsScene();
    if (scene == nullptr || actor == nullptr)
        return false;
    CastFilter filter(PxQueryHitType::eBLOCK, mask, triggerInteraction, actor);
    PxShape* shapes[64];
    const PxU32 count = actor->getShapes(shapes, 64);
    bool found = false;
    for (PxU32 i = 0; i < count; ++i)
    {
        if ((shapes[i]->getFlags() & PxShapeFlag::eTRIGGER_SHAPE) != 0)
            continue;
        const PxGeometryHolder g = shapes[i]->getGeometry();
        PxSweepBuffer result;
        scene->sweep(g.any(), actor->getGlobalPose() * shapes[i]->getLocalPose(), Dir(direction), KitDistance(maxDistance),
                     result, LocationFlags(), PxQueryFilterData(kClosestFlags), &filter);
        if (result.hasBlock && (!found || result.block.distance < hit.distance))
        {
            ConvertSweep(result.block, hit);
            found = true;
        }
    }
    return found;
}

const dynamic_array<RaycastHit>& PhysicsQuery::SweepTestAll(physx::PxRigidActor* actor, const Vector3f& direction,
                                                            float maxDistance, uint32_t mask, int triggerInteraction)
{
    using namespace physicsquery_detail;
    m_Hits.clear();
    physx::PxScene* scene = GetPhysicsScene();
    if (scene == nullptr || actor == nullptr)
        return m_Hits;
    CastFilter filter(PxQueryHitType::eTOUCH, mask, triggerInteraction, actor);
    PxShape* shapes[64];
    const PxU32 count = actor->getShapes(shapes, 64);
    for (PxU32 i = 0; i < count && m_Hits.size() < 128; ++i)
    {
        if ((shapes[i]->getFlags() & PxShapeFlag::eTRIGGER_SHAPE) != 0)
            continue;
        const PxGeometryHolder g = shapes[i]->getGeometry();
        HitListCallback<PxSweepHit, &ConvertSweep> collector(m_SweepTouches, m_Hits);
        scene->sweep(g.any(), actor->getGlobalPose() * shapes[i]->getLocalPose(), Dir(direction), KitDistance(maxDistance),
                     collector, LocationFlags(), PxQueryFilterData(kClosestFlags), &filter);
    }
    // The shared sweep buffer holds 128 touches; more are dropped.
    if (m_Hits.size() > 128)
        m_Hits.resize_uninitialized(128);
    return m_Hits;
}

// ---- closest point, penetration, texture coordinates -------------------------------------------

Vector3f PhysicsQuery::ClosestPoint(const Vector3f& point, Collider& collider, const Vector3f& position,
                                    const Quaternionf& rotation)
{
    using namespace physicsquery_detail;
    const MeshCollider* meshCollider = dynamic_cast<MeshCollider*>(&collider);
    const bool primitive = dynamic_cast<BoxCollider*>(&collider) != nullptr ||
                           dynamic_cast<SphereCollider*>(&collider) != nullptr ||
                           dynamic_cast<CapsuleCollider*>(&collider) != nullptr ||
                           (meshCollider != nullptr && meshCollider->GetConvex());
    if (!primitive)
    {
        WarningString("Physics.ClosestPoint can only be used with a BoxCollider, SphereCollider, CapsuleCollider and a "
                      "convex MeshCollider.");
        return point;
    }
    physx::PxShape* shape = collider.GetShape();
    if (shape == nullptr)
        return point;
    const PxGeometryHolder g = shape->getGeometry();
    PxVec3 closest;
    const float distance = PxGeometryQuery::pointDistance(ToPx(point), g.any(), ColliderPose(collider, position, rotation),
                                                          &closest);
    return distance > 0.0f ? FromPx(closest) : point;
}

bool PhysicsQuery::ComputePenetration(Collider& a, const Vector3f& positionA, const Quaternionf& rotationA, Collider& b,
                                      const Vector3f& positionB, const Quaternionf& rotationB, Vector3f& direction,
                                      float& distance)
{
    using namespace physicsquery_detail;
    if (a.GetShape() == nullptr || b.GetShape() == nullptr)
        return false;
    const PxGeometryHolder ga = a.GetShape()->getGeometry();
    const PxGeometryHolder gb = b.GetShape()->getGeometry();
    PxVec3 d;
    float depth = 0.0f;
    if (!PxGeometryQuery::computePenetration(d, depth, ga.any(), ColliderPose(a, positionA, rotationA), gb.any(),
                                             ColliderPose(b, positionB, rotationB)))
        return false;
    direction = FromPx(d);
    distance = depth;
    return true;
}

Vector2f PhysicsQuery::CalculateRaycastTexCoord(const Collider* collider, const Vector2f& barycentric,
                                                const Vector3f& point, int32_t face, int channel)
{
    // A terrain maps the point over its extent; mesh colliders read their mesh's coordinates.
    float ownU = 0.0f, ownV = 0.0f;
    if (collider != nullptr && collider->GetRaycastTexCoord(point, ownU, ownV))
        return Vector2f(ownU, ownV);
    const MeshCollider* meshCollider = dynamic_cast<const MeshCollider*>(collider);
    Mesh* mesh = meshCollider != nullptr ? meshCollider->GetSharedMesh() : nullptr;
    uint32_t corners[3];
    if (mesh == nullptr || face < 0 || !mesh->GetTriangle(face, corners))
        return Vector2f(0.0f, 0.0f);
    // Channel 1 when asked for and present, else the first; each read as two floats.
    StrideIterator uv = channel == 1 ? mesh->GetChannelBegin(kShaderChannelTexCoord1, kChannelFormatFloat, 2)
                                     : StrideIterator{nullptr, 0};
    if (uv.IsNull())
        uv = mesh->GetChannelBegin(kShaderChannelTexCoord0, kChannelFormatFloat, 2);
    if (uv.IsNull())
        return Vector2f(0.0f, 0.0f);
    Vector2f t[3];
    for (int k = 0; k < 3; ++k)
    {
        if (corners[k] >= mesh->GetVertexCount())
            return Vector2f(0.0f, 0.0f);
        std::memcpy(&t[k], uv.At(corners[k]), sizeof(Vector2f));
    }
    const float u = barycentric.x, v = barycentric.y;
    return t[1] * u + t[2] * v + t[0] * (1.0f - u - v);
}

void PhysicsQuery::VisitorOverlap(const Vector3f& center, const Vector3f& halfExtents, const Quaternionf& orientation,
                                  OverlapVisitor& visitor)
{
    using namespace physicsquery_detail;
    physx::PxScene* scene = GetPhysicsScene();
    if (scene == nullptr)
        return;
    PostFilteredUserCollector collector(visitor);
    PxOverlapHit one[1];
    PxOverlapBuffer result(one, 1);
    scene->overlap(physx::PxBoxGeometry(ToPx(halfExtents)), physx::PxTransform(ToPx(center), ToPx(orientation)), result,
                   PxQueryFilterData(PxQueryFlag::eSTATIC | PxQueryFlag::eDYNAMIC | PxQueryFlag::ePOSTFILTER), &collector);
}
