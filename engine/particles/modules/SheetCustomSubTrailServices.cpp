#include "engine/particles/modules/SheetCustomSubTrailServices.h"

#include <algorithm>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/ParticleSystemUpdate.h"

namespace sheetcustomsubtrail_detail
{
void CustomData(ParticleUpdateContext& context, size_t first, size_t end, float, const float*)
{
    ParticleSystem& system = *context.system;
    system.GetModules().customData.Update(system.GetParticles(), first, end);
}

void SubPrepare(ParticleUpdateContext& context)
{
    CollectSubEmitters(context, *context.system);
}

void SubUpdate(ParticleUpdateContext& context, size_t first, float step)
{
    ParticleSystem& system = *context.system;
    const float steps[4] = {step, step, step, step};
    ParticleBuffer& ps = system.GetParticles();
    system.GetModules().sub.Update(context, ps, first, ps.GetCount(), steps);
}

// Newborns after their partial step: each particle's own share of the step, a block at a time.
void SubEmitBirths(ParticleUpdateContext& context, size_t first, size_t end, const float* ages)
{
    ParticleSystem& system = *context.system;
    for (size_t g = first; g < end; g += 4)
    {
        float steps[4] = {0, 0, 0, 0};
        const size_t ge = std::min(g + 4, end);
        for (size_t i = g; i < ge; ++i)
            steps[i - g] = ages[i - first];
        system.GetModules().sub.Update(context, system.GetParticles(), g, ge, steps);
    }
}

bool SubNeedsSizes(ParticleSystem& system)
{
    return system.GetModules().sub.AnyInheritsSize();
}

void LightsAssign(ParticleUpdateContext& context, size_t first, size_t end)
{
    ParticleSystem& system = *context.system;
    system.GetModules().lights.AssignLights(system.GetParticles(), first, end - first, end);
}

void TrailUpdate(ParticleUpdateContext& context, size_t first, float step)
{
    ParticleSystem& system = *context.system;
    system.GetModules().trail.Update(context, system.GetParticles(), first, step);
}
} // namespace sheetcustomsubtrail_detail

void CollectSubEmitters(ParticleUpdateContext& context, ParticleSystem& system)
{
    const SubModule& sub = system.GetModules().sub;
    const size_t n = sub.subEmitters.size();
    if (n == 0)
        return;
    dynamic_array<ParticleSystem*> systems(kMemTempAlloc);
    dynamic_array<int32_t> properties(kMemTempAlloc);
    systems.resize_uninitialized(n);
    properties.resize_uninitialized(n);
    int32_t births = 0, collisions = 0, deaths = 0;
    const size_t total = sub.ResolveSubEmitters(systems.data(), properties.data(), births, collisions, deaths);
    for (size_t k = 0; k < total; ++k)
    {
        ParticleSystem* target = systems[k];
        // A system never spawns into itself: it would write the buffer it is walking.
        if (target == &system)
            continue;
        const int kind = int(k) < births ? kParticleSubEmitterBirth
                         : int(k) < births + collisions ? kParticleSubEmitterCollision
                                                        : kParticleSubEmitterDeath;
        ParticleSubEmitterEntry e;
        e.system = target;
        e.properties = properties[k];
        if (kind == kParticleSubEmitterBirth)
        {
            const ParticleSystemSettings& S = target->GetSettings();
            e.startLifetime = target->GetModules().initial.startLifetime.scalar;
            XorShift128 random(S.randomSeed);
            e.startDelay = S.startDelay.Evaluate(0.0f, random.GetFloat());
            e.duration = S.looping ? 3.4028235e38f : S.lengthInSec;
        }
        context.SubEmitters(kind).push_back(e);
    }
    context.birthAccumulators = int32_t(context.births.size());
}

void InstallSheetCustomSubTrailServices()
{
    namespace d = sheetcustomsubtrail_detail;
    ParticleModuleServices& s = GetParticleModuleServices();
    s.customData = &d::CustomData;
    s.subPrepare = &d::SubPrepare;
    s.subUpdate = &d::SubUpdate;
    s.subEmitBirths = &d::SubEmitBirths;
    s.subNeedsSizes = &d::SubNeedsSizes;
    s.trailUpdate = &d::TrailUpdate;
    s.lightsAssign = &d::LightsAssign;
}
