// The per-frame steps of the Animators: the prepare step (motion pass on workers, clip events and
// behaviour messages, root motion) and the evaluate step (pose pass on workers, IK passes,
// write-back grouped by hierarchy, property writes), and culling by renderer visibility.
#include "engine/animation/animator/Animator.h"
#include "engine/animation/animator/AnimatorInternal.h"
#include "engine/animation/animator/AnimatorRecorder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/AnimationSetBindings.h"
#include "engine/animation/director/PlayableGraph.h"
#include "engine/animation/kinemo/AvatarConstant.h"
#include "engine/animation/kinemo/AvatarMotion.h"
#include "engine/animation/kinemo/AvatarRuntime.h"
#include "engine/animation/kinemo/ControllerConstant.h"
#include "engine/animation/kinemo/ControllerRuntime.h"
#include "engine/animation/kinemo/Skeleton.h"
#include "engine/animation/kinemo/StateMachine.h"
#include "engine/animation/kinemo/ValueArray.h"
#include "engine/animation/legacy/AnimationEventDelivery.h"
#include "engine/animation/module/PropertyBindingCache.h"
#include "engine/animation/playables/AnimatorControllerPlayable.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/jobs/JobQueue.h"

namespace animatorupdate_detail
{
struct WeightedSource
{
    float weight;
    AnimationPlayable* playable;
};

// An Animator's sources: almost always one or two, kept in place; more spill to the heap.
class SourceList
{
public:
    size_t size() const { return m_Count; }
    const WeightedSource* begin() const { return data(); }
    const WeightedSource* end() const { return data() + m_Count; }
    const WeightedSource& operator[](size_t i) const { return data()[i]; }
    void push_back(const WeightedSource& source) { InsertAt(m_Count, source); }
    void push_front(const WeightedSource& source) { InsertAt(0, source); }

private:
    static const size_t kInPlace = 4;
    const WeightedSource* data() const { return m_Spilled.empty() ? m_InPlace : m_Spilled.data(); }
    void InsertAt(size_t index, const WeightedSource& source)
    {
        if (m_Spilled.empty() && m_Count < kInPlace)
        {
            for (size_t i = m_Count; i > index; --i)
                m_InPlace[i] = m_InPlace[i - 1];
            m_InPlace[index] = source;
            ++m_Count;
            return;
        }
        if (m_Spilled.empty())
            m_Spilled.assign(m_InPlace, m_InPlace + m_Count);
        m_Spilled.insert(m_Spilled.begin() + index, source);
        ++m_Count;
    }

    WeightedSource m_InPlace[kInPlace];
    size_t m_Count = 0;
    dynamic_array<WeightedSource> m_Spilled{kMemTempAlloc};
};

struct AnimatorJob
{
    Animator* animator = nullptr;
    Transform* transform = nullptr;
    SourceList sources;
    float delta = 0.0f;
};

// The step's jobs, one per Animator; the records live in one block sized for the outputs up
// front (there is at most one job per output), so the pointers stay put.
struct JobList
{
    dynamic_array<AnimatorJob*> jobs{kMemTempAlloc};
    AnimatorJob* records = nullptr;
    size_t recordCount = 0;
    size_t recordCapacity = 0;

    void Reserve(size_t count)
    {
        records = static_cast<AnimatorJob*>(QUARN_MALLOC(kMemTempAlloc, sizeof(AnimatorJob) * (count != 0 ? count : 1)));
        recordCapacity = count;
        jobs.reserve(count);
    }
    AnimatorJob* Add()
    {
        AnimatorJob* job = recordCount < recordCapacity ? new (&records[recordCount++]) AnimatorJob()
                                                        : QUARN_NEW(AnimatorJob, kMemTempAlloc)();
        jobs.push_back(job);
        return job;
    }
    ~JobList()
    {
        for (AnimatorJob* job : jobs)
        {
            if (job >= records && job < records + recordCount)
                job->~AnimatorJob();
            else
                QUARN_DELETE(job, kMemTempAlloc);
        }
        if (records != nullptr)
            QUARN_FREE(kMemTempAlloc, records);
    }
};

void CopyRootPose(Animator& animator, Transform& transform)
{
    const Vector3f p = transform.GetPosition();
    const Quaternionf q = transform.GetRotation();
    const Vector3f s = transform.GetWorldScale();
    animator.evaluationSet.RootPose() = kinemo::math::xform{kinemo::math::MakeFloat3(p.x, p.y, p.z),
                                                          kinemo::math::MakeFloat4(q.x, q.y, q.z, q.w),
                                                          kinemo::math::MakeFloat3(s.x, s.y, s.z)};
}

// Evaluates the job's weighted sources into the Animator's output (one full-weight source goes
// straight in; several are accumulated by weight).
void EvaluateSources(AnimatorJob& job, bool motionPass)
{
    Animator& animator = *job.animator;
    AnimationNodeOutput* out = animator.evaluationSet.output;
    const AnimationBindingContext& context = animator.bindingContext;
    if (out == nullptr || context.bindings == nullptr)
        return;
    AnimationEvalInput input;
    input.deltaTime = animator.evaluationSet.deltaTime;
    const bool single = job.sources.size() == 1 && job.sources[0].weight == 1.0f;
    kinemo::memory::KinemoAllocator temp(kMemTempJobAlloc);
    AnimationNodeOutput* scratch = single ? nullptr : CreateAnimationNodeOutput(context, temp);
    if (!single && out->values != nullptr && context.defaults != nullptr)
        kinemo::ValueArrayCopy(*context.defaults, *out->values);
    float total = 0.0f;
    for (const WeightedSource& source : job.sources)
    {
        AnimationPlayable& playable = *source.playable;
        // Only a tree whose memory is dirty (or missing) is prepared again.
        if ((playable.memoryDirty || playable.subtreeDirty || !playable.memoryAllocated) &&
            !PrepareAnimationTree(playable, context))
            continue;
        if (motionPass && playable.rebindRequested)
            playable.SnapshotPoses(context, *out);
        AnimationNodeOutput& target = single ? *out : *scratch;
        if (motionPass)
            playable.EvaluateMotion(context, input, target);
        else
            playable.EvaluatePose(context, input, target);
        if (single || target.values == nullptr || out->values == nullptr)
            continue;
        // Weighted sum of the float values and transform values: positions and scales by weight,
        // rotations by normalised weighted quaternion sums.
        kinemo::ValueArray& dst = *out->values;
        const kinemo::ValueArray& src = *target.values;
        const float w = source.weight;
        total += w;
        const float keep = total > 0.0f ? 1.0f - w / total : 0.0f;
        for (uint32_t i = 0; i < dst.m_FloatCount && i < src.m_FloatCount; ++i)
            dst.m_FloatValues[i] = dst.m_FloatValues[i] * keep + src.m_FloatValues[i] * (1.0f - keep);
        for (uint32_t i = 0; i < dst.m_PositionCount && i < src.m_PositionCount; ++i)
        {
            kinemo::math::float3& a = dst.m_PositionValues[i];
            const kinemo::math::float3& b = src.m_PositionValues[i];
            a = kinemo::math::MakeFloat3(a.x * keep + b.x * (1 - keep), a.y * keep + b.y * (1 - keep),
                                         a.z * keep + b.z * (1 - keep));
        }
        for (uint32_t i = 0; i < dst.m_ScaleCount && i < src.m_ScaleCount; ++i)
        {
            kinemo::math::float3& a = dst.m_ScaleValues[i];
            const kinemo::math::float3& b = src.m_ScaleValues[i];
            a = kinemo::math::MakeFloat3(a.x * keep + b.x * (1 - keep), a.y * keep + b.y * (1 - keep),
                                         a.z * keep + b.z * (1 - keep));
        }
        for (uint32_t i = 0; i < dst.m_QuaternionCount && i < src.m_QuaternionCount; ++i)
        {
            kinemo::math::float4& a = dst.m_QuaternionValues[i];
            kinemo::math::float4 b = src.m_QuaternionValues[i];
            if (a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0.0f)
                b = kinemo::math::MakeFloat4(-b.x, -b.y, -b.z, -b.w);
            const Quaternionf q = NormalizeSafe(Quaternionf(a.x * keep + b.x * (1 - keep), a.y * keep + b.y * (1 - keep),
                                                       a.z * keep + b.z * (1 - keep), a.w * keep + b.w * (1 - keep)));
            a = kinemo::math::MakeFloat4(q.x, q.y, q.z, q.w);
        }
        if (motionPass && target.motion != nullptr && out->motion != nullptr)
        {
            // Root motion by weight: velocities and the delta time they cover.
            kinemo::ClipMotionOutput& m = *out->motion;
            const kinemo::ClipMotionOutput& n = *target.motion;
            auto mix = [keep](kinemo::math::float4& a, const kinemo::math::float4& b) {
                a = kinemo::math::MakeFloat4(a.x * keep + b.x * (1 - keep), a.y * keep + b.y * (1 - keep),
                                             a.z * keep + b.z * (1 - keep), 0.0f);
            };
            mix(m.velocity, n.velocity);
            mix(m.angularVelocity, n.angularVelocity);
            m.deltaTime = m.deltaTime * keep + n.deltaTime * (1 - keep);
        }
    }
    if (scratch != nullptr)
        DestroyAnimationNodeOutput(scratch, temp);
}

std::atomic<bool> g_MotionPassForced{false};

// Whether the job's motion pass may be left out: nothing reads its results (no root motion, no
// human pose, no IK, no bound root transform) and the one source is the Animator's own
// controller at full weight, whose pose pass writes every transform value and samples the clips
// the motion pass would have sampled.
bool SkipsMotionPass(const AnimatorJob& job)
{
    const Animator& a = *job.animator;
    return !g_MotionPassForced.load(std::memory_order_relaxed) && !AnimatorPoseNeedsMotionPass(a) &&
           job.sources.size() == 1 && job.sources[0].weight == 1.0f && a.controllerPlayable != nullptr &&
           job.sources[0].playable == static_cast<AnimationPlayable*>(a.controllerPlayable);
}

// What the motion pass leaves for the pose pass besides its evaluation, for a job that skips
// it: the tree's memory, the poses kept across a rebind and the controller's parameter defaults.
void PrepareSourcesWithoutMotion(AnimatorJob& job)
{
    Animator& animator = *job.animator;
    AnimationNodeOutput* out = animator.evaluationSet.output;
    const AnimationBindingContext& context = animator.bindingContext;
    if (out == nullptr || context.bindings == nullptr)
        return;
    AnimationPlayable& playable = *job.sources[0].playable;
    if ((playable.memoryDirty || playable.subtreeDirty || !playable.memoryAllocated) &&
        !PrepareAnimationTree(playable, context))
        return;
    if (playable.rebindRequested)
        playable.SnapshotPoses(context, *out);
    animator.controllerPlayable->CopyCurveParametersToDefaults();
}

// The motion pass of one Animator and its root motion results (worker thread).
void MotionJob(void* userData, uint32_t index)
{
    AnimatorJob& job = *static_cast<JobList*>(userData)->jobs[index];
    Animator& a = *job.animator;
    if (!a.IsInitialised())
        return;
    CopyRootPose(a, *job.transform);
    a.deltaPosition = Vector3f(0, 0, 0);
    a.velocity = Vector3f(0, 0, 0);
    a.angularVelocity = Vector3f(0, 0, 0);
    a.deltaRotation = Quaternionf(0, 0, 0, 1);
    if (SkipsMotionPass(job))
        PrepareSourcesWithoutMotion(job);
    else
        EvaluateSources(job, true);
    const AnimationBindingContext& context = a.bindingContext;
    AnimationNodeOutput* out = a.evaluationSet.output;
    if (!(context.writesGenericRootMotion || context.isHuman) || out == nullptr || out->motion == nullptr)
    {
        a.pendingEvents.clear();
        for (const WeightedSource& source : job.sources)
            if (source.weight == 1.0f && (a.stateFlags & kAnimatorFiringEvents) == 0)
                source.playable->CollectClipEvents(a.pendingEvents, 1.0f);
        return;
    }
    kinemo::ClipMotionOutput& motion = *out->motion;
    const float dt = a.evaluationSet.deltaTime;
    // The clips' motion over this step: their velocities over the avatar input's delta time.
    motion.deltaTime = dt;
    motion.deltaX = kinemo::DeltaXFromMotion(motion);
    // A human's root motion keeps the pivot between its feet where it was, as far as the feet
    // pivot setting asks; the pivot and the first-evaluation state live in the avatar workspace.
    if (context.isHuman)
    {
        AnimatorWorkspace& memory =
            a.evaluationSet.workspace != nullptr ? *a.evaluationSet.workspace : a.evaluationSet.fallbackWorkspace;
        kinemo::UpdateFirstEvaluation(memory, dt);
        kinemo::math::float3 d = motion.deltaX.t;
        kinemo::ApplyFeetPivot(a.evaluationSet.target.feetPivotActive, memory, motion, d, motion.deltaX.q);
        motion.deltaX.t = d;
    }
    const kinemo::math::xform& root = a.evaluationSet.RootPose();
    const Quaternionf R(root.q.x, root.q.y, root.q.z, root.q.w);
    const Vector3f S(root.s.x, root.s.y, root.s.z);
    // A human's motion is in its own units: the human scale makes it the rig's.
    const float h = context.isHuman ? a.GetHumanScale() : 1.0f;
    const Vector3f t(motion.deltaX.t.x * h * S.x, motion.deltaX.t.y * h * S.y, motion.deltaX.t.z * h * S.z);
    a.deltaPosition = RotateVectorByQuat(R, t);
    a.deltaRotation = NormalizeSafe(Quaternionf(motion.deltaX.q.x, motion.deltaX.q.y, motion.deltaX.q.z, motion.deltaX.q.w));
    if (!a.evaluationSet.linearVelocityBlending && dt != 0.0f)
    {
        a.velocity = Vector3f(a.deltaPosition.x / dt, a.deltaPosition.y / dt, a.deltaPosition.z / dt);
        // The rotation vector of the delta rotation (the short way round) over the delta time.
        Quaternionf q = a.deltaRotation;
        if (q.w < 0.0f)
            q = Quaternionf(-q.x, -q.y, -q.z, -q.w);
        const float s = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
        const float angle = 2.0f * std::atan2(s, q.w);
        const float k = s > 1e-12f ? angle / s / dt : 0.0f;
        a.angularVelocity = RotateVectorByQuat(R, Vector3f(q.x * k, q.y * k, q.z * k));
    }
    // Integrate into the root pose.
    const Vector3f P(root.t.x + a.deltaPosition.x, root.t.y + a.deltaPosition.y, root.t.z + a.deltaPosition.z);
    const Quaternionf newR = NormalizeSafe(R * a.deltaRotation);
    a.evaluationSet.RootPose().t = kinemo::math::MakeFloat3(P.x, P.y, P.z);
    a.evaluationSet.RootPose().q = kinemo::math::MakeFloat4(newR.x, newR.y, newR.z, newR.w);
    a.targetPosition = P;
    a.targetRotation = newR;
    const kinemo::math::float3& pivot =
        (a.evaluationSet.workspace != nullptr ? *a.evaluationSet.workspace : a.evaluationSet.fallbackWorkspace).m_Pivot;
    a.pivotPosition = P + RotateVectorByQuat(newR, Vector3f(pivot.x * h * S.x, pivot.y * h * S.y, pivot.z * h * S.z));
    a.pendingEvents.clear();
    for (const WeightedSource& source : job.sources)
        if (source.weight == 1.0f && (a.stateFlags & kAnimatorFiringEvents) == 0)
            source.playable->CollectClipEvents(a.pendingEvents, 1.0f);
}

void PoseJob(void* userData, uint32_t index)
{
    AnimatorJob& job = *static_cast<JobList*>(userData)->jobs[index];
    if (!job.animator->IsInitialised())
        return;
    CopyRootPose(*job.animator, *job.transform);
    EvaluateSources(job, false);
}

// Without a transform hierarchy only the exposed transforms exist: the skeleton's pose is made
// from the default pose and the set's curves that drive skeleton nodes (a generic avatar's root
// is the workspace's root pose), made global, and each exposed transform gets its node's pose
// relative to the root pose as its local pose (scale only where a curve drives the node's scale).
void WriteBackExposed(Animator& a, const AnimatorGenericBindings& bindings, const kinemo::ValueArray& v)
{
    AvatarEvaluationSet& set = a.evaluationSet;
    const kinemo::AvatarConstant* constant = set.avatarConstant;
    const kinemo::skeleton::Skeleton* skeleton = constant != nullptr ? constant->m_AvatarSkeleton.Get() : nullptr;
    const kinemo::skeleton::SkeletonPose* defaults =
        constant != nullptr ? (constant->m_DefaultPose.Get() != nullptr ? constant->m_DefaultPose.Get()
                                                                        : constant->m_AvatarSkeletonPose.Get())
                            : nullptr;
    if (skeleton == nullptr || set.globalPose == nullptr || defaults == nullptr || defaults->m_Count < skeleton->m_Count ||
        set.globalPose->m_Count < skeleton->m_Count || skeleton->m_Count == 0)
        return;
    kinemo::memory::KinemoAllocator temp(kMemTempJobAlloc);
    kinemo::skeleton::SkeletonPose* local = kinemo::skeleton::CreateSkeletonPose(*skeleton, temp);
    if (local == nullptr)
        return;
    kinemo::skeleton::CopySkeletonPose(*defaults, *local);
    dynamic_array<uint8_t> scaled(kMemTempJobAlloc);
    scaled.resize_initialized(skeleton->m_Count, 0);
    const AnimationSetBindings* setBindings = set.setBindings;
    const uint64_t keyCount = setBindings != nullptr ? setBindings->transformBindingCount : 0;
    for (uint64_t i = 0; i < keyCount && i < bindings.transforms.size(); ++i)
    {
        const TransformBindingEntry& entry = bindings.transforms[size_t(i)];
        if (entry.skeletonNode == -2)
            entry.skeletonNode = kinemo::skeleton::FindSkeletonNode(*skeleton, setBindings->transformBindings[i].path);
        const int32_t node = entry.skeletonNode;
        if (node < 0 || uint32_t(node) >= skeleton->m_Count)
            continue;
        kinemo::math::xform& x = local->m_X[node];
        if (entry.kind == 1 && uint32_t(entry.valueIndex) < v.m_PositionCount)
            x.t = v.m_PositionValues[entry.valueIndex];
        else if (entry.kind == 2 && uint32_t(entry.valueIndex) < v.m_QuaternionCount)
            x.q = v.m_QuaternionValues[entry.valueIndex];
        else if (entry.kind == 3 && uint32_t(entry.valueIndex) < v.m_ScaleCount)
        {
            x.s = v.m_ScaleValues[entry.valueIndex];
            scaled[size_t(node)] = 1;
        }
    }
    const kinemo::math::xform root = set.RootPose();
    if (!kinemo::AvatarConstantIsHuman(*constant))
        local->m_X[0] = root;
    kinemo::skeleton::SkeletonPoseComputeGlobal(*skeleton, *local, *set.globalPose);
    kinemo::skeleton::DestroySkeletonPose(local, temp);
    for (const SkeletonBindings::Exposed& exposed : set.skeleton.exposed)
    {
        if (exposed.transform == nullptr || exposed.node < 0 || uint32_t(exposed.node) >= skeleton->m_Count)
            continue;
        kinemo::math::xform relative;
        kinemo::math::XformInvMul(root, set.globalPose->m_X[exposed.node], relative);
        exposed.transform->SetLocalPositionWithoutNotification(Vector3f(relative.t.x, relative.t.y, relative.t.z));
        exposed.transform->SetLocalRotationWithoutNotification(
            NormalizeSafe(Quaternionf(relative.q.x, relative.q.y, relative.q.z, relative.q.w)));
        if (scaled[size_t(exposed.node)] != 0)
            exposed.transform->SetLocalScaleWithoutNotification(Vector3f(relative.s.x, relative.s.y, relative.s.z));
    }
    set.poseWritten = true;
}

void WriteBackAnimator(Animator& a)
{
    if (!a.IsInitialised() || !a.evaluationSet.writeBackPending)
        return;
    a.evaluationSet.writeBackPending = false;
    const AnimatorGenericBindings* bindings = a.evaluationSet.genericBindings;
    const AnimationNodeOutput* out = a.evaluationSet.output;
    if (bindings == nullptr || out == nullptr || out->values == nullptr)
        return;
    const kinemo::ValueArray& v = *out->values;
    if (!a.HasTransformHierarchy())
    {
        WriteBackExposed(a, *bindings, v);
        return;
    }
    // The value arrays are read once: the transform writes cannot move them, but the compiler
    // cannot know it and would decode the blob offsets again for every bone.
    const kinemo::math::float3* positions = v.m_PositionValues.Get();
    const kinemo::math::float4* rotations = v.m_QuaternionValues.Get();
    const kinemo::math::float3* scales = v.m_ScaleValues.Get();
    const uint32_t positionCount = v.m_PositionCount, rotationCount = v.m_QuaternionCount, scaleCount = v.m_ScaleCount;
    const size_t count = bindings->transforms.size();
    if (bindings->accessEpoch != GetTransformPlacementEpoch() || bindings->accesses.size() != count)
        return; // WriteBack refreshes them on the main thread first
    const TransformBindingEntry* entries = bindings->transforms.data();
    const TransformAccess* accesses = bindings->accesses.data();
    for (size_t i = 0; i < count; ++i)
    {
        const TransformAccess at = accesses[i];
        if (at.hierarchy == nullptr)
            continue;
        const TransformBindingEntry& entry = entries[i];
        const uint32_t index = uint32_t(entry.valueIndex);
        if (entry.kind == 1 && index < positionCount)
        {
            const kinemo::math::float3& x = positions[index];
            SetLocalPositionWithoutNotification(at, Vector3f(x.x, x.y, x.z));
        }
        else if (entry.kind == 2 && index < rotationCount)
        {
            const kinemo::math::float4& q = rotations[index];
            SetLocalRotationWithoutNotification(at, NormalizeSafe(Quaternionf(q.x, q.y, q.z, q.w)));
        }
        else if (entry.kind == 3 && index < scaleCount)
        {
            const kinemo::math::float3& x = scales[index];
            SetLocalScaleWithoutNotification(at, Vector3f(x.x, x.y, x.z));
        }
    }
}

// Main thread, before the write-back jobs: each bound bone's {hierarchy, node} again once the
// placement count moved. A bone destroyed since the binding (its id no longer names it) is
// written no more: its Transform is gone.
void RefreshWriteBackAccesses(Animator& a)
{
    if (!a.IsInitialised() || !a.evaluationSet.writeBackPending)
        return;
    const uint64_t epoch = GetTransformPlacementEpoch();
    if (!a.HasTransformHierarchy())
    {
        // The exposed transforms: a destroyed one is dropped here, the jobs write the rest.
        SkeletonBindings& skeleton = a.evaluationSet.skeleton;
        if (skeleton.exposedEpoch != epoch)
            for (SkeletonBindings::Exposed& exposed : skeleton.exposed)
                exposed.transform = LiveBoundTransform(exposed.transform, exposed.transformID);
        skeleton.exposedEpoch = epoch;
        return;
    }
    const AnimatorGenericBindings* bindings = a.evaluationSet.genericBindings;
    if (bindings == nullptr)
        return;
    const size_t count = bindings->transforms.size();
    if (bindings->accessEpoch == epoch && bindings->accesses.size() == count)
        return;
    Transform* own = &a.GetGameObject().GetTransform();
    TransformHierarchy* block = own->GetHierarchy();
    if (bindings->accesses.size() == count && bindings->accessEpoch != ~uint64_t(0) && block != nullptr &&
        block == bindings->accessBlock && block->placementStamp <= bindings->accessEpoch)
    {
        bindings->accessEpoch = epoch;
        return;
    }
    bindings->accesses.resize_uninitialized(count);
    bool oneBlock = block != nullptr;
    for (size_t i = 0; i < count; ++i)
    {
        Transform* transform = bindings->transforms[i].LiveTransform();
        const TransformAccess at =
            transform != nullptr && transform != own ? transform->GetTransformAccess() : TransformAccess{nullptr, 0};
        bindings->accesses[i] = at;
        if (at.hierarchy != nullptr && at.hierarchy != block)
            oneBlock = false;
    }
    bindings->accessBlock = oneBlock ? block : nullptr;
    bindings->accessEpoch = epoch;
}

// Numbers each collection of a step's jobs (never 0, the stamp of an Animator not collected).
std::atomic<uint64_t> g_CollectStamp{0};

// An Animator's step is about a microsecond on a small rig. A helper is worth it from about a
// hundred: below that, its wake-up and the Animators' data moving between cores cost more than
// the split saves (100 Animators run inline in about two thirds of the split frame's time).
const uint32_t kMinAnimatorsPerJob = 128;

// One group per transform hierarchy: one worker job writes all Animators of a hierarchy.
struct WriteBackGroups
{
    dynamic_array<AnimatorJob*> sorted{kMemTempAlloc};
    dynamic_array<uint32_t> starts{kMemTempAlloc}; // group g is [starts[g], starts[g + 1])
};

void BuildGroups(const JobList& list, WriteBackGroups& groups)
{
    groups.sorted.assign(list.jobs.begin(), list.jobs.end());
    std::stable_sort(groups.sorted.begin(), groups.sorted.end(), [](const AnimatorJob* x, const AnimatorJob* y) {
        return reinterpret_cast<uintptr_t>(x->transform->GetHierarchy()) <
               reinterpret_cast<uintptr_t>(y->transform->GetHierarchy());
    });
    for (uint32_t i = 0; i < groups.sorted.size(); ++i)
        if (i == 0 || groups.sorted[i]->transform->GetHierarchy() != groups.sorted[i - 1]->transform->GetHierarchy())
            groups.starts.push_back(i);
    groups.starts.push_back(uint32_t(groups.sorted.size()));
}

void WriteBackGroupJob(void* userData, uint32_t index)
{
    WriteBackGroups& groups = *static_cast<WriteBackGroups*>(userData);
    for (uint32_t i = groups.starts[index]; i < groups.starts[index + 1]; ++i)
        WriteBackAnimator(*groups.sorted[i]->animator);
}

void WriteBack(const JobList& list)
{
    if (list.jobs.empty())
        return;
    for (AnimatorJob* job : list.jobs)
        RefreshWriteBackAccesses(*job->animator);
    WriteBackGroups groups;
    BuildGroups(list, groups);
    RunJobForEach(&WriteBackGroupJob, &groups, uint32_t(groups.starts.size() - 1), kMinAnimatorsPerJob);
}

void RunJobs(JobList& list, JobForEachFunc function)
{
    if (list.jobs.empty())
        return;
    RunJobForEach(function, &list, uint32_t(list.jobs.size()), kMinAnimatorsPerJob);
}

void FireClipEvents(Animator& a)
{
    if ((a.stateFlags & kAnimatorFiringEvents) != 0)
        return;
    a.stateFlags |= kAnimatorFiringEvents;
    dynamic_array<AnimationClipEventRecord> events(a.pendingEvents);
    a.pendingEvents.clear();
    if (a.fireEvents)
        for (const AnimationClipEventRecord& record : events)
        {
            if (!a.IsInitialised() || record.clip == nullptr)
                break;
            AnimationEventStepInfo info;
            info.clip = record.clip;
            info.currentTime = record.time;
            info.previousTime = record.previousTime;
            info.stateInfo = record.stateInfo;
            info.speed = record.speed;
            info.includeZeroTimeInLastPass = record.fireAtEnd;
            FireAnimationEvents(*record.clip, info, &a);
        }
    a.stateFlags &= ~uint32_t(kAnimatorFiringEvents);
}

void ApplyRootMotionStep(Animator& a)
{
    a.stateFlags |= kAnimatorInRootMotion;
    GameObject& go = a.GetGameObject();
    bool sentMove = false;
    if (go.WillHandleMessage(Messages::kOnAnimatorMove))
    {
        MessageData data;
        go.SendMessage(Messages::kOnAnimatorMove, data);
        sentMove = true;
    }
    bool behaviourMoved = false;
    {
        ObjectFlagsScope scope(SetObjectRestrictionFlags(GetObjectRestrictionFlags() | 1u));
        behaviourMoved = a.SendStateMachineBehaviourMessages(8);
    }
    if (a.IsInitialised())
    {
        if (!sentMove && !behaviourMoved && a.m_ApplyRootMotion)
            a.ApplyBuiltinRootMotion();
        if (a.evaluationSet.genericBindings != nullptr)
            a.WriteRootBindings(a.m_ApplyRootMotion);
    }
    a.stateFlags &= ~uint32_t(kAnimatorInRootMotion);
}

// Playback steps the restored controller by the remainder of the requested time; a recording
// with a negative speed walks back through its frames instead of recording.
void StepRecorder(Animator& a, AnimatorJob& job)
{
    AnimatorControllerPlayable* playable = a.controllerPlayable;
    if (a.recorderMode == 2 && a.speed < 0.0f && playable != nullptr)
    {
        AvatarPlayback* recorder = a.GetRecorder();
        const float from = recorder != nullptr && recorder->currentIndex >= 0
                               ? recorder->frames[size_t(recorder->currentIndex)].time
                               : -1.0f;
        a.PlaybackAt(from + job.delta * a.speed);
    }
    else if (a.recorderMode != 1 || playable == nullptr)
        return;
    const float remainder = a.playbackRemainder;
    a.playbackRemainder = 0.0f;
    if (playable->IsValid())
        playable->StepStateMachines(remainder);
    job.delta = remainder;
}

void FinishEvaluation(Animator& a, float delta)
{
    if (!a.IsAttached() || !a.GetGameObject().IsActive())
        return;
    a.stateFlags |= kAnimatorWritingBack;
    if (a.IsInitialised())
    {
        const AnimatorGenericBindings* bindings = a.evaluationSet.genericBindings;
        const AnimationNodeOutput* out = a.evaluationSet.output;
        if (out != nullptr && out->values != nullptr)
        {
            const kinemo::ValueArray& v = *out->values;
            for (size_t i = 0; i < bindings->floats.size() && i < v.m_FloatCount; ++i)
                if (bindings->floats[i] != nullptr)
                    SetBoundFloat(*bindings->floats[i], v.m_FloatValues[i]);
            for (size_t i = 0; i < bindings->objects.size() && i < v.m_IntCount; ++i)
                if (bindings->objects[i] != nullptr)
                    SetBoundObject(*bindings->objects[i], v.m_IntValues[i]);
        }
        a.GetGameObject().GetTransform().FlushPendingChangeMessages(a.m_UpdateMode == 1 ? 0x40 : 0);
        if (a.recorderMode == 2 && a.m_Controller.GetInstanceID() != 0 && a.controllerPlayable != nullptr &&
            !(a.speed < 0.0f))
            a.RecordFrame(a.speed * delta);
        if (delta != 0.0f)
            a.evaluationSet.refreshWhileCulled = false;
    }
    a.stateFlags &= ~uint32_t(kAnimatorWritingBack);
}
} // namespace animatorupdate_detail

bool AnimatorPoseNeedsMotionPass(const Animator& animator)
{
    const AnimationBindingContext& context = animator.bindingContext;
    if (context.writesGenericRootMotion || context.isHuman || context.ikPass)
        return true;
    // The root step writes the bound root transform from the motion pass's values.
    const AnimatorGenericBindings* bindings = animator.evaluationSet.genericBindings;
    return bindings != nullptr &&
           (bindings->rootPositionIndex >= 0 || bindings->rootRotationIndex >= 0 || bindings->rootScaleIndex >= 0);
}

void SetAnimatorMotionPassForced(bool forced)
{
    animatorupdate_detail::g_MotionPassForced.store(forced, std::memory_order_relaxed);
}

void AnimatorPrepareStep(const dynamic_array<PlayableOutput*>& outputs)
{
    UpdateAnimators(outputs, true, false, false);
}

void AnimatorEvaluateStep(const dynamic_array<PlayableOutput*>& outputs)
{
    UpdateAnimators(outputs, false, true, false);
}

void UpdateAnimators(const dynamic_array<PlayableOutput*>& outputs, bool prepare, bool evaluate, bool forced)
{
    namespace d = animatorupdate_detail;
    if (outputs.empty())
        return;
    const float delta = outputs[0]->graph != nullptr ? float(outputs[0]->graph->lastDeltaTime) : 0.0f;
    TimeManager* time = GetTimeManagerPtr();
    const float unscaled = time != nullptr ? time->GetUnscaledDeltaTime() : delta;
    const bool playing = IsWorldPlayingThisFrame();

    auto collect = [&](d::JobList& list, bool evaluateStep) {
        const uint64_t stamp = d::g_CollectStamp.fetch_add(1, std::memory_order_relaxed) + 1;
        for (PlayableOutput* base : outputs)
        {
            AnimationPlayableOutput* out = static_cast<AnimationPlayableOutput*>(base);
            Animator* a = static_cast<Animator*>(out->GetTarget());
            if (out->IsHandledElsewhere() || a == nullptr || out->GetSourcePlayable() == nullptr)
                continue;
            if (!a->GetEnabled() && !forced)
                continue;
            if (!a->EnsureInitialised())
                continue;
            if (!evaluateStep && !a->visible && a->m_CullingMode == kCullingCompletely &&
                !a->evaluationSet.refreshWhileCulled)
                continue;
            if (evaluateStep && !a->visible)
                continue;
            AnimationPlayable* root = out->GetEvaluationRoot();
            if (root == nullptr)
                continue;
            // A tree asking to be prepared may have been wired into a cycle since (its evaluation
            // and clip events walk it by recursion): such a tree is left out until it is mended.
            if ((root->memoryDirty || root->subtreeDirty || !root->memoryAllocated) && !AnimationTreeIsAcyclic(*root))
                continue;
            // One job per Animator: an Animator with several outputs finds its job by its stamp.
            d::AnimatorJob* job =
                a->collectStamp == stamp ? static_cast<d::AnimatorJob*>(a->collectJob) : nullptr;
            if (job == nullptr)
            {
                job = list.Add();
                a->collectStamp = stamp;
                a->collectJob = job;
                job->animator = a;
                job->transform = &a->GetGameObject().GetTransform();
                job->delta = a->m_UpdateMode == 2 && playing ? unscaled : delta;
            }
            // The Animator's own controller playable goes first.
            const d::WeightedSource source{out->GetWeight(), root};
            if (root == static_cast<AnimationPlayable*>(a->controllerPlayable))
                job->sources.push_front(source);
            else
                job->sources.push_back(source);
        }
    };

    if (prepare)
    {
        for (PlayableOutput* base : outputs)
        {
            AnimationPlayableOutput* out = static_cast<AnimationPlayableOutput*>(base);
            if (out->GetTarget() != nullptr && out->GetSourcePlayable() == nullptr)
                static_cast<Animator*>(out->GetTarget())->EnsureInitialised();
        }
        d::JobList list;
        list.Reserve(outputs.size());
        collect(list, false);
        for (d::AnimatorJob* job : list.jobs)
        {
            Animator& a = *job->animator;
            d::StepRecorder(a, *job);
            a.evaluationSet.deltaTime = job->delta;
            a.evaluationSet.target.deltaTime = job->delta;
            a.evaluationSet.linearVelocityBlending = a.m_LinearVelocityBlending;
            if (!a.evaluationSet.poseReaders.IsNull())
                SyncFence(a.evaluationSet.poseReaders);
            a.evaluationSet.poseWritten = false;
        }
        d::RunJobs(list, &d::MotionJob);
        for (d::AnimatorJob* job : list.jobs)
            if (job->animator->IsInitialised())
                job->animator->TargetMatchingStep(job->delta);
        {
            ObjectFlagsScope scope(SetObjectRestrictionFlags(GetObjectRestrictionFlags() | 1u));
            for (d::AnimatorJob* job : list.jobs)
            {
                if (!job->animator->IsInitialised())
                    continue;
                d::FireClipEvents(*job->animator);
                if (job->animator->IsInitialised())
                    job->animator->SendStateMachineBehaviourMessages(7);
            }
        }
        for (d::AnimatorJob* job : list.jobs)
        {
            Animator& a = *job->animator;
            for (AnimatorControllerPlayable* playable : a.controllerPlayables)
                playable->MarkFirstFrameDone();
            if (!a.IsInitialised())
                continue;
            d::ApplyRootMotionStep(a);
            if (!a.visible && delta != 0.0f)
                a.evaluationSet.refreshWhileCulled = false;
        }
    }
    if (evaluate)
    {
        d::JobList list;
        list.Reserve(outputs.size());
        collect(list, true);
        int32_t passes = 0;
        for (d::AnimatorJob* job : list.jobs)
        {
            job->animator->evaluationSet.writeBackPending = true;
            passes = std::max(passes, job->animator->maxLayerCount);
            if (job->animator->bindingContext.isHuman)
            {
                job->animator->evaluationSet.firstPass = true;
                job->animator->evaluationSet.solveNeeded = true;
            }
        }
        d::RunJobs(list, &d::PoseJob);
        // IK passes: scripts and behaviours of human Animators hear each layer with the IK flag.
        for (int32_t layer = 0; layer < passes; ++layer)
            for (d::AnimatorJob* job : list.jobs)
            {
                Animator& a = *job->animator;
                if (!a.IsInitialised() || !a.bindingContext.isHuman)
                    continue;
                bool noted = false;
                for (AnimatorControllerPlayable* playable : a.controllerPlayables)
                {
                    const kinemo::ControllerConstant* constant = playable->GetEvaluation().constant;
                    if (constant == nullptr || uint32_t(layer) >= constant->m_LayerCount)
                        continue;
                    const kinemo::LayerConstant* record = constant->m_LayerArray[layer].Get();
                    if (record != nullptr && record->m_IKPass)
                        noted = true;
                }
                if (noted)
                    a.OnAnimatorIK(layer);
                a.evaluationSet.firstPass = false;
                a.evaluationSet.solveNeeded = noted;
            }
        d::WriteBack(list);
        for (d::AnimatorJob* job : list.jobs)
            if (job->animator->IsInitialised() && job->animator->bindingContext.isHuman)
                job->animator->SolveHumanPose();
        ObjectFlagsScope scope(SetObjectRestrictionFlags(GetObjectRestrictionFlags() | 1u));
        for (d::AnimatorJob* job : list.jobs)
            d::FinishEvaluation(*job->animator, delta);
    }
}

// ---- root motion -------------------------------------------------------------------------------

void Animator::WriteRootBindings(bool skipPositionRotation)
{
    const AnimatorGenericBindings* bindings = evaluationSet.genericBindings;
    const AnimationNodeOutput* out = evaluationSet.output;
    if (bindings == nullptr || out == nullptr || out->values == nullptr)
        return;
    if (bindings->rootPositionIndex < 0 && bindings->rootRotationIndex < 0 && bindings->rootScaleIndex < 0)
        return;
    Transform& transform = GetGameObject().GetTransform();
    const kinemo::ValueArray& v = *out->values;
    if (!skipPositionRotation)
    {
        if (bindings->rootPositionIndex >= 0 && uint32_t(bindings->rootPositionIndex) < v.m_PositionCount)
        {
            const kinemo::math::float3& x = v.m_PositionValues[bindings->rootPositionIndex];
            transform.SetLocalPositionWithoutNotification(Vector3f(x.x, x.y, x.z));
        }
        if (bindings->rootRotationIndex >= 0 && uint32_t(bindings->rootRotationIndex) < v.m_QuaternionCount)
        {
            const kinemo::math::float4& q = v.m_QuaternionValues[bindings->rootRotationIndex];
            transform.SetLocalRotationWithoutNotification(NormalizeSafe(Quaternionf(q.x, q.y, q.z, q.w)));
        }
    }
    if (bindings->rootScaleIndex >= 0 && uint32_t(bindings->rootScaleIndex) < v.m_ScaleCount)
    {
        const kinemo::math::float3& x = v.m_ScaleValues[bindings->rootScaleIndex];
        transform.SetLocalScaleWithoutNotification(Vector3f(x.x, x.y, x.z));
    }
    transform.FlushPendingChangeMessages(m_UpdateMode == 1 ? 0x40 : 0);
}

void Animator::ApplyBuiltinRootMotion()
{
    if ((stateFlags & kAnimatorInRootMotion) == 0 || !IsInitialised())
        return;
    const kinemo::math::float4& q = evaluationSet.RootPose().q;
    RootMotionData motion;
    motion.deltaPosition = deltaPosition;
    motion.targetRotation = NormalizeSafe(Quaternionf(q.x, q.y, q.z, q.w));
    motion.gravityWeight = evaluationSet.output != nullptr && evaluationSet.output->humanPose != nullptr &&
                                   evaluationSet.output->motion != nullptr
                               ? evaluationSet.output->motion->gravityWeight
                               : 0.0f;
    MessageData data;
    data.type = Messages::kOnAnimatorMoveBuiltin.parameterType;
    data.pointer = &motion;
    GetGameObject().SendMessage(Messages::kOnAnimatorMoveBuiltin, data);
    if (motion.consumed)
        return;
    if (velocity.x == 0 && velocity.y == 0 && velocity.z == 0 && angularVelocity.x == 0 && angularVelocity.y == 0 &&
        angularVelocity.z == 0)
        return;
    MoveTransformToRoot();
}

void Animator::MoveTransformToRoot()
{
    Transform& transform = GetGameObject().GetTransform();
    const kinemo::math::xform& root = evaluationSet.RootPose();
    const Vector3f p(root.t.x, root.t.y, root.t.z);
    const Quaternionf q = NormalizeSafe(Quaternionf(root.q.x, root.q.y, root.q.z, root.q.w));
    if (transform.GetPosition() == p && transform.GetRotation() == q)
        return;
    transform.SetPositionAndRotationWithoutNotification(p, q);
    transform.SendTransformChanged(3);
}

void Animator::OnAnimatorIK(int32_t layer)
{
    stateFlags |= kAnimatorInIK;
    GameObject& go = GetGameObject();
    if (go.WillHandleMessage(Messages::kOnAnimatorIK))
    {
        MessageData data;
        data.type = Messages::kOnAnimatorIK.parameterType;
        data.intValue = layer;
        go.SendMessage(Messages::kOnAnimatorIK, data);
    }
    {
        ObjectFlagsScope scope(SetObjectRestrictionFlags(GetObjectRestrictionFlags() | 1u));
        SendStateMachineBehaviourMessages(16);
    }
    stateFlags &= ~uint32_t(kAnimatorInIK);
}

void Animator::ManualUpdate(float delta)
{
    if (!IsAttached() || !GetGameObject().IsActive())
        return;
    EnsureInitialised();
    PlayableGraph* g = HandleTarget<PlayableGraph>(graph);
    AnimationPlayableOutput* own = HandleTarget<AnimationPlayableOutput>(output);
    if (controllerPlayable == nullptr || g == nullptr || own == nullptr)
        return;
    ++g->frameId;
    g->GetManager().EvaluateManually(*g, delta);
    ++g->frameId;
    controllerPlayable->MarkFirstFrameDone();
    dynamic_array<PlayableOutput*> list(kMemTempAlloc);
    list.push_back(own);
    UpdateAnimators(list, true, true, true);
}

// ---- behaviour messages ------------------------------------------------------------------------

bool AnimatorSendBehaviourMessages(Animator& a, uint32_t mask)
{
    if (!a.hasStateMachineBehaviours)
        return false;
    dynamic_array<AnimatorControllerPlayable*> copy(a.controllerPlayables);
    bool any = false;
    for (AnimatorControllerPlayable* playable : copy)
    {
        const AnimatorControllerPlayable::Memory& memory = playable->GetEvaluation();
        if (memory.constant == nullptr || !playable->IsValid() || memory.phase == 0 || memory.workspace == nullptr)
            continue;
        const kinemo::ControllerConstant& constant = *memory.constant;
        for (uint32_t i = 0; i < constant.m_StateMachineCount && a.IsInitialised(); ++i)
            for (uint32_t j = 0; j < constant.m_LayerCount && a.IsInitialised(); ++j)
            {
                const kinemo::LayerConstant* layer = constant.m_LayerArray[j].Get();
                if (layer == nullptr || layer->m_StateMachineIndex != i || !playable->IsValid())
                    continue;
                const kinemo::StateMachineOutput* words = memory.workspace->stateMachineOutputs[i];
                if (words == nullptr)
                    continue;
                const bool second = words->stateExited;
                const struct
                {
                    uint32_t word;
                    int32_t slot;
                } steps[3] = {{words->currentStateMessage, second ? 2 : 0},
                              {words->interruptedStateMessage, 3},
                              {words->nextStateMessage, second ? 0 : 1}};
                for (const auto& step : steps)
                {
                    if (!a.IsInitialised() || !playable->IsValid())
                        return any;
                    if ((step.word & 0x80u) != 0)
                        continue;
                    const uint32_t bits = step.word & mask;
                    if (bits == 0)
                        continue;
                    AnimatorStateInfo info;
                    if (!playable->GetAnimatorStateInfo(int32_t(j), step.slot, info))
                        continue;
                    for (uint32_t bit = 1; bit <= 16; bit <<= 1)
                        if ((bits & bit) != 0)
                            any = playable->SendBehaviourMessage(info.fullPathID, int32_t(j), bit, true, &info,
                                                                 info.fullPathID) ||
                                  any;
                }
            }
    }
    return any;
}

// ---- culling -----------------------------------------------------------------------------------

void Animator::RendererVisibilityCallback(void* userData, void* sender, int eventCode)
{
    Animator& a = *static_cast<Animator*>(userData);
    auto anyVisible = [&a]() {
        for (int32_t id : a.watchedRenderers)
            if (Renderer* r = static_cast<Renderer*>(PPtr<Object>(id).Dereference()); r != nullptr && r->IsVisibleInScene())
                return true;
        return false;
    };
    if (eventCode == 0)
        a.SetVisible(true);
    else if (eventCode == 1)
        a.SetVisible(anyVisible());
    else if (eventCode == 2)
    {
        const int32_t id = static_cast<Object*>(sender)->GetInstanceID();
        for (size_t i = 0; i < a.watchedRenderers.size(); ++i)
            if (a.watchedRenderers[i] == id)
            {
                a.watchedRenderers[i] = a.watchedRenderers.back();
                a.watchedRenderers.pop_back();
                break;
            }
        a.SetVisible(anyVisible());
    }
}

void AnimatorLeaveRenderers(Animator& a)
{
    for (int32_t id : a.animatedRenderers)
        if (Renderer* r = static_cast<Renderer*>(PPtr<Object>(id).Dereference()))
            r->ClearPropertyBlock();
    a.animatedRenderers.clear();
    for (int32_t id : a.watchedRenderers)
        if (Object* r = PPtr<Object>(id).Dereference())
            Object::RemoveEventCallback(r, &Animator::RendererVisibilityCallback, &a);
    a.watchedRenderers.clear();
}

void Animator::SetupCulling()
{
    if (!IsAttached() || !GetGameObject().IsActive())
        return;
    for (int32_t id : watchedRenderers)
        if (Object* r = PPtr<Object>(id).Dereference())
            Object::RemoveEventCallback(r, &Animator::RendererVisibilityCallback, this);
    watchedRenderers.clear();
    if (m_CullingMode == kCullingAlwaysAnimate)
    {
        visible = true;
        return;
    }
    bool any = false;
    dynamic_array<Transform*> stack(kMemTempAlloc);
    stack.push_back(&GetGameObject().GetTransform());
    while (!stack.empty())
    {
        Transform* t = stack.back();
        stack.pop_back();
        if (t->GetGameObjectPtr() != nullptr)
            if (Renderer* r = t->GetGameObject().QueryComponent<Renderer>())
            {
                watchedRenderers.push_back(r->GetInstanceID());
                Object::AddEventCallback(r, &Animator::RendererVisibilityCallback, this);
                any = any || r->IsVisibleInScene();
            }
        const Transform::TransformList& children = t->GetChildren();
        for (size_t c = children.size(); c-- > 0;)
            stack.push_back(children[c]);
    }
    visible = any;
}

void Animator::SetVisible(bool value)
{
    const bool becameVisible = value && !visible;
    visible = value;
    if (!IsWorldPlayingThisFrame() || !IsAddedToManager())
        return;
    if (becameVisible)
    {
        PlayableGraph* g = HandleTarget<PlayableGraph>(graph);
        if (g == nullptr || g->lastDeltaTime == 0.0)
            return;
        if (EnsureInitialised())
        {
            const bool runPrepare = m_CullingMode == kCullingCompletely || evaluationSet.refreshWhileCulled;
            evaluationSet.refreshWhileCulled = true;
            evaluationSet.poseWritten = false;
            NotifyOutputsCulling();
            AnimationPlayableOutput* own = HandleTarget<AnimationPlayableOutput>(output);
            if (own != nullptr && controllerPlayable != nullptr)
            {
                dynamic_array<PlayableOutput*> list(kMemTempAlloc);
                list.push_back(own);
                UpdateAnimators(list, runPrepare, true, true);
            }
        }
    }
    NotifyOutputsCulling();
}

void Animator::NotifyOutputsCulling()
{
    const bool pause = !visible && m_CullingMode == kCullingCompletely;
    for (const BoundOutput& bound : boundOutputs)
        if (Playable* source = HandleTarget<Playable>(bound.source))
            source->SetPlayState(pause ? 0 : 1);
}

void Animator::SetCullingMode(int32_t mode)
{
    if (mode == m_CullingMode)
        return;
    m_CullingMode = mode;
    SetupCulling();
    NotifyOutputsCulling();
}
