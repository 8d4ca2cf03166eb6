#pragma once
// Particle vertex streams: which values each particle vertex carries. A renderer's stream list
// becomes a vertex layout (stride, device channels, shared vertex format, a hash), and the
// per-particle values of the listed kinds are staged in one row per particle that the vertex
// writers copy into each of the particle's vertices.
#include <cstdint>

struct ParticleRenderSettings;
struct ParticleBuildRecord;
struct ParticleScratchArrays;
class ParticleBuffer;

enum ParticleVertexStream : uint8_t
{
    kParticleStreamPosition = 0,
    kParticleStreamNormal = 1,
    kParticleStreamTangent = 2,
    kParticleStreamColor = 3,
    kParticleStreamUV = 4,
    kParticleStreamUV2 = 5,
    kParticleStreamUV3 = 6,
    kParticleStreamUV4 = 7,
    kParticleStreamSheetBlend = 8,
    kParticleStreamSheetFrame = 9,
    kParticleStreamCenter = 10,
    kParticleStreamVertexIndex = 11,
    kParticleStreamSizeX = 12,
    kParticleStreamSizeXY = 13,
    kParticleStreamSizeXYZ = 14,
    kParticleStreamRotation = 15,
    kParticleStreamRotation3D = 16,
    kParticleStreamRotationalSpeed = 17,
    kParticleStreamRotationalSpeed3D = 18,
    kParticleStreamVelocity = 19,
    kParticleStreamSpeed = 20,
    kParticleStreamAgeFraction = 21,
    kParticleStreamInverseStartLifetime = 22,
    kParticleStreamFixedRandomX = 23,
    kParticleStreamFixedRandomXYZW = 26,
    kParticleStreamAgeRandomX = 27,
    kParticleStreamAgeRandomXYZW = 30,
    kParticleStreamCustomData1X = 31,
    kParticleStreamCustomData1XYZW = 34,
    kParticleStreamCustomData2X = 35,
    kParticleStreamCustomData2XYZW = 38,
    kParticleStreamNoiseSumX = 39,
    kParticleStreamNoiseSumXYZ = 41,
    kParticleStreamNoiseImpulseX = 42,
    kParticleStreamNoiseImpulseXYZ = 44,
    kParticleStreamKindCount = 45,
};

// Floats of one stream kind (0 for Position, Normal, Tangent and Color, which live outside the
// staging row, and for values that are not kinds).
int ParticleStreamFloatCount(uint32_t kind);

// Brings the renderer's layout fields up to date (rebuilt only when the list or the custom
// flag changed, and always in mesh mode without custom streams).
void BuildVertexStreamLayout(ParticleRenderSettings& settings);

// One slot per stream kind: the marker or the address of the kind's place in the first row.
struct ParticleStreamSlots
{
    uint8_t* slots[kParticleStreamKindCount];
};
// A non-null marker for listed kinds that have no place in the row.
uint8_t* ParticleStreamListedMarker();

// Fills one staging row per particle (particle-index order) and the slots.
void WriteStreamStaging(const uint8_t* activeStreams, uint8_t* rowBase, uint32_t rowStride, bool rotation3D,
                        const ParticleBuildRecord& record, const ParticleBuffer& particles,
                        const ParticleScratchArrays& scratch, ParticleStreamSlots& slots);

// The random values of the random streams and the sheet flips: 0 to 1 inclusive.
float ParticleStreamRandom(uint32_t x);
