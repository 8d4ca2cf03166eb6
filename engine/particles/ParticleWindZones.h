#pragma once
// The scene's wind zones as the external forces module sees them. Wind zones belong to the
// terrain side, which fills this service; without it there are no zones.
#include <cstddef>
#include <cstdint>
#include "engine/core/math/Matrix4x4f.h"

// One active zone as its owner describes it.
struct ParticleWindZoneSource
{
    Matrix4x4f localToWorld;
    int32_t mode = 0; // 0 directional, 1 spherical
    float radius = 20.0f;
    float windMain = 1.0f;
    float windPulseMagnitude = 0.5f;
    float windPulseFrequency = 0.01f;
};

// The snapshot of one zone for an update: nine 32-bit values.
struct WindZoneRecord
{
    float position[3];
    float direction[3]; // the zone's z axis, scale included
    int32_t mode;
    float radius;
    float strength;
};

struct ParticleWindZoneServices
{
    // The active zones in list order (absent: none). Main thread only.
    size_t (*activeZoneCount)() = nullptr;
    bool (*getZone)(size_t index, ParticleWindZoneSource& out) = nullptr;
    // The time since the scene was loaded (absent: the time manager's, or 0 without one).
    double (*windTime)() = nullptr;
};
ParticleWindZoneServices& GetParticleWindZoneServices();

// A zone's strength at a wind time: main * (1 + pulse * (cos a + cos 0.375a + cos 0.05a) * 0.333),
// a = time * pi * pulse frequency.
float WindZoneStrength(const ParticleWindZoneSource& zone, float windTime);
