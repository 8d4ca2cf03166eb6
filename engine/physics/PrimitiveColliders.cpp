#include "engine/physics/PrimitiveColliders.h"

#include <algorithm>
#include <cmath>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/CharacterController.h"
#include "engine/physics/ConstantForce.h"
#include "engine/physics/D6Joints.h"
#include "engine/physics/Joint.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/PhysicMaterial.h"
#include "engine/physics/PhysicsTransferFields.h"
#include "engine/physics/Rigidbody.h"

namespace
{
const char* const kBoxNegativeScaleMessage =
    "BoxColliders does not support negative scale or size.\nThe effective box size has been forced positive and is "
    "likely to give unexpected collision geometry.\nIf you absolutely need to use negative scaling you can use the "
    "convex MeshCollider.";

Object* ProduceBoxCollider(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) BoxCollider(label);
}
Object* ProduceSphereCollider(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) SphereCollider(label);
}
Object* ProduceCapsuleCollider(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) CapsuleCollider(label);
}
Object* ProduceRigidbody(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) Rigidbody(label);
}

void RegisterComponentClass(Type& type, ObjectFactory factory, int32_t size, ClassFunction init)
{
    ClassImplementation implementation;
    implementation.factory = factory;
    implementation.size = size;
    implementation.initializeClass = init;
    SetClassImplementation(type, implementation);
}

float MaxAbs(float a, float b)
{
    return std::max(std::fabs(a), std::fabs(b));
}

const float kMinimumHalfExtent = 1.1920929e-7f;

Vector3f ColliderScaleProduct(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.x * b.x, a.y * b.y, a.z * b.z);
}
const float kMinimumRadius = 1e-5f;
} // namespace

void RegisterPhysicsClasses()
{
    ClassImplementation collider;
    collider.initializeClass = &Collider::InitializeClass;
    SetClassImplementation(TypeStorage::Collider, collider);
    RegisterComponentClass(TypeStorage::BoxCollider, ProduceBoxCollider, int32_t(sizeof(BoxCollider)), nullptr);
    RegisterComponentClass(TypeStorage::SphereCollider, ProduceSphereCollider, int32_t(sizeof(SphereCollider)), nullptr);
    RegisterComponentClass(TypeStorage::CapsuleCollider, ProduceCapsuleCollider, int32_t(sizeof(CapsuleCollider)),
                           nullptr);
    RegisterComponentClass(TypeStorage::Rigidbody, ProduceRigidbody, int32_t(sizeof(Rigidbody)),
                           &Rigidbody::InitializeClass);
    PhysicMaterial::RegisterClassImplementation();
    ConstantForce::RegisterClass();
    MeshCollider::RegisterClass();
    CharacterController::RegisterClass();
    RegisterJointClasses();
    RegisterD6JointClasses();
}

// ---- Collider fields ----------------------------------------------------------------------

template <class TransferFunction>
void Collider::TransferColliderFields(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    if (SupportsMaterial())
    {
        physicstransfer::PhysicMaterialReference material{&m_Material};
        transfer.Transfer(material, "m_Material");
    }
    if (SupportsTrigger())
        transfer.Transfer(m_IsTrigger, "m_IsTrigger");
    transfer.Transfer(m_Enabled, "m_Enabled");
    transfer.Align();
}
// The mesh collider and the character controller transfer these fields from their own files:
// every kind they use is made here, not left to an inlined copy happening to be emitted.
template void Collider::TransferColliderFields(BinaryWriteTransfer&);
template void Collider::TransferColliderFields(BinaryReadTransfer&);
template void Collider::TransferColliderFields(PPtrRemapTransfer&);
template void Collider::TransferColliderFields(TypeTreeBuildTransfer&);
template void Collider::TransferColliderFields(SwappedBinaryReadTransfer&);
template void Collider::TransferColliderFields(TypeTreeReadTransfer&);

// ---- box ----------------------------------------------------------------------------------

BoxCollider::BoxCollider(MemLabelId label) : Collider(label), m_Size(1.0f, 1.0f, 1.0f)
{
    m_NegativeScaleMessage.message = kBoxNegativeScaleMessage;
    m_NegativeScaleMessage.context = this;
    m_StaticMeshMessage.context = this;
    m_StaticMeshMessage.message =
        "BoxColliders created at Runtime does not work well with Statically Combined meshes.\nStatically Combined meshes "
        "cannot be expected to have the same size as the original Mesh.\nPlease either add the BoxColliders in the "
        "Editor or avoid setting the GameObject to Static.";
}

BoxCollider::~BoxCollider()
{
    m_NegativeScaleMessage.node.RemoveFromList();
    m_StaticMeshMessage.node.RemoveFromList();
}

const Type* BoxCollider::GetTypeRecord() const
{
    return &TypeStorage::BoxCollider;
}
const Type* BoxCollider::GetTypeStatic()
{
    return &TypeStorage::BoxCollider;
}

void BoxCollider::Reset()
{
    Collider::Reset();
    m_Size = Vector3f(1.0f, 1.0f, 1.0f);
    m_Center = Vector3f();
}

void BoxCollider::SmartReset()
{
    // Without renderer bounds (no renderer here reports local bounds) the defaults hold.
    SetSize(Vector3f(1.0f, 1.0f, 1.0f));
    SetCenter(Vector3f());
    m_StaticMeshMessage.node.RemoveFromList();
}

physx::PxVec3 BoxCollider::ComputeHalfExtents()
{
    const Vector3f scale = GetGameObject().GetTransform().GetWorldScale();
    m_NegativeScaleMessage.node.RemoveFromList();
    float half[3];
    bool negative = false;
    for (int i = 0; i < 3; ++i)
    {
        const float p = m_Size[i] * scale[i];
        negative = negative || p < 0.0f;
        half[i] = std::fabs(p) * 0.5f;
    }
    if (m_Shape != nullptr && negative && GetPhysicsManagerPtr() != nullptr)
        GetPhysicsManager().QueueDeferredMessage(m_NegativeScaleMessage);
    for (float& h : half)
        h = std::max(h, kMinimumHalfExtent);
    return physx::PxVec3(half[0], half[1], half[2]);
}

physx::PxVec3 BoxCollider::ComputeHalfExtents(const Vector3f& extraScale) const
{
    const Vector3f scale = ColliderScaleProduct(GetGameObject().GetTransform().GetWorldScale(), extraScale);
    float half[3];
    for (int i = 0; i < 3; ++i)
        half[i] = std::max(std::fabs(m_Size[i] * scale[i]) * 0.5f, kMinimumHalfExtent);
    return physx::PxVec3(half[0], half[1], half[2]);
}

void BoxCollider::Create(Rigidbody* ignoreBody)
{
    if (m_Shape != nullptr)
        Cleanup();
    CreateWithGeometry(physx::PxBoxGeometry(ComputeHalfExtents()), ignoreBody);
}

void BoxCollider::ScaleChanged()
{
    if (m_Shape == nullptr)
        return;
    physx::PxBoxGeometry box;
    if (!m_Shape->getBoxGeometry(box))
        return;
    box.halfExtents = ComputeHalfExtents();
    m_Shape->setGeometry(box);
}

void BoxCollider::Cleanup()
{
    m_NegativeScaleMessage.node.RemoveFromList();
    m_StaticMeshMessage.node.RemoveFromList();
    Collider::Cleanup();
}

void BoxCollider::CleanupBeforeDestroy()
{
    m_NegativeScaleMessage.node.RemoveFromList();
    m_StaticMeshMessage.node.RemoveFromList();
    Collider::CleanupBeforeDestroy();
}

void BoxCollider::GetShapeWorldMatrix(const Transform& transform, Vector3f& position, Quaternionf& rotation) const
{
    position = transform.TransformPoint(m_Center);
    rotation = transform.GetRotation();
}

void BoxCollider::UpdateStaticPose()
{
    Collider::UpdateStaticPose();
}

void BoxCollider::TransformChanged(uint32_t mask)
{
    Collider::TransformChanged(mask);
}

void BoxCollider::SetSize(const Vector3f& size)
{
    if (size.x == m_Size.x && size.y == m_Size.y && size.z == m_Size.z)
        return;
    m_Size = size;
    if (m_Shape == nullptr)
        return;
    ScaleChanged();
    if (Rigidbody* body = GetRigidbody())
        body->UpdateMassDistribution();
}

void BoxCollider::SetCenter(const Vector3f& center)
{
    if (center.x == m_Center.x && center.y == m_Center.y && center.z == m_Center.z)
        return;
    m_Center = center;
    if (m_Shape != nullptr)
        TransformChanged(0x80000003u);
}

void BoxCollider::PostLoad(int mode)
{
    // The stored fields were read past the setters: apply them to a live shape.
    if (m_Shape != nullptr)
    {
        ScaleChanged();
        TransformChanged(0x80000003u);
    }
    Collider::PostLoad(mode);
}

template <class TransferFunction>
void BoxCollider::TransferFields(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    TransferColliderFields(transfer);
    if (transfer.IsReading() && !transfer.IsCurrentVersion())
    {
        Vector3f extents = m_Size * 0.5f;
        transfer.Transfer(extents, "m_Extents");
        m_Size = extents * 2.0f;
    }
    else
        transfer.Transfer(m_Size, "m_Size");
    transfer.Transfer(m_Center, "m_Center");
}

void BoxCollider::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void BoxCollider::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void BoxCollider::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void BoxCollider::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void BoxCollider::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void BoxCollider::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

// ---- sphere -------------------------------------------------------------------------------

SphereCollider::SphereCollider(MemLabelId label) : Collider(label), m_Radius(0.5f) {}

const Type* SphereCollider::GetTypeRecord() const
{
    return &TypeStorage::SphereCollider;
}
const Type* SphereCollider::GetTypeStatic()
{
    return &TypeStorage::SphereCollider;
}

void SphereCollider::Reset()
{
    Collider::Reset();
    m_Radius = 0.5f;
    m_Center = Vector3f();
}

void SphereCollider::SmartReset()
{
    SetRadius(0.5f);
    SetCenter(Vector3f());
}

float SphereCollider::ComputeWorldRadius() const
{
    return ComputeWorldRadius(Vector3f(1.0f, 1.0f, 1.0f));
}

float SphereCollider::ComputeWorldRadius(const Vector3f& extraScale) const
{
    const Vector3f s = ColliderScaleProduct(GetGameObject().GetTransform().GetWorldScale(), extraScale);
    const float largest = std::max(std::fabs(s.x), std::max(std::fabs(s.y), std::fabs(s.z)));
    return std::max(std::fabs(m_Radius * largest), kMinimumRadius);
}

void SphereCollider::Create(Rigidbody* ignoreBody)
{
    if (m_Shape != nullptr)
        Cleanup();
    CreateWithGeometry(physx::PxSphereGeometry(ComputeWorldRadius()), ignoreBody);
}

void SphereCollider::ScaleChanged()
{
    if (m_Shape == nullptr)
        return;
    physx::PxSphereGeometry sphere;
    if (!m_Shape->getSphereGeometry(sphere))
        return;
    sphere.radius = ComputeWorldRadius();
    m_Shape->setGeometry(sphere);
}

void SphereCollider::GetShapeWorldMatrix(const Transform& transform, Vector3f& position, Quaternionf& rotation) const
{
    position = transform.TransformPoint(m_Center);
    rotation = transform.GetRotation();
}

void SphereCollider::UpdateStaticPose()
{
    Collider::UpdateStaticPose();
}

void SphereCollider::TransformChanged(uint32_t mask)
{
    Collider::TransformChanged(mask);
}

void SphereCollider::GetBounds(Vector3f& center, Vector3f& extents) const
{
    if (m_Shape == nullptr)
    {
        Collider::GetBounds(center, extents);
        return;
    }
    center = GetGameObject().GetTransform().TransformPoint(m_Center);
    const float r = ComputeWorldRadius();
    extents = Vector3f(r, r, r);
}

void SphereCollider::SetRadius(float radius)
{
    if (radius == m_Radius)
        return;
    m_Radius = radius;
    if (m_Shape == nullptr)
        return;
    ScaleChanged();
    if (Rigidbody* body = GetRigidbody())
        body->UpdateMassDistribution();
}

void SphereCollider::SetCenter(const Vector3f& center)
{
    if (center.x == m_Center.x && center.y == m_Center.y && center.z == m_Center.z)
        return;
    m_Center = center;
    if (m_Shape != nullptr)
        TransformChanged(0x80000003u);
}

void SphereCollider::PostLoad(int mode)
{
    if (m_Shape != nullptr)
    {
        ScaleChanged();
        TransformChanged(0x80000003u);
    }
    Collider::PostLoad(mode);
}

template <class TransferFunction>
void SphereCollider::TransferFields(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    TransferColliderFields(transfer);
    transfer.Transfer(m_Radius, "m_Radius");
    transfer.Transfer(m_Center, "m_Center");
}

void SphereCollider::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void SphereCollider::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void SphereCollider::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void SphereCollider::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void SphereCollider::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void SphereCollider::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

// ---- capsule ------------------------------------------------------------------------------

CapsuleCollider::CapsuleCollider(MemLabelId label) : Collider(label), m_Radius(0.5f), m_Height(1.0f), m_Direction(1) {}

const Type* CapsuleCollider::GetTypeRecord() const
{
    return &TypeStorage::CapsuleCollider;
}
const Type* CapsuleCollider::GetTypeStatic()
{
    return &TypeStorage::CapsuleCollider;
}

void CapsuleCollider::Reset()
{
    Collider::Reset();
    m_Radius = 0.5f;
    m_Height = 1.0f;
    m_Direction = 1;
    m_Center = Vector3f();
}

void CapsuleCollider::SmartReset()
{
    SetRadius(0.5f);
    SetHeight(1.0f);
    SetCenter(Vector3f());
    m_Direction = 1;
    if (m_Shape != nullptr)
        TransformChanged(0x80000000u);
}

// Directions outside 0..2 are taken modulo 3, so the scale is never indexed out of range.
static int CapsuleAxis(int direction)
{
    const int a = direction % 3;
    return a < 0 ? a + 3 : a;
}

void CapsuleCollider::ComputeGeometry(float& radius, float& halfHeight) const
{
    ComputeGeometry(Vector3f(1.0f, 1.0f, 1.0f), radius, halfHeight);
}

void CapsuleCollider::ComputeGeometry(const Vector3f& extraScale, float& radius, float& halfHeight) const
{
    const Vector3f s = ColliderScaleProduct(GetGameObject().GetTransform().GetWorldScale(), extraScale);
    const int a = CapsuleAxis(m_Direction);
    const int b = (a + 1) % 3, c = (a + 2) % 3;
    const float r = m_Radius * MaxAbs(s[b], s[c]);
    float length = std::max(std::fabs(m_Height * s[a]), kMinimumRadius) - 2.0f * r;
    length = std::max(length, kMinimumRadius);
    radius = std::max(r, kMinimumRadius);
    halfHeight = length * 0.5f;
}

Quaternionf CapsuleCollider::GetAxisRotation() const
{
    switch (CapsuleAxis(m_Direction))
    {
    case 1:
        return Quaternionf(0.0f, 0.0f, -0.70710677f, 0.70710677f);
    case 2:
        return Quaternionf(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    default:
        return Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
    }
}

void CapsuleCollider::Create(Rigidbody* ignoreBody)
{
    if (m_Shape != nullptr)
        Cleanup();
    float radius, halfHeight;
    ComputeGeometry(radius, halfHeight);
    CreateWithGeometry(physx::PxCapsuleGeometry(radius, halfHeight), ignoreBody);
}

void CapsuleCollider::ScaleChanged()
{
    if (m_Shape == nullptr)
        return;
    physx::PxCapsuleGeometry capsule;
    if (!m_Shape->getCapsuleGeometry(capsule))
        return;
    ComputeGeometry(capsule.radius, capsule.halfHeight);
    m_Shape->setGeometry(capsule);
}

void CapsuleCollider::GetShapeWorldMatrix(const Transform& transform, Vector3f& position, Quaternionf& rotation) const
{
    position = transform.TransformPoint(m_Center);
    rotation = transform.GetRotation() * GetAxisRotation();
}

void CapsuleCollider::UpdateStaticPose()
{
    Collider::UpdateStaticPose();
}

void CapsuleCollider::TransformChanged(uint32_t mask)
{
    Collider::TransformChanged(mask);
}

void CapsuleCollider::SetRadius(float radius)
{
    if (radius == m_Radius)
        return;
    m_Radius = radius;
    if (m_Shape == nullptr)
        return;
    ScaleChanged();
    if (Rigidbody* body = GetRigidbody())
        body->UpdateMassDistribution();
}

void CapsuleCollider::SetHeight(float height)
{
    if (height == m_Height)
        return;
    m_Height = height;
    if (m_Shape == nullptr)
        return;
    ScaleChanged();
    if (Rigidbody* body = GetRigidbody())
        body->UpdateMassDistribution();
}

void CapsuleCollider::SetDirection(int direction)
{
    if (direction != m_Direction)
        m_Direction = direction;
    if (m_Shape != nullptr)
        TransformChanged(0x80000000u);
}

void CapsuleCollider::SetCenter(const Vector3f& center)
{
    if (center.x == m_Center.x && center.y == m_Center.y && center.z == m_Center.z)
        return;
    m_Center = center;
    if (m_Shape != nullptr)
        TransformChanged(0x80000003u);
}

void CapsuleCollider::PostLoad(int mode)
{
    if (m_Shape != nullptr)
    {
        ScaleChanged();
        TransformChanged(0x80000003u);
    }
    Collider::PostLoad(mode);
}

template <class TransferFunction>
void CapsuleCollider::TransferFields(TransferFunction& transfer)
{
    transfer.SetVersion(1);
    TransferColliderFields(transfer);
    transfer.Transfer(m_Radius, "m_Radius");
    transfer.Transfer(m_Height, "m_Height");
    transfer.Transfer(m_Direction, "m_Direction");
    transfer.Transfer(m_Center, "m_Center");
}

void CapsuleCollider::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void CapsuleCollider::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void CapsuleCollider::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void CapsuleCollider::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void CapsuleCollider::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void CapsuleCollider::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }
