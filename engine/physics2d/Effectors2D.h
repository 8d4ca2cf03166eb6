#pragma once
// 2D effectors: behaviours that act on the bodies touching the colliders of their own game
// object (those with `m_UsedByEffector`). The base keeps one record per library contact such a
// collider began, can replace the layer matrix with its own collider mask, and is stepped once
// per fixed step after the world step. Area, point, buoyancy, platform and surface effectors.
#include <cstdint>
#include <box2d/b2_math.h>
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/Behaviour.h"
#include "engine/physics2d/PhysicsManager2D.h"

class b2Body;
class b2Contact;
class b2Fixture;
class Collider2D;

// One library contact that a participating collider began and has not yet ended.
struct EffectorContact2D
{
    b2Body* effectorBody = nullptr;
    Collider2D* effectorCollider = nullptr;
    b2Fixture* effectorFixture = nullptr;
    int32_t effectorChildIndex = 0;
    b2Body* otherBody = nullptr;
    Collider2D* otherCollider = nullptr;
    b2Fixture* otherFixture = nullptr;
    int32_t otherChildIndex = 0;
    b2Contact* contact = nullptr;
    bool effectorIsA = false;
};

// The effectors' xorshift128 generator, seeded from 0; draws lie in [0, 1].
struct EffectorRandom
{
    uint32_t x, y, z, w;
    EffectorRandom();
    float Draw();
};

class Effector2D : public Behaviour, public Effector2DStep
{
public:
    explicit Effector2D(MemLabelId label);
    ~Effector2D() override;

    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void AddToManager() override;
    void RemoveFromManager() override;
    void CleanupBeforeDestroy() override;
    template <class TransferFunction>
    void TransferEffectorFields(TransferFunction& transfer);

    virtual void OnContactBegin(EffectorContact2D&) {}
    virtual void OnPreSolve(EffectorContact2D&) {}
    virtual void Step(float dt) = 0;
    virtual bool WantsContacts() const { return true; }
    virtual void Refresh();

    // Effector2DStep.
    bool HasTouchingColliders() const override { return !m_Contacts.empty(); }
    void StepUpdate(float step) override { Step(step); }
    void ForgetContacts() override { m_Contacts.clear(); }

    // The collider-mask test of the world's contact filter.
    static bool MaskFilter(const Collider2D* a, const Collider2D* b);
    static bool ColliderAccepts(const Collider2D* collider, const Collider2D* other);
    // Whether a collider is used by an effector that decides by its collider mask.
    static bool UsesColliderMask(const Collider2D* collider);
    // The listener's calls.
    static void BeginContactHook(b2Contact* contact);
    static void PreSolveHook(b2Contact* contact);
    static void EndContactHook(b2Contact* contact);

    bool GetUseColliderMask() const { return m_UseColliderMask; }
    void SetUseColliderMask(bool use) { m_UseColliderMask = use; }
    uint32_t GetColliderMask() const { return m_ColliderMask; }
    void SetColliderMask(uint32_t mask) { m_ColliderMask = mask; }
    const dynamic_array<EffectorContact2D>& GetContacts() const { return m_Contacts; }

    static void InitializeClass();
    static void CleanupClass() {}

protected:
    // Sorts the records so that each other body's records are adjacent.
    void SortContactsByBody();
    // The end (exclusive) of the run of records starting at `begin` with the same other body.
    size_t RunEnd(size_t begin) const;
    // Linear and angular drag on a body, as the area and point effectors apply them.
    static void ApplyDrag(b2Body* body, float drag, float angularDrag, float dt);

    bool m_UseColliderMask;
    uint32_t m_ColliderMask;
    dynamic_array<EffectorContact2D> m_Contacts;
};

#define QUARN_EFFECTOR2D_DECLARE_TRANSFERS()                                                                           \
    void Transfer(BinaryWriteTransfer& transfer) override;                                                             \
    void Transfer(BinaryReadTransfer& transfer) override;                                                              \
    void Transfer(PPtrRemapTransfer& transfer) override;                                                               \
    void Transfer(TypeTreeBuildTransfer& transfer) override;                                                           \
    void Transfer(SwappedBinaryReadTransfer& transfer) override;                                                       \
    void Transfer(TypeTreeReadTransfer& transfer) override;                                                            \
    template <class TransferFunction>                                                                                  \
    void TransferFields(TransferFunction& transfer)

class AreaEffector2D : public Effector2D
{
public:
    explicit AreaEffector2D(MemLabelId label);
    void CheckConsistency() override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    QUARN_EFFECTOR2D_DECLARE_TRANSFERS();
    void Step(float dt) override;
    static void InitializeClass();

    bool m_UseGlobalAngle;
    float m_ForceAngle;
    float m_ForceMagnitude;
    float m_ForceVariation;
    int32_t m_ForceTarget;
    float m_Drag;
    float m_AngularDrag;
    EffectorRandom m_Random;
};

class PointEffector2D : public Effector2D
{
public:
    explicit PointEffector2D(MemLabelId label);
    void CheckConsistency() override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    QUARN_EFFECTOR2D_DECLARE_TRANSFERS();
    void Step(float dt) override;

    float m_ForceMagnitude;
    float m_ForceVariation;
    float m_DistanceScale;
    int32_t m_ForceSource;
    int32_t m_ForceTarget;
    int32_t m_ForceMode;
    float m_Drag;
    float m_AngularDrag;
    EffectorRandom m_Random;
};

class BuoyancyEffector2D : public Effector2D
{
public:
    explicit BuoyancyEffector2D(MemLabelId label);
    void CheckConsistency() override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    QUARN_EFFECTOR2D_DECLARE_TRANSFERS();
    void Step(float dt) override;
    // The world height of the fluid's surface.
    float SurfaceHeight() const;

    float m_SurfaceLevel;
    float m_Density;
    float m_LinearDrag;
    float m_AngularDrag;
    float m_FlowAngle;
    float m_FlowMagnitude;
    float m_FlowVariation;
    EffectorRandom m_Random;
};

class PlatformEffector2D : public Effector2D
{
public:
    explicit PlatformEffector2D(MemLabelId label);
    void CheckConsistency() override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    QUARN_EFFECTOR2D_DECLARE_TRANSFERS();
    void OnContactBegin(EffectorContact2D& record) override;
    void Step(float) override {}
    void Refresh() override;
    static void InitializeClass();

    float m_RotationalOffset;
    bool m_UseOneWay;
    bool m_UseOneWayGrouping;
    float m_SurfaceArc;
    bool m_UseSideFriction;
    bool m_UseSideBounce;
    float m_SideArc;
};

class SurfaceEffector2D : public Effector2D
{
public:
    explicit SurfaceEffector2D(MemLabelId label);
    void CheckConsistency() override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    QUARN_EFFECTOR2D_DECLARE_TRANSFERS();
    void OnContactBegin(EffectorContact2D& record) override;
    void Step(float dt) override;

    float m_Speed;
    float m_SpeedVariation;
    float m_ForceScale;
    bool m_UseContactForce;
    bool m_UseFriction;
    bool m_UseBounce;
    EffectorRandom m_Random;
};

// The submerged area of a convex polygon (at most 8 local vertices) under a horizontal surface
// at world height `surface`, with its world centroid; whole-submerged shapes answer
// `wholeArea` and `wholeCentre` (the fixture's stored area and world centre).
float ComputeSubmergedArea2D(float surface, const b2Transform& xf, const b2Vec2* vertices, int count,
                             float wholeArea, const b2Vec2& wholeCentre, b2Vec2& centroid);

void RegisterEffector2DClasses();

#undef QUARN_EFFECTOR2D_DECLARE_TRANSFERS
