#include "engine/particles/ParticleSystemPropertyBinding.h"

#include <algorithm>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/Object.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/modules/ParticleModuleBindings.h"

namespace particlepropertybinding_detail
{
ParticleBindingHooks g_Hooks;
ParticleSystemPropertyBinding* g_Binding = nullptr;

ParticleSystem* Target(const BoundCurve& bound)
{
    Object* o = bound.targetObject;
    return o != nullptr && o->Is<ParticleSystem>() ? static_cast<ParticleSystem*>(o) : nullptr;
}
} // namespace particlepropertybinding_detail

ParticleBindingHooks& GetParticleBindingHooks()
{
    return particlepropertybinding_detail::g_Hooks;
}

const PropertyBindingEntry* ParticleSystemPropertyBinding::Find(uint32_t hash)
{
    const PropertyBindingList& entries = GetParticleModuleBindingRegistry().GetEntries();
    const int32_t key = int32_t(hash);
    const PropertyBindingEntry* it =
        std::lower_bound(entries.begin(), entries.end(), key,
                         [](const PropertyBindingEntry& e, int32_t k) { return int32_t(e.pathHash) < k; });
    return it != entries.end() && it->pathHash == hash ? it : nullptr;
}

float ParticleSystemPropertyBinding::GetFloatValue(const BoundCurve& bound) const
{
    const PropertyBindingEntry* e = Find(bound.boundIndex);
    ParticleSystem* target = particlepropertybinding_detail::Target(bound);
    return e != nullptr && target != nullptr ? e->bindings->GetFloatValue(*target, e->index) : 0.0f;
}

void ParticleSystemPropertyBinding::SetFloatValue(const BoundCurve& bound, float value) const
{
    const PropertyBindingEntry* e = Find(bound.boundIndex);
    ParticleSystem* target = particlepropertybinding_detail::Target(bound);
    if (e == nullptr || target == nullptr)
        return;
    // Animation may write between the update and its completion: the system's job reads the
    // modules until it is finished.
    if (target->IsJobPending())
        target->CompletePendingUpdate(false);
    e->bindings->SetFloatValue(*target, e->index, value);
}

bool ParticleSystemPropertyBinding::GenerateBinding(const core::string& attribute, bool, GenericBinding& binding) const
{
    binding.attribute = ParticlePropertyPathHash(attribute.c_str());
    return Find(binding.attribute) != nullptr;
}

const Type* ParticleSystemPropertyBinding::GetBindingType(Object*, const GenericBinding& binding,
                                                         uint32_t& boundIndex) const
{
    if (binding.isPPtrCurve)
        return nullptr;
    boundIndex = binding.attribute;
    const PropertyBindingEntry* e = Find(binding.attribute);
    if (e == nullptr)
        return nullptr;
    return e->valueType == kParticlePropertyBool ? &TypeStorage::Bool : &TypeStorage::Float;
}

void InitializeParticleSystemPropertyBinding()
{
    namespace d = particlepropertybinding_detail;
    if (d::g_Binding != nullptr || GetIAnimation() == nullptr || d::g_Hooks.registerBinding == nullptr)
        return;
    GetParticleModuleBindingRegistry();
    d::g_Binding = QUARN_NEW_ALIGNED(ParticleSystemPropertyBinding, kMemParticles, 16)();
    d::g_Hooks.registerBinding(&TypeStorage::ParticleSystem, kParticleSystemCustomBindingType, d::g_Binding);
}

void CleanupParticleSystemPropertyBinding()
{
    namespace d = particlepropertybinding_detail;
    if (d::g_Binding == nullptr)
        return;
    if (d::g_Hooks.unregisterBinding != nullptr)
        d::g_Hooks.unregisterBinding(&TypeStorage::ParticleSystem, kParticleSystemCustomBindingType);
    QUARN_DELETE(d::g_Binding, kMemParticles);
    d::g_Binding = nullptr;
}

ParticleSystemPropertyBinding* GetParticleSystemPropertyBinding()
{
    return particlepropertybinding_detail::g_Binding;
}
