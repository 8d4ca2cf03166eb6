#pragma once
// Animatable module values by path ("EmissionModule.rateOverTime.scalar"): one bindings object per
// module class answers reads and writes by a module-local index; the registry maps the CRC-32 of
// each path to its object and index, sorted by the hash taken as a signed number.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"

class ParticleSystem;
class IParticleSystemModulePropertyBindings;

enum ParticlePropertyValueType
{
    kParticlePropertyFloat = 0,
    kParticlePropertyBool = 1,
};

struct PropertyBindingEntry
{
    uint32_t pathHash;
    IParticleSystemModulePropertyBindings* bindings;
    int32_t valueType; // ParticlePropertyValueType
    int32_t index;
};
typedef dynamic_array<PropertyBindingEntry> PropertyBindingList;

class IParticleSystemModulePropertyBindings
{
public:
    virtual ~IParticleSystemModulePropertyBindings() {}
    virtual void RegisterBindings(PropertyBindingList& list) = 0;
    // Unknown indices read 0 and write nothing. Reads do not wait for the system's job; writes do.
    virtual float GetFloatValue(ParticleSystem& system, int index) = 0;
    virtual void SetFloatValue(ParticleSystem& system, int index, float value) = 0;
};

uint32_t ParticlePropertyPathHash(const char* path);
void RegisterPropertyBinding(PropertyBindingList& list, uint32_t pathHash, IParticleSystemModulePropertyBindings* bindings,
                             int32_t valueType, int32_t index);

// Ascending by the hash taken as a signed 32-bit number (the order lookups search in).
void SortPropertyBindings(PropertyBindingList& list);

// One registry serves every system: it holds no reference to one.
class ParticleModuleBindingRegistry
{
public:
    ParticleModuleBindingRegistry();
    ParticleModuleBindingRegistry(const ParticleModuleBindingRegistry&) = delete;
    ParticleModuleBindingRegistry& operator=(const ParticleModuleBindingRegistry&) = delete;

    const PropertyBindingList& GetEntries() const { return m_Entries; }
    // Null when the path is not bound.
    const PropertyBindingEntry* Find(const char* path) const;
    bool GetValue(ParticleSystem& system, const char* path, float& out) const;
    bool SetValue(ParticleSystem& system, const char* path, float value) const;

private:
    PropertyBindingList m_Entries{kMemParticles};
};
// Built on first use.
const ParticleModuleBindingRegistry& GetParticleModuleBindingRegistry();

// The per-module bindings objects (21: every module but the sub-emitter module), stateless, one per
// process.
IParticleSystemModulePropertyBindings& GetClampVelocityModulePropertyBindings();
IParticleSystemModulePropertyBindings& GetCollisionModulePropertyBindings();
IParticleSystemModulePropertyBindings& GetCustomDataModulePropertyBindings();
IParticleSystemModulePropertyBindings& GetExternalForcesModulePropertyBindings();
IParticleSystemModulePropertyBindings& GetForceModulePropertyBindings();
IParticleSystemModulePropertyBindings& GetInheritVelocityModulePropertyBindings();
IParticleSystemModulePropertyBindings& GetLightsModulePropertyBindings();
IParticleSystemModulePropertyBindings& GetNoiseModulePropertyBindings();
IParticleSystemModulePropertyBindings& GetRotationBySpeedModulePropertyBindings();
IParticleSystemModulePropertyBindings& GetRotationModulePropertyBindings();
IParticleSystemModulePropertyBindings& GetShapeModulePropertyBindings();
IParticleSystemModulePropertyBindings& GetSizeBySpeedModulePropertyBindings();
IParticleSystemModulePropertyBindings& GetSizeModulePropertyBindings();
IParticleSystemModulePropertyBindings& GetTrailModulePropertyBindings();
IParticleSystemModulePropertyBindings& GetTriggerModulePropertyBindings();
IParticleSystemModulePropertyBindings& GetUVModulePropertyBindings();
IParticleSystemModulePropertyBindings& GetVelocityModulePropertyBindings();
IParticleSystemModulePropertyBindings& GetColorBySpeedModulePropertyBindings();
IParticleSystemModulePropertyBindings& GetColorModulePropertyBindings();
IParticleSystemModulePropertyBindings& GetEmissionModulePropertyBindings();
IParticleSystemModulePropertyBindings& GetInitialModulePropertyBindings();
