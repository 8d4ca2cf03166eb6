// Sub-emitters: the stored list resolved into the step's ordered sets of live sub-systems, the
// queries of the scripting side, and the birth sub-emitters fired from living particles.
#include <algorithm>
#include <cmath>
#include <limits>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/GameObject.h"
#include "engine/object/Object.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/ParticleSystemScripting.h"
#include "engine/particles/ParticleSystemUpdate.h"

namespace submodule_detail
{
// Scratch kept on the stack up to this many entries, else taken from temporary memory.
const size_t kStackEntries = 249;

ParticleSystem* LiveSystem(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* o = InstanceIDToObjectThreadSafe(instanceID, false);
    if (o == nullptr || !o->Is<ParticleSystem>())
        return nullptr;
    ParticleSystem* system = static_cast<ParticleSystem*>(o);
    GameObject* go = system->GetGameObjectPtr();
    // The object's own flag only: the parents' state is not consulted.
    if (go == nullptr || !go->IsSelfActive())
        return nullptr;
    return system;
}

// An entry with the system its reference named when it was looked up (once: a second lookup
// could find the system gone and hand out a null one that was counted).
struct ResolvedEntry
{
    const SubEmitterData* entry;
    ParticleSystem* system;
};

bool Before(const ResolvedEntry& a, const ResolvedEntry& b)
{
    if (a.entry->type != b.entry->type)
        return a.entry->type < b.entry->type;
    return a.entry->emitter.instanceID < b.entry->emitter.instanceID;
}
} // namespace submodule_detail

size_t SubModule::ResolveSubEmitters(ParticleSystem** outSystems, int32_t* outProperties, int32_t& birthCount,
                                     int32_t& collisionCount, int32_t& deathCount) const
{
    namespace d = submodule_detail;
    birthCount = collisionCount = deathCount = 0;
    if (!enabled || subEmitters.empty())
        return 0;
    const size_t n = subEmitters.size();
    d::ResolvedEntry stackEntries[d::kStackEntries];
    d::ResolvedEntry* kept = stackEntries;
    if (n > d::kStackEntries)
        kept = static_cast<d::ResolvedEntry*>(QUARN_MALLOC(kMemTempAlloc, n * sizeof(d::ResolvedEntry)));
    size_t keptCount = 0;
    for (const SubEmitterData& e : subEmitters)
        if (ParticleSystem* system = d::LiveSystem(e.emitter.instanceID))
            kept[keptCount++] = d::ResolvedEntry{&e, system};
    std::sort(kept, kept + keptCount, &d::Before);
    size_t total = 0;
    int32_t runType = keptCount != 0 ? kept[0].entry->type : 0;
    auto closeRun = [&](int32_t type) {
        if (type == kParticleSubEmitterBirth)
            birthCount = int32_t(total);
        else if (type == kParticleSubEmitterCollision)
            collisionCount = int32_t(total) - birthCount;
        else
            deathCount = int32_t(total) - birthCount - collisionCount;
    };
    for (size_t k = 0; k < keptCount; ++k)
    {
        const SubEmitterData* e = kept[k].entry;
        if (k > 0 && e->type != runType)
        {
            closeRun(runType);
            runType = e->type;
        }
        if (k > 0 && e->type == kept[k - 1].entry->type &&
            e->emitter.instanceID == kept[k - 1].entry->emitter.instanceID)
            continue;
        outSystems[total] = kept[k].system;
        if (outProperties != nullptr)
            outProperties[total] = e->properties;
        ++total;
    }
    if (keptCount != 0)
        closeRun(runType);
    if (kept != stackEntries)
        QUARN_FREE(kMemTempAlloc, kept);
    return total;
}

size_t SubModule::GetSubEmittersCount() const
{
    if (subEmitters.size() == 1 && InstanceIDToObjectThreadSafe(subEmitters[0].emitter.instanceID, false) == nullptr)
        return 0;
    return subEmitters.size();
}

int32_t SubModule::GetSubEmitter(int32_t type, int32_t index) const
{
    if (index < 0)
        return 0;
    int32_t seen = 0;
    for (const SubEmitterData& e : subEmitters)
        if (e.type == type && e.emitter.instanceID != 0 && seen++ == index)
            return e.emitter.instanceID;
    return 0;
}

bool SubModule::AnyInheritsSize() const
{
    for (const SubEmitterData& e : subEmitters)
        if ((e.properties & 2) != 0)
            return true;
    return false;
}

void SubModule::Update(ParticleUpdateContext& context, ParticleBuffer& ps, size_t first, size_t end,
                       const float* stepLengths) const
{
    end = std::min(end, ps.GetCount());
    if (first >= end || context.births.empty())
        return;
    // Every parent particle and every entry starts from the parent's emission generator as it is now.
    const uint32_t seed = context.playback->emission.random.x;
    for (size_t i = 0; i < context.births.size(); ++i)
    {
        const ParticleSubEmitterEntry& entry = context.births[i];
        if (entry.system == nullptr)
            continue;
        const EmissionModule& em = entry.system->GetModules().emission;
        const float rate = em.rateOverTime.scalar + em.rateOverDistance.scalar;
        dynamic_array<float>* accumulators = i < 2 && int32_t(i) < ps.emitAccumulatorCount ? &ps.emitAccumulator[i] : nullptr;
        for (size_t g = first; g < end; g += 4)
        {
            for (size_t lane = 0; lane < 4 && g + lane < end; ++lane)
            {
                const size_t p = g + lane;
                const float tau = ps.lifetimePercent[p] * 0.01f / ps.invStartLifetime[p] - entry.startDelay;
                if (!(tau >= 0.0f && tau < entry.duration))
                    continue;
                const float h = stepLengths[lane];
                EmissionState emission;
                emission.interval = 0.0f;
                if (accumulators != nullptr && p < accumulators->size())
                    emission.carry = (*accumulators)[p];
                else
                {
                    const float a = tau * rate;
                    emission.carry = a - std::floor(a);
                }
                emission.random.SetSeed(seed);
                SpawnSubEmitterRequest(emission, *entry.system, context, ps, kParticleSubEmitterBirth, int(i), p,
                                       h, std::max(0.0f, tau - h), tau);
                if (accumulators != nullptr && p < accumulators->size())
                    (*accumulators)[p] = emission.carry;
            }
        }
    }
}
