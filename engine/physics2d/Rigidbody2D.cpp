#include "engine/physics2d/Rigidbody2D.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_wheel_joint.h>
#include <box2d/b2_world.h>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/physics2d/Collider2D.h"
#include "engine/physics2d/Joints2D.h"
#include "engine/physics2d/Physics2DSettings.h"
#include "engine/physics2d/Physics2DTransferFields.h"
#include "engine/physics2d/box2d/CapsuleShape2D.h"
#include "engine/player/input/TimeManager.h"

namespace
{
Object* ProduceRigidbody2D(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) Rigidbody2D(label);
}

float ClampBody2D(float value, float low, float high)
{
    if (!(value >= low))
        return low;
    return value > high ? high : value;
}

// A mass or gravity scale that is not a finite number says nothing: it takes the default rather
// than an end of the range (NaN as the low end made a -1e6 gravity scale that flung the body).
float ClampBodyOrDefault2D(float value, float low, float high, float fallback)
{
    return std::isfinite(value) ? ClampBody2D(value, low, high) : fallback;
}

b2BodyType LibraryBodyType(int type)
{
    return type == kRigidbodyDynamic ? b2_dynamicBody : (type == kRigidbodyKinematic ? b2_kinematicBody : b2_staticBody);
}

void Rigidbody2DTransformChangedMessage(void* receiver, int, MessageData& data)
{
    PhysicsManager2D* manager = GetPhysicsManager2DPtr();
    if (manager != nullptr && !manager->AreRigidbodyTransformMessagesEnabled())
        return;
    static_cast<Rigidbody2D*>(static_cast<Object*>(receiver))->TransformChanged(uint32_t(data.intValue));
}

void Rigidbody2DLayersChangedMessage(void* receiver, int, MessageData&)
{
    Rigidbody2D* body = static_cast<Rigidbody2D*>(static_cast<Object*>(receiver));
    if (body->GetBody() != nullptr)
        body->GetBody()->SetAwake(true);
}

// The body-space pose of a transform: its world x, y and twist about z.
void TransformPose2D(const Transform& t, b2Vec2& position, float& angle)
{
    const Vector3f p = t.GetPosition();
    position.Set(p.x, p.y);
    angle = TwistAngleZ(t.GetRotation());
}

float FixedDeltaTime2D()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFixedDeltaTime() : 0.02f;
}
} // namespace

Rigidbody2D* RigidbodyOfBody(const b2Body* body)
{
    if (body == nullptr)
        return nullptr;
    return reinterpret_cast<Rigidbody2D*>(const_cast<b2Body*>(body)->GetUserData().pointer);
}

void ResetBodyMass2D(b2Body* body)
{
    if (body == nullptr)
        return;
    body->ResetMassData();
    if (Rigidbody2D* rigidbody = RigidbodyOfBody(body))
        rigidbody->ApplyMassRule();
}

Rigidbody2D::Rigidbody2D(MemLabelId label)
    : Component(label), m_BodyType(kRigidbodyDynamic), m_Simulated(true), m_UseFullKinematicContacts(false),
      m_UseAutoMass(false), m_Mass(1.0f), m_LinearDrag(0.0f), m_AngularDrag(0.05f), m_GravityScale(1.0f),
      m_Material(0), m_Interpolate(0), m_SleepingMode(1), m_CollisionDetection(0), m_Constraints(0), m_Body(nullptr),
      m_ConstraintJoints{nullptr, nullptr}, m_DepthNode(), m_DepthIndex(0), m_UseCustomCenterOfMass(false),
      m_UseCustomInertia(false), m_CustomInertia(1.0f)
{
    m_DepthNode.owner = this;
    m_PoseHistory.body = this;
}

Rigidbody2D::~Rigidbody2D()
{
    m_DepthNode.RemoveFromList();
    m_PoseHistory.node.RemoveFromList();
}

const Type* Rigidbody2D::GetTypeRecord() const
{
    return &TypeStorage::Rigidbody2D;
}
const Type* Rigidbody2D::GetTypeStatic()
{
    return &TypeStorage::Rigidbody2D;
}

void Rigidbody2D::InitializeClass()
{
    MessageHandler& handler = GetMessageHandler();
    handler.RegisterMessageCallback(TypeOf<Rigidbody2D>(), Messages::kOnTransformChanged,
                                    Rigidbody2DTransformChangedMessage, Messages::kOnTransformChanged.parameterType);
    handler.RegisterMessageCallback(TypeOf<Rigidbody2D>(), Messages::kOnLayersChanged, Rigidbody2DLayersChangedMessage,
                                    nullptr);
}

void Rigidbody2D::RegisterClassImplementation()
{
    ClassImplementation implementation;
    implementation.factory = ProduceRigidbody2D;
    implementation.size = int32_t(sizeof(Rigidbody2D));
    implementation.initializeClass = &Rigidbody2D::InitializeClass;
    implementation.cleanupClass = &Rigidbody2D::CleanupClass;
    SetClassImplementation(TypeStorage::Rigidbody2D, implementation);
}

void Rigidbody2D::Reset()
{
    Component::Reset();
    m_BodyType = kRigidbodyDynamic;
    m_Simulated = true;
    m_UseFullKinematicContacts = false;
    m_UseAutoMass = false;
    m_Mass = 1.0f;
    m_LinearDrag = 0.0f;
    m_AngularDrag = 0.05f;
    m_GravityScale = 1.0f;
    m_Material = 0;
    m_Interpolate = 0;
    m_SleepingMode = 1;
    m_CollisionDetection = 0;
    m_Constraints = 0;
}

void Rigidbody2D::CheckConsistency()
{
    Component::CheckConsistency();
    m_Mass = ClampBodyOrDefault2D(m_Mass, 0.0001f, 1000000.0f, 1.0f);
    m_LinearDrag = ClampBody2D(m_LinearDrag, 0.0f, 1000000.0f);
    m_AngularDrag = ClampBody2D(m_AngularDrag, 0.0f, 1000000.0f);
    m_GravityScale = ClampBodyOrDefault2D(m_GravityScale, -1000000.0f, 1000000.0f, 1.0f);
    if (m_Interpolate >= 3 || m_Interpolate < 0)
        m_Interpolate = 0;
    if (m_SleepingMode >= 3 || m_SleepingMode < 0)
        m_SleepingMode = 1;
    if (m_CollisionDetection >= 2 || m_CollisionDetection < 0)
        m_CollisionDetection = 0;
    if (m_BodyType >= 4 || m_BodyType < 0)
        m_BodyType = kRigidbodyDynamic;
}

template <class TransferFunction>
void Rigidbody2D::TransferFields(TransferFunction& transfer)
{
    transfer.SetVersion(4);
    Component::Transfer(transfer);
    physics2dtransfer::Material2DReference material{&m_Material};
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(material, "m_Material");
        return;
    }
    else
    {
        transfer.Transfer(m_BodyType, "m_BodyType", 0x800000u);
        transfer.Transfer(m_Simulated, "m_Simulated");
        transfer.Transfer(m_UseFullKinematicContacts, "m_UseFullKinematicContacts");
        transfer.Transfer(m_UseAutoMass, "m_UseAutoMass");
        transfer.Align();
        transfer.Transfer(m_Mass, "m_Mass");
        transfer.Transfer(m_LinearDrag, "m_LinearDrag");
        transfer.Transfer(m_AngularDrag, "m_AngularDrag");
        transfer.Transfer(m_GravityScale, "m_GravityScale");
        transfer.Transfer(material, "m_Material");
        transfer.Transfer(m_Interpolate, "m_Interpolate");
        transfer.Transfer(m_SleepingMode, "m_SleepingMode");
        transfer.Transfer(m_CollisionDetection, "m_CollisionDetection");
        transfer.Transfer(m_Constraints, "m_Constraints", 0x400000u);
        if (transfer.IsReading())
        {
            // Older data: a fixed angle (version 1 and below) and a kinematic flag (3 and below);
            // an absent legacy field counts as false.
            if (transfer.IsVersionAtMost(1))
            {
                bool fixedAngle = false;
                transfer.Transfer(fixedAngle, "m_FixedAngle");
                m_Constraints = fixedAngle ? (m_Constraints | 4) : (m_Constraints & ~4);
            }
            if (transfer.IsVersionAtMost(3))
            {
                bool kinematic = false;
                transfer.Transfer(kinematic, "m_IsKinematic");
                m_BodyType = kinematic ? kRigidbodyKinematic : kRigidbodyDynamic;
            }
        }
    }
}

void Rigidbody2D::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void Rigidbody2D::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void Rigidbody2D::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void Rigidbody2D::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void Rigidbody2D::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void Rigidbody2D::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

// ---- the body -----------------------------------------------------------------------------

void Rigidbody2D::CreateBody()
{
    PhysicsManager2D* manager = GetPhysicsManager2DPtr();
    if (m_Body != nullptr || manager == nullptr || manager->GetWorld() == nullptr)
        return;
    b2BodyDef def;
    def.type = LibraryBodyType(m_BodyType);
    def.linearDamping = m_LinearDrag;
    def.angularDamping = m_AngularDrag;
    def.gravityScale = m_GravityScale;
    def.bullet = m_CollisionDetection == 1;
    def.fixedRotation = (m_Constraints & 4) != 0;
    def.enabled = m_Simulated;
    def.userData.pointer = reinterpret_cast<uintptr_t>(this);
    if (def.type == b2_staticBody)
    {
        def.allowSleep = true;
        def.awake = false;
    }
    else
    {
        def.allowSleep = m_SleepingMode != 0;
        def.awake = m_SleepingMode != 2;
    }
    if (GetGameObjectPtr() != nullptr && GetGameObject().IsActive())
    {
        Transform& t = GetGameObject().GetTransform();
        TransformPose2D(t, def.position, def.angle);
        t.GetPositionAndRotation(m_PoseHistory.lastPosition, m_PoseHistory.lastRotation);
    }
    m_Body = manager->GetWorld()->CreateBody(&def);
    ApplyMassRule();
    ResetPoseHistory();
    manager->AddRigidbody(*this);
}

void Rigidbody2D::ResetPoseHistory()
{
    m_PoseHistory.previousValid = false;
    m_PoseHistory.previousPosition = m_PoseHistory.stepPosition = m_PoseHistory.lastPosition;
    m_PoseHistory.previousRotation = m_PoseHistory.stepRotation = m_PoseHistory.lastRotation;
}

void Rigidbody2D::PostLoad(int mode)
{
    Component::PostLoad(mode);
    const bool active = GetGameObjectPtr() != nullptr && GetGameObject().IsActive();
    // A body made here (the component was added or its object activated) takes over the
    // colliders below it, as the added-component mode asks.
    const bool created = active && m_Body == nullptr;
    if (created)
        CreateBody();
    if (m_Body != nullptr && (mode & (1 | 2 | 4)) == 0)
    {
        m_Body->SetEnabled(m_Simulated);
        SetBodyType(m_BodyType, true);
        if (m_UseAutoMass)
            ResetBodyMass2D(m_Body);
        else
            SetMass(m_Mass);
        if (!m_PoseHistory.linearMovePending)
            m_Body->SetLinearDamping(ClampBody2D(m_LinearDrag, 0.0f, 1000000.0f));
        if (!m_PoseHistory.angularMovePending)
            m_Body->SetAngularDamping(ClampBody2D(m_AngularDrag, 0.0f, 1000000.0f));
        SetGravityScale(m_GravityScale);
        ResetPoseHistory();
        m_Body->SetBullet(m_CollisionDetection == 1);
        SetSleepMode(m_SleepingMode);
        if (m_SleepingMode == 0)
            m_Body->SetAwake(true);
        else if ((mode & 8) != 0)
        {
            if (m_SleepingMode == 2)
                SetSleeping(true);
            else
                m_Body->SetAwake(true);
        }
    }
    if (m_Body != nullptr && ((mode & 4) != 0 || created) && GetGameObjectPtr() != nullptr)
    {
        // Colliders below this object move their fixtures onto this body.
        dynamic_array<Component*> colliders(kMemTempAlloc);
        struct Walker
        {
            static void Collect(Transform& t, dynamic_array<Component*>& out)
            {
                GameObject* go = t.GetGameObjectPtr();
                if (go == nullptr)
                    return;
                for (int i = 0; i < go->GetComponentCount(); ++i)
                    if (Component* c = go->GetComponentPtrAtIndex(i))
                        if (c->Is<Collider2D>())
                            out.push_back(c);
                for (Transform* child : t.GetChildren())
                    Collect(*child, out);
            }
        };
        Walker::Collect(GetGameObject().GetTransform(), colliders);
        for (Component* c : colliders)
        {
            Collider2D* collider = static_cast<Collider2D*>(c);
            // Colliders that are live find the composite of this body; the others (still to be
            // loaded) build as before, composite members from their own post-load.
            if (collider->IsAddedToManager())
                collider->RefreshComposite(this);
            else if (collider->GetEnabled() && collider->GetGameObject().IsActive() && !collider->GetUsedByComposite())
                collider->RecreateFixtures(nullptr);
        }
    }
    if (mode == 0 || (mode & 4) != 0 || (mode & 16) != 0 || created)
    {
        SetMaterial(m_Material);
        RefreshAttachedColliders();
    }
}

void Rigidbody2D::SetBodyType(int type, bool forced)
{
    const bool changed = type != m_BodyType;
    m_BodyType = type;
    if ((!changed && !forced) || m_Body == nullptr)
        return;
    PreserveContacts();
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    GetAttachedColliders(colliders);
    for (Collider2D* c : colliders)
        c->RecreateFixtures(nullptr);
    m_Body->SetType(LibraryBodyType(type));
    ApplyMassRule();
    ResetPoseHistory();
    RestorePendingMove();
    UpdateConstraints(false);
    RefreshAttachedColliders();
}

void Rigidbody2D::SetMass(float mass)
{
    if (m_UseAutoMass)
    {
        WriteLogEntry("Mass cannot be set on the rigid-body when it is using auto-mass.", 0, __FILE__, __LINE__,
                      kLogModeWarning, GetInstanceID());
        return;
    }
    m_Mass = ClampBodyOrDefault2D(mass, 0.0001f, 1000000.0f, 1.0f);
    if (m_Body != nullptr)
        ResetBodyMass2D(m_Body);
}

void Rigidbody2D::SetGravityScale(float scale)
{
    m_GravityScale = ClampBodyOrDefault2D(scale, -1000000.0f, 1000000.0f, 1.0f);
    if (m_Body == nullptr)
        return;
    if (std::fabs(m_Body->GetGravityScale() - m_GravityScale) > 0.000001f)
    {
        m_Body->SetGravityScale(m_GravityScale);
        if (m_GravityScale != 0.0f)
            m_Body->SetAwake(true);
    }
}

void Rigidbody2D::SetSleepMode(int mode)
{
    m_SleepingMode = mode;
    if (m_Body == nullptr)
        return;
    if (mode == 0)
    {
        m_Body->SetSleepingAllowed(false);
        m_Body->SetAwake(true);
        return;
    }
    m_Body->SetSleepingAllowed(true);
    if (mode == 2)
    {
        const b2Vec2 v = m_Body->GetLinearVelocity();
        if (b2Dot(v, v) < 1.1920929e-7f && std::fabs(m_Body->GetAngularVelocity()) < 1.1920929e-7f)
            m_Body->SetAwake(false);
    }
}

void Rigidbody2D::SetSleeping(bool asleep)
{
    if (m_Body == nullptr)
        return;
    if (asleep || m_Body->GetType() == b2_staticBody)
        m_Body->SetAwake(false);
    else
        m_Body->SetAwake(true);
}

bool Rigidbody2D::IsSleeping() const
{
    return m_Body != nullptr && !m_Body->IsAwake();
}

void Rigidbody2D::SetMaterial(int32_t materialInstanceID)
{
    m_Material = materialInstanceID;
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    GetAttachedColliders(colliders);
    for (Collider2D* c : colliders)
        c->UpdateMaterial();
}

void Rigidbody2D::SetInterpolation(int mode)
{
    m_Interpolate = mode;
    if (PhysicsManager2D* manager = GetPhysicsManager2DPtr())
        if (m_Body != nullptr)
            manager->AddRigidbody(*this);
}

void Rigidbody2D::SetConstraints(int constraints)
{
    m_Constraints = constraints;
    UpdateConstraints(false);
}

Vector2f Rigidbody2D::GetVelocity() const
{
    if (m_Body == nullptr || m_Body->GetType() == b2_staticBody)
        return Vector2f(0.0f, 0.0f);
    if (m_PoseHistory.linearMovePending)
        return m_PoseHistory.savedLinearVelocity;
    return Vector2f(m_Body->GetLinearVelocity().x, m_Body->GetLinearVelocity().y);
}

float Rigidbody2D::GetAngularVelocity() const
{
    if (m_Body == nullptr || m_Body->GetType() == b2_staticBody)
        return 0.0f;
    return m_PoseHistory.angularMovePending ? m_PoseHistory.savedAngularVelocity : m_Body->GetAngularVelocity();
}

// ---- forces and moves ---------------------------------------------------------------------

void Rigidbody2D::AddForce(const Vector2f& force, bool impulse)
{
    // A non-finite force would make the body's velocity NaN, and the solver would hand it to
    // every body in contact, all of which the write-back then resets to the origin.
    if (m_Body == nullptr || m_BodyType != kRigidbodyDynamic || !std::isfinite(force.x) || !std::isfinite(force.y))
        return;
    if (!m_Body->IsAwake())
        m_Body->SetAwake(true);
    if (impulse)
        m_Body->ApplyLinearImpulseToCenter(b2Vec2(force.x, force.y), false);
    else
        m_Body->ApplyForceToCenter(b2Vec2(force.x, force.y), false);
}

void Rigidbody2D::AddRelativeForce(const Vector2f& force, bool impulse)
{
    if (m_Body == nullptr)
        return;
    const b2Vec2 world = m_Body->GetWorldVector(b2Vec2(force.x, force.y));
    AddForce(Vector2f(world.x, world.y), impulse);
}

void Rigidbody2D::AddTorque(float torque, bool impulse)
{
    if (m_Body == nullptr || m_BodyType != kRigidbodyDynamic || !std::isfinite(torque))
        return;
    if (!m_Body->IsAwake())
        m_Body->SetAwake(true);
    if (impulse)
        m_Body->ApplyAngularImpulse(torque, false);
    else
        m_Body->ApplyTorque(torque, false);
}

void Rigidbody2D::MoveRotation(float angleDegrees)
{
    if (m_BodyType == kRigidbodyStatic)
    {
        WriteLogEntry("Cannot use 'MoveRotation' on a static body.", 0, __FILE__, __LINE__, kLogModeWarning,
                      GetInstanceID());
        return;
    }
    if (m_Body == nullptr || !std::isfinite(angleDegrees))
        return;
    const float target = angleDegrees * 0.017453292f;
    const float difference = target - m_Body->GetAngle();
    const float delta = std::atan2(std::sin(difference), std::cos(difference));
    if (!m_PoseHistory.angularMovePending)
        m_PoseHistory.savedAngularVelocity = m_Body->GetAngularVelocity();
    if (m_Body->GetType() != b2_staticBody && !m_Body->IsFixedRotation())
    {
        const float w = delta / FixedDeltaTime2D();
        m_Body->SetAngularVelocity(w);
        if (w != 0.0f)
            m_Body->SetAwake(true);
    }
    m_Body->SetAngularDamping(0.0f);
    m_PoseHistory.angularMovePending = true;
}

void Rigidbody2D::RestorePendingMove()
{
    if (m_Body == nullptr)
    {
        m_PoseHistory.linearMovePending = m_PoseHistory.angularMovePending = false;
        return;
    }
    if (m_PoseHistory.linearMovePending)
    {
        const Vector2f v = m_PoseHistory.savedLinearVelocity;
        m_Body->SetLinearVelocity(b2Vec2(v.x, v.y));
        if (v.x != 0.0f || v.y != 0.0f)
            m_Body->SetAwake(true);
        m_Body->SetLinearDamping(m_LinearDrag);
        m_PoseHistory.linearMovePending = false;
    }
    if (m_PoseHistory.angularMovePending)
    {
        const float w = m_PoseHistory.savedAngularVelocity;
        m_Body->SetAngularVelocity(w);
        if (w != 0.0f)
            m_Body->SetAwake(true);
        m_Body->SetAngularDamping(m_AngularDrag);
        m_PoseHistory.angularMovePending = false;
    }
}

// ---- colliders, constraints and mass ------------------------------------------------------

int Rigidbody2D::GetAttachedColliders(dynamic_array<Collider2D*>& out) const
{
    out.clear();
    if (m_Body == nullptr)
        return 0;
    for (const b2Fixture* f = m_Body->GetFixtureList(); f != nullptr; f = f->GetNext())
        if (Collider2D* c = ColliderOfFixture(f))
            out.push_back(c);
    std::sort(out.begin(), out.end());
    out.resize_uninitialized(size_t(std::unique(out.begin(), out.end()) - out.begin()));
    return int(out.size());
}

Rigidbody2D* Rigidbody2D::FindAttachedRigidbody(GameObject& go, const Rigidbody2D* excluded)
{
    Rigidbody2D* own = go.QueryComponent<Rigidbody2D>();
    if (own != nullptr && own != excluded && go.IsActive())
        return own;
    Transform* t = go.QueryTransform();
    for (Transform* parent = t != nullptr ? t->GetParent() : nullptr; parent != nullptr; parent = parent->GetParent())
    {
        GameObject* pgo = parent->GetGameObjectPtr();
        if (pgo == nullptr)
            continue;
        Rigidbody2D* body = pgo->QueryComponent<Rigidbody2D>();
        if (body != nullptr && body != excluded && pgo->IsActive())
            return body;
    }
    return nullptr;
}

void Rigidbody2D::DestroyConstraintJoints()
{
    PhysicsManager2D* manager = GetPhysicsManager2DPtr();
    for (b2Joint*& joint : m_ConstraintJoints)
    {
        if (joint != nullptr && manager != nullptr && manager->GetWorld() != nullptr)
            manager->GetWorld()->DestroyJoint(joint);
        joint = nullptr;
    }
}

void Rigidbody2D::UpdateConstraints(bool removeOnly)
{
    if (m_Body == nullptr)
        return;
    const bool fixed = (m_Constraints & 4) != 0;
    if (m_Body->IsFixedRotation() != fixed)
    {
        // The library's switch resets the mass its own way: the rule runs again (and with it
        // this function, which then finds the flag in place).
        m_Body->SetFixedRotation(fixed);
        if (!removeOnly)
        {
            ResetBodyMass2D(m_Body);
            return;
        }
    }
    DestroyConstraintJoints();
    PhysicsManager2D* manager = GetPhysicsManager2DPtr();
    if (manager != nullptr)
        manager->InvalidateContacts();
    if (removeOnly || m_BodyType == kRigidbodyStatic || m_Body->GetType() == b2_staticBody || manager == nullptr ||
        manager->GetWorld() == nullptr || manager->GetGroundBody() == nullptr)
        return;
    const b2Vec2 axes[2] = {b2Vec2(0.0f, 1.0f), b2Vec2(1.0f, 0.0f)};
    for (int i = 0; i < 2; ++i)
    {
        if ((m_Constraints & (1 << i)) == 0)
            continue;
        b2WheelJointDef def;
        def.Initialize(manager->GetGroundBody(), m_Body, m_Body->GetWorldCenter(), axes[i]);
        def.stiffness = 0.0f;
        def.damping = 0.7f;
        def.enableMotor = false;
        def.collideConnected = true;
        m_ConstraintJoints[i] = manager->GetWorld()->CreateJoint(&def);
    }
}

void Rigidbody2D::ApplyMassRule()
{
    if (m_Body == nullptr)
        return;
    if (m_Body->GetType() == b2_dynamicBody)
    {
        float computedMass = 0.0f;
        b2Vec2 center(0.0f, 0.0f);
        float inertia = 0.0f;
        for (b2Fixture* f = m_Body->GetFixtureList(); f != nullptr; f = f->GetNext())
        {
            const Fixture2DRecord* record = RecordOfFixture(f);
            const float density = record != nullptr ? record->density : f->GetDensity();
            if (density == 0.0f || f->IsSensor())
                continue;
            b2MassData md;
            if (record != nullptr && record->capsule)
            {
                float area = 0.0f;
                capsule2d::ComputeMass(*static_cast<const b2PolygonShape*>(f->GetShape()), &md, density, area);
            }
            else
                f->GetShape()->ComputeMass(&md, density);
            computedMass += md.mass;
            center += md.mass * md.center;
            inertia += md.I;
        }
        if (computedMass > 0.0f)
            center *= 1.0f / computedMass;
        if (m_UseAutoMass)
            m_Mass = ClampBody2D(computedMass, 0.0001f, 1000000.0f);
        const float fixturesMass = computedMass > 0.0f ? computedMass : 1.0f;
        if (m_UseCustomCenterOfMass)
            center = b2Vec2(m_CustomCenterOfMass.x, m_CustomCenterOfMass.y);
        b2MassData data;
        data.mass = m_Mass;
        data.center = center;
        const float centerSquared = b2Dot(center, center);
        if (m_Body->IsFixedRotation())
            data.I = 0.0f;
        else
        {
            float centralInertia;
            if (m_UseCustomInertia)
                centralInertia = m_CustomInertia;
            else if (inertia > 0.0f && computedMass > 0.0f)
            {
                centralInertia = inertia - computedMass * centerSquared;
                if (centralInertia < 1.1920929e-7f)
                    centralInertia = 1.1920929e-7f;
                centralInertia *= m_Mass / fixturesMass;
            }
            else
                centralInertia = 1.0f;
            // The library takes the inertia about the body origin and subtracts the centre term
            // again; a rounding loss there must not leave it non-positive.
            data.I = centralInertia + m_Mass * centerSquared;
            if (!(data.I - m_Mass * centerSquared > 0.0f))
                data.I = m_Mass * centerSquared + std::max(centralInertia, 1e-3f * (1.0f + m_Mass * centerSquared));
        }
        m_Body->SetMassData(&data);
        // Springs take their stiffness from the masses.
        dynamic_array<Joint2D*> joints(kMemTempAlloc);
        CollectBodyJoints2D(m_Body, joints);
        for (Joint2D* joint : joints)
            joint->RefreshSpringStiffness();
    }
    UpdateConstraints(false);
}

void Rigidbody2D::RecreateJoints()
{
    UpdateConstraints(false);
    // Saved reference angles are kept while playing; outside play mode the joints start afresh.
    dynamic_array<Joint2D*> joints(kMemTempAlloc);
    CollectBodyJoints2D(m_Body, joints);
    const bool discard = !IsPlayMode();
    for (Joint2D* joint : joints)
        joint->ReCreate(discard);
}

void Rigidbody2D::RefreshAttachedColliders()
{
    if (m_Body == nullptr)
        return;
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    GetAttachedColliders(colliders);
    for (Collider2D* c : colliders)
    {
        if (!c->GetEnabled() || c->GetUsedByEffector() || c->GetFixtures().empty())
            continue;
        c->RefreshFiltering();
    }
    if (m_Body->GetType() == b2_staticBody)
        for (b2ContactEdge* edge = m_Body->GetContactList(); edge != nullptr; edge = edge->next)
            if (edge->other != nullptr && edge->other->GetType() != b2_staticBody)
                edge->other->SetAwake(true);
    m_Body->SetAwake(true);
}

void Rigidbody2D::PreserveContacts()
{
    PhysicsManager2D* manager = GetPhysicsManager2DPtr();
    if (manager == nullptr)
        return;
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    GetAttachedColliders(colliders);
    for (Collider2D* c : colliders)
        manager->PreserveColliderContacts(*c);
}

void Rigidbody2D::Deactivate(int mode)
{
    if (m_Body == nullptr)
    {
        Component::Deactivate(mode);
        return;
    }
    PhysicsManager2D* manager = GetPhysicsManager2DPtr();
    if (m_Body->GetFixtureList() != nullptr)
    {
        dynamic_array<Collider2D*> colliders(kMemTempAlloc);
        GetAttachedColliders(colliders);
        const bool onlyThisGoes = GetGameObjectPtr() != nullptr && GetGameObject().IsActive();
        for (Collider2D* c : colliders)
        {
            if (onlyThisGoes)
                c->RecreateFixtures(this);
            else
                c->DestroyFixtures(1, mode != kWillDestroyGameObjectDeactivate);
        }
    }
    UpdateConstraints(true);
    {
        // The library would take the joints with the body: their components let go first.
        dynamic_array<Joint2D*> joints(kMemTempAlloc);
        CollectBodyJoints2D(m_Body, joints);
        const bool discard = mode == kWillDestroySingleComponentDeactivate || mode == kWillDestroyGameObjectDeactivate;
        for (Joint2D* joint : joints)
            joint->DestroyJoint(discard);
    }
    if (manager != nullptr && manager->GetWorld() != nullptr)
    {
        manager->GetWorld()->DestroyBody(m_Body);
        m_Body = nullptr;
        manager->InvalidateContacts();
        manager->RemoveRigidbody(*this);
    }
    m_Body = nullptr;
    m_DepthNode.RemoveFromList();
    m_PoseHistory.node.RemoveFromList();
    Component::Deactivate(mode);
}

void Rigidbody2D::TransformChanged(uint32_t flags)
{
    if (m_Body == nullptr || GetGameObjectPtr() == nullptr)
        return;
    PhysicsManager2D* manager = GetPhysicsManager2DPtr();
    const bool tracking = manager == nullptr || manager->IsTransformTracking();
    if (!tracking)
    {
        if (m_Body->GetType() == b2_staticBody || m_PoseHistory.writingTransform ||
            (m_Body->GetType() == b2_dynamicBody && m_Body->IsAwake()))
            return;
    }
    if ((flags & ParentChanged) != 0 && manager != nullptr)
        manager->AddRigidbody(*this);
    const bool animated = (flags & ChangedByAnimation) != 0 && m_Body->GetType() != b2_staticBody;
    Transform& t = GetGameObject().GetTransform();
    bool moved = (flags & PositionChanged) != 0;
    if (moved && m_PoseHistory.previousValid && m_Interpolate == 1)
    {
        const Vector3f p = t.GetPosition();
        moved = std::fabs(p.x - m_PoseHistory.lastPosition.x) > 0.0001f ||
                std::fabs(p.y - m_PoseHistory.lastPosition.y) > 0.0001f;
    }
    if ((flags & (PositionChanged | RotationChanged)) != 0)
    {
        t.GetPositionAndRotation(m_PoseHistory.lastPosition, m_PoseHistory.lastRotation);
        b2Vec2 position = m_Body->GetPosition();
        float angle = m_Body->GetAngle();
        if ((flags & PositionChanged) != 0)
            position.Set(m_PoseHistory.lastPosition.x, m_PoseHistory.lastPosition.y);
        if ((flags & RotationChanged) != 0)
            angle = TwistAngleZ(m_PoseHistory.lastRotation);
        const bool teleport = (flags & RotationChanged) != 0 || moved;
        if (teleport)
        {
            m_Body->SetTransform(position, angle);
            RefreshAttachedColliders();
            UpdateConstraints(false);
        }
        if (tracking && !animated)
        {
            if (teleport)
                ResetPoseHistory();
            if ((flags & PositionChanged) != 0 && m_PoseHistory.linearMovePending)
            {
                m_Body->SetLinearVelocity(b2Vec2(m_PoseHistory.savedLinearVelocity.x, m_PoseHistory.savedLinearVelocity.y));
                m_Body->SetLinearDamping(m_LinearDrag);
                m_PoseHistory.linearMovePending = false;
            }
            if ((flags & RotationChanged) != 0 && m_PoseHistory.angularMovePending)
            {
                m_Body->SetAngularVelocity(m_PoseHistory.savedAngularVelocity);
                m_Body->SetAngularDamping(m_AngularDrag);
                m_PoseHistory.angularMovePending = false;
            }
        }
    }
    if (!animated && (flags & (PositionChanged | RotationChanged | ScaleChanged)) != 0)
        RecreateJoints();
}

void Rigidbody2D::ForgetLibraryBody()
{
    m_Body = nullptr;
    m_ConstraintJoints[0] = m_ConstraintJoints[1] = nullptr;
    m_DepthNode.RemoveFromList();
    m_PoseHistory.node.RemoveFromList();
}

void Rigidbody2D::SupportedMessagesDidChange(uint32_t mask)
{
    Component::SupportedMessagesDidChange(mask);
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    GetAttachedColliders(colliders);
    for (Collider2D* c : colliders)
        c->RefreshCollisionListening();
}

void Rigidbody2D::SetSimulated(bool simulated)
{
    m_Simulated = simulated;
    if (m_Body != nullptr)
        m_Body->SetEnabled(simulated);
}
