#include <cmath>
#include <limits>
#include <type_traits>
#include <box2d/b2_body.h>
#include <box2d/b2_joint.h>
#include <box2d/b2_world.h>
#include "engine/core/log/Log.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics2d/Joints2D.h"
#include "engine/physics2d/Physics2DTransferFields.h"
#include "engine/physics2d/PhysicsManager2D.h"
#include "engine/physics2d/Rigidbody2D.h"

namespace
{
bool IsFiniteJointVector2D(const Vector2f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

// A reference to a Rigidbody2D, stored as "PPtr<Rigidbody2D>".
struct Rigidbody2DReference
{
    int32_t* instanceID;
    static const char* GetTypeString() { return "PPtr<Rigidbody2D>"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(*instanceID);
    }
};

// The wake rule of joint creation: a body still carrying its start-asleep mark stays asleep, a
// static body sleeps with zero velocities, any other sleeping body wakes with its sleep time reset.
void WakeJointBody2D(b2Body* body)
{
    if (body == nullptr)
        return;
    Rigidbody2D* rigidbody = RigidbodyOfBody(body);
    if (rigidbody != nullptr && rigidbody->GetSleepMode() == 2 && !body->IsAwake())
        return;
    if (body->GetType() == b2_staticBody)
        body->SetAwake(false);
    else if (!body->IsAwake())
        body->SetAwake(true);
}
} // namespace

Joint2D* JointOfLibraryJoint(const b2Joint* joint)
{
    if (joint == nullptr)
        return nullptr;
    return reinterpret_cast<Joint2D*>(const_cast<b2Joint*>(joint)->GetUserData().pointer);
}

void CollectBodyJoints2D(b2Body* body, dynamic_array<Joint2D*>& out)
{
    if (body == nullptr)
        return;
    for (b2JointEdge* edge = body->GetJointList(); edge != nullptr; edge = edge->next)
        if (Joint2D* joint = JointOfLibraryJoint(edge->joint))
            out.push_back(joint);
}

// ---- Joint2D ------------------------------------------------------------------------------

Joint2D::Joint2D(MemLabelId label)
    : Behaviour(label), m_EnableCollision(false), m_ConnectedRigidBody(0),
      m_BreakForce(std::numeric_limits<float>::infinity()), m_BreakTorque(std::numeric_limits<float>::infinity()),
      m_Joint(nullptr), m_PreviousConnectedBody(0), m_SavedReferenceAngle(0.0f), m_ReferenceAngleSaved(false)
{
}

Joint2D::~Joint2D()
{
    // Normally gone with the deactivation before destruction; a joint deleted without one must
    // not leave its library joint pointing at freed memory.
    if (m_Joint != nullptr)
        Joint2D::DestroyJoint(true);
    jointNode.RemoveFromList();
}

const Type* Joint2D::GetTypeRecord() const
{
    return &TypeStorage::Joint2D;
}
const Type* Joint2D::GetTypeStatic()
{
    return &TypeStorage::Joint2D;
}

void Joint2D::Reset()
{
    Behaviour::Reset();
    m_ConnectedRigidBody = 0;
    m_EnableCollision = false;
    m_BreakForce = std::numeric_limits<float>::infinity();
    m_BreakTorque = std::numeric_limits<float>::infinity();
    m_PreviousConnectedBody = 0;
}

void Joint2D::CheckConsistency()
{
    Behaviour::CheckConsistency();
    if (m_BreakForce < 0.0f)
        m_BreakForce = 0.0f;
    if (m_BreakTorque < 0.0f)
        m_BreakTorque = 0.0f;
}

void Joint2D::SetBreakForce(float force)
{
    m_BreakForce = force < 0.0f ? 0.0f : force;
    if (m_Joint != nullptr)
        UpdateBreakableRegistration();
}

void Joint2D::SetBreakTorque(float torque)
{
    m_BreakTorque = torque < 0.0f ? 0.0f : torque;
    if (m_Joint != nullptr)
        UpdateBreakableRegistration();
}

template <class TransferFunction>
void Joint2D::TransferJointFields(TransferFunction& transfer)
{
    transfer.SetVersion(4);
    Behaviour::Transfer(transfer);
    const uint32_t bodyFlags = HasConnectedBody() ? 0u : 1u;
    Rigidbody2DReference connected{&m_ConnectedRigidBody};
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(connected, "m_ConnectedRigidBody", bodyFlags);
    }
    else
    {
        transfer.Transfer(m_EnableCollision, "m_EnableCollision", bodyFlags);
        transfer.Align();
        transfer.Transfer(connected, "m_ConnectedRigidBody", bodyFlags);
        transfer.Transfer(m_BreakForce, "m_BreakForce", 1u);
        transfer.Transfer(m_BreakTorque, "m_BreakTorque", 1u);
    }
}

void Joint2D::Deactivate(int mode)
{
    DestroyJoint(mode == kWillDestroySingleComponentDeactivate || mode == kWillDestroyGameObjectDeactivate);
    Behaviour::Deactivate(mode);
}

void Joint2D::AddToManager()
{
    ReCreate(false);
}

void Joint2D::RemoveFromManager()
{
    DestroyJoint(false);
}

void Joint2D::PostLoad(int mode)
{
    Behaviour::PostLoad(mode);
    if (mode != 0 && (mode & kInstantiateOrCreateFromCodeAwakeFromLoad) == 0)
    {
        m_PreviousConnectedBody = m_ConnectedRigidBody;
        return;
    }
    ReCreate(m_ConnectedRigidBody != m_PreviousConnectedBody);
    m_PreviousConnectedBody = m_ConnectedRigidBody;
    if (mode == 0)
    {
        Rigidbody2D* own = GetGameObjectPtr() != nullptr ? GetGameObject().QueryComponent<Rigidbody2D>() : nullptr;
        if (own != nullptr)
            own->RefreshAttachedColliders();
        if (Rigidbody2D* connected = GetConnectedRigidbody())
            connected->RefreshAttachedColliders();
    }
}

void Joint2D::ReCreate(bool discardSavedState)
{
    DestroyJoint(discardSavedState);
    if (GetGameObjectPtr() != nullptr && GetGameObject().IsActive() && GetEnabled())
        CreateJoint();
}

void Joint2D::DestroyJoint(bool)
{
    if (m_Joint == nullptr)
        return;
    PhysicsManager2D* manager = GetPhysicsManager2DPtr();
    if (manager != nullptr && manager->GetWorld() != nullptr)
    {
        manager->GetWorld()->DestroyJoint(m_Joint);
        m_Joint = nullptr;
        manager->InvalidateContacts();
    }
    m_Joint = nullptr;
}

Rigidbody2D* Joint2D::GetConnectedRigidbody() const
{
    if (m_ConnectedRigidBody == 0)
        return nullptr;
    Object* object = PPtrDereference(m_ConnectedRigidBody);
    return object != nullptr && object->Is<Rigidbody2D>() ? static_cast<Rigidbody2D*>(object) : nullptr;
}

b2Body* Joint2D::GetOwnBody() const
{
    Rigidbody2D* own = GetGameObjectPtr() != nullptr ? GetGameObject().QueryComponent<Rigidbody2D>() : nullptr;
    if (own == nullptr)
        return nullptr;
    own->CreateBody();
    return own->GetBody();
}

b2Body* Joint2D::GetConnectedBody() const
{
    if (Rigidbody2D* connected = GetConnectedRigidbody())
    {
        connected->CreateBody();
        return connected->GetBody();
    }
    PhysicsManager2D* manager = GetPhysicsManager2DPtr();
    return manager != nullptr ? manager->GetGroundBody() : nullptr;
}

bool Joint2D::CanCreate() const
{
    if (GetGameObjectPtr() == nullptr || !GetGameObject().IsActive())
        return false;
    Rigidbody2D* connected = GetConnectedRigidbody();
    return connected == nullptr || (connected->GetGameObjectPtr() != nullptr && connected->GetGameObject().IsActive());
}

void Joint2D::CreateLibraryJoint(b2JointDef& definition)
{
    if (GetGameObjectPtr() == nullptr || !GetGameObject().IsActive())
        return;
    PhysicsManager2D* manager = GetPhysicsManager2DPtr();
    b2Body* own = GetOwnBody();
    b2Body* connected = GetConnectedBody();
    // Without a Rigidbody2D of its own the joint has nothing to hold: no library joint.
    if (manager == nullptr || manager->GetWorld() == nullptr || own == nullptr || connected == nullptr)
        return;
    if (own == connected)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, GetInstanceID(),
                            "Cannot create 2D joint on '%s' as it connects to itself.\n", GetGameObject().GetName());
        return;
    }
    definition.bodyA = OwnBodyIsB() ? connected : own;
    definition.bodyB = OwnBodyIsB() ? own : connected;
    definition.collideConnected = m_EnableCollision;
    definition.userData.pointer = reinterpret_cast<uintptr_t>(this);
    m_Joint = manager->GetWorld()->CreateJoint(&definition);
    WakeJointBody2D(definition.bodyA);
    WakeJointBody2D(definition.bodyB);
    UpdateBreakableRegistration();
}

void Joint2D::UpdateBreakableRegistration()
{
    PhysicsManager2D* manager = GetPhysicsManager2DPtr();
    jointNode.RemoveFromList();
    if (manager != nullptr && (std::isfinite(m_BreakForce) || std::isfinite(m_BreakTorque)))
        manager->AddBreakableJoint(*this);
}

float Joint2D::ReferenceAngle() const
{
    if (m_ReferenceAngleSaved)
        return m_SavedReferenceAngle;
    b2Body* own = GetOwnBody();
    b2Body* connected = GetConnectedBody();
    if (own == nullptr || connected == nullptr)
        return 0.0f;
    return connected->GetAngle() - own->GetAngle();
}

void Joint2D::KeepReferenceAngle(bool discardSavedState, float liveAngle)
{
    if (discardSavedState)
        m_ReferenceAngleSaved = false;
    else if (m_Joint != nullptr)
    {
        m_SavedReferenceAngle = liveAngle;
        m_ReferenceAngleSaved = true;
    }
}

// ---- AnchoredJoint2D ----------------------------------------------------------------------

AnchoredJoint2D::AnchoredJoint2D(MemLabelId label)
    : Joint2D(label), m_AutoConfigureConnectedAnchor(true), m_Anchor(0.0f, 0.0f), m_ConnectedAnchor(0.0f, 0.0f)
{
}

const Type* AnchoredJoint2D::GetTypeRecord() const
{
    return &TypeStorage::AnchoredJoint2D;
}
const Type* AnchoredJoint2D::GetTypeStatic()
{
    return &TypeStorage::AnchoredJoint2D;
}

void AnchoredJoint2D::Reset()
{
    Joint2D::Reset();
    m_AutoConfigureConnectedAnchor = true;
    m_Anchor = m_ConnectedAnchor = Vector2f(0.0f, 0.0f);
}

void AnchoredJoint2D::CheckConsistency()
{
    Joint2D::CheckConsistency();
    if (!IsFiniteJointVector2D(m_Anchor))
        m_Anchor = Vector2f(0.0f, 0.0f);
    if (!IsFiniteJointVector2D(m_ConnectedAnchor))
        m_ConnectedAnchor = Vector2f(0.0f, 0.0f);
}

template <class TransferFunction>
void AnchoredJoint2D::TransferAnchoredFields(TransferFunction& transfer)
{
    TransferJointFields(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_AutoConfigureConnectedAnchor, "m_AutoConfigureConnectedAnchor");
        transfer.Align();
        physics2dtransfer::Vector2Field anchor{&m_Anchor}, connected{&m_ConnectedAnchor};
        transfer.Transfer(anchor, "m_Anchor");
        transfer.Transfer(connected, "m_ConnectedAnchor");
        if (transfer.IsReading() && transfer.IsVersionAtMost(3))
            m_AutoConfigureConnectedAnchor = false;
    }
}

void AnchoredJoint2D::SetAnchor(const Vector2f& anchor)
{
    m_Anchor = anchor;
    if (m_Joint != nullptr)
        ReCreate(false);
}

void AnchoredJoint2D::SetConnectedAnchor(const Vector2f& anchor)
{
    m_ConnectedAnchor = anchor;
    if (m_Joint != nullptr)
        ReCreate(false);
}

Vector2f AnchoredJoint2D::OwnScale() const
{
    Transform* t = GetGameObjectPtr() != nullptr ? GetGameObject().QueryTransform() : nullptr;
    const Vector3f s = t != nullptr ? t->GetWorldScale() : Vector3f(1.0f, 1.0f, 1.0f);
    return Vector2f(s.x, s.y);
}

Vector2f AnchoredJoint2D::ConnectedScale() const
{
    Rigidbody2D* connected = GetConnectedRigidbody();
    Transform* t = connected != nullptr && connected->GetGameObjectPtr() != nullptr
                       ? connected->GetGameObject().QueryTransform()
                       : nullptr;
    const Vector3f s = t != nullptr ? t->GetWorldScale() : Vector3f(1.0f, 1.0f, 1.0f);
    return Vector2f(s.x, s.y);
}

void AnchoredJoint2D::ComputeLocalAnchors(Vector2f& localA, Vector2f& localB)
{
    const Vector2f sA = OwnScale();
    localA = Vector2f(m_Anchor.x * sA.x, m_Anchor.y * sA.y);
    const Vector2f sB = ConnectedScale();
    if (!m_AutoConfigureConnectedAnchor)
    {
        localB = Vector2f(m_ConnectedAnchor.x * sB.x, m_ConnectedAnchor.y * sB.y);
        return;
    }
    b2Body* own = GetOwnBody();
    const b2Vec2 world = own != nullptr ? own->GetWorldPoint(b2Vec2(localA.x, localA.y)) : b2Vec2(localA.x, localA.y);
    if (Rigidbody2D* connected = GetConnectedRigidbody())
    {
        connected->CreateBody();
        b2Body* body = connected->GetBody();
        const b2Vec2 local = body != nullptr ? body->GetLocalPoint(world) : world;
        localB = Vector2f(local.x, local.y);
        // A zero scale leaves the stored anchor as it was rather than dividing by it.
        if (sB.x != 0.0f && sB.y != 0.0f)
            m_ConnectedAnchor = Vector2f(local.x / sB.x, local.y / sB.y);
    }
    else
    {
        localB = Vector2f(world.x, world.y);
        m_ConnectedAnchor = localB;
    }
}

float AnchoredJoint2D::GetAnchorDistance(const Vector2f& localA, const Vector2f& localB) const
{
    b2Body* own = GetOwnBody();
    b2Body* connected = GetConnectedBody();
    if (own == nullptr || connected == nullptr)
        return 0.0f;
    const b2Vec2 a = own->GetWorldPoint(b2Vec2(localA.x, localA.y));
    const b2Vec2 b = connected->GetWorldPoint(b2Vec2(localB.x, localB.y));
    return (b - a).Length();
}

// The transfer bodies of the abstract classes are instantiated by the concrete ones.
template void Joint2D::TransferJointFields(BinaryWriteTransfer&);
template void Joint2D::TransferJointFields(BinaryReadTransfer&);
template void Joint2D::TransferJointFields(PPtrRemapTransfer&);
template void Joint2D::TransferJointFields(TypeTreeBuildTransfer&);
template void Joint2D::TransferJointFields(SwappedBinaryReadTransfer&);
template void Joint2D::TransferJointFields(TypeTreeReadTransfer&);
template void AnchoredJoint2D::TransferAnchoredFields(BinaryWriteTransfer&);
template void AnchoredJoint2D::TransferAnchoredFields(BinaryReadTransfer&);
template void AnchoredJoint2D::TransferAnchoredFields(PPtrRemapTransfer&);
template void AnchoredJoint2D::TransferAnchoredFields(TypeTreeBuildTransfer&);
template void AnchoredJoint2D::TransferAnchoredFields(SwappedBinaryReadTransfer&);
template void AnchoredJoint2D::TransferAnchoredFields(TypeTreeReadTransfer&);
