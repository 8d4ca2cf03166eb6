#pragma once
// The vehicles module: the kit vehicles of every body with wheel colliders, their batched
// suspension rays and the tire friction table, updated once per physics step before the scene
// steps. Published as IVehicles.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/ModuleInterfaces.h"
#include "platform/physkit/PhysKitVehicle.h"

struct ModuleCallbacks;

class VehiclesModule : public IVehicles
{
public:
    VehiclesModule();
    ~VehiclesModule() override;

    bool HasVehicles() const override;
    void ColliderShapeReleased(void* collider) override;
    void Update(float timeStep) override;
    void RecomputeSprungMasses(void* vehicle, float bodyMass) override;
    void* GetWheelCollider(void* vehicle, int32_t slot) override;
    void MarkVehicleDirty(int32_t vehicleIndex) override;
    void Initialize() override;
    void CreateSceneResources() override;
    void ReleaseSceneResources() override;
    void Shutdown() override;

    // List upkeep: the index of the added vehicle; removing moves the last vehicle into the gap.
    int32_t AddVehicle(physx::PxVehicleNoDrive* vehicle, uint32_t wheelCount, physx::PxWheelQueryResult* results);
    void RemoveVehicle(physx::PxVehicleNoDrive* vehicle, int32_t index);

    // Read by tests and benchmarks.
    size_t GetVehicleCount() const { return m_Vehicles.size(); }
    physx::PxVehicleNoDrive* GetVehicle(size_t index) const { return m_Vehicles[index]; }
    uint32_t GetTotalWheelSlots() const { return m_TotalWheelSlots; }
    uint32_t GetRaycastCapacity() const { return m_RaycastCapacity; }
    size_t GetDirtyCount() const { return m_Dirty.size(); }

private:
    void FreeRaycastBuffer();
    void AllocateRaycastBuffer(uint32_t capacity);
    void RetagVehicle(int32_t index);

    dynamic_array<physx::PxVehicleNoDrive*> m_Vehicles;
    dynamic_array<physx::PxVehicleWheelQueryResult> m_Results;
    dynamic_array<int32_t> m_Dirty;
    dynamic_array<uint8_t> m_DirtyBits;
    uint32_t m_TotalWheelSlots = 0;
    uint32_t m_RaycastCapacity = 0;
    void* m_RaycastBuffer = nullptr;
    physx::PxBatchQuery* m_BatchQuery = nullptr;
    physx::PxVehicleDrivableSurfaceToTireFrictionPairs* m_FrictionPairs = nullptr;
};

// The module's instance (null while the module is stopped).
VehiclesModule* GetVehiclesModule();
// The suspension rays' pre-filter: a wheel never hits its own vehicle, a trigger, a shape with
// collisions disabled, an ignored layer pair or an ignored collider pair.
physx::PxQueryHitType::Enum VehicleSuspensionPreFilter(physx::PxFilterData wheel, physx::PxFilterData shape,
                                                       const physx::PxShape*, const physx::PxRigidActor*);

void RegisterVehiclesModule(ModuleCallbacks& callbacks);
