#include "engine/physics/ConstantForce.h"

#include <type_traits>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/physics/Rigidbody.h"

namespace constantforce_detail
{
Object* ProduceConstantForce(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) ConstantForce(label);
}
} // namespace constantforce_detail

ConstantForce::ConstantForce(MemLabelId label) : Behaviour(label), m_FixedUpdateNode(this) {}

const Type* ConstantForce::GetTypeRecord() const
{
    return &TypeStorage::ConstantForce;
}
const Type* ConstantForce::GetTypeStatic()
{
    return &TypeStorage::ConstantForce;
}

void ConstantForce::RegisterClass()
{
    ClassImplementation implementation;
    implementation.factory = constantforce_detail::ProduceConstantForce;
    implementation.size = int32_t(sizeof(ConstantForce));
    SetClassImplementation(TypeStorage::ConstantForce, implementation);
}

void ConstantForce::Reset()
{
    Behaviour::Reset();
    m_Force = m_RelativeForce = m_Torque = m_RelativeTorque = Vector3f(0.0f, 0.0f, 0.0f);
}

template <class TransferFunction>
void ConstantForce::TransferFields(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_Force, "m_Force");
        transfer.Transfer(m_RelativeForce, "m_RelativeForce");
        transfer.Transfer(m_Torque, "m_Torque");
        transfer.Transfer(m_RelativeTorque, "m_RelativeTorque");
    }
}

void ConstantForce::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void ConstantForce::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void ConstantForce::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void ConstantForce::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void ConstantForce::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void ConstantForce::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

void ConstantForce::AddToManager()
{
    GetFixedBehaviourManager().AddBehaviour(m_FixedUpdateNode, -1);
}

void ConstantForce::RemoveFromManager()
{
    GetFixedBehaviourManager().RemoveBehaviour(m_FixedUpdateNode);
}

void ConstantForce::FixedUpdate()
{
    // Only a body on this very object counts.
    Rigidbody* body = GetGameObjectPtr() != nullptr ? GetGameObject().QueryComponent<Rigidbody>() : nullptr;
    if (body == nullptr)
    {
        ErrorStringObject("ConstantForce requires a Rigidbody component, but non is present.", GetInstanceID());
        return;
    }
    body->AddForce(m_Force, 0);
    body->AddRelativeForce(m_RelativeForce, 0);
    body->AddTorque(m_Torque, 0);
    body->AddRelativeTorque(m_RelativeTorque, 0);
}
