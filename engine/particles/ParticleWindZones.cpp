#include "engine/particles/ParticleWindZones.h"

#include <cmath>

ParticleWindZoneServices& GetParticleWindZoneServices()
{
    static ParticleWindZoneServices s_Services;
    return s_Services;
}

float WindZoneStrength(const ParticleWindZoneSource& zone, float windTime)
{
    const float a = windTime * 3.1415927f * zone.windPulseFrequency;
    return zone.windMain *
           (1.0f + zone.windPulseMagnitude * (std::cos(a) + std::cos(0.375f * a) + std::cos(0.05f * a)) * 0.333f);
}
