#pragma once
// The project-wide 2D physics settings (manager slot 16) and the 2D physics material: gravity,
// solver values, the default material, the query and callback switches, the layer collision
// matrix, and a material's friction and bounciness.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector2f.h"
#include "engine/object/GameManager.h"
#include "engine/object/NamedObject.h"

// The run-time tuning values of the 2D solver. The library's own are compile-time constants:
// only the contact offset (the polygon skin) and the velocity threshold (each fixture's
// restitution threshold) reach it; the others are kept and answered (see the folder README).
struct Physics2DTuning
{
    float linearSlop = 0.01f;
    float velocityThreshold = 1.0f;
    float maxLinearCorrection = 0.2f;
    float maxAngularCorrection = 8.0f * 0.017453292f;
    float maxTranslation = 100.0f;
    float maxTranslationSquared = 10000.0f;
    float maxRotation = 157.079636f;
    float maxRotationSquared = 24674.0117f;
    float baumgarte = 0.2f;
    float toiBaumgarte = 0.75f;
    float timeToSleep = 0.5f;
    float linearSleepTolerance = 0.01f;
    float angularSleepTolerance = 2.0f * 0.017453292f;
};
Physics2DTuning& GetPhysics2DTuning();

class Physics2DSettings : public GlobalGameManager
{
public:
    explicit Physics2DSettings(MemLabelId label);
    ~Physics2DSettings() override;

    void PostLoad(int mode) override;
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

    bool GetIgnoreLayerCollision(int layer1, int layer2) const;
    void SetIgnoreLayerCollision(int layer1, int layer2, bool ignore);
    void ApplySolverSettings();
    void ApplyGravity();
    void SetGravity(const Vector2f& gravity);

    static void InitializeClass();
    static void CleanupClass();
    static void RegisterClassImplementation();

    Vector2f m_Gravity;
    int32_t m_DefaultMaterial; // PhysicsMaterial2D instance id
    int32_t m_VelocityIterations;
    int32_t m_PositionIterations;
    float m_VelocityThreshold;
    float m_MaxLinearCorrection;
    float m_MaxAngularCorrection;
    float m_MaxTranslationSpeed;
    float m_MaxRotationSpeed;
    float m_BaumgarteScale;
    float m_BaumgarteTimeOfImpactScale;
    float m_TimeToSleep;
    float m_LinearSleepTolerance;
    float m_AngularSleepTolerance;
    float m_DefaultContactOffset;
    bool m_AutoSimulation;
    bool m_QueriesHitTriggers;
    bool m_QueriesStartInColliders;
    bool m_ChangeStopsCallbacks;
    bool m_CallbacksOnDisable;
    dynamic_array<uint32_t> m_LayerCollisionMatrix;
};

// The settings in their slot, or null.
Physics2DSettings* GetPhysics2DSettingsPtr();

class PhysicsMaterial2D : public NamedObject
{
public:
    explicit PhysicsMaterial2D(MemLabelId label);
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

    float GetFriction() const { return m_Friction; }
    float GetBounciness() const { return m_Bounciness; }
    void SetFriction(float v) { m_Friction = v; }
    void SetBounciness(float v) { m_Bounciness = v; }

    static void RegisterClassImplementation();

private:
    float m_Friction;
    float m_Bounciness;
};

// The material an instance id names, or null when it names none.
PhysicsMaterial2D* ResolvePhysicsMaterial2D(int32_t instanceID);
// The library's mixing rules.
float MixFriction2D(float friction1, float friction2);
float MixBounciness2D(float bounciness1, float bounciness2);
