#pragma once
// The particle system component (class 198): its stored settings, its module block, its particles
// and its run-time playback record; the play state machine and the operations that scripts reach.
// The simulation, the update driver, scripted emission, bounds and rendering come from later
// parts of the module through ParticleSystemHooks; without them a system keeps its state and
// particles but nothing advances. Main thread only.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/RepeatCounter.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/Component.h"
#include "engine/particles/MinMaxCurve.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/XorShift128.h"
#include "engine/player/jobs/JobTypes.h"

class ParticleBuffer;
class ParticleSystem;
class Transform;

struct ParticleSystemSettings
{
    MinMaxCurve startDelay;
    float lengthInSec;
    float simulationSpeed;
    uint32_t randomSeed;
    bool autoRandomSeed;
    bool looping;
    bool prewarm;
    bool playOnAwake;
    bool useUnscaledTime;
    bool useRigidbodyForVelocity;
    int32_t moveWithTransform;
    int32_t scalingMode;
    ParticleObjectRef<particleref::Transform> moveWithCustomTransform;

    ParticleSystemSettings() { Reset(); }
    void Reset();
    // Duration and speed clamped, negative delays raised to 0, prewarm only with looping (and then
    // no start delay).
    void Validate();
};

// A closed-form emission of the procedural path: one counting's particles, spawned later at once
// with their ages.
struct ProceduralEmissionRecord
{
    float endTime = 0.0f;  // system time at the end of the recorded window
    float age = 0.0f;      // time since the window, grows with every later sub-step
    float carry = 0.0f;    // emission carry after the counting
    float spacing = 0.0f;  // interval x window
    int32_t count = 0;     // particles accepted
    uint64_t rateCount = 0; // how many of them were counted over time (the rest are bursts)
};

struct EmissionState
{
    float interval = 0.0f;
    float carry = 0.0f;
    XorShift128 random{0};
    void Clear()
    {
        interval = 0.0f;
        carry = 0.0f;
    }
};

// How an attached rigid body moved, for inherited emitter velocity.
struct ParticleRigidbodyTracking
{
    bool hasRigidbody = false;
    Vector3f previousPosition{0, 0, 0};
    Vector3f currentPosition{0, 0, 0};
    Vector3f velocity{0, 0, 0};
};

struct ParticleSystemPlayback
{
    float accumulatedTime = 0.0f;
    float delayRemaining = 0.0f;
    int32_t playState = 0; // 0 stopped, 1 playing, 2 paused
    bool needRestart = true;
    bool stopEmitting = false;
    // The world collision's query window: its length (set from the query budget by each update)
    // and where the next window starts (round-robin over the particles).
    uint64_t collisionRaycastBudget = 0;
    int64_t collisionWindowStart = 0;
    bool isSubEmitter = false;
    bool supportsProcedural = true;
    bool proceduralInvalidated = false;
    bool scalingModeChanged = false;
    bool rotation3DForced = false;
    bool size3DForced = false;
    bool culled = false;
    bool firstUpdate = true;
    double cullTime = 0.0;
    double stopTime = 0.0;
    uint32_t loopCount = 0;
    // Updates stopped by the step budget, for the repeated warning.
    core::LogRepeatCounter budgetRepeats;
    // A prewarm the frame's shared budget had no share left for: the next update of the driver
    // runs it (before the system's first step unless that frame defers it again).
    bool prewarmDeferred = false;
    // What the driver's jobs of a frame took (a system may be updated twice in one frame; the
    // last frame's is kept for the next frame's reckoning), this frame's share (all ones: none
    // reckoned) and whether the share cut a job: written by the jobs, read on the main thread once
    // they are done.
    uint64_t frameStepWork = 0;
    uint64_t lastFrameStepWork = 0;
    uint64_t frameStepShare = ~uint64_t(0);
    bool frameShareReached = false;
    Matrix4x4f localToWorld;
    Matrix4x4f emitterMatrix;
    Matrix4x4f worldToLocal;
    // The last emitter frame inverted and its inverse: an emitter that did not move is not
    // inverted again (compared bit for bit).
    Matrix4x4f invertedFrame;
    Matrix4x4f invertedFrameInverse;
    bool invertedFrameValid = false;
    float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    Vector3f previousEmitterPosition{0, 0, 0};
    Vector3f emitterVelocity{0, 0, 0};
    Vector3f emitterScale{1, 1, 1};
    Vector3f systemScale{1, 1, 1};
    ParticleRigidbodyTracking rigidbody;
    Vector3f boundsMin{0, 0, 0};
    Vector3f boundsMax{0, 0, 0};
    float maxScriptSize = 0.0f;
    float time = 0.0f;
    dynamic_array<ProceduralEmissionRecord> proceduralEmissions{kMemParticles};
    EmissionState emission;
    // Rigid-body forces of world collision (records of the 3D or, with raycastBatch2D, the 2D
    // physics), applied on the main thread after the update.
    dynamic_array<uint8_t> raycastBatch = dynamic_array<uint8_t>(kMemParticles);
    bool raycastBatchPending = false;
    bool raycastBatch2D = false;

    ParticleSystemPlayback();
    // Adds dt to the time within the loop: one wrap per call when looping, else held at the end.
    void AdvanceTime(const ParticleSystemSettings& settings, float dt);
};

// What later parts of the particle module provide. Each may be null; the system then takes the
// absent path named on the entry.
struct ParticleSystemHooks
{
    // Main-thread completion of an update job (absent: nothing to complete).
    void (*completeUpdate)(ParticleSystem& system) = nullptr;
    // Waits for the render jobs of the previous frame (absent: none run).
    void (*waitForRenderJobs)() = nullptr;
    // The renderer's wait for its geometry jobs, which read the particle buffers: the device's
    // fence first (a threaded device schedules them later), then the jobs (absent: none run).
    void (*waitForGeometryJobs)() = nullptr;
    // Prewarm of a restarting system (absent: it starts without the warm population).
    void (*prewarm)(ParticleSystem& system) = nullptr;
    // Whether the closed-form path holds (absent: it does not).
    bool (*supportsProcedural)(ParticleSystem& system) = nullptr;
    // Alive-at-a-time test of a culled system (absent: judged by play state and particles).
    bool (*isAliveAtTime)(ParticleSystem& system, double time) = nullptr;
    // Re-culls a culled system from the current time after its bounds went to the renderer.
    void (*cullFromNow)(ParticleSystem& system) = nullptr;
    // Simulate by t with flags (bit 0 fixed step, bit 1 restart) (absent: nothing advances).
    void (*simulate)(ParticleSystem& system, float t, uint32_t flags) = nullptr;
    // Emission from script (absent: nothing is emitted).
    void (*emit)(ParticleSystem& system, int count) = nullptr;
    // Recomputes the bounds (and hands them to the renderer) (absent: bounds stay).
    void (*updateBounds)(ParticleSystem& system) = nullptr;
    // The expected population (absent: maxNumParticles).
    size_t (*estimatePopulation)(ParticleSystem& system) = nullptr;
    // Per-run resets of the initial, shape, collision, lights, force and noise modules.
    void (*resetModulesForRun)(ParticleSystem& system) = nullptr;
    // Module hooks of post-load (re-resolve references, drop noise state) and destruction.
    void (*modulesPostLoad)(ParticleSystem& system) = nullptr;
    void (*modulesCleanup)(ParticleSystem& system) = nullptr;
    // The lights module drops its lights (absent: it holds none).
    void (*dropLights)(ParticleSystem& system) = nullptr;
    // The emitter frame (absent: it stays as it is).
    void (*updateEmitterFrame)(ParticleSystem& system) = nullptr;
    // The renderer's render mode (absent: billboards, 0).
    int (*getRenderMode)(ParticleSystem& system) = nullptr;
    // Whether the game object has a particle renderer, and moving the bounds with the transform
    // (absent: no renderer, nothing to move).
    bool (*hasRenderer)(ParticleSystem& system) = nullptr;
    void (*moveBoundsWithTransform)(ParticleSystem& system) = nullptr;
    // What the bounds read of the renderer: stretch factors, pivot and mesh extent (absent: no
    // renderer; answers false).
    bool (*getRendererBoundsSettings)(ParticleSystem& system, float& velocityScale, float& lengthScale,
                                      float pivot[3], float& maxMeshExtent) = nullptr;
    // Hands a world box {center, extents} to the renderer and marks its transform dirty.
    void (*setRendererBounds)(ParticleSystem& system, const float center[3], const float extents[3]) = nullptr;
    // Whether the renderer is seen by a camera, and whether it is registered in the renderer
    // scene (absent: visible, not registered, so nothing culls).
    bool (*isRendererVisible)(ParticleSystem& system) = nullptr;
    bool (*isRendererInScene)(ParticleSystem& system) = nullptr;
    // The shape module's answers to a deleted or modified mesh (absent: it holds no mesh data).
    void (*meshDeleted)(ParticleSystem& system, int64_t message) = nullptr;
    void (*meshModified)(ParticleSystem& system, int64_t message) = nullptr;
};
ParticleSystemHooks& GetParticleSystemHooks();

// The update list of playing systems, the seed generator of new systems and the per-frame driver
// (ParticleSystemManager.cpp): one worker job per system in UpdateAllSystems, main-thread
// completion in CompleteAllSystems.
class ParticleSystemManager
{
public:
    void Add(ParticleSystem& system);
    void Remove(ParticleSystem& system);
    const dynamic_array<ParticleSystem*>& GetSystems() const { return m_Systems; }
    uint32_t NextSeed() { return m_SeedGenerator.Get(); }
    void SeedGenerator(uint32_t seed) { m_SeedGenerator.SetSeed(seed); }

    // Player-loop slots 72 and 82.
    void UpdateAllSystems();
    void CompleteAllSystems();
    // Waits for the previous frame's render job batches that read particle buffers.
    void WaitForRenderJobs();
    // The render jobs' fences, stored by their batch-completion callbacks.
    void SetGeometryFences(uint32_t deviceFence, const JobFence& jobFence);
    void SetTrailFences(uint32_t deviceFence, const JobFence& jobFence);
    // Shares the world-collision raycast budget of this frame between the listed systems.
    void ShareRaycastBudget();

    float GetDeltaTime() const { return m_DeltaTime; }
    // The frame's delta times when no time manager exists (an update copies the time manager's).
    void SetDeltaTimes(float deltaTime, float unscaledDeltaTime)
    {
        m_DeltaTime = deltaTime;
        m_UnscaledDeltaTime = unscaledDeltaTime;
    }
    float GetUnscaledDeltaTime() const { return m_UnscaledDeltaTime; }

private:
    dynamic_array<ParticleSystem*> m_Systems{kMemParticles};
    XorShift128 m_SeedGenerator{0};
    uint32_t m_GeometryDeviceFence = 0;
    uint32_t m_TrailDeviceFence = 0;
    JobFence m_GeometryJobFence;
    JobFence m_TrailJobFence;
    float m_DeltaTime = 1.0f;
    float m_UnscaledDeltaTime = 0.0f;
};
// Null before CreateParticleSystemManager and after DestroyParticleSystemManager.
ParticleSystemManager* GetParticleSystemManager();
void CreateParticleSystemManager();
void DestroyParticleSystemManager();

enum ParticleSystemStopBehavior
{
    kParticleSystemStopAndClear = 0,
    kParticleSystemStopEmitting = 1,
};

class ParticleSystem : public Component
{
public:
    explicit ParticleSystem(MemLabelId label);
    ~ParticleSystem() override;

    // The 3x3 (column-major, out[3 * column + row]) that carries a module's vector into the
    // simulation space: both local, identity; both world, the diagonal of scale; world
    // simulation of a local vector, localToWorld's; local simulation of a world vector,
    // worldToLocal's with column k times scale[k].
    static void CalculateForceTransform(float out[9], bool simulationWorld, bool moduleWorld,
                                        const Matrix4x4f& localToWorld, const Matrix4x4f& worldToLocal,
                                        const Vector3f& scale);
    // The way into the module's space and back when it differs from the simulation's (true);
    // otherwise both identity (false).
    static bool CalculateClampTransforms(float forward[9], float back[9], bool simulationWorld, bool moduleWorld,
                                         const Matrix4x4f& localToWorld, const Matrix4x4f& worldToLocal);

    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void ResetToContext() override { ResetToDefaults(); }
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
    // Leaving the active scene: stops, clears and leaves the update list.
    void Deactivate(int mode) override;

    // Required renderer, default settings, a new seed, default modules.
    void ResetToDefaults();
    void RemoveFromManagers();

    void CompletePendingUpdate(bool waitForRenderJobs);
    void SyncJobs(bool waitForRenderJobs) { CompletePendingUpdate(waitForRenderJobs); }

    void Play(bool allowPrewarm = true);
    // Runs a prewarm deferred by the frame's budget, if the system still plays.
    void RunDeferredPrewarm();
    void Pause();
    void Stop(int stopBehavior);
    void Clear();
    void EnsurePlaying();

    bool IsPlaying() const;
    bool IsStopped() const;
    bool IsPaused() const;
    bool IsEmitting() const;
    bool IsAliveSelf() const;
    size_t ParticleCount() const;

    void Simulate(float t, uint32_t flags);
    void Emit(int count);

    // The operations over the hierarchy below `transform` (see ParticleSystemHierarchy.cpp).
    static void PlayHierarchy(Transform& transform, bool withChildren);
    static void PauseHierarchy(Transform& transform, bool withChildren);
    static void StopHierarchy(Transform& transform, bool withChildren, int stopBehavior);
    static void ClearHierarchy(Transform& transform, bool withChildren);
    static bool IsAliveHierarchy(Transform& transform, bool withChildren);
    static void SimulateHierarchy(Transform& transform, bool withChildren, float t, uint32_t flags);
    // The systems named by the enabled sub-emitter module that exist.
    void GetSubEmitters(dynamic_array<ParticleSystem*>& out) const;

    // ---- settings accessors
    float GetLengthInSec() const { return m_Settings->lengthInSec; }
    bool GetLooping() const { return m_Settings->looping; }
    void SetLooping(bool v) { m_Settings->looping = v; }
    bool GetPrewarm() const { return m_Settings->prewarm; }
    bool GetPlayOnAwake() const { return m_Settings->playOnAwake; }
    void SetPlayOnAwake(bool v) { m_Settings->playOnAwake = v; }
    bool GetUseUnscaledTime() const { return m_Settings->useUnscaledTime; }
    bool GetUseRigidbodyForVelocity() const { return m_Settings->useRigidbodyForVelocity; }
    int GetMoveWithTransform() const { return m_Settings->moveWithTransform; }
    int32_t GetMoveWithCustomTransformInstanceID() const { return m_Settings->moveWithCustomTransform.instanceID; }
    int GetScalingMode() const { return m_Settings->scalingMode; }
    float GetSimulationSpeed() const { return m_Settings->simulationSpeed; }
    // The stored value's rule: 0 to 100, NaN 0.
    void SetSimulationSpeed(float v) { m_Settings->simulationSpeed = v; }
    const MinMaxCurve& GetStartDelay() const { return m_Settings->startDelay; }
    float GetStartDelayScalar() const { return m_Settings->startDelay.scalar; }
    void SetStartDelayScalar(float v);
    bool GetAutoRandomSeed() const { return m_Settings->autoRandomSeed; }
    void SetAutoRandomSeed(bool v) { m_Settings->autoRandomSeed = v; }
    uint32_t GetRandomSeed() const { return m_Settings->randomSeed; }
    void SetRandomSeed(uint32_t seed);
    float GetTime() const { return m_Playback->time; }
    // Within the loop: NaN and negative times are its start, later ones wrap (looping) or stand
    // at its end.
    void SetTime(float t);
    int32_t GetMaxNumParticles() const { return m_Modules->initial.maxNumParticles; }

    ParticleSystemSettings& GetSettings() { return *m_Settings; }
    ParticleSystemPlayback& GetPlayback() { return *m_Playback; }
    const ParticleSystemPlayback& GetPlayback() const { return *m_Playback; }
    ParticleSystemModules& GetModules() { return *m_Modules; }
    const ParticleSystemModules& GetModules() const { return *m_Modules; }
    ParticleBuffer& GetParticles() { return *m_Particles; }
    const ParticleBuffer& GetParticles() const { return *m_Particles; }

    // Decides which optional particle attributes the modules and the renderer need.
    void EnsureAttributes(bool rendererWantsNoiseStreams = false);

    int32_t GetManagerIndex() const { return m_ManagerIndex; }
    void SetManagerIndex(int32_t index) { m_ManagerIndex = index; }
    bool IsJobPending() const { return m_JobPending; }
    void SetJobPending(bool pending) { m_JobPending = pending; }
    JobFence& GetUpdateFence() { return m_UpdateFence; }
    // Storage for the context of the driver's update job, kept from one frame to the next so that
    // scheduling a job allocates nothing and finishing one frees nothing (the allocator's lock
    // was shared by every job of a frame). Sized and aligned for ParticleUpdateContext; null
    // until the system's first job. It holds a live context only while the job is pending.
    void* GetJobContextStorage() const { return m_JobContextStorage; }
    void SetJobContextStorage(void* storage) { m_JobContextStorage = storage; }
    // The driver's world-collision bookkeeping (raycast budget sharing).
    int32_t GetRaycastBudget() const { return m_RaycastBudget; }
    void SetRaycastBudget(int32_t budget) { m_RaycastBudget = budget; }
    int32_t& LastCollisionQuality() { return m_LastCollisionQuality; }
    int32_t& CollisionInterval() { return m_CollisionInterval; }
    int32_t& CollisionCountdown() { return m_CollisionCountdown; }
    void AddToUpdateList();
    void RemoveFromUpdateList();

    // The transform-changed message: play-on-awake follows the topmost system of a newly joined
    // hierarchy; bounds move with the transform.
    void OnTransformChanged(int changeFlags);

    // Drops the buffer reference of the system; the last holder frees the buffer and modules.
    static void ReleaseParticleData(ParticleBuffer* buffer, ParticleSystemModules* modules);

private:
    void RestartRun(bool allowPrewarm);
    double CurrentTime() const;

    ParticleBuffer* m_Particles;
    ParticleSystemSettings* m_Settings;
    ParticleSystemPlayback* m_Playback;
    ParticleSystemModules* m_Modules;
    int32_t m_LastCollisionQuality = 0;
    int32_t m_CollisionInterval = 0;
    int32_t m_CollisionCountdown = 0;
    int32_t m_RaycastBudget = 0;
    int32_t m_ManagerIndex = -1;
    bool m_JobPending = false;
    JobFence m_UpdateFence;
    void* m_JobContextStorage = nullptr;
};

// Class implementation, the field rename and the manager (the module's start-up).
void RegisterParticleSystemClasses();
void UnregisterParticleSystemClasses();
