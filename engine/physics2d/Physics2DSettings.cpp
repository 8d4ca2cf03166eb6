#include "engine/physics2d/Physics2DSettings.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <box2d/b2_body.h>
#include <box2d/b2_world.h>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "engine/physics2d/Physics2DTransferFields.h"
#include "engine/physics2d/PhysicsManager2D.h"

namespace
{
Physics2DTuning s_Physics2DTuning;

Object* ProducePhysics2DSettings(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) Physics2DSettings(label);
}
Object* ProducePhysicsMaterial2D(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) PhysicsMaterial2D(label);
}

float ClampSetting2D(float value, float low, float high)
{
    // A value that is not a number takes the low end.
    if (!(value >= low))
        return low;
    return value > high ? high : value;
}
} // namespace

Physics2DTuning& GetPhysics2DTuning()
{
    return s_Physics2DTuning;
}

Physics2DSettings* GetPhysics2DSettingsPtr()
{
    return static_cast<Physics2DSettings*>(GetGameManager(kPhysics2DSettingsSlot));
}

Physics2DSettings::Physics2DSettings(MemLabelId label)
    : GlobalGameManager(label), m_Gravity(0.0f, -9.81f), m_DefaultMaterial(0), m_VelocityIterations(8),
      m_PositionIterations(3), m_VelocityThreshold(1.0f), m_MaxLinearCorrection(0.2f), m_MaxAngularCorrection(8.0f),
      m_MaxTranslationSpeed(100.0f), m_MaxRotationSpeed(360.0f), m_BaumgarteScale(0.2f),
      m_BaumgarteTimeOfImpactScale(0.75f), m_TimeToSleep(0.5f), m_LinearSleepTolerance(0.01f),
      m_AngularSleepTolerance(2.0f), m_DefaultContactOffset(0.01f), m_AutoSimulation(true), m_QueriesHitTriggers(true),
      m_QueriesStartInColliders(true), m_ChangeStopsCallbacks(false), m_CallbacksOnDisable(true),
      m_LayerCollisionMatrix(kMemPhysics2D)
{
    m_LayerCollisionMatrix.resize_initialized(32, 0xFFFFFFFFu);
}

Physics2DSettings::~Physics2DSettings() {}

const Type* Physics2DSettings::GetTypeRecord() const
{
    return &TypeStorage::Physics2DSettings;
}
const Type* Physics2DSettings::GetTypeStatic()
{
    return &TypeStorage::Physics2DSettings;
}

void Physics2DSettings::InitializeClass()
{
    if (!GetFieldRenames().Contains("Physics2DSettings", "m_DeleteStopsCallbacks", "m_ChangeStopsCallbacks"))
    {
        RegisterFieldRename("Physics2DSettings", "m_DeleteStopsCallbacks", "m_ChangeStopsCallbacks");
        RegisterFieldRename("Physics2DSettings", "m_RaycastsHitTriggers", "m_QueriesHitTriggers");
        RegisterFieldRename("Physics2DSettings", "m_RaycastsStartInColliders", "m_QueriesStartInColliders");
        RegisterFieldRename("Physics2DSettings", "m_MinPenetrationForPenalty", "m_DefaultContactOffset");
    }
    InitializePhysics2DWorld();
}

void Physics2DSettings::CleanupClass()
{
    CleanupPhysics2DWorld();
}

void Physics2DSettings::RegisterClassImplementation()
{
    ClassImplementation implementation;
    implementation.factory = ProducePhysics2DSettings;
    implementation.size = int32_t(sizeof(Physics2DSettings));
    implementation.initializeClass = &Physics2DSettings::InitializeClass;
    implementation.cleanupClass = &Physics2DSettings::CleanupClass;
    SetClassImplementation(TypeStorage::Physics2DSettings, implementation);
}

void Physics2DSettings::Reset()
{
    GlobalGameManager::Reset();
    m_Gravity = Vector2f(0.0f, -9.81f);
    m_DefaultMaterial = 0;
    m_VelocityIterations = 8;
    m_PositionIterations = 3;
    m_VelocityThreshold = 1.0f;
    m_MaxLinearCorrection = 0.2f;
    m_MaxAngularCorrection = 8.0f;
    m_MaxTranslationSpeed = 100.0f;
    m_MaxRotationSpeed = 360.0f;
    m_BaumgarteScale = 0.2f;
    m_BaumgarteTimeOfImpactScale = 0.75f;
    m_TimeToSleep = 0.5f;
    m_LinearSleepTolerance = 0.01f;
    m_AngularSleepTolerance = 2.0f;
    m_DefaultContactOffset = 0.01f;
    m_AutoSimulation = true;
    m_QueriesHitTriggers = true;
    m_QueriesStartInColliders = true;
    m_ChangeStopsCallbacks = false;
    m_CallbacksOnDisable = true;
    m_LayerCollisionMatrix.clear();
    m_LayerCollisionMatrix.resize_initialized(32, 0xFFFFFFFFu);
    ApplySolverSettings();
}

void Physics2DSettings::CheckConsistency()
{
    GlobalGameManager::CheckConsistency();
    // Every world step runs the stored counts: a stored count in the millions would stall each
    // step for seconds, so they keep to the 3D kit's range of 1 to 255.
    m_VelocityIterations = std::clamp(m_VelocityIterations, 1, 255);
    m_PositionIterations = std::clamp(m_PositionIterations, 1, 255);
    float* clamped[] = {&m_VelocityThreshold,     &m_MaxLinearCorrection,        &m_MaxAngularCorrection,
                        &m_MaxTranslationSpeed,   &m_MaxRotationSpeed,           &m_BaumgarteScale,
                        &m_BaumgarteTimeOfImpactScale, &m_TimeToSleep,          &m_LinearSleepTolerance,
                        &m_AngularSleepTolerance};
    for (float* value : clamped)
        *value = ClampSetting2D(*value, 0.0001f, 1000000.0f);
    m_DefaultContactOffset = ClampSetting2D(m_DefaultContactOffset, 0.0001f, 1.0f);
    if (!std::isfinite(m_Gravity.x) || !std::isfinite(m_Gravity.y))
        m_Gravity = Vector2f(0.0f, -9.81f);
    // The lookup reads 32 rows: stored matrices of another length are cut or completed with
    // rows that collide with every layer.
    if (m_LayerCollisionMatrix.size() != 32)
        m_LayerCollisionMatrix.resize_initialized(32, 0xFFFFFFFFu);
}

void Physics2DSettings::PostLoad(int mode)
{
    GlobalGameManager::PostLoad(mode);
    if (m_LayerCollisionMatrix.size() != 32)
        m_LayerCollisionMatrix.resize_initialized(32, 0xFFFFFFFFu);
    ApplyGravity();
    ApplySolverSettings();
    if (m_AutoSimulation)
        if (PhysicsManager2D* manager = GetPhysicsManager2DPtr())
            manager->InvalidateContacts();
}

bool Physics2DSettings::GetIgnoreLayerCollision(int layer1, int layer2) const
{
    if (layer1 < 0 || layer1 > 31 || layer2 < 0 || layer2 > 31)
    {
        ErrorStringMsg("Failed GetIgnoreLayerCollision : layer numbers must be between 0 and %d", 31);
        return false;
    }
    return (m_LayerCollisionMatrix[size_t(layer1)] & (1u << layer2)) == 0;
}

void Physics2DSettings::SetIgnoreLayerCollision(int layer1, int layer2, bool ignore)
{
    if (layer1 < 0 || layer1 > 31 || layer2 < 0 || layer2 > 31)
        return;
    // Both rows: the contact filter asks in the library's fixture order, which depends on the
    // shapes (an edge always comes first), so a one-sided entry would hold for some shapes only.
    if (ignore)
    {
        m_LayerCollisionMatrix[size_t(layer1)] &= ~(1u << layer2);
        m_LayerCollisionMatrix[size_t(layer2)] &= ~(1u << layer1);
    }
    else
    {
        m_LayerCollisionMatrix[size_t(layer1)] |= 1u << layer2;
        m_LayerCollisionMatrix[size_t(layer2)] |= 1u << layer1;
    }
}

void Physics2DSettings::ApplySolverSettings()
{
    Physics2DTuning& t = s_Physics2DTuning;
    t.linearSlop = m_DefaultContactOffset;
    t.velocityThreshold = m_VelocityThreshold;
    t.maxLinearCorrection = m_MaxLinearCorrection;
    t.maxAngularCorrection = m_MaxAngularCorrection * 0.017453292f;
    t.maxTranslation = m_MaxTranslationSpeed;
    t.maxTranslationSquared = m_MaxTranslationSpeed * m_MaxTranslationSpeed;
    t.maxRotation = m_MaxRotationSpeed * 0.017453292f;
    t.maxRotationSquared = t.maxRotation * t.maxRotation;
    t.baumgarte = m_BaumgarteScale;
    t.toiBaumgarte = m_BaumgarteTimeOfImpactScale;
    t.timeToSleep = m_TimeToSleep;
    t.linearSleepTolerance = m_LinearSleepTolerance;
    t.angularSleepTolerance = m_AngularSleepTolerance * 0.017453292f;
}

void Physics2DSettings::SetGravity(const Vector2f& gravity)
{
    // A non-finite gravity makes every awake dynamic body NaN in the next step (each is then
    // reset to the origin), so the call is refused.
    if (!std::isfinite(gravity.x) || !std::isfinite(gravity.y))
    {
        WarningString("Physics2D gravity must be finite: the gravity was not changed.");
        return;
    }
    m_Gravity = gravity;
    ApplyGravity();
}

void Physics2DSettings::ApplyGravity()
{
    PhysicsManager2D* manager = GetPhysicsManager2DPtr();
    b2World* world = manager != nullptr ? manager->GetWorld() : nullptr;
    if (world == nullptr)
        return;
    world->SetGravity(b2Vec2(m_Gravity.x, m_Gravity.y));
    if (m_Gravity.x == 0.0f && m_Gravity.y == 0.0f)
        return;
    for (b2Body* body = world->GetBodyList(); body != nullptr; body = body->GetNext())
        if (body->GetType() == b2_dynamicBody && body->GetGravityScale() != 0.0f)
            body->SetAwake(true);
}

template <class TransferFunction>
void Physics2DSettings::TransferFields(TransferFunction& transfer)
{
    transfer.SetVersion(3);
    GlobalGameManager::Transfer(transfer);
    physics2dtransfer::Vector2Field gravity{&m_Gravity};
    physics2dtransfer::Material2DReference material{&m_DefaultMaterial};
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(material, "m_DefaultMaterial");
        return;
    }
    else
    {
        transfer.Transfer(gravity, "m_Gravity", 0x200000u);
        transfer.Transfer(material, "m_DefaultMaterial");
        transfer.Transfer(m_VelocityIterations, "m_VelocityIterations");
        transfer.Transfer(m_PositionIterations, "m_PositionIterations");
        transfer.Transfer(m_VelocityThreshold, "m_VelocityThreshold");
        transfer.Transfer(m_MaxLinearCorrection, "m_MaxLinearCorrection");
        transfer.Transfer(m_MaxAngularCorrection, "m_MaxAngularCorrection");
        transfer.Transfer(m_MaxTranslationSpeed, "m_MaxTranslationSpeed");
        transfer.Transfer(m_MaxRotationSpeed, "m_MaxRotationSpeed");
        transfer.Transfer(m_BaumgarteScale, "m_BaumgarteScale");
        transfer.Transfer(m_BaumgarteTimeOfImpactScale, "m_BaumgarteTimeOfImpactScale");
        transfer.Transfer(m_TimeToSleep, "m_TimeToSleep");
        transfer.Transfer(m_LinearSleepTolerance, "m_LinearSleepTolerance");
        transfer.Transfer(m_AngularSleepTolerance, "m_AngularSleepTolerance");
        transfer.Transfer(m_DefaultContactOffset, "m_DefaultContactOffset");
        transfer.Transfer(m_AutoSimulation, "m_AutoSimulation");
        transfer.Transfer(m_QueriesHitTriggers, "m_QueriesHitTriggers");
        transfer.Transfer(m_QueriesStartInColliders, "m_QueriesStartInColliders");
        transfer.Transfer(m_ChangeStopsCallbacks, "m_ChangeStopsCallbacks");
        transfer.Transfer(m_CallbacksOnDisable, "m_CallbacksOnDisable");
        transfer.Align();
        transfer.Transfer(m_LayerCollisionMatrix, "m_LayerCollisionMatrix");
        transfer.Align();
    }
}

void Physics2DSettings::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void Physics2DSettings::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void Physics2DSettings::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void Physics2DSettings::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void Physics2DSettings::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void Physics2DSettings::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

// ---- PhysicsMaterial2D --------------------------------------------------------------------

PhysicsMaterial2D::PhysicsMaterial2D(MemLabelId label) : NamedObject(label), m_Friction(0.4f), m_Bounciness(0.0f) {}

const Type* PhysicsMaterial2D::GetTypeRecord() const
{
    return &TypeStorage::PhysicsMaterial2D;
}
const Type* PhysicsMaterial2D::GetTypeStatic()
{
    return &TypeStorage::PhysicsMaterial2D;
}

void PhysicsMaterial2D::RegisterClassImplementation()
{
    ClassImplementation implementation;
    implementation.factory = ProducePhysicsMaterial2D;
    implementation.size = int32_t(sizeof(PhysicsMaterial2D));
    SetClassImplementation(TypeStorage::PhysicsMaterial2D, implementation);
}

void PhysicsMaterial2D::Reset()
{
    NamedObject::Reset();
    m_Friction = 0.4f;
    m_Bounciness = 0.0f;
}

void PhysicsMaterial2D::CheckConsistency()
{
    NamedObject::CheckConsistency();
    m_Friction = ClampSetting2D(m_Friction, 0.0f, 100000.0f);
    m_Bounciness = ClampSetting2D(m_Bounciness, 0.0f, 100000.0f);
}

template <class TransferFunction>
void PhysicsMaterial2D::TransferFields(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_Friction, "friction");
        transfer.Transfer(m_Bounciness, "bounciness");
    }
}

void PhysicsMaterial2D::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void PhysicsMaterial2D::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void PhysicsMaterial2D::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void PhysicsMaterial2D::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void PhysicsMaterial2D::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void PhysicsMaterial2D::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

PhysicsMaterial2D* ResolvePhysicsMaterial2D(int32_t instanceID)
{
    return instanceID != 0 ? PPtr<PhysicsMaterial2D>(instanceID).Dereference() : nullptr;
}

float MixFriction2D(float friction1, float friction2)
{
    return std::sqrt(friction1 * friction2);
}

float MixBounciness2D(float bounciness1, float bounciness2)
{
    return bounciness1 > bounciness2 ? bounciness1 : bounciness2;
}
