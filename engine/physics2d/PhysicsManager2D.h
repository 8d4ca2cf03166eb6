#pragma once
// The 2D physics manager: the one library world with its static ground body, the body depth
// lists, the pose history of interpolating bodies, the contact pairs and the step. It is the
// module's IPhysics2D; the player loop reaches it through slots 45 and 52.
#include <cstdint>
#include <set>
#include <unordered_map>
#include <utility>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector2f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/physics/PhysicsLists.h"
#include "engine/physics2d/Contacts2D.h"

class b2World;
class b2Body;
class b2Contact;
class b2Joint;
class b2Fixture;
struct b2Manifold;
struct b2ContactImpulse;
class Collider2D;
class Rigidbody2D;
namespace Quarn
{
class Component;
}
using Quarn::Component;
class Type;
class ContactListener2D;
// The stateless query object the scripting query calls fetch first (PhysicsQuery2D.h).
class PhysicsQuery2D
{
public:
    virtual ~PhysicsQuery2D() {}
};
class WorldContactFilter2D;

// A rigid body's poses for interpolation: before the last step, as last written and after the
// last step, with the velocities a pending move saved.
struct PoseHistory2D
{
    PhysicsListNode<PoseHistory2D> node;
    Rigidbody2D* body = nullptr;
    Vector3f previousPosition;
    Quaternionf previousRotation;
    Vector3f lastPosition;
    Quaternionf lastRotation;
    Vector3f stepPosition;
    Quaternionf stepRotation;
    Vector2f savedLinearVelocity;
    float savedAngularVelocity = 0.0f;
    bool writingTransform = false;
    bool previousValid = false;
    bool linearMovePending = false;
    bool angularMovePending = false;
    PoseHistory2D()
        : previousRotation(0.0f, 0.0f, 0.0f, 1.0f), lastRotation(0.0f, 0.0f, 0.0f, 1.0f), stepRotation(0.0f, 0.0f, 0.0f, 1.0f)
    {
        node.owner = this;
    }
};

// What the step asks of an effector that wants a per-step update (Effectors2D.h).
class Effector2DStep
{
public:
    virtual ~Effector2DStep() {}
    virtual bool HasTouchingColliders() const = 0;
    virtual void StepUpdate(float step) = 0;
    // The world is going: its contacts go without end-contact calls.
    virtual void ForgetContacts() = 0;
    PhysicsListNode<Effector2DStep> effectorNode;
    Effector2DStep() { effectorNode.owner = this; }
};

// What the step asks of a joint with a finite break force or torque (joints come later).
class BreakableJoint2D
{
public:
    virtual ~BreakableJoint2D() {}
    virtual b2Joint* GetLibraryJoint() const = 0;
    virtual float GetBreakForce() const = 0;
    virtual float GetBreakTorque() const = 0;
    // The joint component (its game object receives "OnJointBreak2D"); null when gone.
    virtual Component* GetJointComponent() const = 0;
    PhysicsListNode<BreakableJoint2D> jointNode;
    BreakableJoint2D() { jointNode.owner = this; }
};

// An ordered collider pair: the lower instance id first.
typedef std::pair<int32_t, int32_t> ColliderPairKey2D;
struct ColliderPairHash2D
{
    size_t operator()(const ColliderPairKey2D& key) const
    {
        const uint64_t packed = (uint64_t(uint32_t(key.first)) << 32) | uint64_t(uint32_t(key.second));
        return size_t(packed * 0x9E3779B97F4A7C15ull >> 17);
    }
};

class PhysicsManager2D : public IPhysics2D
{
public:
    PhysicsManager2D();
    ~PhysicsManager2D() override;

    // IPhysics2D.
    void FixedUpdate() override;
    void InterpolatePoses() override;
    void* CreateCollision2D(void* queuedEvent) override;
    bool GetRayIntersection(const float origin[3], const float direction[3], float distance, int32_t layerMask,
                            void* outHit) override;
    GameObject* GetHitGameObject(const void* hit) override;
    void FindParticleCollisions(const float stepValues[4], const ParticleSweepBlock* blocks, int blockCount,
                                int particleCount, const ParticleCollisionParameters& parameters, void* outCollisions,
                                void* outForces) override;
    void TestParticleTriggers(ParticleTestBlock* blocks, int blockCount, Collider2D* const* colliders,
                              int colliderCount) override;
    void ApplyParticleForces(const ParticleForceRecord2D* forces, size_t count) override;
    void GetRigidbodyVelocity(Rigidbody2D& body, float out[2]) override;
    bool IsRigidbodyKinematic(Rigidbody2D& body) override;

    // The world.
    void CreateWorld(const Vector2f& gravity);
    void DestroyWorld();
    void RecreateWorldIfEmpty();
    b2World* GetWorld() const { return m_World; }
    b2Body* GetGroundBody() const { return m_GroundBody; }
    bool Simulate(float step);
    PhysicsQuery2D& GetPhysicsQuery() { return m_PhysicsQuery; }
    void InvalidateContacts();

    // Bodies, effectors and breakable joints.
    enum { kDepthListCount = 64 };
    void AddRigidbody(Rigidbody2D& body);
    void RemoveRigidbody(Rigidbody2D& body);
    void AddEffector(Effector2DStep& effector);
    void RemoveEffector(Effector2DStep& effector);
    void AddBreakableJoint(BreakableJoint2D& joint);
    void RemoveBreakableJoint(BreakableJoint2D& joint);
    PhysicsList<Rigidbody2D>& GetDepthList(int depth) { return m_DepthLists[depth]; }
    PhysicsList<PoseHistory2D>& GetInterpolationList() { return m_InterpolationList; }

    // Transform tracking: off while the manager writes poses itself.
    void SetTransformMessagesEnabled(bool enabled) { m_TransformTracking = enabled; }
    bool IsTransformTracking() const { return m_TransformTracking; }
    bool AreRigidbodyTransformMessagesEnabled() const { return m_RigidbodyTransformMessages; }
    bool IsSimulating() const { return m_Simulating; }
    bool IsSendingMessages() const { return m_SendingMessages; }
    double GetLastStepTime() const { return m_LastStepTime; }
    float GetLastStepDuration() const { return m_LastStepDuration; }

    // Contacts (Contacts2D.cpp).
    bool ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB);
    void BeginContact(b2Contact* contact);
    void EndContact(b2Contact* contact);
    void PreSolve(b2Contact* contact, const b2Manifold* oldManifold);
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse);
    void ProcessContacts(Collider2D* collider, bool sendMessages);
    void SendContactMessages(dynamic_array<ContactPair2D>& queue);
    void SendContactEvent(ContactPair2D& event, bool changeStops);
    void ForgetColliderContacts(Collider2D& collider);
    void PreserveColliderContacts(Collider2D& collider);
    bool IsCollisionIgnored(const Collider2D* a, const Collider2D* b) const;
    void IgnoreCollision(const Collider2D& a, const Collider2D& b, bool ignore);
    void RemoveIgnoredCollisions(const Collider2D& collider);
    // Contacts an effector keeps disabled until they end.
    void SetContactKeptDisabled(b2Contact* contact, bool keep);
    bool IsContactKeptDisabled(b2Contact* contact) const;
    // The contact is refused once by the filter after its fixtures are refiltered, so the pair
    // begins anew (entries not consumed by the next world step are dropped after it).
    void DiscardContactOnRefilter(b2Contact* contact);
    size_t GetContactPairCount() const { return m_ContactPairs.size(); }
    const ContactPair2D* FindContactPair(const Collider2D& a, const Collider2D& b) const;

private:
    void WriteBackBody(Rigidbody2D& body, int depth);
    void BreakJoints(float step);
    static ColliderPairKey2D MakeKey(const Collider2D& a, const Collider2D& b);
    typedef std::pair<const b2Fixture*, const b2Fixture*> FixturePairKey2D;
    static FixturePairKey2D MakeFixtureKey(const b2Fixture* a, const b2Fixture* b);

    PhysicsQuery2D m_PhysicsQuery;
    b2World* m_World = nullptr;
    b2Body* m_GroundBody = nullptr;
    ContactListener2D* m_Listener = nullptr;
    WorldContactFilter2D* m_ContactFilter = nullptr;
    std::set<ColliderPairKey2D> m_IgnoredPairs;
    // Delivery follows this map's iteration order.
    std::unordered_map<ColliderPairKey2D, ContactPair2D, ColliderPairHash2D> m_ContactPairs;
    std::set<b2Contact*> m_KeptDisabledContacts;
    std::multiset<FixturePairKey2D> m_RefilterDiscards;
    PhysicsList<Rigidbody2D> m_DepthLists[kDepthListCount];
    PhysicsList<Effector2DStep> m_Effectors;
    PhysicsList<BreakableJoint2D> m_BreakableJoints;
    PhysicsList<PoseHistory2D> m_InterpolationList;
    dynamic_array<const Type*> m_ColliderClasses{kMemPhysics2D};
    double m_LastStepTime = 0.0;
    float m_LastStepDuration = 0.0f;
    bool m_TransformTracking = true;
    bool m_InterpolationListDirty = true;
    bool m_Simulating = false;
    bool m_SendingMessages = false;
    // Exits of pairs ended from inside a message (a collider disabled, an object deactivated),
    // sent after the messages running.
    dynamic_array<ContactPair2D> m_NestedContactMessages;
    // Pairs whose kind a rebuild changed (a collider made a trigger or no longer one while
    // touching): the old kind's exit, queued before the pairs at the next processing.
    dynamic_array<ContactPair2D> m_KindChangeExits;
    bool m_RigidbodyTransformMessages = true;
};

PhysicsManager2D* GetPhysicsManager2DPtr();
// The module's start (class initialisation of the settings): the manager when missing, the
// world with zero gravity, the scene-unload subscription and player-loop slots 45 and 52.
void InitializePhysics2DWorld();
void CleanupPhysics2DWorld();
// Creates and publishes the manager (module creation) / destroys it (module shutdown).
void CreatePhysicsManager2D();
void DestroyPhysicsManager2D();
