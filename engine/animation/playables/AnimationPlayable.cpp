#include "engine/animation/playables/AnimationPlayable.h"
#include <typeinfo>
#include "engine/animation/director/PlayableGraph.h"
#include "engine/animation/director/PlayableWalk.h"
#include "engine/animation/kinemo/ValueArray.h"
#include "engine/core/memory/MemoryMacros.h"

namespace
{
// Without a graph (a playable still being built) the walks take this many steps at most.
const int32_t kUnboundWalkSteps = 4096;

int32_t WalkBound(const Playable& playable)
{
    return playable.graph != nullptr ? playable.graph->GetPlayableCount() : kUnboundWalkSteps;
}

// The animation walks below run over GetAnimationInput (pass-through playables skipped), each
// playable once: a shared input is reached from its first parent only, a cycle ends.
struct AnimationWalkFrame
{
    Playable* playable;
};

template <typename Enter, typename Leave>
bool WalkAnimationTree(AnimationPlayable& root, bool stopAtCycle, Enter enter, Leave leave)
{
    return WalkPlayableInputs(
        AnimationWalkFrame{&root}, stopAtCycle,
        [&](AnimationWalkFrame& frame) {
            enter(*static_cast<AnimationPlayable*>(frame.playable));
            return 0;
        },
        [](const AnimationWalkFrame& frame) { return frame.playable->GetInputCount(); },
        [](const AnimationWalkFrame& parent, int32_t index, AnimationWalkFrame& out) {
            out.playable = static_cast<AnimationPlayable*>(parent.playable)->GetAnimationInput(index);
            return out.playable != nullptr;
        },
        [&](AnimationWalkFrame& frame) { leave(*static_cast<AnimationPlayable*>(frame.playable)); });
}

// Every playable below (and including) `playable`.
void MarkTreeDirtyVisit(AnimationPlayable& playable)
{
    WalkAnimationTree(
        playable, false, [](AnimationPlayable& p) { p.memoryDirty = true; }, [](AnimationPlayable&) {});
}

bool TreeIsAcyclic(AnimationPlayable& playable)
{
    return WalkAnimationTree(playable, true, [](AnimationPlayable&) {}, [](AnimationPlayable&) {});
}

void PrepareVisit(AnimationPlayable& root, const AnimationBindingContext& context)
{
    WalkAnimationTree(
        root, false,
        [&](AnimationPlayable& playable) {
            if (playable.memoryDirty || !playable.memoryAllocated)
            {
                playable.ReleaseEvaluationMemory();
                playable.AllocateEvaluationMemory(context);
            }
        },
        [](AnimationPlayable& playable) { playable.subtreeDirty = false; });
}
} // namespace

AnimationNodeOutput* CreateAnimationNodeOutput(const AnimationBindingContext& context,
                                               kinemo::memory::Allocator& allocator)
{
    const bool motion = context.writesGenericRootMotion || context.isHuman || context.ikPass;
    return kinemo::CreateNodeResult(context.bindings, motion, context.isHuman, context.hasBasePose ? 0u : 1u,
                                    allocator);
}

void DestroyAnimationNodeOutput(AnimationNodeOutput* output, kinemo::memory::Allocator& allocator)
{
    kinemo::DestroyNodeResult(output, allocator);
}

void SetPlayablePassThrough(Playable& playable, bool value)
{
    if (value)
        playable.flags |= kPlayablePassThrough;
    else
        playable.flags &= ~uint32_t(kPlayablePassThrough);
}

AnimationPlayableScriptingClasses& GetAnimationPlayableScriptingClasses()
{
    static AnimationPlayableScriptingClasses classes;
    return classes;
}

AnimationPlayable::AnimationPlayable() : Playable(kPlayableKindAnimation), allocator(kMemAnimation)
{
}

AnimationPlayable::~AnimationPlayable()
{
    SetAssetReference(0);
}

bool AnimationPlayable::ConnectInput(Playable* source, int32_t index)
{
    const bool connected = Playable::ConnectInput(source, index);
    inputsChanged = true;
    // Every tree above asks to be prepared again: a prepared tree is evaluated by recursion
    // without its cycle check, and this connection may have closed a cycle below it. Upward over
    // every output (a cycle has no single root to mark). A playable already asking has every
    // animation playable above asking too (a preparation clears whole trees below), so the walk
    // stops there: building a long chain stays linear.
    if (subtreeDirty)
        return connected;
    WalkPlayableInputs(
        AnimationWalkFrame{this}, false,
        [](AnimationWalkFrame& frame) {
            if (AnimationPlayable* animation = AsAnimationPlayable(frame.playable))
                animation->subtreeDirty = true;
            return 0;
        },
        [](const AnimationWalkFrame& frame) { return frame.playable->GetOutputCount(); },
        [](const AnimationWalkFrame& frame, int32_t i, AnimationWalkFrame& out) {
            out.playable = frame.playable->GetOutputPlayable(i);
            const AnimationPlayable* animation = AsAnimationPlayable(out.playable);
            return out.playable != nullptr && (animation == nullptr || !animation->subtreeDirty);
        },
        [](AnimationWalkFrame&) {});
    return connected;
}

void AnimationPlayable::Cleanup()
{
    ReleaseEvaluationMemory();
    Playable::Cleanup();
}

ScriptingClassPtr AnimationPlayable::GetScriptingClass()
{
    return GetAnimationPlayableScriptingClasses().animationPlayable;
}

bool AnimationPlayable::IsOfType(ScriptingClassPtr klass)
{
    return (klass != nullptr && klass == GetScriptingClass()) || Playable::IsOfType(klass);
}

void AnimationPlayable::Prepare(const AnimationBindingContext& context)
{
    AllocateEvaluationMemory(context);
}

void AnimationPlayable::EvaluateMotion(const AnimationBindingContext& context, AnimationEvalInput& input,
                                       AnimationNodeOutput& output)
{
    for (int32_t i = 0; i < GetInputCount(); ++i)
        if (AnimationPlayable* child = GetAnimationInput(i))
            child->EvaluateMotion(context, input, output);
}

void AnimationPlayable::EvaluatePose(const AnimationBindingContext& context, AnimationEvalInput& input,
                                     AnimationNodeOutput& output)
{
    for (int32_t i = 0; i < GetInputCount(); ++i)
        if (AnimationPlayable* child = GetAnimationInput(i))
            child->EvaluatePose(context, input, output);
}

void AnimationPlayable::CollectClips(dynamic_array<Object*>& list)
{
    for (int32_t i = 0; i < GetInputCount(); ++i)
        if (AnimationPlayable* child = GetAnimationInput(i))
            child->CollectClips(list);
}

void AnimationPlayable::SnapshotPoses(const AnimationBindingContext& context, AnimationNodeOutput& output)
{
    inputsChanged = false;
    for (int32_t i = 0; i < GetInputCount(); ++i)
        if (AnimationPlayable* child = GetAnimationInput(i))
            child->SnapshotPoses(context, output);
}

void AnimationPlayable::CollectClipEvents(dynamic_array<AnimationClipEventRecord>& list, float weight)
{
    for (int32_t i = 0; i < GetInputCount(); ++i)
        if (AnimationPlayable* child = GetAnimationInput(i))
            child->CollectClipEvents(list, weight * Playable::GetInputWeight(i));
}

void AnimationPlayable::CollectControllerPlayables(dynamic_array<AnimatorControllerPlayable*>& list)
{
    for (int32_t i = 0; i < GetInputCount(); ++i)
        if (AnimationPlayable* child = GetAnimationInput(i))
            child->CollectControllerPlayables(list);
}

void AnimationPlayable::CollectClipPlayables(dynamic_array<AnimationClipPlayable*>& list)
{
    for (int32_t i = 0; i < GetInputCount(); ++i)
        if (AnimationPlayable* child = GetAnimationInput(i))
            child->CollectClipPlayables(list);
}

void AnimationPlayable::RegisterAssetUsers(ObjectUserList& users)
{
    for (int32_t i = 0; i < GetInputCount(); ++i)
        if (AnimationPlayable* child = GetAnimationInput(i))
            child->RegisterAssetUsers(users);
}

void AnimationPlayable::AllocateEvaluationMemory(const AnimationBindingContext&)
{
    memoryAllocated = true;
    memoryDirty = false;
}

void AnimationPlayable::ReleaseEvaluationMemory()
{
    memoryAllocated = false;
}

bool AnimationPlayable::HaveConnectionsChanged()
{
    bool changed = false;
    WalkAnimationTree(
        *this, false, [&](AnimationPlayable& p) { changed = changed || p.inputsChanged; }, [](AnimationPlayable&) {});
    return changed;
}

bool AnimationPlayable::ContainsMotionToDelta()
{
    for (int32_t i = 0; i < GetInputCount(); ++i)
        if (AnimationPlayable* child = GetAnimationInput(i))
            if (child->ContainsMotionToDelta())
                return true;
    return false;
}

Object* AnimationPlayable::GetAsset()
{
    return nullptr;
}

void AnimationPlayable::SetClipEventFlags(int32_t)
{
}

void AnimationPlayable::MarkTreeDirty()
{
    MarkTreeDirtyVisit(*this);
    MarkDirty();
}

void AnimationPlayable::MarkDirty()
{
    memoryDirty = true;
    AnimationPlayable* root = FindTreeRoot();
    if (root != nullptr && root != this)
        root->subtreeDirty = true;
}

AnimationPlayable* AnimationPlayable::FindTreeRoot()
{
    Playable* current = this;
    // A chain of parents longer than the graph has playables is a cycle: it has no root.
    const int32_t bound = WalkBound(*this);
    for (int32_t step = 0; step <= bound; ++step)
    {
        int32_t connected = 0;
        for (int32_t o = 0; o < current->GetOutputCount(); ++o)
            connected += current->GetOutputPlayable(o) != nullptr ? 1 : 0;
        if (connected > 1)
            return nullptr;
        Playable* parent = current->GetOutputCount() > 0 ? current->GetOutputPlayable(0) : nullptr;
        if (parent == nullptr)
            return current->kind == kPlayableKindAnimation ? AsAnimationPlayable(current) : nullptr;
        if (parent->kind != kPlayableKindAnimation)
            return AsAnimationPlayable(current);
        current = parent;
    }
    return nullptr;
}

AnimationPlayable* AnimationPlayable::GetAnimationInput(int32_t index) const
{
    Playable* playable = GetInputPlayable(index);
    // Most inputs are no pass-through: their answer needs no read of the graph's count.
    if (playable == nullptr || !IsPlayablePassThrough(*playable))
        return AsAnimationPlayable(playable);
    // Pass-through chains are bounded like the root search: a cycle of them ends the walk.
    int32_t steps = WalkBound(*this);
    while (playable != nullptr && IsPlayablePassThrough(*playable))
    {
        if (--steps < 0)
            return nullptr;
        playable = playable->GetInputPlayable(index);
    }
    return AsAnimationPlayable(playable);
}

AnimationAssetReferenceHooks& GetAnimationAssetReferenceHooks()
{
    static AnimationAssetReferenceHooks hooks;
    return hooks;
}

void AnimationPlayable::SetAssetReference(int32_t instanceID)
{
    if (instanceID == assetReference)
        return;
    const AnimationAssetReferenceHooks& hooks = GetAnimationAssetReferenceHooks();
    if (instanceID != 0 && hooks.retain != nullptr)
        hooks.retain(instanceID);
    if (assetReference != 0 && hooks.release != nullptr)
        hooks.release(assetReference);
    assetReference = instanceID;
}

bool AnimationTreeIsAcyclic(AnimationPlayable& root)
{
    return TreeIsAcyclic(root);
}

bool PrepareAnimationTree(AnimationPlayable& root, const AnimationBindingContext& context)
{
    if (!TreeIsAcyclic(root))
        return false;
    if (root.memoryDirty || root.subtreeDirty || !root.memoryAllocated)
        PrepareVisit(root, context);
    return true;
}

void EvaluateAnimationTree(AnimationPlayable& root, const AnimationBindingContext& context,
                           AnimationEvalInput& input, AnimationNodeOutput& output)
{
    root.EvaluateMotion(context, input, output);
    root.EvaluatePose(context, input, output);
}

// ---- output ------------------------------------------------------------------------------------

AnimationOutputCallbacks& GetAnimationOutputCallbacks()
{
    static AnimationOutputCallbacks callbacks;
    return callbacks;
}

AnimationPlayableOutput::AnimationPlayableOutput(PlayableGraph* owner, uint32_t hash) : PlayableOutput(owner, hash)
{
}

AnimationPlayableOutput::~AnimationPlayableOutput()
{
    Unbind();
}

void AnimationPlayableOutput::Cleanup()
{
    Unbind();
    animatorTarget = nullptr;
    PlayableOutput::Cleanup();
}

ScriptingClassPtr AnimationPlayableOutput::GetScriptingType()
{
    return GetAnimationPlayableScriptingClasses().playableOutput;
}

bool AnimationPlayableOutput::IsOfType(ScriptingClassPtr klass)
{
    return (klass != nullptr && klass == GetScriptingType()) || PlayableOutput::IsOfType(klass);
}

void AnimationPlayableOutput::CollectPhaseCallbacks(dynamic_array<PlayableOutputPhaseCallback>& list)
{
    const AnimationOutputCallbacks& callbacks = GetAnimationOutputCallbacks();
    const bool playing = callbacks.isWorldPlaying != nullptr && callbacks.isWorldPlaying();
    const bool physics = animatorTarget != nullptr && animatorTarget->GetUpdateMode() == kAnimatorUpdateAnimatePhysics;
    int32_t prepare = 2, evaluate = 5;
    if (playing)
    {
        prepare = physics ? 0 : 3;
        evaluate = physics ? 1 : 4;
    }
    list.push_back(PlayableOutputPhaseCallback{callbacks.prepare, prepare});
    list.push_back(PlayableOutputPhaseCallback{callbacks.evaluate, evaluate});
}

bool AnimationPlayableOutput::SetSourcePlayable(Playable* playable)
{
    Unbind();
    const bool accepted = PlayableOutput::SetSourcePlayable(playable);
    Bind();
    return accepted;
}

void AnimationPlayableOutput::SetSourceInputPort(int32_t port)
{
    Unbind();
    PlayableOutput::SetSourceInputPort(port);
    Bind();
}

void AnimationPlayableOutput::OnTargetDestroyed(AnimationOutputTarget* animator)
{
    if (animator == nullptr || animator != animatorTarget)
        return;
    Unbind();
    animatorTarget = nullptr;
}

void AnimationPlayableOutput::OnSourceConnectionsChanged()
{
    if (animatorTarget != nullptr)
        animatorTarget->OnOutputConnectionsChanged(this);
}

void AnimationPlayableOutput::SetTarget(AnimationOutputTarget* animator)
{
    Unbind();
    animatorTarget = animator;
    Bind();
}

AnimationPlayable* AnimationPlayableOutput::GetEvaluationRoot() const
{
    Playable* current = GetSourcePlayable();
    if (current == nullptr)
        return nullptr;
    // Down the port index through pass-through playables to the first animation playable.
    const int32_t index = GetSourceInputPort() < 0 ? 0 : GetSourceInputPort();
    int32_t steps = WalkBound(*current);
    while (current != nullptr && IsPlayablePassThrough(*current))
    {
        if (--steps < 0)
            return nullptr;
        current = current->GetInputPlayable(index);
    }
    return AsAnimationPlayable(current);
}

bool AnimationPlayableOutput::HaveConnectionsChanged() const
{
    AnimationPlayable* root = GetEvaluationRoot();
    return root != nullptr && root->HaveConnectionsChanged();
}

void AnimationPlayableOutput::Unbind()
{
    if (animatorTarget != nullptr && GetSourcePlayable() != nullptr)
        animatorTarget->RemoveBoundOutput(this);
}

void AnimationPlayableOutput::Bind()
{
    if (animatorTarget != nullptr && GetSourcePlayable() != nullptr)
        animatorTarget->AddBoundOutput(this);
}

AnimationPlayableOutput* CreateAnimationOutput(PlayableGraph* graph, const char* name)
{
    if (graph == nullptr)
        return nullptr;
    AnimationPlayableOutput* output =
        QUARN_NEW_ALIGNED(AnimationPlayableOutput, kMemDirector, 16)(graph, ComputePlayableOutputNameHash(name));
    graph->AddOutput(output);
    return output;
}
