#include "engine/physics2d/ConstantForce2D.h"

#include <cmath>
#include <type_traits>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/physics2d/Physics2DTransferFields.h"
#include "engine/physics2d/Rigidbody2D.h"

namespace
{
Object* ProduceConstantForce2D(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) ConstantForce2D(label);
}

bool IsFiniteVector2D(const Vector2f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}
} // namespace

PhysicsUpdateBehaviour2D::PhysicsUpdateBehaviour2D(MemLabelId label) : Behaviour(label), m_FixedUpdateNode(this) {}

const Type* PhysicsUpdateBehaviour2D::GetTypeRecord() const
{
    return &TypeStorage::PhysicsUpdateBehaviour2D;
}
const Type* PhysicsUpdateBehaviour2D::GetTypeStatic()
{
    return &TypeStorage::PhysicsUpdateBehaviour2D;
}

void PhysicsUpdateBehaviour2D::AddToManager()
{
    GetFixedBehaviourManager().AddBehaviour(m_FixedUpdateNode, -1);
}

void PhysicsUpdateBehaviour2D::RemoveFromManager()
{
    GetFixedBehaviourManager().RemoveBehaviour(m_FixedUpdateNode);
}

ConstantForce2D::ConstantForce2D(MemLabelId label)
    : PhysicsUpdateBehaviour2D(label), m_Force(0.0f, 0.0f), m_RelativeForce(0.0f, 0.0f), m_Torque(0.0f)
{
}

const Type* ConstantForce2D::GetTypeRecord() const
{
    return &TypeStorage::ConstantForce2D;
}
const Type* ConstantForce2D::GetTypeStatic()
{
    return &TypeStorage::ConstantForce2D;
}

void ConstantForce2D::RegisterClassImplementation()
{
    ClassImplementation implementation;
    implementation.factory = ProduceConstantForce2D;
    implementation.size = int32_t(sizeof(ConstantForce2D));
    SetClassImplementation(TypeStorage::ConstantForce2D, implementation);
}

void ConstantForce2D::Reset()
{
    PhysicsUpdateBehaviour2D::Reset();
    m_Force = m_RelativeForce = Vector2f(0.0f, 0.0f);
    m_Torque = 0.0f;
}

void ConstantForce2D::CheckConsistency()
{
    PhysicsUpdateBehaviour2D::CheckConsistency();
    if (!IsFiniteVector2D(m_Force))
        m_Force = Vector2f(0.0f, 0.0f);
    if (!IsFiniteVector2D(m_RelativeForce))
        m_RelativeForce = Vector2f(0.0f, 0.0f);
    if (!std::isfinite(m_Torque))
        m_Torque = 0.0f;
}

template <class TransferFunction>
void ConstantForce2D::TransferFields(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        physics2dtransfer::Vector2Field force{&m_Force}, relative{&m_RelativeForce};
        transfer.Transfer(force, "m_Force");
        transfer.Transfer(relative, "m_RelativeForce");
        transfer.Transfer(m_Torque, "m_Torque");
    }
}

void ConstantForce2D::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void ConstantForce2D::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void ConstantForce2D::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void ConstantForce2D::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void ConstantForce2D::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void ConstantForce2D::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

void ConstantForce2D::FixedUpdate()
{
    // Only a body on this very object counts.
    Rigidbody2D* body = GetGameObjectPtr() != nullptr ? GetGameObject().QueryComponent<Rigidbody2D>() : nullptr;
    if (body == nullptr)
        return;
    body->AddForce(m_Force, false);
    body->AddRelativeForce(m_RelativeForce, false);
    body->AddTorque(m_Torque * 0.017453292f, false);
}
