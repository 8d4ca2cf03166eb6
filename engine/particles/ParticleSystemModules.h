#pragma once
// The 22 modules of a particle system: their stored settings, defaults and consistency checks.
// The block holds them in memory order; the stored form lists them in its own order (the trail
// module after the lights module). What each module does with particles is added by the module
// framework on top of these records, never a second copy of them.
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector3f.h"
#include "engine/particles/MinMaxCurve.h"
#include "engine/particles/XorShift128.h"
#include "engine/particles/modules/ParticleMeshShape.h"

class ParticleBuffer;
class ParticleSystem;
struct SharedLightData;
class Matrix4x4f;
struct ParticleSystemSettings;
struct ParticleSystemPlayback;
struct ParticleUpdateContext;
struct EmissionState;
struct ColorRGBA32;

// What the one-particle colour and size paths read of a scripting particle record.
struct ParticleColorQuery
{
    float startLifetime = 0.0f;
    float remainingLifetime = 0.0f;
    uint32_t randomSeed = 0;
    Vector3f velocity{0, 0, 0};
    Vector3f animatedVelocity{0, 0, 0};
};

// One batch of the closed-form emission path: n particles born delta apart, the first e0 ago.
struct AgedEmissionBatch
{
    float time = 0.0f;
    float firstElapsed = 0.0f;
    float interval = 0.0f;
    uint32_t indexOffset = 0;
    uint32_t count = 0;
};

// A stored reference to another object: its instance id under the given type name.
template <class Tag>
struct ParticleObjectRef
{
    int32_t instanceID = 0;
    static const char* GetTypeString() { return Tag::kTypeName; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(instanceID);
    }
};
namespace particleref
{
struct Mesh { static constexpr const char* kTypeName = "PPtr<Mesh>"; };
struct MeshRenderer { static constexpr const char* kTypeName = "PPtr<MeshRenderer>"; };
struct SkinnedMeshRenderer { static constexpr const char* kTypeName = "PPtr<SkinnedMeshRenderer>"; };
struct Transform { static constexpr const char* kTypeName = "PPtr<Transform>"; };
struct Component { static constexpr const char* kTypeName = "PPtr<Component>"; };
struct ParticleSystem { static constexpr const char* kTypeName = "PPtr<ParticleSystem>"; };
struct Light { static constexpr const char* kTypeName = "PPtr<Light>"; };
struct Object { static constexpr const char* kTypeName = "PPtr<Object>"; };
} // namespace particleref

struct ParticleVector2
{
    float x = 0.0f, y = 1.0f;
    static const char* GetTypeString() { return "Vector2f"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct MultiModeParameter
{
    float value = 0.0f;
    int32_t mode = 0;
    float spread = 0.0f;
    MinMaxCurve speed;
    void Reset(float v);
    static const char* GetTypeString() { return "MultiModeParameter"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct ParticleSystemEmissionBurst
{
    float time = 0.0f;
    uint32_t minCount = 30;
    uint32_t maxCount = 30;
    uint32_t cycleCount = 1;
    float repeatInterval = 0.01f;
    static constexpr uint64_t kMinimumStreamSize = 20;
    static const char* GetTypeString() { return "ParticleSystemEmissionBurst"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct SubEmitterData
{
    ParticleObjectRef<particleref::ParticleSystem> emitter;
    int32_t type = 0;
    int32_t properties = 0;
    static constexpr uint64_t kMinimumStreamSize = 8;
    static const char* GetTypeString() { return "SubEmitterData"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct ParticleSpriteData
{
    ParticleObjectRef<particleref::Object> sprite;
    static const char* GetTypeString() { return "SpriteData"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

class ParticleSystemModule
{
public:
    explicit ParticleSystemModule(bool on = false) : enabled(on) {}
    virtual ~ParticleSystemModule() {}
    bool GetEnabled() const { return enabled; }
    void SetEnabled(bool on) { enabled = on; }
    bool enabled;
};

#define QUARN_PARTICLE_MODULE_COMMON(NAME)                                                                            \
    NAME() { Reset(); }                                                                                               \
    void Reset();                                                                                                     \
    static const char* GetTypeString() { return #NAME; }                                                              \
    template <class TransferFunction>                                                                                 \
    void Transfer(TransferFunction& transfer);

class InitialModule : public ParticleSystemModule
{
public:
    QUARN_PARTICLE_MODULE_COMMON(InitialModule)
    void CheckConsistency();
    MinMaxCurve startLifetime, startSpeed;
    MinMaxGradient startColor;
    MinMaxCurve startSize, startSizeY, startSizeZ;
    MinMaxCurve startRotationX, startRotationY, startRotation;
    float randomizeRotationDirection;
    int32_t maxNumParticles;
    bool size3D, rotation3D;
    MinMaxCurve gravityModifier;
    float inheritVelocity; // only read from old data, for the system's conversion
    XorShift128x4 random;
    // Values carried from a parent particle for the length of one emission (not stored).
    uint32_t inheritedColor = 0xFFFFFFFFu;
    float inheritedSize[3] = {1, 1, 1};
    float inheritedRotation[3] = {0, 0, 0};
    float inheritedAxis[3] = {0, 0, 0};

    void SeedStartValues(uint32_t seed) { random.SetSeed(seed); }
    void SetInheritedStartValues(uint32_t color, const float size[3], const float rotation[3], const float axis[3]);
    void ClearInheritedStartValues();
    // World gravity this module applies: zero without a modifier, physics' gravity, else 9.81 down
    // (warning once per process that physics is absent).
    void GetGravity(float out[3]) const;
    // Re-arms that once-per-process warning (tests).
    static void ResetStrippedPhysicsWarning();
    // Gravity into velocity, then the per-step resets, for particles [first, end).
    void Update(const ParticleSystemSettings& settings, const ParticleSystemPlayback& runtime, ParticleBuffer& ps,
                size_t first, size_t end, const float dt[4], bool rotationModulesEnabled) const;
    // The velocity Update adds to every particle over one step dt when the modifier is neither
    // of the two-value modes (one value for all particles); answers false when there is nothing
    // to add. An axis of w that is zero is to be left alone.
    bool UniformGravityStep(const ParticleSystemSettings& settings, const ParticleSystemPlayback& runtime, float dt,
                            float w[3]) const;
    // Start values of particles [first, count) born at emissionTime.
    void GenerateStartValues(const ParticleSystemSettings& settings, ParticleBuffer& ps,
                             const Matrix4x4f& emissionTransform, size_t first, float emissionTime);
    // Appends the still-living particles of one batch; returns how many lanes were appended.
    size_t GenerateAgedStartValues(const ParticleSystemSettings& settings, ParticleBuffer& ps,
                                   const Matrix4x4f& emissionTransform, const Vector3f& emitterVelocity,
                                   const AgedEmissionBatch& batch);
};

class ShapeModule : public ParticleSystemModule
{
public:
    QUARN_PARTICLE_MODULE_COMMON(ShapeModule)
    void CheckConsistency();
    int32_t type;
    float angle, length;
    Vector3f boxThickness;
    float radiusThickness, donutRadius;
    Vector3f m_Position, m_Rotation, m_Scale;
    int32_t placementMode;
    ParticleObjectRef<particleref::Mesh> m_Mesh;
    ParticleObjectRef<particleref::MeshRenderer> m_MeshRenderer;
    ParticleObjectRef<particleref::SkinnedMeshRenderer> m_SkinnedMeshRenderer;
    int32_t m_MeshMaterialIndex;
    float m_MeshNormalOffset;
    bool m_UseMeshMaterialIndex, m_UseMeshColors, alignToDirection;
    float randomDirectionAmount, sphericalDirectionAmount, randomPositionAmount;
    MultiModeParameter radius, arc;
    XorShift128x4 random;

    // ---- emission state (not stored); the phases are lengths (radius) and turns (arc) at the
    // end and at the start of the current step.
    float radiusPhase = 0.0f, radiusPhasePrev = 0.0f;
    float arcPhase = 0.0f, arcPhasePrev = 0.0f;
    // Bounds of the mesh emitted from (centre, extents); the zero box without one.
    Vector3f cachedMeshCenter{0, 0, 0}, cachedMeshExtents{0, 0, 0};

    // What one emission call works with besides the particles.
    struct EmitParams
    {
        // Emission fraction of the call's k-th particle: clamp(spacing * (offset + k), 0, 1),
        // 0 the end of the step and 1 its start.
        float spacing = 0.0f;
        float offset = 0.0f;
        // Only the upper 3x3 part is used, on offsets and directions.
        const Matrix4x4f* emitterMatrix = nullptr;
        Vector3f shapeScale{1, 1, 1};
        bool initializeAxis = true;
        size_t batchCount = 0;
    };
    // The common finishing step's inputs for one group of four.
    struct FinishParams
    {
        const float* shapeMatrix = nullptr;   // 3x4: rows of the 3x3 part, then the translation
        const float* emitterMatrix = nullptr; // 3x3 rows
        float randomDirectionAmount = 0.0f;
        float sphericalDirectionAmount = 0.0f;
        float randomPositionAmount = 0.0f;
        bool alignToDirection = false;
        bool initializeAxis = false;
    };

    // Restart of a run: the stream from the system's seed, phases back to 0.
    void ResetRun(uint32_t seed);
    // Offsets positions and writes unit directions into velocities of particles [begin, end),
    // drawing from `generator` (the module's own stream unless the caller seeds one).
    void Emit(ParticleBuffer& ps, size_t begin, size_t end, const EmitParams& params, XorShift128x4& generator);
    void Emit(ParticleBuffer& ps, size_t begin, size_t end, const EmitParams& params)
    {
        Emit(ps, begin, end, params, random);
    }
    // Once per simulation step: phases travel by the speed curves at the loop's normalised time.
    void AdvancePhases(float normalizedTime, float deltaTime);
    // Widens the estimated bounds by the shape (travel[0], travel[1]: the system's two travel
    // lengths; made absolute when directions are random).
    void CalculateProceduralBounds(Vector3f& boxMin, Vector3f& boxMax, const Vector3f& systemScale,
                                   float travel[2]) const;
    // Shape space to particles for the group [first, first + 4) (lanes at or past end untouched
    // but their draws still taken, so the stream does not depend on the batch's length).
    static void FinishEmission(float offset[3][4], float dir[3][4], ParticleBuffer& ps, size_t first, size_t end,
                               const FinishParams& params, XorShift128x4& generator);
    // Mesh shapes: places particles [begin, end) on the mesh by placementMode and multiplies
    // their colours by the sampled colours. Nothing without a triangle.
    void EmitFromMesh(ParticleBuffer& ps, size_t begin, size_t end, const EmitParams& params, XorShift128x4& generator,
                      const ParticleMeshSource& mesh);
    // Area table and sub-mesh colours of the current mesh (rebuilt when the mesh or the
    // sub-mesh selection the table was built for changes).
    ParticleMeshShapeTables meshTables;
    const void* meshTablesSource = nullptr;
    uint32_t meshTablesVertexCount = 0;
    bool meshTablesUseMaterialIndex = false;
    int32_t meshTablesMaterialIndex = 0;
    // The shape's 3x4 matrix (translation x rotation x scale) with the extra scale.
    void BuildShapeMatrix(const Vector3f& shapeScale, float out[12]) const;
};

class EmissionModule : public ParticleSystemModule
{
public:
    enum { kMaxBursts = 8 };
    QUARN_PARTICLE_MODULE_COMMON(EmissionModule)
    void CheckConsistency(float lengthInSec);
    // Particles due in the step from t0 to t1 (t1 < t0: the loop wrapped); rate part to outRate.
    uint64_t EmitForTime(EmissionState& state, float t0, float t1, float duration, uint64_t* outRate) const;
    uint64_t EmitForDistance(EmissionState& state, const Vector3f& emitterVelocity, float time, float stepLength,
                             float duration) const;
    uint64_t EmitForBursts(EmissionState& state, bool repeatsAllowed, float from, float to) const;
    // The count one collision or death trigger of a sub-emitter gives (first burst, or 0).
    uint64_t EmitForTrigger(EmissionState& state) const;
    // Type-tree reads of versions 1 to 3: the single rate curve and the first four bursts' fields.
    template <class TransferFunction>
    void UpgradeOldData(TransferFunction& transfer, int32_t storedCount);
    MinMaxCurve rateOverTime, rateOverDistance;
    int32_t m_BurstCount;
    ParticleSystemEmissionBurst m_Bursts[kMaxBursts];
};

// The size paths read the same record.
using ParticleSizeQuery = ParticleColorQuery;

class SizeModule : public ParticleSystemModule
{
public:
    QUARN_PARTICLE_MODULE_COMMON(SizeModule)
    // size = startSize * max(0, curve at the normalised age) for particles [first, end).
    void Update(ParticleBuffer& ps, size_t first, size_t end) const;
    void ScaleSize(const ParticleSizeQuery& particle, bool threeAxes, float size[3]) const;
    MinMaxCurve curve, y, z;
    bool separateAxes;
};

class RotationModule : public ParticleSystemModule
{
public:
    QUARN_PARTICLE_MODULE_COMMON(RotationModule)
    // Adds this step's angular velocity to particles [first, end).
    void Update(ParticleBuffer& ps, size_t first, size_t end, float flipProbability) const;
    // Adds the rotation accumulated since birth to every particle (the closed-form path).
    void UpdateProcedural(ParticleBuffer& ps, float flipProbability) const;
    MinMaxCurve x, y, curve;
    bool separateAxes;
};

class ColorModule : public ParticleSystemModule
{
public:
    QUARN_PARTICLE_MODULE_COMMON(ColorModule)
    // Multiplies the colour over lifetime into out[0 .. count).
    void Update(const ParticleBuffer& ps, ColorRGBA32* out) const;
    void EvaluateParticleColor(const ParticleColorQuery& particle, ColorRGBA32& color) const;
    MinMaxGradient gradient;
};

// One sprite of the texture-sheet module's sprite table (texture rectangle in texture units,
// 0.5 minus the normalised pivot, size relative to the first usable sprite's width).
struct SpriteFrame
{
    float uMin, vMin, uMax, vMax;
    float pivotX, pivotY;
    float sizeX, sizeY;
};

class ParticleSystemRenderer;

class UVModule : public ParticleSystemModule
{
public:
    QUARN_PARTICLE_MODULE_COMMON(UVModule)
    void CheckConsistency();
    // Each particle's frame value (a fraction of the animation) into frames[0 .. count rounded up
    // to four); the padding repeats the last value.
    void Update(const ParticleBuffer& ps, float* frames) const;
    // Rendering preparation on the main thread: the sprite table and the renderer's main texture
    // in sprite mode, or the release of a texture set earlier (in the renderer's library).
    void PrepareSprites(ParticleSystemRenderer& renderer);
    // Takes a freshly built table when it differs, after the running geometry jobs are done.
    void ReplaceSpriteFrames(const dynamic_array<SpriteFrame>& fresh);
    int32_t mode;
    MinMaxCurve frameOverTime, startFrame;
    int32_t tilesX, tilesY, animationType, rowIndex;
    float cycles;
    int32_t uvChannelMask;
    float flipU, flipV;
    bool randomRow;
    dynamic_array<ParticleSpriteData> sprites{kMemParticles};
    // Renderer-side state, never stored.
    bool spriteTextureApplied = false;
    dynamic_array<SpriteFrame> spriteFrames{kMemParticles};
};

class VelocityModule : public ParticleSystemModule
{
public:
    QUARN_PARTICLE_MODULE_COMMON(VelocityModule)
    // Adds this step's velocity to animatedVelocity of particles [first, end).
    void Update(const ParticleSystemSettings& settings, const ParticleSystemPlayback& playback, ParticleBuffer& ps,
                size_t first, size_t end) const;
    // The closed form: the distance travelled since birth into position, the velocity into
    // animatedVelocity, for every particle.
    void UpdateProcedural(const ParticleSystemSettings& settings, const ParticleSystemPlayback& playback,
                          ParticleBuffer& ps) const;
    // The box of the displacement within a lifetime of at most maxLifetime seconds.
    void CalculateProceduralBounds(Vector3f& boxMin, Vector3f& boxMax, const Matrix4x4f& worldToLocal,
                                   float maxLifetime) const;
    MinMaxCurve x, y, z;
    bool inWorldSpace;
};

class InheritVelocityModule : public ParticleSystemModule
{
public:
    QUARN_PARTICLE_MODULE_COMMON(InheritVelocityModule)
    void CheckConsistency();
    // The per-step part (world simulation only): the emitter's velocity times the factor at the
    // particle's age into animatedVelocity. The birth part is in ApplyStartVelocity.
    void Update(const ParticleSystemSettings& settings, const ParticleSystemPlayback& playback, ParticleBuffer& ps,
                size_t first, size_t end) const;
    int32_t m_Mode;
    MinMaxCurve m_Curve;
};

class ForceModule : public ParticleSystemModule
{
public:
    QUARN_PARTICLE_MODULE_COMMON(ForceModule)
    // velocity += force * step for particles [first, end); each particle's own step (ages[i -
    // first]) when ages is not null. Advances the per-frame generator when randomizePerFrame.
    void Update(const ParticleSystemSettings& settings, const ParticleSystemPlayback& playback, ParticleBuffer& ps,
                size_t first, size_t end, float step, const float* ages);
    void UpdateProcedural(const ParticleSystemSettings& settings, const ParticleSystemPlayback& playback,
                          ParticleBuffer& ps) const;
    void CalculateProceduralBounds(Vector3f& boxMin, Vector3f& boxMax, const Matrix4x4f& worldToLocal,
                                   float maxLifetime) const;
    void SeedRandomPerFrame(uint32_t seed) { random.SetSeed(seed); }
    MinMaxCurve x, y, z;
    bool inWorldSpace, randomizePerFrame;
    XorShift128x4 random;
};

class ExternalForcesModule : public ParticleSystemModule
{
public:
    QUARN_PARTICLE_MODULE_COMMON(ExternalForcesModule)
    // Before the update, where scene objects may be read: the table of active wind zones in the
    // context. EndUpdate frees it.
    static void BeginUpdate(ParticleUpdateContext& context);
    static void GatherWindZones(ParticleUpdateContext& context);
    static void EndUpdate(ParticleUpdateContext& context);
    // Every recorded zone's push on particles [first, end) (steps as ForceModule::Update).
    void Update(const ParticleUpdateContext& context, ParticleBuffer& ps, size_t first, size_t end, float step,
                const float* ages) const;
    float multiplier;
};

class ClampVelocityModule : public ParticleSystemModule
{
public:
    QUARN_PARTICLE_MODULE_COMMON(ClampVelocityModule)
    void CheckConsistency();
    // Pulls velocity + animatedVelocity of particles [first, end) towards the limit; only
    // velocity changes. Steps as ForceModule::Update.
    void Update(const ParticleSystemSettings& settings, const ParticleSystemPlayback& playback, ParticleBuffer& ps,
                size_t first, size_t end, float step, const float* ages) const;
    MinMaxCurve x, y, z, magnitude;
    bool separateAxis, inWorldSpace;
    float dampen;
};

class NoiseModule : public ParticleSystemModule
{
public:
    QUARN_PARTICLE_MODULE_COMMON(NoiseModule)
    void CheckConsistency();
    void ResetScroll() { scrollOffset = 0.0f; }
    // The noise step over particles [first, end): each particle's own step when ages is not null
    // (the catch-up of new particles, which leaves the scroll alone). systemTime is the time
    // within the loop. Larger ranges are split into jobs; it returns when all are done.
    void Update(const ParticleSystemSettings& settings, ParticleBuffer& ps, size_t first, size_t end, float step,
                const float* ages, bool regularUpdate, float systemTime);
    // size = base * max(0, 0.5 * amount * noiseImpulse + 1); base is size when a size module
    // wrote it this step, else startSize.
    void ApplySizeAmount(ParticleBuffer& ps, bool sizeWrittenThisStep, size_t first, size_t end) const;
    MinMaxCurve strength, strengthY, strengthZ;
    bool separateAxes;
    float frequency;
    bool damping;
    int32_t octaves;
    float octaveMultiplier, octaveScale;
    int32_t quality;
    MinMaxCurve scrollSpeed, remap, remapY, remapZ;
    bool remapEnabled;
    MinMaxCurve positionAmount, rotationAmount, sizeAmount;
    float scrollOffset = 0.0f; // runtime only
};

class SizeBySpeedModule : public ParticleSystemModule
{
public:
    QUARN_PARTICLE_MODULE_COMMON(SizeBySpeedModule)
    void CheckConsistency();
    // Writes size from startSize, or scales it in place when the size module ran first.
    void Update(ParticleBuffer& ps, size_t first, size_t end, bool sizeModuleRan) const;
    void ScaleSize(const ParticleSizeQuery& particle, bool threeAxes, float size[3]) const;
    MinMaxCurve curve, y, z;
    ParticleVector2 range;
    bool separateAxes;
};

class RotationBySpeedModule : public ParticleSystemModule
{
public:
    QUARN_PARTICLE_MODULE_COMMON(RotationBySpeedModule)
    void CheckConsistency();
    void Update(ParticleBuffer& ps, size_t first, size_t end, float flipProbability) const;
    MinMaxCurve x, y, curve;
    bool separateAxes;
    ParticleVector2 range;
};

class ColorBySpeedModule : public ParticleSystemModule
{
public:
    QUARN_PARTICLE_MODULE_COMMON(ColorBySpeedModule)
    void CheckConsistency();
    void Update(const ParticleBuffer& ps, ColorRGBA32* out) const;
    void EvaluateParticleColor(const ParticleColorQuery& particle, ColorRGBA32& color) const;
    MinMaxGradient gradient;
    ParticleVector2 range;
};

struct ParticleBitField
{
    uint32_t m_Bits = 0xFFFFFFFFu;
    static const char* GetTypeString() { return "BitField"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

class CollisionCellCache;
struct ParticleUpdateContext;

class CollisionModule : public ParticleSystemModule
{
public:
    QUARN_PARTICLE_MODULE_COMMON(CollisionModule)
    ~CollisionModule() override;
    CollisionModule(const CollisionModule&) = delete;
    CollisionModule& operator=(const CollisionModule&) = delete;
    void CheckConsistency();
    // The behaviour (modules/CollisionModuleBehaviour.cpp). PrepareStep builds the step's planes
    // in world space (main thread: it reads the plane transforms) and creates the collision cache
    // for world collision at medium and low quality; TransformPlanesToSimulationSpace carries them
    // into a local simulation space; Update is the collision step over [first, count).
    void PrepareStep(ParticleUpdateContext& context);
    void TransformPlanesToSimulationSpace(ParticleUpdateContext& context) const;
    static void ReleasePlanes(ParticleUpdateContext& context);
    void SeedRandom(uint32_t seed) { random.SetSeed(seed); }
    void Update(ParticleUpdateContext& context, ParticleBuffer& ps, size_t first, const float stepLengths[4]);
    int32_t type, collisionMode;
    float colliderForce;
    bool multiplyColliderForceByParticleSize, multiplyColliderForceByParticleSpeed,
        multiplyColliderForceByCollisionAngle;
    ParticleObjectRef<particleref::Transform> planes[6];
    MinMaxCurve m_Dampen, m_Bounce, m_EnergyLossOnCollision;
    float minKillSpeed, maxKillSpeed, radiusScale;
    ParticleBitField collidesWith;
    int32_t maxCollisionShapes, quality;
    float voxelSize;
    bool collisionMessages, collidesWithDynamic, interiorCollisions;
    // The collision step's random values (seed-0 state until SeedRandom).
    XorShift128x4 random;
    // World collision memory at medium and low quality: made by the first such step, kept while
    // the module lives.
    CollisionCellCache* collisionCache = nullptr;
};

class TriggerModule : public ParticleSystemModule
{
public:
    QUARN_PARTICLE_MODULE_COMMON(TriggerModule)
    void CheckConsistency();
    // Tests the particles [first, count) against the listed colliders and applies the four
    // actions (modules/TriggerModuleBehaviour.cpp).
    void Update(ParticleUpdateContext& context, ParticleBuffer& ps, size_t first, const float stepLengths[4]) const;
    // On the main thread before the update: the colliders of the listed objects into the
    // context (the update looks them up itself only when no preparation ran).
    void PrepareColliders(ParticleUpdateContext& context) const;
    ParticleObjectRef<particleref::Component> collisionShapes[6];
    int32_t inside, outside, enter, exit;
    float radiusScale;
};

class SubModule : public ParticleSystemModule
{
public:
    QUARN_PARTICLE_MODULE_COMMON(SubModule)
    // The live sub-systems, births then collisions then deaths, each group by instance id without
    // repeats; inactive game objects and destroyed systems are left out. `outSystems` (and
    // `outProperties` when not null) hold at least GetSubEmittersCount() entries.
    size_t ResolveSubEmitters(ParticleSystem** outSystems, int32_t* outProperties, int32_t& birthCount,
                              int32_t& collisionCount, int32_t& deathCount) const;
    // Entries; a list of one entry naming no object counts as none.
    size_t GetSubEmittersCount() const;
    // Instance id of the index-th non-null entry of that type, or 0.
    int32_t GetSubEmitter(int32_t type, int32_t index) const;
    bool AnyInheritsSize() const;
    // Birth sub-emitters of particles [first, end), each lane with its own step length.
    void Update(ParticleUpdateContext& context, ParticleBuffer& ps, size_t first, size_t end,
                const float* stepLengths) const;
    dynamic_array<SubEmitterData> subEmitters{kMemParticles};
};

class LightsModule : public ParticleSystemModule
{
public:
    QUARN_PARTICLE_MODULE_COMMON(LightsModule)
    ~LightsModule() override;
    LightsModule(const LightsModule&) = delete;
    LightsModule& operator=(const LightsModule&) = delete;
    void CheckConsistency();
    // Seeds the birth choice and restarts the even distribution's carry.
    void SeedRandom(uint32_t seed);
    // Which of the new particles [first, first + newCount) carry a light (the rest of [first,
    // end) none).
    void AssignLights(ParticleBuffer& ps, size_t first, size_t newCount, size_t end);
    // The template light's record and the pooled records go through the lighting side (absent:
    // there are no records to free).
    void Release();
    // Drops the template reference and every record (the lighting side's work).
    static void (*s_ReleaseRecords)(LightsModule& module);
    // The light culling's part (AddVisibleLights) is in render/ParticleLightsModule.h.

    float ratio;
    ParticleObjectRef<particleref::Light> light;
    bool randomDistribution, color, range, intensity;
    MinMaxCurve rangeCurve, intensityCurve;
    int32_t maxLights;
    XorShift128 random;
    float ratioAccumulator = 0.0f;
    // Pooled light records (one reference each): given to particles, and ready for reuse.
    dynamic_array<const SharedLightData*> activeLights{kMemParticles};
    dynamic_array<const SharedLightData*> spareLights{kMemParticles};
    const SharedLightData* templateLightData = nullptr; // one reference, taken every step
    int32_t templateLightID = 0;
};

class TrailModule : public ParticleSystemModule
{
public:
    QUARN_PARTICLE_MODULE_COMMON(TrailModule)
    void CheckConsistency();
    // Records and expires trail points of particles [first, count); the clock advances by `step`.
    void Update(ParticleUpdateContext& context, ParticleBuffer& ps, size_t first, float step);
    float ratio;
    MinMaxCurve lifetime;
    float minVertexDistance;
    int32_t textureMode;
    bool worldSpace, dieWithParticles, sizeAffectsWidth, sizeAffectsLifetime, inheritParticleColor,
        generateLightingData;
    MinMaxGradient colorOverLifetime;
    MinMaxCurve widthOverTrail;
    MinMaxGradient colorOverTrail;
    bool trailResetPending = false; // set when a read changes worldSpace
    float clock = 0.0f;             // seconds of this module's updates; points are stamped with it
};

class CustomDataModule : public ParticleSystemModule
{
public:
    QUARN_PARTICLE_MODULE_COMMON(CustomDataModule)
    void CheckConsistency();
    // Both streams for particles [first, end) (colour streams for every particle).
    void Update(ParticleBuffer& ps, size_t first, size_t end) const;
    int32_t mode[2];
    int32_t vectorComponentCount[2];
    MinMaxGradient color[2];
    MinMaxCurve vectors[2][4];
};

#undef QUARN_PARTICLE_MODULE_COMMON

// The block, in memory order.
class ParticleSystemModules
{
public:
    InitialModule initial;
    ShapeModule shape;
    EmissionModule emission;
    SizeModule size;
    RotationModule rotation;
    ColorModule color;
    UVModule uv;
    VelocityModule velocity;
    InheritVelocityModule inheritVelocity;
    ForceModule force;
    ExternalForcesModule externalForces;
    ClampVelocityModule clampVelocity;
    NoiseModule noise;
    SizeBySpeedModule sizeBySpeed;
    RotationBySpeedModule rotationBySpeed;
    ColorBySpeedModule colorBySpeed;
    CollisionModule collision;
    TrailModule trail;
    TriggerModule trigger;
    SubModule sub;
    LightsModule lights;
    CustomDataModule customData;

    // Every module back to its defaults.
    void ResetAll();
    // The modules in the stored order, each followed by its consistency check.
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer, float lengthInSec);
};
