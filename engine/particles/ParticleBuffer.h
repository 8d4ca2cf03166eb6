#pragma once
// The live particles of one particle system as a structure of arrays, one array per attribute
// component, all of the particle count's length. Particles are made in groups of four, killed by
// moving the last particle into the freed place, and read by render jobs while the next frame
// runs (refCount). Attributes only some modules need are created when first needed.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/DynamicBitSet.h"

// Written by the collision module, in world space: intersection, normal and the particle's
// velocity before the answer; sorted by receiverInstanceID after each collision pass.
struct CollisionEvent
{
    Vector3f values[3];
    int32_t colliderInstanceID;
    // The collider's rigid body when it has one, else the collider (the plane's transform).
    int32_t receiverInstanceID;
};

// One entry of the trigger module's four lists (inside, outside, enter, exit).
struct ParticleTriggerEvent
{
    uint32_t particleIndex;
    int32_t colliderInstanceID;
};

// The trail module's ring of points per particle (4 floats a point, x, y, z used).
struct ParticleTrailData
{
    dynamic_array<float> points = dynamic_array<float>(kMemDynamicArray);
    int32_t ringLength = 4;
    size_t particleCapacity = 0;
    dynamic_array<uint64_t> headIndex = dynamic_array<uint64_t>(kMemDynamicArray);
    dynamic_array<uint64_t> startIndex = dynamic_array<uint64_t>(kMemDynamicArray);
    dynamic_array<uint64_t> pointCount = dynamic_array<uint64_t>(kMemDynamicArray);

    // The points the store holds at most (64 MB): every particle has a ring of the longest trail's
    // length, so one long-lived particle among many would otherwise size them all. A trail that
    // has its ring full then drops its oldest point for the new one.
    static constexpr size_t kMaxPoints = size_t(1) << 22;
    // Set once the cap has shortened the rings and that was said.
    bool shortenedByCap = false;

    // A new store for `particles` particles of `ringLength` points (-1 keeps the current length,
    // at least 4; never past kMaxPoints over all particles), every particle's points repacked
    // oldest first; a shorter ring keeps the newest.
    void Resize(size_t particles, int32_t newRingLength, size_t liveParticles);
    float* Point(size_t particle, uint64_t ringIndex) { return points.data() + (particle * ringLength + ringIndex) * 4; }
};

class ParticleBuffer
{
public:
    enum
    {
        kCapacityStep = 32,
        kMaxReservation = 50000,
        // The live particles one system may hold whatever its limit and bursts say, so a stated
        // limit cannot make one update reserve gigabytes; no real effect comes near.
        kMaxParticles = 1000000,
    };

    ParticleBuffer();
    ~ParticleBuffer();
    ParticleBuffer(const ParticleBuffer&) = delete;
    ParticleBuffer& operator=(const ParticleBuffer&) = delete;

    size_t GetCount() const { return m_Count; }
    size_t GetCapacity() const { return m_Capacity; }
    // How many times the arrays grew (each a copy of every live particle).
    size_t GetGrowthCount() const { return m_Growths; }

    // Grows every present array, bit set and the trail store to at least `capacity`.
    void Reserve(size_t capacity);
    // Resizes every present array; new trail entries start empty, new custom data is zero.
    void SetCount(size_t count);

    // Optional attributes (each sets its flag and creates its arrays at the current count).
    void EnableAxisOfRotation();
    void EnableRotationalSpeed();
    void Enable3DRotation();
    void Enable3DSize();
    void EnableCurrentSize();
    void EnableInitialVelocity();
    void EnableNoiseSum();
    void EnableNoiseImpulse();
    void EnableCustomData(int stream);
    void EnableLightBits();
    void EnableTrails();
    void SetEmitAccumulatorCount(int count);
    void SetCollisionEventsUsed(bool used);
    void SetTriggerBitsUsed(bool used);
    // Clears a flag without freeing its arrays (the 3D flags and trails of EnsureAttributes).
    void Clear3DSizeFlag() { uses3DSize = false; }
    void Clear3DRotationFlag() { uses3DRotation = false; }
    void ClearTrailsFlag() { usesTrails = false; }

    void CopyParticle(size_t target, size_t source);
    // Death sub-emitters emit at the particle first (through the hook), then the last particle
    // takes its place.
    void KillParticle(size_t index);
    // After n particles were written from the aligned start s over an old count c.
    void CloseEmissionGap(size_t alignedStart, size_t oldCount, size_t newCount);
    // Makes room for up to `requested` particles under `maxNumParticles`: answers the accepted
    // number and the aligned start where they are to be written; the count covers them.
    size_t PrepareEmission(size_t requested, int32_t maxNumParticles, size_t& alignedStart);
    void Clear();

    // Shared with render jobs; whoever drops the count to zero frees the buffer.
    int32_t AddRef() { return refCount.fetch_add(1, std::memory_order_acq_rel) + 1; }
    int32_t Release() { return refCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }

    // Remaining and start lifetimes from the stored percent and reciprocal.
    float GetRemainingLifetime(size_t i) const
    {
        return (1.0f - lifetimePercent[i] / 100.0f) / invStartLifetime[i];
    }
    float GetStartLifetime(size_t i) const { return 1.0f / invStartLifetime[i]; }

    // Called for each killed particle before it is replaced (the update's death sub-emitters).
    typedef void (*DeathCallback)(void* userData, ParticleBuffer& buffer, size_t index);
    void SetDeathCallback(DeathCallback callback, void* userData)
    {
        m_DeathCallback = callback;
        m_DeathUserData = userData;
    }

    dynamic_array<float> position[3];
    dynamic_array<float> velocity[3];
    dynamic_array<float> animatedVelocity[3];
    dynamic_array<float> initialVelocity[3];
    dynamic_array<float> axisOfRotation[3];
    dynamic_array<float> rotation[3];        // [2] is z, always present
    dynamic_array<float> rotationalSpeed[3]; // [2] is z
    dynamic_array<float> startSize[3];       // [0] is x, always present
    dynamic_array<float> size[3];
    dynamic_array<ColorRGBA32> color;
    dynamic_array<uint32_t> randomSeed;
    dynamic_array<float> lifetimePercent;
    dynamic_array<float> invStartLifetime;
    dynamic_array<float> noiseSum[3];
    dynamic_array<float> noiseImpulse[3];
    dynamic_array<float> emitAccumulator[2];
    DynamicBitSet lightBits{kMemDynamicArray};
    dynamic_array<CollisionEvent> collisionEvents;
    dynamic_array<ParticleTriggerEvent> triggerEvents[4];
    DynamicBitSet triggerBits{kMemDynamicArray};
    ParticleTrailData trailData;
    uint64_t trailVertexCount = 0;
    dynamic_array<float> customData1[4];
    dynamic_array<float> customData2[4];

    bool usesAxisOfRotation = false;
    bool usesRotationalSpeed = false;
    bool usesCurrentSize = false;
    bool uses3DRotation = false;
    bool uses3DSize = false;
    bool usesInitialVelocity = false;
    bool usesNoiseSum = false;
    bool usesNoiseImpulse = false;
    bool usesLightBits = false;
    bool usesTrails = false;
    bool usesCustomData1 = false;
    bool usesCustomData2 = false;
    bool usesCollisionEvents = false;
    bool usesTriggerBits = false;
    int32_t emitAccumulatorCount = 0;
    std::atomic<int32_t> refCount{1};

private:
    template <class F>
    void ForEachFloatArray(F&& f);
    void ResizeFloat(dynamic_array<float>& a, float fill);
    size_t m_Count = 0;
    size_t m_Capacity = 0;
    size_t m_Growths = 0;
    DeathCallback m_DeathCallback = nullptr;
    void* m_DeathUserData = nullptr;
};
