#pragma once
// One update of one particle system (emission, sub-steps, ageing, modules in their order, kills,
// bounds), the emitter frame, and the jumps in time (Simulate, prewarm, the closed-form path,
// culling). The modules' own per-particle work comes through ParticleModuleServices; a module
// whose service is absent is skipped, so a system without them emits, falls under gravity, ages
// and dies.
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Vector3f.h"

namespace core
{
struct LogRepeatCounter;
}
class MinMaxCurve;
class ParticleBuffer;
class ParticleSystem;
class ParticleSystemModules;
struct EmissionState;
struct ParticleSystemPlayback;
struct ParticleSystemSettings;
struct WindZoneRecord;

// The sub-steps one update takes at most (a normal frame takes one; a Simulate of a minute of a
// five-second effect, sixty), and the particles those steps move together (a frame of a full
// system of the particle cap moves a million): past either the pending time is dropped with a
// message.
constexpr uint32_t kMaxStepsPerUpdate = 10000;
constexpr uint64_t kMaxParticleStepsPerUpdate = 50000000;
// The particle-steps every prewarm of one frame takes together, its sub-emitters' particles and a
// replayed burst counted: a scene or bundle whose systems all prewarm on awake shares it, so many
// hostile systems cost what one does. A real effect of a few thousand particles takes well under
// a million. Past it a prewarm stops where it is and the frame's later ones are run by the next
// update of the driver, before their first step, with its budget; said through a repeat counter.
constexpr uint64_t kMaxPrewarmParticleStepsPerFrame = 20000000;
// The particle-steps the driver's updates of one frame take together, over every system: each
// system's job is given a share before it runs (ShareParticleStepBudget over what each is expected
// to take), so a small system keeps its own work and the largest ones are cut to an equal share
// of what is left; a frame of many hostile systems costs what one does. Past its share an update
// stops (its first step is taken, unless a job of the system earlier in the frame used the share)
// and the frame says so through a repeat counter.
constexpr uint64_t kMaxUpdateParticleStepsPerFrame = 50000000;
// The particle-steps the Simulate calls of one frame (scripts' and a culled system's catch-up)
// take together: a call over a hierarchy shares what is left of it between its systems (each an
// equal part of what the earlier ones left, or what the later ones' shares leave if more), so N
// systems cost one budget.
constexpr uint64_t kMaxSimulateParticleStepsPerFrame = 50000000;
// What each system is expected to take at least when its update's share is reckoned: a real
// system's births within a frame (a burst) fit in it beside its moved particles.
constexpr uint64_t kUpdateShareFloor = 4096;

enum ParticleUpdateFlags : uint32_t
{
    kParticleUpdateFixedStep = 1,
    kParticleUpdateProcedural = 2,
};

enum ParticleSubEmitterKind
{
    kParticleSubEmitterBirth = 0,
    kParticleSubEmitterCollision = 1,
    kParticleSubEmitterDeath = 2,
};

// One resolved sub-emitter of a step. The timing fields serve birth sub-emitters: the
// sub-system's start lifetime scalar, its start delay evaluated for the step and its duration
// (the largest float when it loops).
struct ParticleSubEmitterEntry
{
    ParticleSystem* system = nullptr;
    int32_t properties = 0;
    float startLifetime = 0.0f;
    float startDelay = 0.0f;
    float duration = 3.4028235e38f;
};
using SubEmitterEntry = ParticleSubEmitterEntry;

// A collision plane of one step: n . p + distance = 0 with a unit normal; `transform` is the
// plane transform's instance id (the collider id of its hits).
struct CollisionPlane
{
    float normal[3];
    float distance;
    int32_t transform;
};

// What one update of one system works with. Made for a job (temporary job memory) or on the
// stack for a main-thread update; the update releases the sub-emitter lists at its end.
struct ParticleUpdateContext
{
    explicit ParticleUpdateContext(ParticleSystem& s);
    ParticleUpdateContext(const ParticleUpdateContext&) = delete;
    ParticleUpdateContext& operator=(const ParticleUpdateContext&) = delete;

    dynamic_array<ParticleSubEmitterEntry>& SubEmitters(int kind) { return kind == 0 ? births : kind == 1 ? collisions : deaths; }
    size_t SubEmitterCount(int kind) const { return (kind == 0 ? births : kind == 1 ? collisions : deaths).size(); }
    void ReleaseSubEmitters();

    ParticleSystem* system;
    ParticleSystemSettings* settings;
    ParticleSystemPlayback* playback;
    dynamic_array<ParticleSubEmitterEntry> births{kMemTempJobAlloc};
    dynamic_array<ParticleSubEmitterEntry> collisions{kMemTempJobAlloc};
    dynamic_array<ParticleSubEmitterEntry> deaths{kMemTempJobAlloc};
    int32_t birthAccumulators = 0;
    // Particles made by this update's spawns and the steps that caught them up, those of its
    // sub-emitters included (made and dead within one step too): charged to the step budget.
    uint64_t particlesMade = 0;
    // The particles the update's steps moved (each step at least one), the particle-steps it
    // may take (less than its own bound for a prewarm's share of the frame's prewarm budget), and
    // whether that share stopped it. Its work is what it moved and made. The own bound is the
    // step budgets' per-update one, set by the update's maker on the main thread
    // (BoundParticleUpdateSteps); a context made within a job (a sub-emitter's spawn) steps
    // nothing by it.
    uint64_t particlesMoved = 0;
    uint64_t stepBound = kMaxParticleStepsPerUpdate;
    uint64_t stepBudget = kMaxParticleStepsPerUpdate;
    bool stepBudgetReached = false;
    // The budget is a share of a shared one (a frame's prewarms, Simulate calls or updates): a stop
    // below the update's own bound sets stepBudgetReached and the sharer says it, once a frame.
    bool stepBudgetShared = false;
    uint64_t StepWork() const { return particlesMoved + particlesMade; }
    uint64_t StepWorkLeft() const { return stepBudget > StepWork() ? stepBudget - StepWork() : 0; }
    // The box of the live particles' positions the last one-pass step took as it moved them, and
    // their count then: good while nothing else moved, made or killed a particle (a spawn, a
    // kill or another step clears it), so the update's bounds need not walk them again.
    float liveBox[6] = {0, 0, 0, 0, 0, 0};
    size_t liveBoxCount = 0;
    bool liveBoxValid = false;
    // The time manager's time when the context was made: a job never reads the clock itself.
    double currentTime = 0.0;
    // Fixed step and maximum particle step, read on the main thread when the context was made.
    float fixedStep = 0.02f;
    float fixedUnscaledStep = 0.02f;
    float maximumParticleStep = 0.03f;
    bool playMode = true;
    // The external forces module's snapshot of the active wind zones for this update (temporary
    // job memory, freed by ExternalForcesModule::EndUpdate) and the wind time it was taken at.
    WindZoneRecord* windZones = nullptr;
    size_t windZoneCount = 0;
    float windTime = 0.0f;
    // The collision module's planes of this update (world space after PrepareStep, simulation
    // space after TransformPlanesToSimulationSpace), freed by ReleasePlanes or with the context.
    dynamic_array<CollisionPlane> collisionPlanes{kMemTempJobAlloc};
    // The trigger module's colliders of this update, looked up on the main thread before the
    // job (the instance-id map and component lists are the main thread's): the first 3D or 2D
    // collider of each listed object, in list order.
    struct TriggerColliders
    {
        void* colliders3D[6];
        void* colliders2D[6];
        int count3D = 0;
        int count2D = 0;
        bool prepared = false;
    } triggerColliders;
};
// The update context under its other name.
using ParticleSystemUpdateData = ParticleUpdateContext;

// A module's work over the particles [first, end): one step h for all, or each particle's own
// age (ages[i - first]) when ages is not null.
typedef void (*ParticleRangeModuleFunc)(ParticleUpdateContext& context, size_t first, size_t end, float step,
                                        const float* ages);
typedef void (*ParticleStepModuleFunc)(ParticleUpdateContext& context, size_t first, float step);
typedef void (*ParticleContextFunc)(ParticleUpdateContext& context);

// The modules built elsewhere. Each entry may be null: the module is then skipped (its absent
// answer is given on the entry).
struct ParticleModuleServices
{
    // Main-thread preparations before a job exists. Sub-emitters absent: the lists come from the
    // stored sub-emitter records, births, collisions and deaths, in stored order.
    ParticleContextFunc subPrepare = nullptr;
    ParticleContextFunc externalForcesPrepare = nullptr;
    ParticleContextFunc collisionPrepare = nullptr;
    void (*shapePrepare)(ParticleSystem& system, const Matrix4x4f& worldToLocal) = nullptr;
    ParticleContextFunc lightsPrepare = nullptr;
    // In the update: the collision module's per-update preparation and the modules' ends.
    ParticleContextFunc collisionPrepareUpdate = nullptr;
    ParticleContextFunc collisionEnd = nullptr;
    ParticleContextFunc externalForcesEnd = nullptr;
    void (*shapeEndUpdate)(ParticleSystem& system) = nullptr;
    // Places new particles [first, end) (absent: at the emitter, along its z axis). With useSeed the
    // placement draws from a generator seeded with `seed`; the axis of rotation is written only
    // when mayWriteAxis.
    void (*shapeEmit)(ParticleUpdateContext& context, size_t first, size_t end, bool useSeed, uint32_t seed,
                      bool mayWriteAxis) = nullptr;
    void (*lightsAssign)(ParticleUpdateContext& context, size_t first, size_t end) = nullptr;
    // The per-step modules, in the order RunModules calls them.
    ParticleRangeModuleFunc shapeStep = nullptr;
    ParticleRangeModuleFunc rotation = nullptr;
    ParticleRangeModuleFunc velocity = nullptr;
    ParticleRangeModuleFunc noise = nullptr;
    ParticleRangeModuleFunc inheritVelocity = nullptr;
    ParticleRangeModuleFunc force = nullptr;
    ParticleRangeModuleFunc externalForces = nullptr;
    ParticleRangeModuleFunc clampVelocity = nullptr;
    ParticleRangeModuleFunc rotationBySpeed = nullptr;
    ParticleRangeModuleFunc customData = nullptr;
    // Size, size by speed and the noise module's size part into `size` (absent: sizes stay the
    // start sizes).
    void (*applySizeModules)(ParticleUpdateContext& context, size_t first, size_t end) = nullptr;
    // Birth sub-emitters for newly spawned particles with their ages, and the post-step modules.
    void (*subEmitBirths)(ParticleUpdateContext& context, size_t first, size_t end, const float* ages) = nullptr;
    ParticleStepModuleFunc subUpdate = nullptr;
    ParticleStepModuleFunc collisionUpdate = nullptr;
    ParticleStepModuleFunc triggerUpdate = nullptr;
    ParticleStepModuleFunc lightsUpdate = nullptr;
    ParticleStepModuleFunc trailUpdate = nullptr;
    // Whether a sub-emitter needs current sizes (absent: none does).
    bool (*subNeedsSizes)(ParticleSystem& system) = nullptr;
    // Closed forms of the procedural path over all particles.
    ParticleContextFunc rotationClosedForm = nullptr;
    ParticleContextFunc velocityClosedForm = nullptr;
    ParticleContextFunc forceClosedForm = nullptr;
    // Contributions to the estimated bounds (absent: none).
    void (*shapeExtendBounds)(ParticleSystem& system, float travelMin, float travelMax, const Vector3f& emitterScale,
                              Vector3f& boxMin, Vector3f& boxMax) = nullptr;
    void (*velocityBoundsBox)(ParticleSystem& system, float lifetime, Vector3f& boxMin, Vector3f& boxMax) = nullptr;
    void (*forceBoundsBox)(ParticleSystem& system, float lifetime, Vector3f& boxMin, Vector3f& boxMax) = nullptr;
    // The lights module adds its lights after completion (absent: none).
    void (*lightsAfterCompletion)(ParticleSystem& system) = nullptr;
    // The rigid body of the game object or a parent: 3D first, then 2D (absent: none). Answers
    // false when there is none or physics says its velocity is not to be used.
    bool (*findRigidbody)(ParticleSystem& system, Vector3f& velocity, Vector3f& position) = nullptr;
    // Hands a pending raycast batch to the 2D physics or the raycast interface.
    void (*submitRaycastBatch)(ParticleSystem& system, bool physics2D) = nullptr;
    // The current quality level's particle raycast budget (absent: 0, nothing is shared).
    int32_t (*particleRaycastBudget)() = nullptr;
};
ParticleModuleServices& GetParticleModuleServices();

// Fills the system's ParticleSystemHooks with this file's functions (the module's start-up).
void InstallParticleSimulationHooks();

// ---- the step (main thread prepares, the job updates)
void PrepareOnMainThread(ParticleSystem& system);
// The modules' main-thread preparations in their order: sub-emitters, external forces,
// collision, shape, lights. `system` is the context's.
void PrepareModulesOnMainThread(ParticleUpdateContext& context);
void UpdateSystem(ParticleUpdateContext& context, uint32_t flags, uint64_t raycastBudget, float deltaTime);
void SimulateExisting(ParticleUpdateContext& context, size_t first, float step);
// Whether SimulateExisting takes the one-pass step for the system: only modules without per-step
// work of their own are on (initial with one gravity value, emission, shape without a step
// service, colour, size, texture sheet), so gravity, ageing, motion and kills run in one loop.
// The results are the general path's to the bit; the switch (on by default) lets tests compare.
bool UsesFusedParticleStep(const ParticleSystem& system);
void SetFusedParticleStepEnabled(bool enabled);

// One spawn: counts, times and what the particles are emitted from.
struct ParticleSpawnRequest
{
    uint64_t rateCount = 0; // of `total`, how many were counted over time (spread in the window)
    uint64_t total = 0;
    float endTime = 0.0f;
    float window = 0.0f;
    float remainingSteps = 0.0f;
    const EmissionState* emission = nullptr; // interval and carry for the birth fractions
    Vector3f emitterVelocity{0, 0, 0};
    Matrix4x4f emissionMatrix;
    bool mayWriteAxis = true;
};
// The request of the system's own emission: playback emission state, emitter velocity in world
// space, emitter matrix unless local.
void MakeOwnSpawnRequest(ParticleUpdateContext& context, uint64_t rateCount, uint64_t total, float endTime,
                         float window, float remainingSteps, ParticleSpawnRequest& out);
// Answers how many particles were made.
size_t SpawnParticles(ParticleUpdateContext& context, const ParticleSpawnRequest& request);
void ApplyStartVelocity(ParticleSystem& system, size_t first, size_t end, const Vector3f& emitterVelocity,
                        float endTime, bool applyStartSpeed, bool worldSpace);
void ApplySizeModules(ParticleUpdateContext& context, size_t first, size_t end);
bool ModulesNeedSizesDuringSimulation(ParticleSystem& system);

// ---- emitter frame and bounds
void ComputeEmitterFrame(ParticleSystem& system, Matrix4x4f& localToWorld, Matrix4x4f& emitterMatrix,
                         float rotation[9], Vector3f& emitterScale, Vector3f& systemScale);
// Into the playback, with worldToLocal.
void UpdateEmitterFrame(ParticleSystem& system);
void UpdateBounds(ParticleSystem& system);
// How far a trail's ribbon reaches from its points, in half widths: the ribbon builder's joint
// limit (held equal where the ribbons are built).
constexpr float kParticleTrailJointReach = 3.0f;
// UpdateBounds with the live particles' positions' box already taken ({min x, y, z, max x, y, z},
// as ParticleBoxLanes gives it from an infinite start over the particles as they are now).
void UpdateBoundsFromLiveBox(ParticleSystem& system, const float box[6]);
void WorldBounds(const ParticleSystem& system, Vector3f& center, Vector3f& extents);
void PushBoundsToRenderer(ParticleSystem& system);
void FollowTransform(ParticleSystem& system);
size_t EstimatePopulation(ParticleSystem& system);
// [lower, upper] of a curve's values.
void GetMinMaxCurveRange(const MinMaxCurve& curve, float& lower, float& upper);

// ---- jumps in time, closed form, culling
// Work charged to a shared budget (a prewarm's share of the frame's): the particle-steps left,
// those taken, and whether an update stopped at the share.
struct ParticleStepCharge
{
    uint64_t budget = 0;
    uint64_t taken = 0;
    bool reached = false;
};
void UpdateOnMainThread(ParticleSystem& system, uint32_t flags, float time, ParticleStepCharge* charge = nullptr);
// Flags: bit 1 restart, bit 0 fixed time step. NaN or infinite times do nothing.
void SimulateParticleSystem(ParticleSystem& system, float time, uint32_t flags, ParticleStepCharge* charge = nullptr);
void Prewarm(ParticleSystem& system);
// The frame-shared budgets that prewarms, Simulate calls and the driver's updates are charged to
// are GetParticleStepBudgets' (ParticleStepBudgets.h). Play calls between two frames, a scene's
// awake among them, are charged to the next.
// A Simulate charged to the frame's budget: alone, or within an open call over a hierarchy of
// `systems` (each Simulate of the call takes an equal part of what is left of the call's).
// With `order` and `demands` (what each of the call's systems is expected to take, in the order
// the call simulates them), a system may also take what the later ones' shares leave of the call.
void SimulateParticleSystemCharged(ParticleSystem& system, float time, uint32_t flags);
void BeginParticleSimulateCall(size_t systems, const ParticleSystem* const* order = nullptr,
                               const uint64_t* demands = nullptr);
void EndParticleSimulateCall();
// What a Simulate of `time` (with `flags`) of the system is expected to take, its sub-emitters'
// particles it makes and catches up included.
uint64_t ExpectedSimulateParticleSteps(ParticleSystem& system, float time, uint32_t flags);
struct ParticleSimulateCallScope
{
    explicit ParticleSimulateCallScope(size_t systems, const ParticleSystem* const* order = nullptr,
                                       const uint64_t* demands = nullptr)
    {
        BeginParticleSimulateCall(systems, order, demands);
    }
    ~ParticleSimulateCallScope() { EndParticleSimulateCall(); }
    ParticleSimulateCallScope(const ParticleSimulateCallScope&) = delete;
    ParticleSimulateCallScope& operator=(const ParticleSimulateCallScope&) = delete;
};
// Says that a frame's shared budget (of `what`: prewarms, Simulate calls, updates) cut its work:
// at the first frame so cut, then at the 10th, 100th... with the count of frames.
void SayFrameBudgetCut(core::LogRepeatCounter& frames, int32_t instanceID, const char* what, uint64_t budget,
                       const char* consequence);
// Shares `budget` between `count` demands: taken from the smallest up, each gets its demand or an
// equal part of what is left, whichever is less; what no demand took is spread evenly over all.
// The shares never sum past the budget.
void ShareParticleStepBudget(const uint64_t* demands, uint64_t* shares, size_t count, uint64_t budget);
// The particles a system makes of itself over `pending` seconds (its rate's upper value over the
// time, its bursts' largest counts as often as each can fire over it and its rate over distance
// for its emitter's move since the last frame), and those it makes for each particle of a feeder (its
// bursts, its rate over the time and one), each at most its limit.
uint64_t ExpectedOwnBirths(ParticleSystem& system, float pending);
uint64_t ExpectedBirthsPerFeederParticle(ParticleSystem& system, float pending);
// What a feeder's update takes to make `spawned` particles in the sub-emitter `sub` over `pending`
// seconds: each is made and caught up through what is left of the feeder's time, in the fixed
// step, for at most its lifetime (every kind: births, collisions and deaths alike).
uint64_t ExpectedSpawnParticleSteps(ParticleSystem& sub, float pending, uint64_t spawned);
// What one system's driver update is expected to take this frame: its sub-steps over its
// particles, those it makes and `fed` (what its feeders spawn into it), with `spawning` (what it
// takes to make and catch up its own spawns into its sub-emitters), or what its last frame's
// updates took, twice over, with kUpdateShareFloor.
uint64_t EstimateUpdateParticleSteps(ParticleSystem& system, float deltaTime, uint64_t fed = 0,
                                     uint64_t spawning = 0);
// The seconds a driver update of the system simulates this frame.
float PendingUpdateTime(ParticleSystem& system, float deltaTime);
// The jump's walk over the skipped emission takes at most kMaxStepsPerUpdate fixed steps, each
// charged as kJumpWalkStepCharge particle-steps (its emission counting costs about that many).
constexpr uint64_t kJumpWalkStepCharge = 8;
bool ComputeJump(ParticleSystem& system, float requested, float& timeToSimulate, ParticleStepCharge* charge = nullptr);
bool ComputeSupportsProcedural(ParticleSystem& system);
void RecordProceduralEmission(ParticleUpdateContext& context, uint64_t rateCount, uint64_t total, float endTime,
                              float window);
void ReplayProcedural(ParticleUpdateContext& context);
bool AliveAt(ParticleSystem& system, double time);
void TryCull(ParticleSystem& system);
void Cull(ParticleSystem& system);
void BecameVisible(ParticleSystem& system);

// ---- the driver's per-system pieces (ParticleSystemManager.cpp)
// Main-thread completion of an update: messages, bounds to the renderer, culling test.
void CompleteSystemOnMainThread(ParticleSystem& system);
// The time manager's "Fixed Timestep" (unscaled when asked), or 0.02 without a time manager.
float ParticleFixedTimeStep(bool unscaled);
// Keeps the time manager's fixed steps for update jobs (the main thread stores them before it
// schedules; jobs never read the time manager).
void CacheParticleFixedTimeSteps();
