#include "engine/vehicles/WheelCollider.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PhysicsMath.h"
#include "engine/physics/Rigidbody.h"
#include "engine/vehicles/VehiclesModule.h"
#include "platform/physkit/PhysKitVehicle.h"

namespace wheelcollider_detail
{
const int32_t kMaxWheels = 20;

Object* ProduceWheelCollider(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) WheelCollider(label);
}

struct SpringField
{
    JointSpring* v;
    static const char* GetTypeString() { return "JointSpring"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(v->spring, "spring");
        transfer.Transfer(v->damper, "damper");
        transfer.Transfer(v->targetPosition, "targetPosition");
    }
};
struct FrictionField
{
    WheelFrictionCurve* v;
    static const char* GetTypeString() { return "WheelFrictionCurve"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(v->m_ExtremumSlip, "m_ExtremumSlip");
        transfer.Transfer(v->m_ExtremumValue, "m_ExtremumValue");
        transfer.Transfer(v->m_AsymptoteSlip, "m_AsymptoteSlip");
        transfer.Transfer(v->m_AsymptoteValue, "m_AsymptoteValue");
        transfer.Transfer(v->m_Stiffness, "m_Stiffness");
    }
};

float ClampTarget(float t)
{
    if (std::isnan(t))
        return 0.0f;
    return std::min(std::max(t, 0.0f), 1.0f);
}

// The rules a stored value and a setter's argument share: none of them may reach the kit's
// integration as NaN or infinity.
float KeepRadius(float radius)
{
    return !(radius >= 0.0f) || std::isinf(radius) ? 0.0f : radius;
}
float KeepDistance(float distance)
{
    return !(distance > 0.0f) || std::isinf(distance) ? 0.0f : distance;
}
float KeepAtLeast(float value, float low)
{
    if (!(value >= low) || std::isinf(value))
        return std::isinf(value) && value > 0.0f ? 1e9f : low;
    return value;
}
float KeepFinite(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}
JointSpring KeepSpring(const JointSpring& spring)
{
    return JointSpring{KeepFinite(spring.spring), KeepFinite(spring.damper), ClampTarget(spring.targetPosition)};
}
WheelFrictionCurve KeepCurve(const WheelFrictionCurve& c)
{
    return WheelFrictionCurve{KeepFinite(c.m_ExtremumSlip), KeepFinite(c.m_ExtremumValue), KeepFinite(c.m_AsymptoteSlip),
                              KeepFinite(c.m_AsymptoteValue), KeepFinite(c.m_Stiffness)};
}
Vector3f KeepCenter(const Vector3f& c)
{
    return Vector3f(KeepFinite(c.x), KeepFinite(c.y), KeepFinite(c.z));
}

void WriteMomentOfInertia(physx::PxVehicleWheelData& data)
{
    data.mMOI = 0.5f * data.mMass * data.mRadius * data.mRadius;
}
} // namespace wheelcollider_detail

void WheelCollider::RegisterClass()
{
    ClassImplementation implementation;
    implementation.factory = &wheelcollider_detail::ProduceWheelCollider;
    implementation.size = int32_t(sizeof(WheelCollider));
    SetClassImplementation(TypeStorage::WheelCollider, implementation);
}

WheelCollider::WheelCollider(MemLabelId label)
    : Collider(label), m_Radius(0.5f), m_SuspensionSpring{35000.0f, 4500.0f, 0.5f}, m_SuspensionDistance(0.3f),
      m_ForceAppPointDistance(0.0f), m_Mass(20.0f), m_WheelDampingRate(0.25f), m_AttachedBody(nullptr), m_WheelIndex(-1)
{
}

WheelCollider::~WheelCollider() {}

const Type* WheelCollider::GetTypeRecord() const
{
    return &TypeStorage::WheelCollider;
}
const Type* WheelCollider::GetTypeStatic()
{
    return &TypeStorage::WheelCollider;
}

void WheelCollider::Reset()
{
    Collider::Reset();
    m_Center = Vector3f();
    m_Radius = 0.5f;
    m_SuspensionSpring = JointSpring{35000.0f, 4500.0f, 0.5f};
    m_SuspensionDistance = 0.3f;
    m_ForceAppPointDistance = 0.0f;
    m_Mass = 20.0f;
    m_WheelDampingRate = 0.25f;
    m_Friction = WheelFrictionCurves();
}

void WheelCollider::SmartReset()
{
    const WheelFrictionCurves defaults;
    SetCenter(Vector3f());
    SetRadius(0.5f);
    SetSuspensionSpring(JointSpring{35000.0f, 4500.0f, 0.5f});
    SetSuspensionDistance(0.3f);
    SetForceAppPointDistance(0.0f);
    SetMass(20.0f);
    SetWheelDampingRate(0.25f);
    SetForwardFriction(defaults.forward);
    SetSidewaysFriction(defaults.sideways);
}

void WheelCollider::CheckConsistency()
{
    namespace d = wheelcollider_detail;
    Collider::CheckConsistency();
    // Stored values from scenes and bundles keep the setters' rules.
    m_SuspensionSpring = d::KeepSpring(m_SuspensionSpring);
    m_Radius = d::KeepRadius(m_Radius);
    m_SuspensionDistance = d::KeepDistance(m_SuspensionDistance);
    m_Mass = d::KeepAtLeast(m_Mass, 1e-5f);
    m_WheelDampingRate = d::KeepAtLeast(m_WheelDampingRate, 0.001f);
    m_Center = d::KeepCenter(m_Center);
    m_ForceAppPointDistance = d::KeepFinite(m_ForceAppPointDistance);
    m_Friction.forward = d::KeepCurve(m_Friction.forward);
    m_Friction.sideways = d::KeepCurve(m_Friction.sideways);
}

template <class TransferFunction>
void WheelCollider::TransferFields(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    transfer.Transfer(m_Center, "m_Center", 0x200000);
    transfer.Transfer(m_Radius, "m_Radius");
    wheelcollider_detail::SpringField spring{&m_SuspensionSpring};
    transfer.Transfer(spring, "m_SuspensionSpring");
    transfer.Transfer(m_SuspensionDistance, "m_SuspensionDistance");
    transfer.Transfer(m_ForceAppPointDistance, "m_ForceAppPointDistance");
    transfer.Transfer(m_Mass, "m_Mass");
    transfer.Transfer(m_WheelDampingRate, "m_WheelDampingRate");
    wheelcollider_detail::FrictionField forward{&m_Friction.forward};
    transfer.Transfer(forward, "m_ForwardFriction");
    wheelcollider_detail::FrictionField sideways{&m_Friction.sideways};
    transfer.Transfer(sideways, "m_SidewaysFriction");
    transfer.Transfer(m_Enabled, "m_Enabled", 0x101);
    transfer.Align();
}

void WheelCollider::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void WheelCollider::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void WheelCollider::Transfer(PPtrRemapTransfer& transfer) { Component::Transfer(transfer); }
void WheelCollider::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void WheelCollider::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void WheelCollider::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

// ---- world sizes ----------------------------------------------------------------------------

float WheelCollider::WorldRadius() const
{
    const float sy = GetGameObject().GetTransform().GetWorldScale().y;
    return std::max(std::fabs(m_Radius * sy), 1e-5f);
}
float WheelCollider::WorldSuspensionDistance() const
{
    const float sy = GetGameObject().GetTransform().GetWorldScale().y;
    return std::max(std::fabs(m_SuspensionDistance * sy), 1e-5f);
}
float WheelCollider::WorldForcePointDistance() const
{
    return m_ForceAppPointDistance * std::fabs(GetGameObject().GetTransform().GetWorldScale().y);
}

// ---- life cycle -----------------------------------------------------------------------------

void WheelCollider::CleanupBeforeDestroy()
{
    Cleanup();
    Collider::CleanupBeforeDestroy();
}

void WheelCollider::Deactivate(int mode)
{
    Collider::Deactivate(mode);
    Cleanup();
}

void WheelCollider::PostLoad(int mode)
{
    if (m_WheelIndex >= 0)
    {
        // Every setting again through its setter: the stored values may have been written over.
        const Vector3f center = m_Center;
        const float radius = m_Radius;
        const JointSpring spring = m_SuspensionSpring;
        const float distance = m_SuspensionDistance;
        const float forcePoint = m_ForceAppPointDistance;
        const float mass = m_Mass;
        const float damping = m_WheelDampingRate;
        const WheelFrictionCurves friction = m_Friction;
        // The setters push only changes: make each one a change.
        m_Center = Vector3f(std::nanf(""), 0.0f, 0.0f);
        m_Radius = m_SuspensionDistance = m_ForceAppPointDistance = m_Mass = m_WheelDampingRate = std::nanf("");
        m_SuspensionSpring.targetPosition = std::nanf("");
        SetCenter(center);
        SetRadius(radius);
        SetSuspensionSpring(spring);
        SetSuspensionDistance(distance);
        SetForceAppPointDistance(forcePoint);
        SetMass(mass);
        SetWheelDampingRate(damping);
        SetForwardFriction(friction.forward);
        SetSidewaysFriction(friction.sideways);
    }
    Collider::PostLoad(mode);
}

void WheelCollider::CreateIfActive()
{
    if (m_WheelIndex < 0 && GetGameObjectPtr() != nullptr && GetGameObject().IsActive() && m_Enabled)
        Create(nullptr);
}

void WheelCollider::Create(Rigidbody* ignoreBody)
{
    if (m_WheelIndex >= 0)
        Cleanup();
    if (GetPhysicsSDK() == nullptr || GetPhysicsScene() == nullptr || GetVehiclesModule() == nullptr)
        return;
    Rigidbody* body = FindNewAttachedRigidbody(ignoreBody);
    if (body == nullptr)
    {
        WriteLogEntry("WheelCollider requires an attached Rigidbody to function.", 0, __FILE__, __LINE__, kLogModeWarning,
                      GetInstanceID());
        return;
    }
    CreateWheel(*body);
}

void WheelCollider::CreateWheel(Rigidbody& body)
{
    namespace d = wheelcollider_detail;
    VehiclesModule& module = *GetVehiclesModule();
    body.Create(true);
    m_AttachedBody = &body;
    physx::PxRigidDynamic* actor = body.GetActor();
    if (actor == nullptr)
    {
        ErrorStringObject("Could not create actor. Maybe you are using too many colliders or rigidbodies in your scene?",
                          GetInstanceID());
        return;
    }
    physx::PxVehicleNoDrive* old = body.GetVehicle();
    if (old != nullptr)
    {
        physx::PxVehicleWheelsSimData& sim = old->getWheelsSimData();
        for (uint32_t w = 0; w < old->getNbWheels(); ++w)
            if (sim.getIsWheelDisabled(w))
            {
                SetupWheel(body, *old, int32_t(w));
                module.MarkVehicleDirty(body.GetVehicleIndex());
                return;
            }
    }
    const uint32_t n = old != nullptr ? old->getNbWheels() : 0;
    if (int32_t(n) == d::kMaxWheels)
    {
        ErrorStringObject("Could not create wheel collider.  Maximum number of wheels per actor is 20.", GetInstanceID());
        return;
    }
    physx::PxVehicleNoDrive* vehicle = physx::PxVehicleNoDrive::allocate(n + 1);
    physx::PxWheelQueryResult* results = static_cast<physx::PxWheelQueryResult*>(
        QUARN_MALLOC(kMemPhysics, sizeof(physx::PxWheelQueryResult) * (n + 1)));
    for (uint32_t i = 0; i <= n; ++i)
        new (&results[i]) physx::PxWheelQueryResult();
    physx::PxWheelQueryResult* oldResults = body.GetWheelQueryResults();
    if (oldResults != nullptr)
    {
        std::copy(oldResults, oldResults + n, results);
        QUARN_FREE(kMemPhysics, oldResults);
    }
    const int32_t oldIndex = body.GetVehicleIndex();
    const int32_t index = module.AddVehicle(vehicle, n + 1, results);
    body.SetVehicle(vehicle, index, results);

    // The old wheels move over with their settings, user pointers and the new vehicle's tag.
    physx::PxVehicleWheelsSimData* sim = physx::PxVehicleWheelsSimData::allocate(n + 1);
    sim->setMinLongSlipDenominator(4.0f);
    const uint32_t tag = uint32_t(index + 1) << 16;
    for (uint32_t w = 0; w < n; ++w)
    {
        sim->copy(old->getWheelsSimData(), w, w);
        vehicle->setUserData(w, old->getUserData(w));
        physx::PxFilterData data = sim->getSceneQueryFilterData(w);
        data.word2 = tag | (data.word2 & 0xFFFFu);
        sim->setSceneQueryFilterData(w, data);
    }
    vehicle->setup(GetPhysicsSDK(), actor, *sim);
    sim->free();
    SetupWheel(body, *vehicle, int32_t(n));
    vehicle->setToRestState();
    for (uint32_t w = 0; w < n; ++w)
    {
        vehicle->setWheelRotationSpeed(w, old->getWheelRotationSpeed(w));
        vehicle->setWheelRotationAngle(w, old->getWheelRotationAngle(w));
        vehicle->setTireForceShaderData(w, old->getTireForceShaderData(w));
    }
    vehicle->setTireForceShaderData(n, &m_Friction);
    vehicle->setTireForceShaderFunction(&ComputeWheelTireForces);
    if (old != nullptr)
    {
        module.RemoveVehicle(old, oldIndex);
        old->free();
    }
}

void WheelCollider::SetupWheel(Rigidbody& body, physx::PxVehicleNoDrive& vehicle, int32_t slot)
{
    physx::PxVehicleWheelsSimData& sim = vehicle.getWheelsSimData();
    const uint32_t w = uint32_t(slot);
    sim.enableWheel(w);
    sim.setSubStepCount(5.0f, 5, 1);
    m_WheelIndex = slot;
    const float r = WorldRadius();
    const float d = WorldSuspensionDistance();
    const float t = m_SuspensionSpring.targetPosition;

    physx::PxVehicleSuspensionData suspension;
    suspension.mSpringStrength = m_SuspensionSpring.spring;
    suspension.mSpringDamperRate = m_SuspensionSpring.damper;
    suspension.mMaxCompression = d * (1.0f - t);
    suspension.mMaxDroop = d * t;
    suspension.mSprungMass = body.GetMass();
    sim.setSuspensionData(w, suspension);

    physx::PxVehicleWheelData wheel;
    wheel.mRadius = r;
    wheel.mWidth = 0.1f;
    wheel.mMass = std::max(m_Mass, 1e-5f);
    wheelcollider_detail::WriteMomentOfInertia(wheel);
    wheel.mDampingRate = 0.25f;
    wheel.mMaxBrakeTorque = 1500.0f;
    wheel.mMaxHandBrakeTorque = 0.0f;
    wheel.mMaxSteer = 0.0f;
    wheel.mToeAngle = 0.0f;
    sim.setWheelData(w, wheel);
    sim.setTireData(w, physx::PxVehicleTireData());
    sim.setSuspTravelDirection(w, physx::PxVec3(0.0f, -1.0f, 0.0f));
    UpdateGeometry(body, vehicle, slot);

    vehicle.setUserData(w, this);
    sim.setWheelShapeMapping(w, -1);
    const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(static_cast<Collider*>(this)));
    physx::PxFilterData filter(GetGameObject().GetLayer(), uint32_t(address), uint32_t(body.GetVehicleIndex() + 1) << 16,
                               uint32_t(address >> 32));
    sim.setSceneQueryFilterData(w, filter);
    if (IVehicles* vehicles = GetIVehicles())
        vehicles->RecomputeSprungMasses(&vehicle, body.GetMass());
    vehicle.setTireForceShaderData(w, &m_Friction);
    // The damping rate reaches the kit through its setter.
    const float damping = m_WheelDampingRate;
    m_WheelDampingRate = std::nanf("");
    SetWheelDampingRate(damping);
}

void WheelCollider::UpdateGeometry(Rigidbody& body, physx::PxVehicleNoDrive& vehicle, int32_t slot)
{
    const Transform& own = GetGameObject().GetTransform();
    const Transform& bodyTransform = body.GetGameObject().GetTransform();
    const float r = WorldRadius();
    const float d = WorldSuspensionDistance();
    const float f = WorldForcePointDistance();
    const float t = m_SuspensionSpring.targetPosition;
    const Vector3f c = own.TransformPoint(m_Center);
    const Quaternionf bodyRotation = bodyTransform.GetRotation();
    const Vector3f m = bodyTransform.GetPosition() + RotateVectorByQuat(bodyRotation, body.GetCenterOfMass());
    const physx::PxVec3 travel(0.0f, -1.0f, 0.0f);
    const physx::PxVec3 centre = ToPx(RotateVectorByQuat(Conjugate(bodyRotation), c - m)) + travel * (d * (1.0f - t));
    const physx::PxVec3 forcePoint = centre + travel * (r - f);
    physx::PxVehicleWheelsSimData& sim = vehicle.getWheelsSimData();
    sim.setWheelCentreOffset(uint32_t(slot), centre);
    sim.setSuspForceAppPointOffset(uint32_t(slot), forcePoint);
    sim.setTireForceAppPointOffset(uint32_t(slot), forcePoint);
}

void WheelCollider::Cleanup()
{
    if (m_WheelIndex < 0)
        return;
    Rigidbody* body = m_AttachedBody;
    if (body != nullptr && body->GetVehicle() != nullptr)
    {
        physx::PxVehicleNoDrive* vehicle = body->GetVehicle();
        physx::PxVehicleWheelsSimData& sim = vehicle->getWheelsSimData();
        const uint32_t w = uint32_t(m_WheelIndex);
        if (w < vehicle->getNbWheels())
        {
            vehicle->setUserData(w, nullptr);
            sim.disableWheel(w);
            sim.setSceneQueryFilterData(w, physx::PxFilterData(0, 0, 0, 0));
        }
        bool allDisabled = true;
        for (uint32_t i = 0; i < vehicle->getNbWheels() && allDisabled; ++i)
            allDisabled = sim.getIsWheelDisabled(i);
        if (allDisabled)
        {
            if (VehiclesModule* module = GetVehiclesModule())
                module->RemoveVehicle(vehicle, body->GetVehicleIndex());
            if (physx::PxWheelQueryResult* results = body->GetWheelQueryResults())
                QUARN_FREE(kMemPhysics, results);
            vehicle->free();
            body->SetVehicle(nullptr, -1, nullptr);
        }
    }
    m_WheelIndex = -1;
    m_AttachedBody = nullptr;
}

void WheelCollider::TransformChanged(uint32_t mask)
{
    if ((mask & 0x80u) != 0)
    {
        if (FindNewAttachedRigidbody(nullptr) != m_AttachedBody && GetGameObjectPtr() != nullptr &&
            GetGameObject().IsActive() && m_Enabled)
            Create(nullptr);
        return;
    }
    physx::PxVehicleNoDrive* vehicle = SlotVehicle();
    if (m_AttachedBody == nullptr || m_WheelIndex < 0 || vehicle == nullptr)
        return;
    UpdateGeometry(*m_AttachedBody, *vehicle, m_WheelIndex);
    if (IVehicles* vehicles = GetIVehicles())
        vehicles->RecomputeSprungMasses(vehicle, m_AttachedBody->GetMass());
    if ((mask & 0x8u) != 0)
    {
        PushRadiusAndInertia(*vehicle);
        PushTravel(*vehicle);
    }
    WakeBody();
}

void WheelCollider::LayersChanged()
{
    physx::PxVehicleNoDrive* vehicle = SlotVehicle();
    if (vehicle == nullptr)
        return;
    physx::PxVehicleWheelsSimData& sim = vehicle->getWheelsSimData();
    physx::PxFilterData data = sim.getSceneQueryFilterData(uint32_t(m_WheelIndex));
    data.word0 = GetGameObject().GetLayer();
    sim.setSceneQueryFilterData(uint32_t(m_WheelIndex), data);
}

physx::PxVehicleNoDrive* WheelCollider::SlotVehicle() const
{
    if (m_WheelIndex < 0 || m_AttachedBody == nullptr || m_AttachedBody->GetActor() == nullptr)
        return nullptr;
    physx::PxVehicleNoDrive* vehicle = m_AttachedBody->GetVehicle();
    if (vehicle == nullptr || uint32_t(m_WheelIndex) >= vehicle->getNbWheels())
        return nullptr;
    return vehicle;
}

void WheelCollider::WakeBody() const
{
    if (m_AttachedBody != nullptr)
        WakeUpActor(m_AttachedBody->GetActor());
}

void WheelCollider::PushRadiusAndInertia(physx::PxVehicleNoDrive& vehicle) const
{
    physx::PxVehicleWheelsSimData& sim = vehicle.getWheelsSimData();
    physx::PxVehicleWheelData data = sim.getWheelData(uint32_t(m_WheelIndex));
    data.mRadius = WorldRadius();
    wheelcollider_detail::WriteMomentOfInertia(data);
    sim.setWheelData(uint32_t(m_WheelIndex), data);
}

void WheelCollider::PushTravel(physx::PxVehicleNoDrive& vehicle) const
{
    physx::PxVehicleWheelsSimData& sim = vehicle.getWheelsSimData();
    physx::PxVehicleSuspensionData data = sim.getSuspensionData(uint32_t(m_WheelIndex));
    const float d = WorldSuspensionDistance();
    const float t = m_SuspensionSpring.targetPosition;
    data.mMaxCompression = d * (1.0f - t);
    data.mMaxDroop = d * t;
    sim.setSuspensionData(uint32_t(m_WheelIndex), data);
}

// ---- setters --------------------------------------------------------------------------------

void WheelCollider::SetCenter(const Vector3f& value)
{
    const Vector3f center = wheelcollider_detail::KeepCenter(value);
    if (center.x == m_Center.x && center.y == m_Center.y && center.z == m_Center.z)
        return;
    m_Center = center;
    if (SlotVehicle() == nullptr)
        return;
    TransformChanged(3);
    WakeBody();
}

void WheelCollider::SetRadius(float radius)
{
    radius = wheelcollider_detail::KeepRadius(radius);
    if (radius == m_Radius)
        return;
    m_Radius = radius;
    physx::PxVehicleNoDrive* vehicle = SlotVehicle();
    if (vehicle == nullptr)
        return;
    UpdateGeometry(*m_AttachedBody, *vehicle, m_WheelIndex);
    PushRadiusAndInertia(*vehicle);
    WakeBody();
}

void WheelCollider::SetSuspensionSpring(const JointSpring& spring)
{
    const JointSpring value = wheelcollider_detail::KeepSpring(spring);
    if (value.spring == m_SuspensionSpring.spring && value.damper == m_SuspensionSpring.damper &&
        value.targetPosition == m_SuspensionSpring.targetPosition)
        return;
    m_SuspensionSpring = value;
    physx::PxVehicleNoDrive* vehicle = SlotVehicle();
    if (vehicle == nullptr)
        return;
    UpdateGeometry(*m_AttachedBody, *vehicle, m_WheelIndex);
    physx::PxVehicleWheelsSimData& sim = vehicle->getWheelsSimData();
    physx::PxVehicleSuspensionData data = sim.getSuspensionData(uint32_t(m_WheelIndex));
    data.mSpringStrength = value.spring;
    data.mSpringDamperRate = value.damper;
    sim.setSuspensionData(uint32_t(m_WheelIndex), data);
    PushTravel(*vehicle);
    WakeBody();
}

void WheelCollider::SetSuspensionDistance(float distance)
{
    distance = wheelcollider_detail::KeepDistance(distance);
    if (distance == m_SuspensionDistance)
        return;
    m_SuspensionDistance = distance;
    physx::PxVehicleNoDrive* vehicle = SlotVehicle();
    if (vehicle == nullptr)
        return;
    UpdateGeometry(*m_AttachedBody, *vehicle, m_WheelIndex);
    PushTravel(*vehicle);
    WakeBody();
}

void WheelCollider::SetForceAppPointDistance(float distance)
{
    distance = wheelcollider_detail::KeepFinite(distance);
    if (distance == m_ForceAppPointDistance)
        return;
    m_ForceAppPointDistance = distance;
    physx::PxVehicleNoDrive* vehicle = SlotVehicle();
    if (vehicle == nullptr)
        return;
    UpdateGeometry(*m_AttachedBody, *vehicle, m_WheelIndex);
    WakeBody();
}

void WheelCollider::SetMass(float mass)
{
    mass = wheelcollider_detail::KeepAtLeast(mass, 1e-5f);
    if (mass == m_Mass)
        return;
    m_Mass = mass;
    physx::PxVehicleNoDrive* vehicle = SlotVehicle();
    if (vehicle == nullptr)
        return;
    physx::PxVehicleWheelsSimData& sim = vehicle->getWheelsSimData();
    physx::PxVehicleWheelData data = sim.getWheelData(uint32_t(m_WheelIndex));
    data.mMass = mass;
    wheelcollider_detail::WriteMomentOfInertia(data);
    sim.setWheelData(uint32_t(m_WheelIndex), data);
    WakeBody();
}

void WheelCollider::SetWheelDampingRate(float rate)
{
    rate = wheelcollider_detail::KeepAtLeast(rate, 0.001f);
    if (rate == m_WheelDampingRate)
        return;
    m_WheelDampingRate = rate;
    physx::PxVehicleNoDrive* vehicle = SlotVehicle();
    if (vehicle == nullptr)
        return;
    physx::PxVehicleWheelsSimData& sim = vehicle->getWheelsSimData();
    physx::PxVehicleWheelData data = sim.getWheelData(uint32_t(m_WheelIndex));
    data.mDampingRate = rate;
    sim.setWheelData(uint32_t(m_WheelIndex), data);
    WakeBody();
}

void WheelCollider::SetForwardFriction(const WheelFrictionCurve& value)
{
    const WheelFrictionCurve curve = wheelcollider_detail::KeepCurve(value);
    if (std::memcmp(&curve, &m_Friction.forward, sizeof(curve)) == 0)
        return;
    m_Friction.forward = curve;
    if (SlotVehicle() != nullptr)
        WakeBody();
}

void WheelCollider::SetSidewaysFriction(const WheelFrictionCurve& value)
{
    const WheelFrictionCurve curve = wheelcollider_detail::KeepCurve(value);
    if (std::memcmp(&curve, &m_Friction.sideways, sizeof(curve)) == 0)
        return;
    m_Friction.sideways = curve;
    if (SlotVehicle() != nullptr)
        WakeBody();
}
