#pragma once
// Scene queries against the 3D physics scene after the last step: rays, capsule and box casts,
// body sweeps, overlaps and checks, the closest point on a collider, the penetration of two
// colliders and the texture coordinate of a ray hit. One service owned by the physics manager;
// main thread only, not re-entrant (the "all" queries answer their shared result lists).
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector2f.h"
#include "engine/core/math/Vector3f.h"
#include "platform/physkit/PhysKit.h"

class Collider;

// The hit record of 3D rays and sweeps (the scripting record's layout; the collider is the
// native component until the bindings hand the record to scripts).
struct RaycastHit
{
    Vector3f point;
    Vector3f normal;
    int32_t faceIndex = -1;
    float distance = 0.0f;
    Vector2f barycentric;
    Collider* collider = nullptr;
};

struct PhysicsRay
{
    Vector3f origin;
    Vector3f direction; // unit length: callers normalise
};

// The kit filter of every query: layer mask, trigger rule, an ignored actor, and the hit kind an
// accepted shape becomes; the post-filter drops hits at distance 0 or less.
class CastFilter : public physx::PxQueryFilterCallback
{
public:
    // `triggerInteraction`: 0 the manager's global setting, 1 never triggers, 2 triggers.
    CastFilter(physx::PxQueryHitType::Enum hitKind, uint32_t layerMask, int triggerInteraction,
               const physx::PxRigidActor* ignored = nullptr);
    physx::PxQueryHitType::Enum preFilter(const physx::PxFilterData& filterData, const physx::PxShape* shape,
                                          const physx::PxRigidActor* actor, physx::PxU32& queryFlags) override;
    physx::PxQueryHitType::Enum postFilter(const physx::PxFilterData& filterData, const physx::PxQueryHit& hit) override;
    bool HitsTriggers() const { return m_HitTriggers; }

private:
    physx::PxQueryHitType::Enum m_HitKind;
    const physx::PxRigidActor* m_Ignored;
    uint32_t m_LayerMask;
    bool m_HitTriggers;
};

class PhysicsQuery
{
public:
    PhysicsQuery();

    bool Raycast(const PhysicsRay& ray, RaycastHit& hit, float maxDistance, uint32_t mask, int triggerInteraction);
    bool RaycastTest(const PhysicsRay& ray, float maxDistance, uint32_t mask, int triggerInteraction);
    const dynamic_array<RaycastHit>& RaycastAll(const PhysicsRay& ray, float maxDistance, uint32_t mask,
                                                int triggerInteraction);
    int RaycastNonAlloc(const PhysicsRay& ray, RaycastHit* hits, int length, float maxDistance, uint32_t mask,
                        int triggerInteraction);

    const dynamic_array<Collider*>& OverlapSphere(const Vector3f& center, float radius, uint32_t mask, int triggerInteraction);
    int OverlapSphereNonAlloc(const Vector3f& center, float radius, Collider** out, int length, uint32_t mask,
                              int triggerInteraction);
    const dynamic_array<Collider*>& OverlapCapsule(const Vector3f& p0, const Vector3f& p1, float radius, uint32_t mask,
                                                   int triggerInteraction);
    int OverlapCapsuleNonAlloc(const Vector3f& p0, const Vector3f& p1, float radius, Collider** out, int length,
                               uint32_t mask, int triggerInteraction);
    const dynamic_array<Collider*>& OverlapBox(const Vector3f& center, const Vector3f& halfExtents,
                                               const Quaternionf& orientation, uint32_t mask, int triggerInteraction);
    int OverlapBoxNonAlloc(const Vector3f& center, const Vector3f& halfExtents, const Quaternionf& orientation,
                           Collider** out, int length, uint32_t mask, int triggerInteraction);
    bool CheckSphere(const Vector3f& center, float radius, uint32_t mask, int triggerInteraction);
    bool CheckCapsule(const Vector3f& p0, const Vector3f& p1, float radius, uint32_t mask, int triggerInteraction);
    bool CheckBox(const Vector3f& center, const Vector3f& halfExtents, const Quaternionf& orientation, uint32_t mask,
                  int triggerInteraction);

    bool CapsuleCast(const Vector3f& p0, const Vector3f& p1, float radius, const Vector3f& direction, RaycastHit& hit,
                     float maxDistance, uint32_t mask, int triggerInteraction);
    const dynamic_array<RaycastHit>& CapsuleCastAll(const Vector3f& p0, const Vector3f& p1, float radius,
                                                    const Vector3f& direction, float maxDistance, uint32_t mask,
                                                    int triggerInteraction);
    int CapsuleCastNonAlloc(const Vector3f& p0, const Vector3f& p1, float radius, const Vector3f& direction,
                            RaycastHit* hits, int length, float maxDistance, uint32_t mask, int triggerInteraction);
    bool BoxCast(const Vector3f& center, const Vector3f& halfExtents, const Quaternionf& orientation,
                 const Vector3f& direction, RaycastHit& hit, float maxDistance, uint32_t mask, int triggerInteraction);
    const dynamic_array<RaycastHit>& BoxCastAll(const Vector3f& center, const Vector3f& halfExtents,
                                                const Quaternionf& orientation, const Vector3f& direction,
                                                float maxDistance, uint32_t mask, int triggerInteraction);
    int BoxCastNonAlloc(const Vector3f& center, const Vector3f& halfExtents, const Quaternionf& orientation,
                        const Vector3f& direction, RaycastHit* hits, int length, float maxDistance, uint32_t mask,
                        int triggerInteraction);

    // A body's shapes swept together (its own actor ignored).
    bool SweepTest(physx::PxRigidActor* actor, const Vector3f& direction, RaycastHit& hit, float maxDistance,
                   uint32_t mask, int triggerInteraction);
    const dynamic_array<RaycastHit>& SweepTestAll(physx::PxRigidActor* actor, const Vector3f& direction,
                                                  float maxDistance, uint32_t mask, int triggerInteraction);

    Vector3f ClosestPoint(const Vector3f& point, Collider& collider, const Vector3f& position, const Quaternionf& rotation);
    bool ComputePenetration(Collider& a, const Vector3f& positionA, const Quaternionf& rotationA, Collider& b,
                            const Vector3f& positionB, const Quaternionf& rotationB, Vector3f& direction,
                            float& distance);
    Vector2f CalculateRaycastTexCoord(const Collider* collider, const Vector2f& barycentric, const Vector3f& point,
                                      int32_t face, int channel);

    // Every collider overlapping the box, unfiltered, handed to the visitor.
    struct OverlapVisitor
    {
        virtual ~OverlapVisitor() {}
        virtual void Visit(Collider& collider, const physx::PxOverlapHit& hit) = 0;
    };
    void VisitorOverlap(const Vector3f& center, const Vector3f& halfExtents, const Quaternionf& orientation,
                        OverlapVisitor& visitor);

    // The capsule pose of two end points (x axis onto p1 - p0 by the shortest arc).
    static physx::PxTransform CapsulePose(const Vector3f& p0, const Vector3f& p1);

private:
    bool ClosestSweep(const physx::PxGeometry& geometry, const physx::PxTransform& pose, const Vector3f& direction,
                      RaycastHit& hit, float maxDistance, uint32_t mask, int triggerInteraction);
    const dynamic_array<RaycastHit>& SweepAll(const physx::PxGeometry& geometry, const physx::PxTransform& pose,
                                              const Vector3f& direction, float maxDistance, uint32_t mask,
                                              int triggerInteraction);
    int SweepNonAlloc(const physx::PxGeometry& geometry, const physx::PxTransform& pose, const Vector3f& direction,
                      RaycastHit* hits, int length, float maxDistance, uint32_t mask, int triggerInteraction);
    const dynamic_array<Collider*>& OverlapAll(const physx::PxGeometry& geometry, const physx::PxTransform& pose,
                                               uint32_t mask, int triggerInteraction);
    int OverlapNonAlloc(const physx::PxGeometry& geometry, const physx::PxTransform& pose, Collider** out, int length,
                        uint32_t mask, int triggerInteraction);
    bool Check(const physx::PxGeometry& geometry, const physx::PxTransform& pose, uint32_t mask, int triggerInteraction);
    physx::PxU32 LocationFlags() const;

    physx::PxSweepHit m_SweepTouches[128];
    physx::PxRaycastHit m_RayTouches[128];
    physx::PxOverlapHit m_OverlapTouches[128];
    dynamic_array<Collider*> m_Colliders;
    dynamic_array<RaycastHit> m_Hits;
};

// The query service of the physics manager (null before the manager exists).
PhysicsQuery* GetPhysicsQuery();
