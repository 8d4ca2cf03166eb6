// The velocity and force modules as the simulation's services: the update knows them only
// through ParticleModuleServices.
#include "engine/particles/modules/VelocityForceNoiseServices.h"

#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/ParticleSystemUpdate.h"
#include "engine/particles/ParticleWindZones.h"
#include "engine/player/input/TimeManager.h"

namespace velocityforceservices_detail
{
void Velocity(ParticleUpdateContext& c, size_t first, size_t end, float, const float*)
{
    c.system->GetModules().velocity.Update(*c.settings, *c.playback, c.system->GetParticles(), first, end);
}

void Noise(ParticleUpdateContext& c, size_t first, size_t end, float step, const float* ages)
{
    // Births part-way through a step catch up with their own steps and leave the scroll alone.
    c.system->GetModules().noise.Update(*c.settings, c.system->GetParticles(), first, end, step, ages,
                                        ages == nullptr, c.playback->time);
}

void InheritVelocity(ParticleUpdateContext& c, size_t first, size_t end, float, const float*)
{
    c.system->GetModules().inheritVelocity.Update(*c.settings, *c.playback, c.system->GetParticles(), first, end);
}

void Force(ParticleUpdateContext& c, size_t first, size_t end, float step, const float* ages)
{
    c.system->GetModules().force.Update(*c.settings, *c.playback, c.system->GetParticles(), first, end, step, ages);
}

void ExternalForces(ParticleUpdateContext& c, size_t first, size_t end, float step, const float* ages)
{
    c.system->GetModules().externalForces.Update(c, c.system->GetParticles(), first, end, step, ages);
}

void ClampVelocity(ParticleUpdateContext& c, size_t first, size_t end, float step, const float* ages)
{
    c.system->GetModules().clampVelocity.Update(*c.settings, *c.playback, c.system->GetParticles(), first, end, step,
                                                ages);
}

void ExternalForcesPrepare(ParticleUpdateContext& c)
{
    ExternalForcesModule::BeginUpdate(c);
    ExternalForcesModule::GatherWindZones(c);
}

void ExternalForcesEnd(ParticleUpdateContext& c)
{
    ExternalForcesModule::EndUpdate(c);
}

void VelocityClosedForm(ParticleUpdateContext& c)
{
    c.system->GetModules().velocity.UpdateProcedural(*c.settings, *c.playback, c.system->GetParticles());
}

void ForceClosedForm(ParticleUpdateContext& c)
{
    c.system->GetModules().force.UpdateProcedural(*c.settings, *c.playback, c.system->GetParticles());
}

void VelocityBounds(ParticleSystem& system, float lifetime, Vector3f& boxMin, Vector3f& boxMax)
{
    system.GetModules().velocity.CalculateProceduralBounds(boxMin, boxMax, system.GetPlayback().worldToLocal, lifetime);
}

void ForceBounds(ParticleSystem& system, float lifetime, Vector3f& boxMin, Vector3f& boxMax)
{
    system.GetModules().force.CalculateProceduralBounds(boxMin, boxMax, system.GetPlayback().worldToLocal, lifetime);
}

// The wind time without a wind-zone owner of its own: the time since the scene was loaded.
double SceneTime()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetTimeSinceSceneLoad() : 0.0;
}
} // namespace velocityforceservices_detail

void InstallVelocityForceNoiseServices()
{
    namespace d = velocityforceservices_detail;
    ParticleModuleServices& s = GetParticleModuleServices();
    s.velocity = &d::Velocity;
    s.noise = &d::Noise;
    s.inheritVelocity = &d::InheritVelocity;
    s.force = &d::Force;
    s.externalForces = &d::ExternalForces;
    s.clampVelocity = &d::ClampVelocity;
    s.externalForcesPrepare = &d::ExternalForcesPrepare;
    s.externalForcesEnd = &d::ExternalForcesEnd;
    s.velocityClosedForm = &d::VelocityClosedForm;
    s.forceClosedForm = &d::ForceClosedForm;
    s.velocityBoundsBox = &d::VelocityBounds;
    s.forceBoundsBox = &d::ForceBounds;
    ParticleWindZoneServices& wind = GetParticleWindZoneServices();
    if (wind.windTime == nullptr)
        wind.windTime = &d::SceneTime;
}
