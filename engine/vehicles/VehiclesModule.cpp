#include "engine/vehicles/VehiclesModule.h"

#include <algorithm>
#include <new>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/object/GameObject.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/Rigidbody.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/vehicles/WheelCollider.h"

namespace vehiclesmodule_detail
{
VehiclesModule* g_Module = nullptr;
bool g_SceneResources = false;

Collider* ColliderFromWords(uint32_t low, uint32_t high)
{
    return reinterpret_cast<Collider*>((uintptr_t(high) << 32) | uintptr_t(low));
}

Rigidbody* BodyOfVehicle(physx::PxVehicleNoDrive& vehicle)
{
    physx::PxRigidDynamic* actor = vehicle.getRigidDynamicActor();
    return actor != nullptr ? static_cast<Rigidbody*>(actor->userData) : nullptr;
}

void ModuleStart()
{
    g_Module = QUARN_NEW(VehiclesModule, kMemPhysics)();
    SetIVehicles(g_Module);
    // The physics start-up may have run before the module: then it found no vehicles to set up.
    if (GetPhysicsSDK() != nullptr)
        g_Module->Initialize();
    if (GetPhysicsScene() != nullptr)
        g_Module->CreateSceneResources();
}
void ModuleLateStart() {}
void ModuleStop()
{
    if (g_Module == nullptr)
        return;
    if (g_SceneResources)
        g_Module->ReleaseSceneResources();
    if (GetIVehicles() == g_Module)
        SetIVehicles(nullptr);
    QUARN_DELETE(g_Module, kMemPhysics);
    g_Module = nullptr;
}
} // namespace vehiclesmodule_detail

VehiclesModule* GetVehiclesModule()
{
    return vehiclesmodule_detail::g_Module;
}

physx::PxQueryHitType::Enum VehicleSuspensionPreFilter(physx::PxFilterData wheel, physx::PxFilterData shape,
                                                       const physx::PxShape* kitShape, const physx::PxRigidActor*)
{
    namespace d = vehiclesmodule_detail;
    const uint32_t tag = wheel.word2 & 0xFFFF0000u;
    if (tag != 0 && tag == (shape.word2 & 0xFFFF0000u))
        return physx::PxQueryHitType::eNONE;
    if (wheel.word1 == 0 && wheel.word3 == 0)
        return physx::PxQueryHitType::eNONE;
    const Collider* wheelCollider = d::ColliderFromWords(wheel.word1, wheel.word3);
    const Collider* other = (shape.word1 != 0 || shape.word3 != 0) ? d::ColliderFromWords(shape.word1, shape.word3) : nullptr;
    if (other != nullptr && other->SupportsTrigger() && other->GetIsTrigger())
        return physx::PxQueryHitType::eNONE;
    // A shape's collisions-disabled bit lives in its simulation data (scene queries still see the
    // shape); a wheel's is its body's detect-collisions flag.
    bool disabled = (wheel.word2 & 16u) != 0 || (shape.word2 & 16u) != 0;
    if (kitShape != nullptr && (kitShape->getSimulationFilterData().word2 & 16u) != 0)
        disabled = true;
    if (const Rigidbody* body = wheelCollider->GetRigidbody())
        disabled = disabled || !body->GetDetectCollisions();
    if (disabled)
        return physx::PxQueryHitType::eNONE;
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        if (manager->GetIgnoreLayerCollision(int(wheel.word0 & 0xFF), int(shape.word0 & 0xFF)))
            return physx::PxQueryHitType::eNONE;
    if (other != nullptr && PhysicsManager::IsCollisionIgnored(wheelCollider, other))
        return physx::PxQueryHitType::eNONE;
    return physx::PxQueryHitType::eBLOCK;
}

VehiclesModule::VehiclesModule()
    : m_Vehicles(kMemPhysics), m_Results(kMemPhysics), m_Dirty(kMemPhysics), m_DirtyBits(kMemPhysics)
{
}

VehiclesModule::~VehiclesModule()
{
    FreeRaycastBuffer();
}

bool VehiclesModule::HasVehicles() const
{
    return !m_Dirty.empty() || !m_Vehicles.empty();
}

void VehiclesModule::ColliderShapeReleased(void* collider)
{
    const physx::PxShape* shape = static_cast<Collider*>(collider)->GetShape();
    if (shape == nullptr)
        return;
    for (physx::PxVehicleWheelQueryResult& r : m_Results)
        for (uint32_t w = 0; w < r.nbWheelQueryResults; ++w)
        {
            physx::PxWheelQueryResult& q = r.wheelQueryResults[w];
            if (q.tireContactShape != shape)
                continue;
            q.tireContactShape = nullptr;
            q.tireContactActor = nullptr;
            q.isInAir = true;
        }
}

void VehiclesModule::RetagVehicle(int32_t index)
{
    physx::PxVehicleNoDrive& vehicle = *m_Vehicles[size_t(index)];
    const uint32_t tag = uint32_t(index + 1) << 16;
    if (physx::PxRigidDynamic* actor = vehicle.getRigidDynamicActor())
    {
        physx::PxShape* shapes[8];
        const uint32_t count = actor->getNbShapes();
        for (uint32_t start = 0; start < count; start += 8)
        {
            const uint32_t got = actor->getShapes(shapes, 8, start);
            for (uint32_t i = 0; i < got; ++i)
            {
                physx::PxFilterData data = shapes[i]->getQueryFilterData();
                data.word2 = tag | (data.word2 & 0xFFFFu);
                shapes[i]->setQueryFilterData(data);
            }
        }
    }
    physx::PxVehicleWheelsSimData& sim = vehicle.getWheelsSimData();
    for (uint32_t w = 0; w < sim.getNbWheels(); ++w)
    {
        physx::PxFilterData data = sim.getSceneQueryFilterData(w);
        data.word2 = tag | (data.word2 & 0xFFFFu);
        sim.setSceneQueryFilterData(w, data);
    }
}

void VehiclesModule::Update(float timeStep)
{
    for (int32_t index : m_Dirty)
    {
        if (size_t(index) >= m_DirtyBits.size() || m_DirtyBits[size_t(index)] == 0)
            continue;
        m_DirtyBits[size_t(index)] = 0;
        if (size_t(index) < m_Vehicles.size())
            RetagVehicle(index);
    }
    m_Dirty.clear();
    std::fill(m_DirtyBits.begin(), m_DirtyBits.end(), uint8_t(0));

    physx::PxScene* scene = GetPhysicsScene();
    if (scene == nullptr)
        return;
    if (m_RaycastCapacity < m_TotalWheelSlots)
    {
        FreeRaycastBuffer();
        AllocateRaycastBuffer(m_TotalWheelSlots + 32);
    }
    if (m_Vehicles.empty() || m_BatchQuery == nullptr || m_FrictionPairs == nullptr)
        return;
    physx::PxVehicleSuspensionRaycasts(m_BatchQuery, physx::PxU32(m_Vehicles.size()), m_Vehicles.data());
    physx::PxVehicleUpdates(timeStep, scene->getGravity(), *m_FrictionPairs, physx::PxU32(m_Vehicles.size()),
                            m_Vehicles.data(), m_Results.data());
}

void VehiclesModule::RecomputeSprungMasses(void* vehicleHandle, float bodyMass)
{
    physx::PxVehicleNoDrive& vehicle = *static_cast<physx::PxVehicleNoDrive*>(vehicleHandle);
    physx::PxVehicleWheelsSimData& sim = vehicle.getWheelsSimData();
    const uint32_t count = sim.getNbWheels();
    physx::PxVec3 offsets[20];
    uint32_t slots[20];
    uint32_t n = 0;
    for (uint32_t w = 0; w < count && n < 20; ++w)
    {
        if (sim.getIsWheelDisabled(w))
            continue;
        WheelCollider* wheel = static_cast<WheelCollider*>(vehicle.getUserData(w));
        if (wheel != nullptr && wheel->GetRigidbody() != nullptr)
            wheel->UpdateGeometry(*wheel->GetRigidbody(), vehicle, int32_t(w));
        offsets[n] = sim.getWheelCentreOffset(w);
        slots[n++] = w;
    }
    if (n == 0)
        return;
    float masses[20];
    const bool solved = physx::PxVehicleComputeSprungMasses(n, offsets, physx::PxVec3(), bodyMass, 1, masses);
    bool negative = !solved;
    for (uint32_t i = 0; i < n && !negative; ++i)
        negative = masses[i] < 0.0f;
    for (uint32_t i = 0; i < n; ++i)
    {
        physx::PxVehicleSuspensionData suspension = sim.getSuspensionData(slots[i]);
        suspension.mSprungMass = std::max(negative ? bodyMass / float(n) : masses[i], 1e-5f);
        sim.setSuspensionData(slots[i], suspension);
    }
}

void* VehiclesModule::GetWheelCollider(void* vehicleHandle, int32_t slot)
{
    physx::PxVehicleNoDrive& vehicle = *static_cast<physx::PxVehicleNoDrive*>(vehicleHandle);
    if (slot < 0 || uint32_t(slot) >= vehicle.getNbWheels())
        return nullptr;
    return vehicle.getUserData(uint32_t(slot));
}

void VehiclesModule::MarkVehicleDirty(int32_t vehicleIndex)
{
    if (vehicleIndex < 0)
        return;
    if (m_DirtyBits.size() <= size_t(vehicleIndex))
        m_DirtyBits.resize_initialized(size_t(vehicleIndex) + 1, uint8_t(0));
    if (m_DirtyBits[size_t(vehicleIndex)] != 0)
        return;
    m_DirtyBits[size_t(vehicleIndex)] = 1;
    m_Dirty.push_back(vehicleIndex);
}

void VehiclesModule::Initialize()
{
    if (physx::PxPhysics* physics = GetPhysicsSDK())
        physx::PxInitVehicleSDK(*physics);
}

void VehiclesModule::CreateSceneResources()
{
    if (vehiclesmodule_detail::g_SceneResources && this == vehiclesmodule_detail::g_Module)
        ReleaseSceneResources();
    m_Vehicles.reserve(256);
    m_Results.reserve(256);
    m_Dirty.reserve(256);
    m_DirtyBits.reserve(256);
    m_TotalWheelSlots = 0;
    AllocateRaycastBuffer(128);
    m_FrictionPairs = QUARN_NEW(physx::PxVehicleDrivableSurfaceToTireFrictionPairs, kMemPhysics)();
    if (this == vehiclesmodule_detail::g_Module)
        vehiclesmodule_detail::g_SceneResources = true;
}

void VehiclesModule::ReleaseSceneResources()
{
    namespace d = vehiclesmodule_detail;
    FreeRaycastBuffer();
    if (m_FrictionPairs != nullptr)
    {
        QUARN_DELETE(m_FrictionPairs, kMemPhysics);
        m_FrictionPairs = nullptr;
    }
    // The bodies and wheels forget the vehicles that go with the scene, so that none keeps a
    // freed vehicle; a wheel finds a new slot when its collider is created again.
    for (size_t i = 0; i < m_Vehicles.size(); ++i)
    {
        physx::PxVehicleNoDrive* vehicle = m_Vehicles[i];
        for (uint32_t w = 0; w < vehicle->getNbWheels(); ++w)
            if (WheelCollider* wheel = static_cast<WheelCollider*>(vehicle->getUserData(w)))
                wheel->ForgetSlot();
        if (Rigidbody* body = d::BodyOfVehicle(*vehicle))
            if (body->GetVehicle() == vehicle)
                body->SetVehicle(nullptr, -1, nullptr);
        if (m_Results[i].wheelQueryResults != nullptr)
            QUARN_FREE(kMemPhysics, m_Results[i].wheelQueryResults);
        vehicle->free();
    }
    m_Vehicles.clear();
    m_Results.clear();
    m_Dirty.clear();
    m_DirtyBits.clear();
    m_TotalWheelSlots = 0;
    if (this == d::g_Module)
        d::g_SceneResources = false;
}

void VehiclesModule::Shutdown()
{
    m_Vehicles.clear();
    m_Results.clear();
    m_Dirty.clear();
    physx::PxCloseVehicleSDK();
}

int32_t VehiclesModule::AddVehicle(physx::PxVehicleNoDrive* vehicle, uint32_t wheelCount, physx::PxWheelQueryResult* results)
{
    m_TotalWheelSlots = (m_TotalWheelSlots + wheelCount + 3u) & ~3u;
    m_Vehicles.push_back(vehicle);
    physx::PxVehicleWheelQueryResult entry;
    entry.wheelQueryResults = results;
    entry.nbWheelQueryResults = wheelCount;
    m_Results.push_back(entry);
    const int32_t index = int32_t(m_Vehicles.size()) - 1;
    MarkVehicleDirty(index);
    return index;
}

void VehiclesModule::RemoveVehicle(physx::PxVehicleNoDrive* vehicle, int32_t index)
{
    if (index < 0 || size_t(index) >= m_Vehicles.size() || m_Vehicles[size_t(index)] != vehicle)
        return;
    const uint32_t count = vehicle->getNbWheels();
    m_TotalWheelSlots = m_TotalWheelSlots >= count ? ((m_TotalWheelSlots - count) & ~3u) : 0u;
    const size_t last = m_Vehicles.size() - 1;
    if (size_t(index) != last)
    {
        m_Vehicles[size_t(index)] = m_Vehicles[last];
        m_Results[size_t(index)] = m_Results[last];
        if (Rigidbody* body = vehiclesmodule_detail::BodyOfVehicle(*m_Vehicles[size_t(index)]))
            body->SetVehicleIndex(index);
        MarkVehicleDirty(index);
    }
    if (last < m_DirtyBits.size())
        m_DirtyBits[last] = 0;
    m_Vehicles.resize_uninitialized(last);
    m_Results.resize_uninitialized(last);
}

void VehiclesModule::AllocateRaycastBuffer(uint32_t capacity)
{
    physx::PxScene* scene = GetPhysicsScene();
    if (scene == nullptr)
        return;
    // The stand-in's batch keeps each wheel's hit with the vehicle: the capacity is what bounds
    // the rays of one step.
    m_BatchQuery = physx::PxCreateVehicleBatchQuery(*scene, capacity, &VehicleSuspensionPreFilter);
    m_RaycastCapacity = capacity;
}

void VehiclesModule::FreeRaycastBuffer()
{
    if (m_BatchQuery != nullptr)
    {
        m_BatchQuery->release();
        m_BatchQuery = nullptr;
    }
    m_RaycastCapacity = 0;
}

void RegisterVehiclesModule(ModuleCallbacks& callbacks)
{
    callbacks.initializeLate.Register(&vehiclesmodule_detail::ModuleLateStart);
    callbacks.initialize.Register(&vehiclesmodule_detail::ModuleStart);
    callbacks.cleanup.Register(&vehiclesmodule_detail::ModuleStop);
}

static void RegisterWheelColliderClass(void*)
{
    WheelCollider::RegisterClass();
}
static RegisterRuntimeInitializeAndCleanup s_WheelColliderClassRegistration(RegisterWheelColliderClass, nullptr);
