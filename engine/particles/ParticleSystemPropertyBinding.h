#pragma once
// The animation binding of particle system properties: a clip curve names a module value by its
// path ("EmissionModule.rateOverTime.scalar"); the path's CRC-32 is the bound index, and reads and
// writes go to the module's bindings object by a binary search over the sorted path table.
#include <cstdint>
#include "engine/player/services/AnimationBinding.h"

struct PropertyBindingEntry;

class ParticleSystemPropertyBinding : public IAnimationBinding
{
public:
    float GetFloatValue(const BoundCurve& bound) const override;
    void SetFloatValue(const BoundCurve& bound, float value) const override;
    void SetPPtrValue(const BoundCurve&, int32_t) const override {}
    int32_t GetPPtrValue(const BoundCurve&) const override { return 0; }
    // Stores the path's hash as the binding's attribute, matched or not.
    bool GenerateBinding(const core::string& attribute, bool isPPtrCurve, GenericBinding& binding) const override;
    // BindValue: the bool or float type of the property with its hash as the bound index.
    const Type* GetBindingType(Object* target, const GenericBinding& binding, uint32_t& boundIndex) const override;
    core::string SerializedPropertyPathFor(const GenericBinding&) const override { return core::string(); }
    core::string AnimatedPropertyName(const GenericBinding&) const override { return core::string(); }

    static const PropertyBindingEntry* Find(uint32_t hash);
};

const int kParticleSystemCustomBindingType = 27;

// The animation module's registration of a custom binding for a class (absent: not registered).
struct ParticleBindingHooks
{
    void (*registerBinding)(const Type* type, int customType, IAnimationBinding* binding) = nullptr;
    void (*unregisterBinding)(const Type* type, int customType) = nullptr;
};
ParticleBindingHooks& GetParticleBindingHooks();
// Start-up and shutdown of the one binding (created only when the animation module is present).
void InitializeParticleSystemPropertyBinding();
void CleanupParticleSystemPropertyBinding();
ParticleSystemPropertyBinding* GetParticleSystemPropertyBinding();
