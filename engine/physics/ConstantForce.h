#pragma once
// A behaviour that pushes the rigid body on its own game object with four fixed vectors every
// fixed step: a world force, a force in the body's frame, a world torque and a torque in the
// body's frame.
#include "engine/core/math/Vector3f.h"
#include "engine/object/Behaviour.h"
#include "engine/object/BehaviourManager.h"

class ConstantForce : public Behaviour
{
public:
    explicit ConstantForce(MemLabelId label);
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Reset() override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    void FixedUpdate() override;
    void AddToManager() override;
    void RemoveFromManager() override;

    Vector3f m_Force;
    Vector3f m_RelativeForce;
    Vector3f m_Torque;
    Vector3f m_RelativeTorque;

    static void RegisterClass();

private:
    BehaviourListNode m_FixedUpdateNode;
};
