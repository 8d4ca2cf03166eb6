#pragma once
// The lattice gradient noise of the noise module: partial derivatives with respect to the first
// two coordinates, in one, two or three dimensions, single or as an octave sum. Exposed for the
// module's tests and benchmark.

#include <cstddef>

struct ParticleNoiseDerivatives
{
    float d0 = 0.0f;
    float d1 = 0.0f;
};

// The 512-entry permutation (the 256 entries twice).
const int* GetParticleNoisePermutation();

ParticleNoiseDerivatives ParticleGradientNoise1D(float c0, float f);
ParticleNoiseDerivatives ParticleGradientNoise2D(float c0, float c1, float f);
ParticleNoiseDerivatives ParticleGradientNoise3D(float c0, float c1, float c2, float f);
// dimensions 1..3; octaves below 2 evaluate once.
ParticleNoiseDerivatives ParticleFractalNoise(int dimensions, float c0, float c1, float c2, float f, int octaves,
                                              float octaveScale, float octaveMultiplier);

// The noise step's split of count particles: one job per started 500, each `length` long (a
// multiple of 4) but the last.
void GetParticleNoiseJobSplit(size_t count, size_t& jobs, size_t& length);
