// The per-frame driver: every listed system is prepared on the main thread and updated in a job of
// its own (sub-emitters after the systems that feed them), completed later on the main thread;
// systems found empty with emission stopped leave the list.
#include <vector>
#include <algorithm>
#include <cmath>
#include <new>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/Object.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/ParticleStepBudgets.h"
#include "engine/particles/ParticleSystemScripting.h"
#include "engine/particles/ParticleSystemUpdate.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/jobs/JobQueue.h"

namespace particlemanager_detail
{
struct TreeEntry
{
    ParticleSystem* system;
    ParticleSystem* feeder; // null for the root
    int depth;
    bool cleared;
};

float DeltaTimeOf(ParticleSystem& system)
{
    ParticleSystemManager* manager = GetParticleSystemManager();
    if (manager == nullptr)
        return 0.0f;
    return system.GetUseUnscaledTime() ? manager->GetUnscaledDeltaTime() : manager->GetDeltaTime();
}

void UpdateJob(void* userData)
{
    ParticleUpdateContext* context = static_cast<ParticleUpdateContext*>(userData);
    ParticleSystem& system = *context->system;
    UpdateSystem(*context, 0, uint64_t(std::max(system.GetRaycastBudget(), 0)), DeltaTimeOf(system));
    ParticleSystemPlayback& p = system.GetPlayback();
    p.frameStepWork += context->StepWork();
    p.frameShareReached = p.frameShareReached || context->stepBudgetReached;
    ChargeParticleUpdateJob(context->StepWork(), context->stepBudgetReached);
    // The storage stays with the system for its next job.
    context->~ParticleUpdateContext();
}

// The context of the system's next job, made in the system's own storage: no job of the system
// is pending here, so the storage holds no live context.
ParticleUpdateContext* MakeJobContext(ParticleSystem& system)
{
    void* storage = system.GetJobContextStorage();
    if (storage == nullptr)
    {
        storage = QUARN_MALLOC_ALIGNED(kMemParticles, sizeof(ParticleUpdateContext), alignof(ParticleUpdateContext));
        system.SetJobContextStorage(storage);
    }
    ParticleUpdateContext* context = new (storage) ParticleUpdateContext(system);
    BoundParticleUpdateSteps(*context);
    return context;
}

bool OnPath(const dynamic_array<ParticleSystem*>& path, ParticleSystem* s)
{
    return std::find(path.begin(), path.end(), s) != path.end();
}

void ReportCycle(ParticleSystem& system, ParticleSystem& sub, bool& reported)
{
    if (reported)
        return;
    reported = true;
    WriteLogEntryFormat(system.GetInstanceID(), __FILE__, __LINE__, kLogModeError, 0,
                        "Particle system sub-emitters form a cycle: '%s' names '%s', which already feeds it; the "
                        "cycle is not followed",
                        system.GetGameObjectPtr() != nullptr ? system.GetGameObjectPtr()->GetName() : "",
                        sub.GetGameObjectPtr() != nullptr ? sub.GetGameObjectPtr()->GetName() : "");
}

// Marks sub-emitters (step 3 of the update) through unlisted ones, never around a cycle.
void MarkSubEmitters(ParticleSystem& system, dynamic_array<ParticleSystem*>& path, bool& reported)
{
    path.push_back(&system);
    dynamic_array<ParticleSystem*> subs(kMemTempAlloc);
    system.GetSubEmitters(subs);
    for (ParticleSystem* sub : subs)
    {
        if (OnPath(path, sub))
        {
            ReportCycle(system, *sub, reported);
            continue;
        }
        ParticleSystemPlayback& p = sub->GetPlayback();
        p.stopEmitting = true;
        p.proceduralInvalidated = true;
        p.isSubEmitter = true;
        if (sub->GetManagerIndex() < 0)
            MarkSubEmitters(*sub, path, reported);
    }
    path.pop_back();
}

// The update tree of a root: a system already on the current path is not collected again.
void CollectTree(ParticleSystem& system, int depth, dynamic_array<TreeEntry>& list,
                 dynamic_array<ParticleSystem*>& path, bool& reported)
{
    path.push_back(&system);
    dynamic_array<ParticleSystem*> subs(kMemTempAlloc);
    system.GetSubEmitters(subs);
    for (ParticleSystem* sub : subs)
    {
        if (OnPath(path, sub))
        {
            ReportCycle(system, *sub, reported);
            continue;
        }
        for (TreeEntry& e : list)
            if (!e.cleared && e.system == sub && e.depth < depth)
                e.cleared = true;
        list.push_back(TreeEntry{sub, &system, depth, false});
        CollectTree(*sub, depth + 1, list, path, reported);
    }
    path.pop_back();
}

// Each system a job updates this frame (every root's tree) gets its share of the frame's budget,
// reckoned from what each is expected to take; the last frame's work moves aside first.
void ShareUpdateBudget(const dynamic_array<ParticleSystem*>& roots, dynamic_array<ParticleSystem*>& path,
                       bool& reported)
{
    dynamic_array<TreeEntry> tree(kMemTempAlloc), all(kMemTempAlloc);
    dynamic_array<ParticleSystem*> updated(kMemTempAlloc);
    for (ParticleSystem* root : roots)
    {
        tree.clear();
        tree.push_back(TreeEntry{root, nullptr, 0, false});
        CollectTree(*root, 0, tree, path, reported);
        for (const TreeEntry& e : tree)
        {
            if (!e.cleared)
                updated.push_back(e.system);
            // A feeder met again deeper still feeds its sub-emitters from here.
            all.push_back(e);
        }
    }
    std::sort(updated.begin(), updated.end());
    updated.erase(std::unique(updated.begin(), updated.end()), updated.end());
    auto indexOf = [&updated](ParticleSystem* s) {
        return size_t(std::lower_bound(updated.begin(), updated.end(), s) - updated.begin());
    };
    // A sub-emitter is fed by its feeders' particles (each may die, collide or be born this
    // frame): what they hold and make, and what their own feeders spawn into them (a flash of a
    // dying spark that dies within the frame into smoke), times what it makes for each. A tree
    // lists a feeder before its sub-emitters.
    dynamic_array<uint64_t> fed(kMemTempAlloc), spawning(kMemTempAlloc), demands(kMemTempAlloc), shares(kMemTempAlloc);
    fed.resize_initialized(updated.size(), 0);
    spawning.resize_initialized(updated.size(), 0);
    demands.resize_initialized(updated.size(), 0);
    shares.resize_initialized(updated.size(), 0);
    const uint64_t bound = GetParticleStepBudgets().perUpdate;
    for (const TreeEntry& e : all)
    {
        if (e.feeder == nullptr)
            continue;
        ParticleSystem& feeder = *e.feeder;
        const size_t from = indexOf(&feeder);
        const uint64_t fedIntoFeeder = from < updated.size() && updated[from] == &feeder ? fed[from] : 0;
        const uint64_t feeding = uint64_t(feeder.ParticleCount()) +
                                 ExpectedOwnBirths(feeder, PendingUpdateTime(feeder, DeltaTimeOf(feeder))) + fedIntoFeeder;
        const uint64_t each = ExpectedBirthsPerFeederParticle(*e.system, PendingUpdateTime(*e.system, DeltaTimeOf(*e.system)));
        const size_t to = indexOf(e.system);
        if (to >= updated.size() || updated[to] != e.system)
            continue;
        const uint64_t spawned = std::min(std::min(feeding, bound) * each,
                                          bound);
        uint64_t& into = fed[to];
        into = std::min(into + spawned, bound);
        // The feeder's own update makes these and catches them up (a birth sub-emitter's puffs
        // through the rest of the frame's time): its share must hold that too.
        if (from < updated.size() && updated[from] == &feeder)
            spawning[from] = std::min(spawning[from] + ExpectedSpawnParticleSteps(
                                                           *e.system, PendingUpdateTime(feeder, DeltaTimeOf(feeder)), spawned),
                                      bound);
    }
    for (size_t i = 0; i < updated.size(); ++i)
    {
        ParticleSystemPlayback& p = updated[i]->GetPlayback();
        p.lastFrameStepWork = p.frameStepWork;
        p.frameStepWork = 0;
        p.frameShareReached = false;
        demands[i] = EstimateUpdateParticleSteps(*updated[i], DeltaTimeOf(*updated[i]), fed[i], spawning[i]);
    }
    ShareParticleStepBudget(demands.data(), shares.data(), updated.size(), GetParticleStepBudgets().updates.budget);
    for (size_t i = 0; i < updated.size(); ++i)
        updated[i]->GetPlayback().frameStepShare = shares[i];
}

bool FinishedInSlot(ParticleSystem& system)
{
    const ParticleSystemModules& m = system.GetModules();
    return m.trigger.enabled || (m.collision.enabled && m.collision.type == 1);
}

// Every index of the list stays valid while messages run: scripts may change the list, so the
// walk re-reads the count.
void SendCollisionMessages(ParticleSystem& system)
{
    ParticleBuffer& b = system.GetParticles();
    GameObject* go = system.GetGameObjectPtr();
    if (go == nullptr || b.collisionEvents.empty())
        return;
    dynamic_array<int32_t> colliders(kMemTempAlloc);
    for (const CollisionEvent& e : b.collisionEvents)
        if (colliders.empty() || colliders.back() != e.receiverInstanceID)
            colliders.push_back(e.receiverInstanceID);
    for (int32_t id : colliders)
    {
        Object* o = FindObjectInInstanceIDMap(id);
        if (o == nullptr)
            continue;
        GameObject* other = nullptr;
        if (o->Is<GameObject>())
            other = static_cast<GameObject*>(o);
        else if (o->Is<Component>())
            other = static_cast<Component*>(o)->GetGameObjectPtr();
        if (other == nullptr)
            continue;
        MessageData toSystem;
        toSystem.type = TypeOf<GameObject>();
        toSystem.pointer = other;
        go->SendMessage(Messages::kOnParticleCollision, toSystem);
        if (system.GetGameObjectPtr() == nullptr || FindObjectInInstanceIDMap(id) == nullptr)
            break;
        MessageData toCollider;
        toCollider.type = TypeOf<GameObject>();
        toCollider.pointer = go;
        other->SendMessage(Messages::kOnParticleCollision, toCollider);
    }
}
} // namespace particlemanager_detail

void CompleteSystemOnMainThread(ParticleSystem& system)
{
    namespace d = particlemanager_detail;
    const ParticleSystemModules& m = system.GetModules();
    ParticleBuffer& b = system.GetParticles();
    const ParticleSystemHooks& hooks = GetParticleSystemHooks();
    {
        ObjectFlagsScope restrict(SetObjectRestrictionFlags(GetObjectRestrictionFlags() | 1u));
        if (m.collision.enabled && m.collision.collisionMessages)
            d::SendCollisionMessages(system);
        if (m.trigger.enabled)
        {
            MessageData data;
            system.SendMessage(Messages::kOnParticleTrigger, data);
            for (size_t i = 0; i < b.GetCount(); ++i)
                b.lifetimePercent[i] = std::min(b.lifetimePercent[i], 100.00001f);
            for (int k = 0; k < 4; ++k)
                b.triggerEvents[k].clear();
        }
    }
    if (hooks.setRendererBounds != nullptr)
    {
        PushBoundsToRenderer(system);
        ParticleSystemPlayback& p = system.GetPlayback();
        if (!p.culled && hooks.isRendererVisible != nullptr && !hooks.isRendererVisible(system))
            TryCull(system);
    }
    ParticleSystemPlayback& p = system.GetPlayback();
    if (p.scalingModeChanged)
    {
        p.scalingModeChanged = false;
        if (GameObject* go = system.GetGameObjectPtr())
            if (Transform* t = go->QueryTransform())
                t->SendTransformChanged(8);
    }
    if (m.lights.enabled && GetParticleModuleServices().lightsAfterCompletion != nullptr)
        GetParticleModuleServices().lightsAfterCompletion(system);
}

void ParticleSystemManager::WaitForRenderJobs()
{
    if (GetParticleSystemHooks().waitForGeometryJobs != nullptr)
        GetParticleSystemHooks().waitForGeometryJobs();
    // The graphics device's own wait on the device fences comes with the renderer; the job
    // fences are ours.
    if (m_GeometryDeviceFence != 0)
    {
        m_GeometryDeviceFence = 0;
        if (!m_GeometryJobFence.IsNull())
            SyncFence(m_GeometryJobFence);
    }
    if (m_TrailDeviceFence != 0)
    {
        m_TrailDeviceFence = 0;
        if (!m_TrailJobFence.IsNull())
            SyncFence(m_TrailJobFence);
    }
}

void ParticleSystemManager::SetGeometryFences(uint32_t deviceFence, const JobFence& jobFence)
{
    m_GeometryDeviceFence = deviceFence;
    m_GeometryJobFence = jobFence;
}

void ParticleSystemManager::SetTrailFences(uint32_t deviceFence, const JobFence& jobFence)
{
    m_TrailDeviceFence = deviceFence;
    m_TrailJobFence = jobFence;
}

void ParticleSystemManager::ShareRaycastBudget()
{
    dynamic_array<ParticleSystem*> sharing(kMemTempAlloc);
    for (ParticleSystem* s : m_Systems)
    {
        const CollisionModule& c = s->GetModules().collision;
        if (c.quality != s->LastCollisionQuality())
        {
            s->CollisionInterval() = c.quality == 2 ? 4 : 0;
            s->CollisionCountdown() = s->CollisionInterval();
            s->LastCollisionQuality() = c.quality;
        }
        s->SetRaycastBudget(0);
        GameObject* go = s->GetGameObjectPtr();
        const bool eligible = c.enabled && c.type == 1 && s->CollisionCountdown() == 0 && go != nullptr && go->IsActive();
        if (eligible)
        {
            if (c.quality == 0)
                s->SetRaycastBudget(int32_t(std::min<size_t>(s->ParticleCount(), 0x7FFFFFFF)));
            else
                sharing.push_back(s);
        }
        if (s->CollisionCountdown() != 0)
            --s->CollisionCountdown();
        else
            s->CollisionCountdown() = s->CollisionInterval();
    }
    if (sharing.empty())
        return;
    const ParticleModuleServices& services = GetParticleModuleServices();
    int64_t total = services.particleRaycastBudget != nullptr ? services.particleRaycastBudget() : 0;
    const int64_t share = std::max<int64_t>(total / int64_t(sharing.size()), 0);
    for (ParticleSystem* s : sharing)
    {
        const int64_t give = std::min<int64_t>(share, int64_t(s->ParticleCount()));
        s->SetRaycastBudget(int32_t(give));
        total = std::max<int64_t>(total - give, 0);
    }
    for (ParticleSystem* s : sharing)
    {
        const int64_t give = std::min<int64_t>(int64_t(s->ParticleCount()) - s->GetRaycastBudget(), total);
        s->SetRaycastBudget(int32_t(s->GetRaycastBudget() + give));
        total = std::max<int64_t>(total - give, 0);
    }
}

void ParticleSystemManager::UpdateAllSystems()
{
    namespace d = particlemanager_detail;
    // Last frame's drawing may still read the particle buffers that the preparation below can
    // grow; the jobs get the fixed steps from here.
    WaitForRenderJobs();
    CacheParticleFixedTimeSteps();
    // The prewarms and Simulate calls of the coming frame (the Play calls until the next update)
    // and this frame's updates share new budgets.
    ParticleStepBudgets& budgets = GetParticleStepBudgets();
    budgets.BeginFrame();
    budgets.updates.taken.store(0, std::memory_order_relaxed);
    budgets.updates.cut.store(0, std::memory_order_relaxed);
    // A pending job of last frame (never completed) finishes before anything is touched. The
    // completion may cull a system out of the list: the walk re-reads it.
    for (size_t i = 0; i < m_Systems.size();)
    {
        ParticleSystem* s = m_Systems[i];
        s->CompletePendingUpdate(false);
        if (i < m_Systems.size() && m_Systems[i] == s)
            ++i;
    }
    // Prewarms the last frame's budget deferred run first, before their systems' first step.
    for (size_t i = 0; i < m_Systems.size(); ++i)
        m_Systems[i]->RunDeferredPrewarm();
    if (TimeManager* time = GetTimeManagerPtr())
    {
        m_DeltaTime = time->GetDeltaTime();
        m_UnscaledDeltaTime = time->GetUnscaledDeltaTime();
    }
    for (ParticleSystem* s : m_Systems)
        s->GetPlayback().isSubEmitter = false;
    bool reported = false;
    dynamic_array<ParticleSystem*> path(kMemTempAlloc);
    for (size_t i = 0; i < m_Systems.size(); ++i)
        if (m_Systems[i]->GetModules().sub.enabled)
            d::MarkSubEmitters(*m_Systems[i], path, reported);
    dynamic_array<ParticleSystem*> roots(kMemTempAlloc);
    for (ParticleSystem* s : m_Systems)
    {
        PrepareOnMainThread(*s);
        if (!s->GetPlayback().isSubEmitter)
            roots.push_back(s);
    }
    ShareRaycastBudget();
    d::ShareUpdateBudget(roots, path, reported);
    JobBatchDispatcher dispatcher(0, 100);
    TimeManager* time = GetTimeManagerPtr();
    const double now = time != nullptr ? time->GetCurTime() : 0.0;
    dynamic_array<ParticleSystem*> waitList(kMemTempAlloc);
    dynamic_array<d::TreeEntry> tree(kMemTempAlloc);
    dynamic_array<ParticleUpdateContext*> contexts(kMemTempAlloc);
    dynamic_array<uint8_t> again(kMemTempAlloc);
    for (ParticleSystem* root : roots)
    {
        tree.clear();
        tree.push_back(d::TreeEntry{root, nullptr, 0, false});
        d::CollectTree(*root, 0, tree, path, reported);
        // Main-thread work for one entry: the sub-emitter made to play, its pending job finished,
        // its context made and its modules prepared. Null when it gets no job.
        auto prepare = [&](size_t i) -> ParticleUpdateContext* {
            ParticleSystem& s = *tree[i].system;
            if (i != 0)
            {
                // A sub-emitter that was not listed has not been prepared this frame.
                if (s.GetManagerIndex() < 0)
                    PrepareOnMainThread(s);
                s.EnsurePlaying();
                // An inactive sub-emitter does not play: it gets no job nobody would complete.
                if (s.GetManagerIndex() < 0)
                    return nullptr;
                s.GetPlayback().stopEmitting = true;
                s.GetPlayback().stopTime = now;
            }
            // The job of a system that is already pending (a sub-emitter met again in a later
            // tree) is finished before the system is prepared and scheduled once more: the
            // preparation rewrites what that job still reads.
            if (s.IsJobPending())
            {
                dispatcher.KickJobs();
                s.CompletePendingUpdate(false);
            }
            ParticleUpdateContext* context = d::MakeJobContext(s);
            PrepareModulesOnMainThread(*context);
            // The system's share of the frame's budget; a second job in the frame has what the
            // first left of it.
            const ParticleSystemPlayback& played = s.GetPlayback();
            if (played.frameStepShare != ~uint64_t(0))
            {
                const uint64_t left = played.frameStepShare > played.frameStepWork ? played.frameStepShare - played.frameStepWork : 0;
                context->stepBudget = std::min(context->stepBound, left);
                context->stepBudgetShared = true;
            }
            // Sub-emitters on inactive objects get no job of their own: nothing would wait for
            // spawns into them, so the feeder's job does not spawn there.
            for (int kind = 0; kind < 3; ++kind)
            {
                dynamic_array<ParticleSubEmitterEntry>& subs = context->SubEmitters(kind);
                size_t kept = 0;
                for (size_t k = 0; k < subs.size(); ++k)
                {
                    const GameObject* go = subs[k].system->GetGameObjectPtr();
                    if (go != nullptr && go->IsActive())
                        subs[kept++] = subs[k];
                }
                subs.resize_uninitialized(kept);
            }
            // Any sub-emitter kind counts: a collision or death sub-emitter already scheduled
            // under another root would otherwise be written by two jobs at once.
            for (int kind = 0; kind < 3; ++kind)
                for (const ParticleSubEmitterEntry& sub : context->SubEmitters(kind))
                    if (sub.system->IsJobPending())
                    {
                        WriteLogEntryFormat(s.GetInstanceID(), __FILE__, __LINE__, kLogModeError, 0, "%s",
                                            "Sub-emitters must be children of the system that spawns them");
                        // Its job may still sit in this batch: kicked first, then completed
                        // with its messages and bounds.
                        dispatcher.KickJobs();
                        sub.system->CompletePendingUpdate(false);
                    }
            return context;
        };
        auto schedule = [&](size_t i, ParticleUpdateContext* context) {
            ParticleSystem& s = *tree[i].system;
            s.SetJobPending(true);
            const JobFence none;
            const JobFence& dependsOn = tree[i].feeder != nullptr ? tree[i].feeder->GetUpdateFence() : none;
            dispatcher.ScheduleJobDepends(s.GetUpdateFence(), &d::UpdateJob, context, dependsOn);
            if (d::FinishedInSlot(s))
                waitList.push_back(&s);
        };
        // Every system of the tree is prepared before any of its jobs is scheduled: a feeder's
        // job (kicked with a full batch or by a completion above) spawns into its sub-emitters,
        // which must not be prepared while it runs. A system met a second time in the same tree
        // is handled in its place, as before: its first job is finished and it is scheduled anew.
        contexts.clear();
        contexts.resize_initialized(tree.size(), nullptr);
        again.clear();
        again.resize_initialized(tree.size(), 0);
        for (size_t i = 0; i < tree.size(); ++i)
        {
            if (tree[i].cleared)
                continue;
            for (size_t k = 0; k < i && !again[i]; ++k)
                again[i] = !tree[k].cleared && tree[k].system == tree[i].system;
            if (!again[i])
                contexts[i] = prepare(i);
        }
        for (size_t i = 0; i < tree.size(); ++i)
        {
            if (tree[i].cleared)
                continue;
            ParticleUpdateContext* context = again[i] ? prepare(i) : contexts[i];
            if (context != nullptr)
                schedule(i, context);
        }
    }
    dispatcher.KickJobs();
    for (size_t i = waitList.size(); i-- > 0;)
        SyncFence(waitList[i]->GetUpdateFence());
    const ParticleModuleServices& services = GetParticleModuleServices();
    for (ParticleSystem* s : m_Systems)
    {
        // The batch and its flag are written by the system's job: only a finished system is
        // read.
        if (s->IsJobPending() && !IsFenceDone(s->GetUpdateFence()))
            continue;
        ParticleSystemPlayback& p = s->GetPlayback();
        if (!p.raycastBatchPending)
            continue;
        if (services.submitRaycastBatch != nullptr)
            services.submitRaycastBatch(*s, s->GetModules().collision.collisionMode != 0);
        p.raycastBatchPending = false;
    }
}

void ShareParticleStepBudget(const uint64_t* demands, uint64_t* shares, size_t count, uint64_t budget)
{
    if (count == 0)
        return;
    // Every frame of real systems demands less than the budget in all: then each demand is met
    // in the ordered walk below (what is left is never less than the rest's demands), so each
    // share is its demand and an equal part of what none took, without the order.
    uint64_t demanded = 0;
    bool under = true;
    for (size_t i = 0; i < count && under; ++i)
    {
        under = demands[i] <= budget - demanded;
        demanded += under ? demands[i] : 0;
    }
    if (under)
    {
        const uint64_t spread = (budget - demanded) / uint64_t(count);
        for (size_t i = 0; i < count; ++i)
            shares[i] = demands[i] + spread;
        return;
    }
    dynamic_array<size_t> order(kMemTempAlloc);
    order.resize_initialized(count, 0);
    for (size_t i = 0; i < count; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [demands](size_t a, size_t b) {
        return demands[a] != demands[b] ? demands[a] < demands[b] : a < b;
    });
    uint64_t left = budget;
    for (size_t k = 0; k < count; ++k)
    {
        const size_t i = order[k];
        const uint64_t give = std::min(demands[i], left / uint64_t(count - k));
        shares[i] = give;
        left -= give;
    }
    const uint64_t extra = left / uint64_t(count);
    for (size_t i = 0; i < count; ++i)
        shares[i] += extra;
}

float PendingUpdateTime(ParticleSystem& system, float deltaTime)
{
    return std::max(system.GetSettings().simulationSpeed, 0.0f) * deltaTime + system.GetPlayback().accumulatedTime;
}

namespace particlemanager_detail
{
uint64_t Limited(ParticleSystem& system, double count)
{
    const double limit = double(std::min(std::max(system.GetModules().initial.maxNumParticles, int32_t(0)),
                                         int32_t(ParticleBuffer::kMaxParticles)));
    return uint64_t(std::min(std::isfinite(count) && count > 0.0 ? count : 0.0, limit));
}

// What the emitter's move since the last frame makes over distance: the update emits the rate's
// value for the emitter's speed over the frame's time, its speed read as the update reads it.
double DistanceBirths(ParticleSystem& system)
{
    const EmissionModule& em = system.GetModules().emission;
    if (!em.enabled || !(em.rateOverDistance.scalar > 0.0f))
        return 0.0;
    const ParticleSystemPlayback& p = system.GetPlayback();
    float lo, hi;
    GetMinMaxCurveRange(em.rateOverDistance, lo, hi);
    double distance = double(Magnitude(p.localToWorld.GetPosition() - p.previousEmitterPosition));
    if (p.rigidbody.hasRigidbody)
        distance += double(Magnitude(p.rigidbody.previousPosition - p.rigidbody.currentPosition)) +
                    double(Magnitude(p.rigidbody.velocity)) * double(DeltaTimeOf(system));
    return double(std::max(hi, 0.0f)) * double(std::max(system.GetSettings().simulationSpeed, 0.0f)) * distance;
}

// The sub-steps an update of `pending` seconds takes (at most the update's bound).
double StepsOver(float pending)
{
    TimeManager* time = GetTimeManagerPtr();
    const float maxStep = time != nullptr ? time->GetMaximumParticleDeltaTime() : 0.03f;
    double steps = 1.0;
    if (maxStep > 0.0f && pending > maxStep)
        steps = std::min(std::ceil(double(pending) / double(maxStep)), double(kMaxStepsPerUpdate));
    return steps >= 1.0 ? steps : 1.0;
}

// With `repeats`, each burst counted as often as it can fire over the time: once a sub-step at
// most (twice in the step a loop wraps in), within its cycles in each loop the time covers.
double BurstsAndRate(ParticleSystem& system, float pending, bool repeats)
{
    const EmissionModule& em = system.GetModules().emission;
    if (!em.enabled)
        return 0.0;
    float lo, hi;
    GetMinMaxCurveRange(em.rateOverTime, lo, hi);
    double count = double(std::max(hi, 0.0f)) * double(pending);
    const ParticleSystemSettings& S = system.GetSettings();
    double steps = 1.0, loops = 1.0;
    if (repeats)
    {
        steps = StepsOver(pending);
        if (S.looping && S.lengthInSec > 0.0f)
            loops = std::min(std::ceil(double(std::max(pending, 0.0f)) / double(S.lengthInSec)) + 1.0, steps + 1.0);
    }
    for (int32_t k = 0; k < std::min(em.m_BurstCount, int32_t(EmissionModule::kMaxBursts)); ++k)
    {
        const ParticleSystemEmissionBurst& b = em.m_Bursts[k];
        double fires = 1.0;
        if (repeats)
        {
            const double perLoop = b.cycleCount == 1 || !(b.repeatInterval > 0.0f) ? 1.0
                                   : b.cycleCount == 0                            ? steps + loops
                                                                                  : double(b.cycleCount);
            fires = std::min(steps + loops, perLoop * loops);
        }
        count += fires * double(b.maxCount);
    }
    return count;
}
} // namespace particlemanager_detail

uint64_t ExpectedOwnBirths(ParticleSystem& system, float pending)
{
    namespace d = particlemanager_detail;
    return d::Limited(system, d::BurstsAndRate(system, pending, true) + d::DistanceBirths(system));
}

uint64_t ExpectedBirthsPerFeederParticle(ParticleSystem& system, float pending)
{
    namespace d = particlemanager_detail;
    return d::Limited(system, d::BurstsAndRate(system, pending, false) + 1.0);
}

uint64_t ExpectedSpawnParticleSteps(ParticleSystem& sub, float pending, uint64_t spawned)
{
    const uint64_t bound = GetParticleStepBudgets().perUpdate;
    float lo, life;
    GetMinMaxCurveRange(sub.GetModules().initial.startLifetime, lo, life);
    const float step = ParticleFixedTimeStep(sub.GetSettings().useUnscaledTime);
    const double caught = std::min(double(std::max(pending, 0.0f)), double(std::max(life, 0.0f)));
    double catchUps = step > 0.0001f && std::isfinite(caught) ? std::ceil(caught / double(step)) : 0.0;
    catchUps = std::min(catchUps, double(kMaxStepsPerUpdate));
    const double work = double(std::min(spawned, bound)) * (catchUps + 1.0);
    return uint64_t(std::min(work, double(bound)));
}

uint64_t EstimateUpdateParticleSteps(ParticleSystem& system, float deltaTime, uint64_t fed, uint64_t spawning)
{
    const uint64_t bound = GetParticleStepBudgets().perUpdate;
    const ParticleSystemPlayback& p = system.GetPlayback();
    const float pending = PendingUpdateTime(system, deltaTime);
    const double steps = particlemanager_detail::StepsOver(pending);
    const uint64_t held = uint64_t(system.ParticleCount()) + ExpectedOwnBirths(system, pending) +
                          std::min(fed, bound) + 1;
    const uint64_t moved = uint64_t(steps) * held + std::min(spawning, bound);
    const uint64_t expected = 2 * std::max(moved, p.lastFrameStepWork) + kUpdateShareFloor;
    return std::min(expected, bound);
}

void ParticleSystemManager::CompleteAllSystems()
{
    const ParticleSystemHooks& hooks = GetParticleSystemHooks();
    for (size_t i = 0; i < m_Systems.size();)
    {
        ParticleSystem* s = m_Systems[i];
        s->CompletePendingUpdate(false);
        // Messages sent by the completion may have changed the list.
        if (i >= m_Systems.size() || m_Systems[i] != s)
            continue;
        ParticleSystemPlayback& p = s->GetPlayback();
        if (s->ParticleCount() == 0 && p.stopEmitting)
        {
            p.playState = 0;
            if (hooks.dropLights != nullptr)
                hooks.dropLights(*s);
            Remove(*s);
        }
        else
            ++i;
    }
    // Every job of the frame is done: what they took, and the frame said once if a share cut one.
    ParticleStepBudgets::Updates& updates = GetParticleStepBudgets().updates;
    updates.takenLastFrame = updates.taken.load(std::memory_order_relaxed);
    if (updates.cut.exchange(0, std::memory_order_relaxed) != 0)
        SayFrameBudgetCut(updates.cutFrames, 0, "updates", updates.budget,
                          "the largest are cut to their share and the rest of their time is dropped");
}

namespace particlemanager_detail
{
void WaitForRenderJobsHook()
{
    if (ParticleSystemManager* manager = GetParticleSystemManager())
        manager->WaitForRenderJobs();
}

void SimulateHook(ParticleSystem& system, float t, uint32_t flags)
{
    SimulateParticleSystemCharged(system, t, flags);
}

void UpdateBoundsHook(ParticleSystem& system)
{
    UpdateBounds(system);
    PushBoundsToRenderer(system);
}

bool AliveAtHook(ParticleSystem& system, double time)
{
    return AliveAt(system, time);
}

void EmitHook(ParticleSystem& system, int count)
{
    EmitCount(system, count);
}
} // namespace particlemanager_detail

void InstallParticleSimulationHooks()
{
    namespace d = particlemanager_detail;
    ParticleSystemHooks& hooks = GetParticleSystemHooks();
    hooks.completeUpdate = &CompleteSystemOnMainThread;
    hooks.waitForRenderJobs = &d::WaitForRenderJobsHook;
    hooks.prewarm = &Prewarm;
    hooks.supportsProcedural = &ComputeSupportsProcedural;
    hooks.isAliveAtTime = &d::AliveAtHook;
    hooks.cullFromNow = &Cull;
    hooks.simulate = &d::SimulateHook;
    hooks.emit = &d::EmitHook;
    hooks.updateBounds = &d::UpdateBoundsHook;
    hooks.estimatePopulation = &EstimatePopulation;
    hooks.updateEmitterFrame = &UpdateEmitterFrame;
    hooks.moveBoundsWithTransform = &FollowTransform;
}
