// The physics manager's stored form, version 3. Reading applies the setters' rules: the contact
// offset must be positive, the sleep threshold and iteration counts are taken only while the
// kit exists (counts clamped to 1..255).
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PhysicsTransferFields.h"

template <class TransferFunction>
void PhysicsManager::TransferFields(TransferFunction& transfer)
{
    transfer.SetVersion(3);
    transfer.Transfer(m_Gravity, "m_Gravity");
    physicstransfer::PhysicMaterialReference material{&m_DefaultMaterial};
    transfer.Transfer(material, "m_DefaultMaterial");
    transfer.Transfer(m_BounceThreshold, "m_BounceThreshold");
    float sleepThreshold = m_SleepThreshold;
    transfer.Transfer(sleepThreshold, "m_SleepThreshold");
    float contactOffset = m_DefaultContactOffset;
    transfer.Transfer(contactOffset, "m_DefaultContactOffset");
    int32_t iterations = m_DefaultSolverIterations;
    transfer.Transfer(iterations, "m_DefaultSolverIterations");
    int32_t velocityIterations = m_DefaultSolverVelocityIterations;
    transfer.Transfer(velocityIterations, "m_DefaultSolverVelocityIterations");
    transfer.Transfer(m_QueriesHitBackfaces, "m_QueriesHitBackfaces");
    if (transfer.IsReading() && transfer.IsVersion(1))
        transfer.Transfer(m_QueriesHitTriggers, "m_RaycastsHitTriggers");
    else
        transfer.Transfer(m_QueriesHitTriggers, "m_QueriesHitTriggers");
    transfer.Transfer(m_EnableAdaptiveForce, "m_EnableAdaptiveForce");
    transfer.Transfer(m_EnablePCM, "m_EnablePCM");
    transfer.Align();
    transfer.Transfer(m_LayerCollisionMatrix, "m_LayerCollisionMatrix");
    transfer.Align();
    transfer.Transfer(m_AutoSimulation, "m_AutoSimulation");
    transfer.Align();
    if (transfer.IsReading())
    {
        SetSleepThreshold(sleepThreshold);
        SetDefaultContactOffset(contactOffset);
        SetDefaultSolverIterations(iterations);
        SetDefaultSolverVelocityIterations(velocityIterations);
    }
}

void PhysicsManager::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void PhysicsManager::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void PhysicsManager::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void PhysicsManager::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void PhysicsManager::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void PhysicsManager::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }
