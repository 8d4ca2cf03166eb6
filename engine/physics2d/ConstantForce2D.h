#pragma once
// 2D behaviours that act once per fixed step before the world steps, and the constant force
// that pushes the Rigidbody2D of its own game object with a world force, a force in the body's
// frame and a torque.
#include "engine/core/math/Vector2f.h"
#include "engine/object/Behaviour.h"
#include "engine/object/BehaviourManager.h"

class PhysicsUpdateBehaviour2D : public Behaviour
{
public:
    explicit PhysicsUpdateBehaviour2D(MemLabelId label);
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void AddToManager() override;
    void RemoveFromManager() override;

private:
    BehaviourListNode m_FixedUpdateNode;
};

class ConstantForce2D : public PhysicsUpdateBehaviour2D
{
public:
    explicit ConstantForce2D(MemLabelId label);
    void CheckConsistency() override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
    void FixedUpdate() override;

    Vector2f m_Force;
    Vector2f m_RelativeForce;
    float m_Torque;

    static void RegisterClassImplementation();
};
