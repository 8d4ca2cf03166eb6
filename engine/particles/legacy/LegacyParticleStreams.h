#pragma once
// What the legacy family's files share: the four process-wide random streams, the ranged draw,
// the delta of the frame step in progress and the play-state query.
#include <cstdint>

struct XorShift128;

enum LegacyParticleStream
{
    kLegacyStreamAnimator = 0, // seed 2: random forces
    kLegacyStreamEllipsoid = 1, // seed 3
    kLegacyStreamMesh = 2,      // seed 4
    kLegacyStreamEmission = 3,  // seed 5: the per-frame emission rate
    kLegacyStreamCount = 4,
};

XorShift128& GetLegacyParticleStream(LegacyParticleStream stream);
// min x f + max x (1 - f) for the stream's next float f.
float LegacyRangedRandom(XorShift128& random, float min, float max);
float LegacyFrameDelta();
void SetLegacyFrameDelta(float deltaTime);
bool IsLegacyWorldPlaying();
