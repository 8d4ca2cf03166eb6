#pragma once
// Particles from other sources than a system's own emission: scripts emit, read and replace
// particles and their custom data; a feeding system's sub-emitter spawns particles into another
// system from inside its update job. Also the 3x3 conversions between a module's space and the
// system's simulation space.
#include <cstddef>
#include <cstdint>
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Vector3f.h"
#include "engine/particles/ParticleSystem.h"

class Matrix3x3f;
class ParticleBuffer;
struct ParticleUpdateContext;

// The scripting API's per-particle exchange record (120 bytes, fields in this order).
struct ParticleRecord
{
    float position[3];
    float velocity[3];
    float animatedVelocity[3];
    float initialVelocity[3];
    float axisOfRotation[3];
    float rotation[3];
    float angularVelocity[3];
    float startSize[3];
    ColorRGBA32 startColor;
    uint32_t randomSeed;
    float remainingLifetime;
    float startLifetime;
    float emitAccumulator[2];
};
static_assert(sizeof(ParticleRecord) == 120, "the exchange record is 120 bytes");

// A script's particle record's current size: its 3D start size through the size modules that
// are enabled (three axes), then x on every axis when the system's size is not 3D.
void GetParticleCurrentSize3D(const ParticleSystem& system, const ParticleRecord& particle, float out[3]);
// Its colour through colour over lifetime and colour by speed, when enabled.
void GetParticleCurrentColor(const ParticleSystem& system, const ParticleRecord& particle, ColorRGBA32& out);

enum EmitParamsFlag
{
    kEmitPositionSet = 0,
    kEmitVelocitySet,
    kEmitAxisOfRotationSet,
    kEmitRotationSet,
    kEmitAngularVelocitySet,
    kEmitStartSizeSet,
    kEmitStartColorSet,
    kEmitRandomSeedSet,
    kEmitStartLifetimeSet,
    kEmitApplyShapeToPosition,
    kEmitParamsFlagCount
};

// A particle record followed by ten one-byte "supplied" flags.
struct EmitParamsRecord
{
    ParticleRecord particle;
    uint8_t flags[kEmitParamsFlagCount];
};

struct SubEmitterSpawnRequest
{
    EmissionState emission;
    Vector3f position{0, 0, 0};
    Vector3f velocity{0, 0, 0};
    ColorRGBA32 color;
    Vector3f size{1, 1, 1};
    Vector3f rotation{0, 0, 0};
    Vector3f axisOfRotation{0, 0, 0};
    uint64_t count = 0;
    uint64_t secondCount = 0;
    int32_t subEmitterIndex = 0;
    float timeA = 0.0f;
    float timeB = 0.0f;
    float parentAccumulatedTime = 0.0f;
    // The particle-steps the catch-up of the spawned particles may take: what is left of the
    // feeding update's budget (each sub particle is caught up through the feeder's pending time).
    uint64_t workLimit = ~uint64_t(0);
};

// Script paths (main thread). Counts are limited to the arrays and to the particle limit.
void EmitCount(ParticleSystem& system, int count);
void EmitWithParams(ParticleSystem& system, const EmitParamsRecord& params, int count);
// Answers min(capacity, particle count) records written.
int GetParticles(ParticleSystem& system, ParticleRecord* records, int capacity);
// n = the smaller of the array length and the requested size (a negative request: the array's).
// Remaining lifetimes above the start lifetime are lowered in the caller's records.
void SetParticles(ParticleSystem& system, ParticleRecord* records, int arrayLength, int requested);
// Four floats per particle; stream 0 or 1. Answer the number of particles written or read.
int SetCustomData(ParticleSystem& system, const float* values, int stream, int count);
int GetCustomData(ParticleSystem& system, float* values, int stream, int count);

void ReadParticleRecords(const ParticleBuffer& buffer, ParticleRecord* records, size_t count, size_t first);
void WriteParticleRecords(ParticleBuffer& buffer, const ParticleRecord* records, size_t count, size_t first);

// Sub-emitter spawning (inside the feeding system's job).
// The particles made and the particle steps of their catch-up, for the caller's step budget.
uint64_t EmitFromSpawnRequest(ParticleSystem& system, const SubEmitterSpawnRequest& request);
void SpawnSubEmitterRequest(EmissionState& emission, ParticleSystem& target, ParticleUpdateContext& context,
                            const ParticleBuffer& parentParticles, int kind, int kindIndex, size_t particleIndex,
                            float timeA, float timeB, float timeC);
void GetParentParticleFrame(const ParticleUpdateContext& context, const ParticleBuffer& parentParticles,
                            size_t particleIndex, Vector3f& position, Vector3f& velocity);

// Module space conversions: three columns of a 3x3 matrix (out[c] is column c).
void GetModuleToSimulationMatrix(Vector3f out[3], bool simulationInWorld, bool moduleInWorld,
                                 const Matrix4x4f& localToWorld, const Matrix4x4f& worldToLocal, const Vector3f& scale);
bool GetModuleSimulationMatrices(Vector3f moduleToSimulation[3], Vector3f simulationToModule[3], bool simulationInWorld,
                                 bool moduleInWorld, const Matrix4x4f& localToWorld, const Matrix4x4f& worldToLocal);
