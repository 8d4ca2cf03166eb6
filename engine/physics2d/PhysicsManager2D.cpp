#include "engine/physics2d/PhysicsManager2D.h"
#include "engine/physics2d/Effectors2D.h"

#include <cmath>
#include <box2d/b2_body.h>
#include <box2d/b2_contact.h>
#include <box2d/b2_contact_manager.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_joint.h>
#include <box2d/b2_world.h>
#include <box2d/b2_world_callbacks.h>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/Messages.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics2d/Collider2D.h"
#include "engine/physics2d/Joints2D.h"
#include "engine/physics2d/Physics2DSettings.h"
#include "engine/physics2d/PhysicsQuery2D.h"
#include "engine/physics2d/Rigidbody2D.h"
#include "engine/physics2d/bindings/Collision2DScripting.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/TimeManager.h"

// The library's listener and filter forward to the manager.
class ContactListener2D : public b2ContactListener
{
public:
    explicit ContactListener2D(PhysicsManager2D& manager) : m_Manager(manager) {}
    void BeginContact(b2Contact* contact) override { m_Manager.BeginContact(contact); }
    void EndContact(b2Contact* contact) override { m_Manager.EndContact(contact); }
    void PreSolve(b2Contact* contact, const b2Manifold* oldManifold) override { m_Manager.PreSolve(contact, oldManifold); }
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override { m_Manager.PostSolve(contact, impulse); }

private:
    PhysicsManager2D& m_Manager;
};

class WorldContactFilter2D : public b2ContactFilter
{
public:
    explicit WorldContactFilter2D(PhysicsManager2D& manager) : m_Manager(manager) {}
    bool ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB) override
    {
        return m_Manager.ShouldCollide(fixtureA, fixtureB);
    }

private:
    PhysicsManager2D& m_Manager;
};

namespace
{
PhysicsManager2D* s_PhysicsManager2D = nullptr;

Quaternionf RotationZ(float angle)
{
    return Quaternionf(0.0f, 0.0f, std::sin(angle * 0.5f), std::cos(angle * 0.5f));
}

bool IsFinite2D(float v)
{
    return std::isfinite(v);
}

void Physics2DFixedUpdateSlot()
{
    if (IsWorldPlayingThisFrame())
        if (IPhysics2D* physics = GetIPhysics2D())
            physics->FixedUpdate();
}

void Physics2DUpdateSlot()
{
    if (IsWorldPlayingThisFrame())
        if (IPhysics2D* physics = GetIPhysics2D())
            physics->InterpolatePoses();
}

void RecreateWorldIfEmptyCallback()
{
    if (s_PhysicsManager2D != nullptr)
        s_PhysicsManager2D->RecreateWorldIfEmpty();
}

bool s_Physics2DWorldInitialized = false;
// The manager was made by the settings class's initialisation (a program without the module's
// start-up): its clean-up destroys it too.
bool s_ManagerMadeByClassInit = false;
} // namespace

float TwistAngleZ(const Quaternionf& rotation)
{
    Quaternionf q = rotation;
    if (q.w < 0.0f)
        q = -q;
    return 2.0f * std::atan2(q.z, q.w);
}

PhysicsManager2D* GetPhysicsManager2DPtr()
{
    return s_PhysicsManager2D;
}

void CreatePhysicsManager2D()
{
    if (s_PhysicsManager2D != nullptr)
        return;
    s_PhysicsManager2D = QUARN_NEW(PhysicsManager2D, kMemPhysics2D)();
    SetIPhysics2D(s_PhysicsManager2D);
}

void DestroyPhysicsManager2D()
{
    s_ManagerMadeByClassInit = false;
    if (s_PhysicsManager2D == nullptr)
        return;
    if (GetIPhysics2D() == s_PhysicsManager2D)
        SetIPhysics2D(nullptr);
    QUARN_DELETE(s_PhysicsManager2D, kMemPhysics2D);
    s_PhysicsManager2D = nullptr;
}

void InitializePhysics2DWorld()
{
    if (s_PhysicsManager2D == nullptr)
    {
        CreatePhysicsManager2D();
        s_ManagerMadeByClassInit = true;
    }
    if (s_PhysicsManager2D->GetWorld() == nullptr)
        s_PhysicsManager2D->CreateWorld(Vector2f(0.0f, 0.0f));
    if (!s_Physics2DWorldInitialized)
        EngineCallbacks::Get()[kSceneUnloadedCallbacks].Register(&RecreateWorldIfEmptyCallback);
    s_Physics2DWorldInitialized = true;
    PlayerLoopCallbacks[kPhysics2DFixedUpdate] = Physics2DFixedUpdateSlot;
    PlayerLoopCallbacks[kPhysics2DUpdate] = Physics2DUpdateSlot;
}

void CleanupPhysics2DWorld()
{
    PlayerLoopCallbacks[kPhysics2DFixedUpdate] = nullptr;
    PlayerLoopCallbacks[kPhysics2DUpdate] = nullptr;
    if (s_Physics2DWorldInitialized)
        EngineCallbacks::Get()[kSceneUnloadedCallbacks].Unregister(&RecreateWorldIfEmptyCallback);
    s_Physics2DWorldInitialized = false;
    if (s_PhysicsManager2D != nullptr)
        s_PhysicsManager2D->DestroyWorld();
    if (s_ManagerMadeByClassInit)
        DestroyPhysicsManager2D();
    s_ManagerMadeByClassInit = false;
}

PhysicsManager2D::PhysicsManager2D()
{
    TypeArray types(kMemTempAlloc);
    GetTypeRegistry()->FindAllDerivedTypes(TypeOf<Collider2D>(), types, true);
    for (const Type* t : types)
        m_ColliderClasses.push_back(t);
}

PhysicsManager2D::~PhysicsManager2D()
{
    DestroyWorld();
    for (PhysicsList<Rigidbody2D>& list : m_DepthLists)
        list.Clear();
    m_InterpolationList.Clear();
    m_Effectors.Clear();
    m_BreakableJoints.Clear();
    m_ContactPairs.clear();
    m_KindChangeExits.clear_dealloc();
    m_IgnoredPairs.clear();
}

void PhysicsManager2D::CreateWorld(const Vector2f& gravity)
{
    m_World = QUARN_NEW(b2World, kMemPhysics2D)(b2Vec2(gravity.x, gravity.y));
    m_Listener = QUARN_NEW(ContactListener2D, kMemPhysics2D)(*this);
    m_ContactFilter = QUARN_NEW(WorldContactFilter2D, kMemPhysics2D)(*this);
    m_World->SetContactListener(m_Listener);
    m_World->SetContactFilter(m_ContactFilter);
    b2BodyDef def;
    def.type = b2_staticBody;
    def.position.Set(0.0f, 0.0f);
    def.angle = 0.0f;
    def.allowSleep = true;
    def.awake = false;
    def.fixedRotation = false;
    def.bullet = false;
    def.enabled = true;
    def.gravityScale = 1.0f;
    m_GroundBody = m_World->CreateBody(&def);
}

void PhysicsManager2D::DestroyWorld()
{
    if (m_World == nullptr)
        return;
    m_ContactPairs.clear();
    m_KindChangeExits.clear_dealloc();
    m_KeptDisabledContacts.clear();
    m_RefilterDiscards.clear();
    // Bodies, fixtures and joints go with the world: their components forget them.
    for (b2Joint* joint = m_World->GetJointList(); joint != nullptr; joint = joint->GetNext())
        if (Joint2D* component = JointOfLibraryJoint(joint))
            component->ForgetLibraryJoint();
    for (b2Body* body = m_World->GetBodyList(); body != nullptr; body = body->GetNext())
    {
        for (b2Fixture* fixture = body->GetFixtureList(); fixture != nullptr; fixture = fixture->GetNext())
            if (Collider2D* collider = ColliderOfFixture(fixture))
            {
                // Effectors keep records of the contacts, enabled or not.
                if (Behaviour* effector = collider->GetAttachedEffector())
                    static_cast<Effector2D*>(effector)->ForgetContacts();
                collider->ForgetLibraryFixtures();
            }
        if (Rigidbody2D* rigidbody = RigidbodyOfBody(body))
            rigidbody->ForgetLibraryBody();
    }
    // Destroying the world ends its contacts without calling the listener.
    m_World->SetContactListener(nullptr);
    m_World->SetContactFilter(nullptr);
    QUARN_DELETE(m_ContactFilter, kMemPhysics2D);
    m_ContactFilter = nullptr;
    if (m_GroundBody != nullptr)
        m_World->DestroyBody(m_GroundBody);
    m_GroundBody = nullptr;
    QUARN_DELETE(m_World, kMemPhysics2D);
    m_World = nullptr;
    QUARN_DELETE(m_Listener, kMemPhysics2D);
    m_Listener = nullptr;
}

void PhysicsManager2D::RecreateWorldIfEmpty()
{
    if (m_World == nullptr || m_World->GetBodyCount() > 1 || m_World->GetJointCount() != 0)
        return;
    if (m_GroundBody != nullptr && (m_GroundBody->GetFixtureList() != nullptr || m_GroundBody->GetJointList() != nullptr))
        return;
    DestroyWorld();
    Physics2DSettings* settings = GetPhysics2DSettingsPtr();
    CreateWorld(settings != nullptr ? settings->m_Gravity : Vector2f(0.0f, -9.81f));
}

void PhysicsManager2D::InvalidateContacts()
{
    if (m_World == nullptr || IsPlayMode())
        return;
    Physics2DSettings* settings = GetPhysics2DSettingsPtr();
    if (settings != nullptr && !settings->m_AutoSimulation)
        return;
    // Destroying every contact makes the next step find them afresh.
    // The world is not const: its contact manager is handed out read-only but owned mutably.
    b2ContactManager& contacts = const_cast<b2ContactManager&>(m_World->GetContactManager());
    b2Contact* contact = m_World->GetContactList();
    while (contact != nullptr)
    {
        b2Contact* next = contact->GetNext();
        contacts.Destroy(contact);
        contact = next;
    }
}

// ---- lists --------------------------------------------------------------------------------

void PhysicsManager2D::AddRigidbody(Rigidbody2D& body)
{
    int depth = 0;
    if (body.GetGameObjectPtr() != nullptr)
        if (Transform* t = body.GetGameObject().QueryTransform())
            depth = t->GetDepth();
    if (depth > kDepthListCount - 1)
        depth = kDepthListCount - 1;
    if (depth < 0)
        depth = 0;
    body.GetDepthNode().RemoveFromList();
    m_DepthLists[depth].push_back(body.GetDepthNode());
    body.SetDepthListIndex(depth);
    m_InterpolationListDirty = true;
}

void PhysicsManager2D::RemoveRigidbody(Rigidbody2D& body)
{
    body.GetDepthNode().RemoveFromList();
    body.GetPoseHistory().node.RemoveFromList();
    m_InterpolationListDirty = true;
}

void PhysicsManager2D::AddEffector(Effector2DStep& effector)
{
    if (!effector.effectorNode.IsInList())
        m_Effectors.push_back(effector.effectorNode);
}

void PhysicsManager2D::RemoveEffector(Effector2DStep& effector)
{
    effector.effectorNode.RemoveFromList();
}

void PhysicsManager2D::AddBreakableJoint(BreakableJoint2D& joint)
{
    if (!joint.jointNode.IsInList())
        m_BreakableJoints.push_back(joint.jointNode);
}

void PhysicsManager2D::RemoveBreakableJoint(BreakableJoint2D& joint)
{
    joint.jointNode.RemoveFromList();
}

// ---- the step -----------------------------------------------------------------------------

void PhysicsManager2D::FixedUpdate()
{
    Physics2DSettings* settings = GetPhysics2DSettingsPtr();
    if (settings != nullptr && !settings->m_AutoSimulation)
        return;
    TimeManager* time = GetTimeManagerPtr();
    Simulate(time != nullptr ? time->GetFixedDeltaTime() : 0.02f);
}

bool PhysicsManager2D::Simulate(float step)
{
    if (step < 0.0f)
    {
        WarningString("Physics2D.Simulate(...) was called with a negative time.  This is not supported therefore the "
                      "simulation was not run.");
        return false;
    }
    if (m_Simulating)
    {
        WarningString("Physics2D.Simulate(...) was called from a physics callback.  This is not supported as it can "
                      "cause many side effects therefore the simulation was not run.");
        return false;
    }
    if (m_World == nullptr)
        return false;
    m_Simulating = true;
    TimeManager* time = GetTimeManagerPtr();
    m_LastStepTime = time != nullptr ? time->GetFixedTime() : 0.0;
    m_LastStepDuration = step;

    for (PhysicsListNode<PoseHistory2D>* n = m_InterpolationList.begin(); n != m_InterpolationList.end(); n = n->next)
    {
        PoseHistory2D& history = *n->owner;
        if (history.body == nullptr || !history.body->GetSimulated())
            continue;
        if (history.body->GetInterpolation() != 0)
        {
            history.previousPosition = history.stepPosition;
            history.previousRotation = history.stepRotation;
            history.previousValid = true;
        }
        else
            history.previousValid = false;
    }

    Physics2DSettings* settings = GetPhysics2DSettingsPtr();
    m_World->Step(step, settings != nullptr ? settings->m_VelocityIterations : 8,
                  settings != nullptr ? settings->m_PositionIterations : 3);
    m_RefilterDiscards.clear();

    SetTransformMessagesEnabled(false);
    if (m_InterpolationListDirty)
        m_InterpolationList.Clear();
    for (int depth = 0; depth < kDepthListCount; ++depth)
    {
        PhysicsList<Rigidbody2D>& list = m_DepthLists[depth];
        for (PhysicsListNode<Rigidbody2D>* n = list.begin(); n != list.end();)
        {
            PhysicsListNode<Rigidbody2D>* next = n->next;
            WriteBackBody(*n->owner, depth);
            n = next;
        }
    }
    m_InterpolationListDirty = false;
    SetTransformMessagesEnabled(true);

    for (PhysicsListNode<Effector2DStep>* n = m_Effectors.begin(); n != m_Effectors.end();)
    {
        PhysicsListNode<Effector2DStep>* next = n->next;
        if (n->owner->HasTouchingColliders())
            n->owner->StepUpdate(step);
        n = next;
    }
    BreakJoints(step);
    ProcessContacts(nullptr, IsPlayMode());
    m_Simulating = false;
    return true;
}

void PhysicsManager2D::WriteBackBody(Rigidbody2D& body, int depth)
{
    body.RestorePendingMove();
    PoseHistory2D& history = body.GetPoseHistory();
    if (m_InterpolationListDirty && body.GetInterpolation() != 0)
        m_InterpolationList.push_back(history.node);
    b2Body* b = body.GetBody();
    if (!body.GetSimulated() || b == nullptr)
        return;
    if (!b->IsAwake() && !(body.GetBodyType() == kRigidbodyStatic && depth != 0))
        return;
    b2Vec2 position = b->GetPosition();
    float angle = b->GetAngle();
    if (!IsFinite2D(position.x) || !IsFinite2D(position.y) || !IsFinite2D(angle))
    {
        b->SetTransform(b2Vec2(0.0f, 0.0f), 0.0f);
        if (b->GetType() != b2_staticBody)
        {
            b->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
            if (!b->IsFixedRotation())
                b->SetAngularVelocity(0.0f);
        }
        body.RecreateJoints();
        position = b->GetPosition();
        angle = b->GetAngle();
    }
    if (body.GetGameObjectPtr() == nullptr)
        return;
    Transform& t = body.GetGameObject().GetTransform();
    Vector3f worldPosition;
    Quaternionf q;
    t.GetPositionAndRotation(worldPosition, q);
    worldPosition.x = position.x;
    worldPosition.y = position.y;
    if (q.w < 0.0f)
        q = -q;
    const float twist = 2.0f * std::atan2(q.z, q.w);
    // Rz(angle) x Rz(-twist) x q, the two turns about z taken as one.
    const Quaternionf rotation = RotationZ(angle - twist) * q;
    history.writingTransform = true;
    t.SetPositionAndRotation(worldPosition, rotation);
    history.lastPosition = worldPosition;
    history.lastRotation = rotation;
    history.stepPosition = worldPosition;
    history.stepRotation = rotation;
    history.writingTransform = false;
}

void PhysicsManager2D::BreakJoints(float step)
{
    for (PhysicsListNode<BreakableJoint2D>* n = m_BreakableJoints.begin(); n != m_BreakableJoints.end();)
    {
        PhysicsListNode<BreakableJoint2D>* next = n->next;
        BreakableJoint2D& joint = *n->owner;
        b2Vec2 force(0.0f, 0.0f);
        float torque = 0.0f;
        b2Joint* libraryJoint = joint.GetLibraryJoint();
        if (step >= 0.0001f && libraryJoint != nullptr)
        {
            force = libraryJoint->GetReactionForce(1.0f / step);
            torque = libraryJoint->GetReactionTorque(1.0f / step);
        }
        const float breakForce = joint.GetBreakForce();
        const float breakTorque = joint.GetBreakTorque();
        const bool breaks = (std::isfinite(breakForce) && force.Length() > breakForce) ||
                            (std::isfinite(breakTorque) && torque > breakTorque);
        Component* component = joint.GetJointComponent();
        if (breaks && component != nullptr && component->GetGameObjectPtr() != nullptr)
        {
            const int32_t instanceID = component->GetInstanceID();
            {
                ObjectFlagsScope restrict(SetObjectRestrictionFlags(GetObjectRestrictionFlags() | 1u));
                MessageData data;
                data.type = Messages::kOnJointBreak2D.parameterType;
                data.pointer = component;
                component->GetGameObject().SendMessage(Messages::kOnJointBreak2D, data);
            }
            Object* still = PPtrDereference(instanceID);
            if (still != nullptr && static_cast<Component*>(still)->GetGameObjectPtr() != nullptr)
            {
                // The node may go with the joint: the next one was taken before.
                DestroyObjectImmediate(still, false);
            }
        }
        n = next;
    }
}

void PhysicsManager2D::InterpolatePoses()
{
    if (m_InterpolationList.empty() || !(m_LastStepDuration > 0.0f))
        return;
    SetTransformMessagesEnabled(false);
    m_RigidbodyTransformMessages = false;
    TimeManager* time = GetTimeManagerPtr();
    const float elapsed = float((time != nullptr ? time->GetCurTime() : 0.0) - m_LastStepTime);
    float t = elapsed / m_LastStepDuration;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    for (PhysicsListNode<PoseHistory2D>* n = m_InterpolationList.begin(); n != m_InterpolationList.end(); n = n->next)
    {
        PoseHistory2D& history = *n->owner;
        Rigidbody2D* body = history.body;
        if (body == nullptr || !body->GetSimulated() || body->GetInterpolation() == 0 || !history.previousValid)
            continue;
        b2Body* b = body->GetBody();
        if (b != nullptr && !b->IsAwake())
            continue;
        if (body->GetGameObjectPtr() == nullptr)
            continue;
        Transform& transform = body->GetGameObject().GetTransform();
        Vector3f position = transform.GetPosition();
        Quaternionf rotation;
        if (body->GetInterpolation() == 1)
        {
            position.x = t * history.stepPosition.x + (1.0f - t) * history.previousPosition.x;
            position.y = t * history.stepPosition.y + (1.0f - t) * history.previousPosition.y;
            rotation = QuaternionSlerp(history.previousRotation, history.stepRotation, t);
        }
        else
        {
            Vector2f v(0.0f, 0.0f);
            float w = 0.0f;
            if (b != nullptr && b->GetType() != b2_staticBody)
            {
                v = history.linearMovePending ? history.savedLinearVelocity
                                              : Vector2f(b->GetLinearVelocity().x, b->GetLinearVelocity().y);
                w = history.angularMovePending ? history.savedAngularVelocity : b->GetAngularVelocity();
            }
            position.x = history.stepPosition.x + elapsed * v.x;
            position.y = history.stepPosition.y + elapsed * v.y;
            rotation = history.stepRotation;
            if (std::fabs(w * 57.29578f) > 0.00001f)
                rotation = RotationZ(w * elapsed) * history.stepRotation;
        }
        history.writingTransform = true;
        transform.SetPositionAndRotation(position, rotation);
        history.lastPosition = position;
        history.lastRotation = rotation;
        history.writingTransform = false;
    }
    m_RigidbodyTransformMessages = true;
    SetTransformMessagesEnabled(true);
}

// ---- IPhysics2D ---------------------------------------------------------------------------

void* PhysicsManager2D::CreateCollision2D(void* queuedEvent)
{
    return queuedEvent != nullptr ? MakeScriptingCollision2D(*static_cast<const ContactPair2D*>(queuedEvent)) : nullptr;
}

bool PhysicsManager2D::GetRayIntersection(const float origin[3], const float direction[3], float distance,
                                          int32_t layerMask, void* outHit)
{
    if (outHit == nullptr)
        return false;
    return Physics2DGetRayIntersectionNonAlloc(Vector3f(origin[0], origin[1], origin[2]),
                                               Vector3f(direction[0], direction[1], direction[2]), distance,
                                               uint32_t(layerMask), static_cast<RaycastHit2D*>(outHit), 1) == 1;
}

GameObject* PhysicsManager2D::GetHitGameObject(const void* hit)
{
    const Collider2D* collider = hit != nullptr ? static_cast<const RaycastHit2D*>(hit)->collider : nullptr;
    return collider != nullptr ? collider->GetGameObjectPtr() : nullptr;
}


void PhysicsManager2D::GetRigidbodyVelocity(Rigidbody2D& body, float out[2])
{
    const Vector2f v = body.GetVelocity();
    out[0] = v.x;
    out[1] = v.y;
}

bool PhysicsManager2D::IsRigidbodyKinematic(Rigidbody2D& body)
{
    return body.GetBodyType() == kRigidbodyKinematic;
}
