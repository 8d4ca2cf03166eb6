// Binding an Animator to its hierarchy: the evaluation set for its avatar, the avatar root, the
// skeleton and exposed transforms, the generic curves of every bound tree, the context the
// animation playables read, clearing it all and writing stored defaults back.
#include "engine/animation/animator/Animator.h"
#include "engine/animation/animator/AnimatorInternal.h"

#include <cstring>
#include <new>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/AnimationSetBindings.h"
#include "engine/animation/kinemo/AnimationSet.h"
#include "engine/animation/kinemo/AvatarConstant.h"
#include "engine/animation/kinemo/Skeleton.h"
#include "engine/animation/kinemo/ValueArray.h"
#include "engine/animation/module/AnimatorBindingSupport.h"
#include "engine/animation/module/PropertyBindingCache.h"
#include "engine/animation/playables/AnimatorControllerPlayable.h"
#include "engine/animation/rorarur/Avatar.h"
#include "engine/animation/module/RuntimeAnimatorController.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/CRC32.h"
#include "engine/object/GameObject.h"
#include "engine/object/Object.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/jobs/JobQueue.h"

namespace animatorbinding_detail
{
const uint32_t kClearBindingsEvent = 3;

kinemo::math::xform WorldPose(const Transform& transform)
{
    const Vector3f p = transform.GetPosition();
    const Quaternionf q = transform.GetRotation();
    const Vector3f s = transform.GetWorldScale();
    return kinemo::math::xform{kinemo::math::MakeFloat3(p.x, p.y, p.z), kinemo::math::MakeFloat4(q.x, q.y, q.z, q.w),
                               kinemo::math::MakeFloat3(s.x, s.y, s.z)};
}

void ReleaseGenericBindings(AnimatorGenericBindings* bindings, kinemo::memory::Allocator& allocator)
{
    if (bindings == nullptr)
        return;
    for (BoundProperty* bound : bindings->floats)
        QUARN_DELETE(bound, kMemAnimation);
    for (BoundProperty* bound : bindings->objects)
        QUARN_DELETE(bound, kMemAnimation);
    kinemo::DestroyValueArray(bindings->defaults, allocator);
    QUARN_DELETE(bindings, kMemAnimation);
}

// The number of skeleton nodes matched below `candidate` by path hashes (with a hierarchy).
int32_t CountMatches(Transform& candidate, const kinemo::skeleton::Skeleton& skeleton)
{
    dynamic_array<TransformRecord> records(kMemTempAlloc);
    CollectTransformRecords(candidate, &skeleton, nullptr, 0, records);
    int32_t count = 0;
    for (const TransformRecord& record : records)
        count += record.skeletonNode >= 0 ? 1 : 0;
    return count;
}

// Counts of the candidate's children whose name hash is some node id (without a hierarchy).
int32_t CountChildMatches(Transform& candidate, const kinemo::skeleton::Skeleton& skeleton)
{
    int32_t count = 0;
    for (Transform* child : candidate.GetChildren())
    {
        const char* name = child->GetGameObjectName();
        const uint32_t hash = CRC32End(CRC32Update(CRC32Begin(), name, std::strlen(name)));
        count += kinemo::skeleton::FindSkeletonNode(skeleton, hash) >= 0 ? 1 : 0;
    }
    return count;
}

void Flatten(Transform& root, dynamic_array<Transform*>& out)
{
    dynamic_array<Transform*> stack(kMemTempAlloc);
    stack.push_back(&root);
    while (!stack.empty())
    {
        Transform* t = stack.back();
        stack.pop_back();
        out.push_back(t);
        const Transform::TransformList& children = t->GetChildren();
        for (size_t c = children.size(); c-- > 0;)
            stack.push_back(children[c]);
    }
}
} // namespace animatorbinding_detail

// ---- evaluation set ----------------------------------------------------------------------------

void Animator::BindAll()
{
    if ((stateFlags & kAnimatorWritingBack) != 0 || !IsAttached() || !GetGameObject().IsActive())
        return;
    ClearBindings();
    Avatar* avatar = GetAvatar();
    kinemo::AvatarConstant* constant = nullptr;
    if (avatar != nullptr)
    {
        avatarReference.Set(avatar->GetUsers());
        constant = avatar->GetAsset();
    }
    BuildEvaluationSet(constant);
    if (evaluationSet.avatarConstant == nullptr)
        return;
    CreateGraph();
    CreateControllerPlayable();
    BindGenericCurves();
    PrepareBoundPlayables();
    // Renderers whose material properties the bindings animate (custom kind 22).
    if (evaluationSet.setBindings != nullptr)
        for (uint64_t i = 0; i < evaluationSet.setBindings->floatBindingCount; ++i)
        {
            const GenericBinding& binding = evaluationSet.setBindings->floatBindings[i];
            BoundProperty* bound = evaluationSet.genericBindings->floats[i];
            if (binding.customType != 22 || bound == nullptr || bound->target == nullptr)
                continue;
            const int32_t id = bound->target->GetInstanceID();
            if (animatedRenderers.empty() || animatedRenderers.back() != id)
                animatedRenderers.push_back(id);
        }
}

void Animator::BuildEvaluationSet(kinemo::AvatarConstant* constant)
{
    evaluationSet.avatarConstant = constant;
    if (constant == nullptr)
    {
        if (!m_HasTransformHierarchy)
            return;
        // A generic default: no skeleton, identity root pose.
        evaluationSet.avatarConstant = kinemo::CreateAvatarConstant(nullptr, nullptr, nullptr, nullptr, nullptr, -1,
                                                                    kinemo::math::IdentityXform(), allocator);
        evaluationSet.ownsAvatarConstant = evaluationSet.avatarConstant != nullptr;
        if (evaluationSet.avatarConstant == nullptr)
            return;
    }
    Transform* root = FindAvatarRoot();
    if (root != nullptr)
    {
        if (m_HasTransformHierarchy)
            BindSkeleton(*root);
        else
            BindExposedTransforms(*root);
    }
    if (evaluationSet.workspace == nullptr)
    {
        void* block = allocator.Allocate(sizeof(AnimatorWorkspace), 16);
        if (block != nullptr)
            evaluationSet.workspace = new (block) AnimatorWorkspace();
        evaluationSet.workspaceBlockSize = 0;
    }
    evaluationSet.initialised = true;
    evaluationSet.RootPose() = animatorbinding_detail::WorldPose(GetGameObject().GetTransform());
}

void Animator::ReleaseEvaluationSet()
{
    if (!evaluationSet.poseReaders.IsNull())
        SyncFence(evaluationSet.poseReaders);
    ClearGenericBindings();
    if (evaluationSet.globalPose != nullptr)
        kinemo::skeleton::DestroySkeletonPose(evaluationSet.globalPose, allocator);
    evaluationSet.globalPose = nullptr;
    if (evaluationSet.workspace != nullptr)
        allocator.Deallocate(evaluationSet.workspace);
    evaluationSet.workspace = nullptr;
    evaluationSet.workspaceBlockSize = 0;
    if (evaluationSet.ownsAvatarConstant)
        kinemo::DestroyAvatarConstant(evaluationSet.avatarConstant, allocator);
    evaluationSet.avatarConstant = nullptr;
    evaluationSet.ownsAvatarConstant = false;
    evaluationSet.initialised = false;
    evaluationSet.skeleton.nodeCount = 0;
    evaluationSet.skeleton.transforms.clear();
    evaluationSet.skeleton.transformIDs.clear();
    evaluationSet.skeleton.exposed.clear();
    evaluationSet.skeleton.exposedEpoch = ~uint64_t(0);
    evaluationSet.skeleton.flags = 0;
}

Transform* Animator::FindAvatarRoot()
{
    namespace d = animatorbinding_detail;
    if (!IsAttached())
        return nullptr;
    Transform& own = GetGameObject().GetTransform();
    const kinemo::AvatarConstant* constant = evaluationSet.avatarConstant;
    const kinemo::skeleton::Skeleton* skeleton = constant != nullptr ? constant->m_AvatarSkeleton.Get() : nullptr;
    if (skeleton == nullptr || skeleton->m_Count == 0)
        return &own;
    dynamic_array<Transform*> candidates(kMemTempAlloc);
    d::Flatten(own, candidates);
    Transform* best = nullptr;
    int32_t bestCount = 0;
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        const int32_t count = m_HasTransformHierarchy ? d::CountMatches(*candidates[i], *skeleton)
                                                      : d::CountChildMatches(*candidates[i], *skeleton);
        if (count > bestCount)
        {
            bestCount = count;
            best = candidates[i];
        }
        // No later candidate can beat the best any more.
        if (bestCount >= int32_t(candidates.size() - i - 1) && bestCount > 0)
            break;
    }
    return best != nullptr ? best : &own;
}

void Animator::BindSkeleton(Transform& root)
{
    const kinemo::skeleton::Skeleton* skeleton = evaluationSet.avatarConstant->m_AvatarSkeleton.Get();
    SkeletonBindings& bindings = evaluationSet.skeleton;
    bindings.nodeCount = skeleton != nullptr ? skeleton->m_Count : 0;
    bindings.transforms.resize_initialized(bindings.nodeCount, nullptr);
    bindings.transformIDs.resize_initialized(bindings.nodeCount, 0);
    if (skeleton == nullptr)
        return;
    dynamic_array<TransformRecord> records(kMemTempAlloc);
    CollectTransformRecords(root, skeleton, nullptr, 0, records);
    for (const TransformRecord& record : records)
        if (record.skeletonNode >= 0 && bindings.transforms[size_t(record.skeletonNode)] == nullptr)
        {
            bindings.transforms[size_t(record.skeletonNode)] = record.transform;
            bindings.transformIDs[size_t(record.skeletonNode)] = record.transform->GetInstanceID();
            bindings.flags |= 3;
        }
}

void Animator::BindExposedTransforms(Transform& root)
{
    const kinemo::skeleton::Skeleton* skeleton = evaluationSet.avatarConstant->m_AvatarSkeleton.Get();
    SkeletonBindings& bindings = evaluationSet.skeleton;
    bindings.nodeCount = skeleton != nullptr ? skeleton->m_Count : 0;
    if (skeleton == nullptr)
        return;
    for (Transform* child : root.GetChildren())
    {
        const char* name = child->GetGameObjectName();
        const uint32_t hash = CRC32End(CRC32Update(CRC32Begin(), name, std::strlen(name)));
        const int32_t node = kinemo::skeleton::FindSkeletonNode(*skeleton, hash);
        if (node >= 0)
        {
            bindings.exposed.push_back(SkeletonBindings::Exposed{child, node, child->GetInstanceID()});
            bindings.flags |= 3;
        }
    }
    evaluationSet.globalPose = kinemo::skeleton::CreateSkeletonPose(*skeleton, allocator);
}

// ---- generic curves ----------------------------------------------------------------------------

void Animator::BindGenericCurves()
{
    namespace d = animatorbinding_detail;
    if (!evaluationSet.initialised || !IsAttached())
        return;
    RuntimeAnimatorController* controller = GetRuntimeAnimatorController();
    AnimationSetBindings* set = nullptr;
    bool owns = false;
    if (controller != nullptr && boundOutputs.size() == 1)
        set = controller->GetAnimationSetBindings();
    else
    {
        clips.clear();
        for (const BoundOutput& bound : boundOutputs)
            if (AnimationPlayable* source = ResolveSource(bound))
            {
                source->CollectClips(clips);
                source->RegisterAssetUsers(clipUsers);
            }
        dynamic_array<AnimationClip*> list(kMemTempAlloc);
        for (Object* clip : clips)
            list.push_back(static_cast<AnimationClip*>(clip));
        if (!list.empty())
        {
            set = CreateAnimationSetBindings(list.data(), uint32_t(list.size()), allocator);
            owns = set != nullptr;
        }
    }
    if (set == nullptr || set->animationSet == nullptr || set->animationSet->values == nullptr)
    {
        if (owns)
            DestroyAnimationSetBindings(set, allocator);
        return;
    }
    ClearGenericBindings();
    evaluationSet.setBindings = set;
    evaluationSet.ownsSetBindings = owns;
    AnimatorGenericBindings* bindings = QUARN_NEW(AnimatorGenericBindings, kMemAnimation)();
    evaluationSet.genericBindings = bindings;

    Transform& own = GetGameObject().GetTransform();
    dynamic_array<TransformRecord> records(kMemTempAlloc);
    if (m_HasTransformHierarchy)
        CollectTransformRecords(own, nullptr, nullptr, 0, records);
    auto findTransform = [&](uint32_t path) -> Transform* {
        for (const TransformRecord& record : records)
            if (record.pathHash == path)
                return record.transform;
        if (!m_HasTransformHierarchy)
            for (const SkeletonBindings::Exposed& exposed : evaluationSet.skeleton.exposed)
            {
                Transform* transform = LiveBoundTransform(exposed.transform, exposed.transformID);
                if (transform == nullptr)
                    continue;
                const char* name = transform->GetGameObjectName();
                if (CRC32End(CRC32Update(CRC32Begin(), name, std::strlen(name))) == path)
                    return transform;
            }
        return path == CRC32End(CRC32Begin()) ? &own : nullptr;
    };
    int32_t p = 0, r = 0, s = 0;
    for (uint64_t i = 0; i < set->transformBindingCount; ++i)
    {
        const TransformBindingKey& key = set->transformBindings[i];
        TransformBindingEntry entry;
        entry.transform = findTransform(key.path);
        entry.transformID = entry.transform != nullptr ? entry.transform->GetInstanceID() : 0;
        if (key.attribute == kTransformBindingPosition)
            entry.kind = 1, entry.valueIndex = p++;
        else if (key.attribute == kTransformBindingScale)
            entry.kind = 3, entry.valueIndex = s++;
        else
            entry.kind = 2, entry.valueIndex = r++;
        if (entry.transform == nullptr)
            bindings->allBound = false;
        if (entry.transform == &own)
        {
            if (entry.kind == 1)
                bindings->rootPositionIndex = entry.valueIndex;
            else if (entry.kind == 2)
                bindings->rootRotationIndex = entry.valueIndex;
            else
                bindings->rootScaleIndex = entry.valueIndex;
        }
        bindings->changeFlags |= entry.kind == 3 ? 11u : 3u;
        bindings->transforms.push_back(entry);
    }
    PropertyBindingCache* cache = GetPropertyBindingCache();
    for (uint64_t i = 0; i < set->floatBindingCount; ++i)
    {
        const GenericBinding& binding = set->floatBindings[i];
        BoundProperty* bound = nullptr;
        if (binding.typeID == kBindingAnimatorClassID)
            bindings->genericEntries.push_back(
                AnimationGenericBindingEntry{binding.typeID, binding.attribute, int32_t(i)});
        else if (Transform* target = findTransform(binding.path); target != nullptr && cache != nullptr)
        {
            bound = QUARN_NEW(BoundProperty, kMemAnimation)();
            if (cache->BindFloatCurve(binding, *target, *bound) == nullptr)
            {
                QUARN_DELETE(bound, kMemAnimation);
                bound = nullptr;
            }
        }
        bindings->floats.push_back(bound);
    }
    for (uint64_t i = 0; i < set->objectBindingCount; ++i)
    {
        const GenericBinding& binding = set->objectBindings[i];
        BoundProperty* bound = nullptr;
        if (Transform* target = findTransform(binding.path); target != nullptr && cache != nullptr)
        {
            bound = QUARN_NEW(BoundProperty, kMemAnimation)();
            if (cache->BindPPtrCurve(binding, *target, *bound) == nullptr)
            {
                QUARN_DELETE(bound, kMemAnimation);
                bound = nullptr;
            }
        }
        bindings->objects.push_back(bound);
    }
    const kinemo::AnimationSet& animationSet = *set->animationSet;
    for (uint32_t i = 0; i < animationSet.clipCount; ++i)
        bindings->clipEntries.push_back(AnimationClipBindingEntry{
            animationSet.clips[i].clip, &animationSet.clips[i].binding, animationSet.clips[i].evaluationCurveCount});

    // Defaults: what the bound objects hold now.
    bindings->defaults = kinemo::CreateValueArray(animationSet.values, allocator);
    if (bindings->defaults != nullptr)
    {
        kinemo::ValueArray& v = *bindings->defaults;
        for (const TransformBindingEntry& entry : bindings->transforms)
        {
            if (entry.transform == nullptr)
                continue;
            if (entry.kind == 1 && uint32_t(entry.valueIndex) < v.m_PositionCount)
            {
                const Vector3f x = entry.transform->GetLocalPosition();
                v.m_PositionValues[entry.valueIndex] = kinemo::math::MakeFloat3(x.x, x.y, x.z);
            }
            else if (entry.kind == 2 && uint32_t(entry.valueIndex) < v.m_QuaternionCount)
            {
                const Quaternionf q = entry.transform->GetLocalRotation();
                v.m_QuaternionValues[entry.valueIndex] = kinemo::math::MakeFloat4(q.x, q.y, q.z, q.w);
            }
            else if (entry.kind == 3 && uint32_t(entry.valueIndex) < v.m_ScaleCount)
            {
                const Vector3f x = entry.transform->GetLocalScale();
                v.m_ScaleValues[entry.valueIndex] = kinemo::math::MakeFloat3(x.x, x.y, x.z);
            }
        }
        for (size_t i = 0; i < bindings->floats.size() && i < v.m_FloatCount; ++i)
            if (bindings->floats[i] != nullptr)
                v.m_FloatValues[i] = GetBoundFloat(*bindings->floats[i]);
        for (size_t i = 0; i < bindings->objects.size() && i < v.m_IntCount; ++i)
            if (bindings->objects[i] != nullptr)
                v.m_IntValues[i] = GetBoundObject(*bindings->objects[i]);
    }
    UpdateBindingContext();
    if (evaluationSet.output != nullptr)
        DestroyAnimationNodeOutput(evaluationSet.output, allocator);
    evaluationSet.output = CreateAnimationNodeOutput(bindingContext, allocator);
    if (evaluationSet.output != nullptr && bindings->defaults != nullptr && evaluationSet.output->values != nullptr)
        kinemo::ValueArrayCopy(*bindings->defaults, *evaluationSet.output->values);
    (void)d::kClearBindingsEvent;
}

void Animator::UpdateBindingContext()
{
    AnimatorGenericBindings* bindings = evaluationSet.genericBindings;
    if (bindings == nullptr || evaluationSet.setBindings == nullptr)
    {
        bindingContext = AnimationBindingContext();
        bindingContextOwner = nullptr;
        return;
    }
    AnimationBindingContext& c = bindingContext;
    c = AnimationBindingContext();
    c.bindings = evaluationSet.setBindings->animationSet->values;
    c.defaults = bindings->defaults;
    c.avatar = evaluationSet.avatarConstant;
    c.rootPositionIndex = bindings->rootPositionIndex;
    c.rootRotationIndex = bindings->rootRotationIndex;
    c.rootScaleIndex = bindings->rootScaleIndex;
    c.gravityWeightIndex = evaluationSet.setBindings->animationSet->gravityWeightIndex;
    c.writesGenericRootMotion = bindings->rootPositionIndex >= 0 || bindings->rootRotationIndex >= 0 ||
                                bindings->rootScaleIndex >= 0 || m_ApplyRootMotion;
    c.isHuman = evaluationSet.avatarConstant != nullptr && kinemo::AvatarConstantIsHuman(*evaluationSet.avatarConstant);
    c.clipBindings = bindings->clipEntries.data();
    c.clipBindingCount = uint32_t(bindings->clipEntries.size());
    c.genericBindings = bindings->genericEntries.data();
    c.genericBindingCount = uint32_t(bindings->genericEntries.size());
    c.animator = this;
    bindingContextOwner = this;
}

bool Animator::AllSourcesMotionToDelta() const
{
    if (evaluationSet.genericBindings == nullptr || evaluationSet.setBindings == nullptr)
        return false;
    for (const BoundOutput& bound : boundOutputs)
    {
        AnimationPlayableOutput* out = HandleTarget<AnimationPlayableOutput>(bound.output);
        AnimationPlayable* source = ResolveSource(bound);
        if (out != nullptr && out->GetWeight() > 0.0f && (source == nullptr || !source->ContainsMotionToDelta()))
            return false;
    }
    return true;
}

void Animator::PrepareBoundPlayables()
{
    UpdateBindingContext();
    hasStateMachineBehaviours = false;
    for (const BoundOutput& bound : boundOutputs)
    {
        AnimationPlayable* source = ResolveSource(bound);
        if (source == nullptr)
            continue;
        source->ReleaseEvaluationMemory();
        // A tree a script wired into a cycle is refused: its poses are walked by recursion.
        if (PrepareAnimationTree(*source, bindingContext) && evaluationSet.output != nullptr)
            source->SnapshotPoses(bindingContext, *evaluationSet.output);
    }
    RebuildControllerPlayableList();
    for (AnimatorControllerPlayable* playable : controllerPlayables)
        hasStateMachineBehaviours = hasStateMachineBehaviours || playable->HasBehaviours();
}

// ---- clearing ----------------------------------------------------------------------------------

void Animator::ClearGenericBindings()
{
    clips.clear();
    if (!evaluationSet.poseReaders.IsNull())
        SyncFence(evaluationSet.poseReaders);
    animatorbinding_detail::ReleaseGenericBindings(evaluationSet.genericBindings, allocator);
    evaluationSet.genericBindings = nullptr;
    if (evaluationSet.ownsSetBindings)
        DestroyAnimationSetBindings(evaluationSet.setBindings, allocator);
    evaluationSet.setBindings = nullptr;
    evaluationSet.ownsSetBindings = false;
    if (evaluationSet.output != nullptr)
        DestroyAnimationNodeOutput(evaluationSet.output, allocator);
    evaluationSet.output = nullptr;
    // The trees' memory was sized for, and points into, the old bindings: every playable of each
    // tree (a controller's clip playables too) is made again, not only the roots.
    for (const BoundOutput& bound : boundOutputs)
        if (AnimationPlayable* source = ResolveSource(bound))
            source->MarkTreeDirty();
    clipUsers.Clear();
    UpdateBindingContext();
}

void Animator::ClearBindings()
{
    if ((stateFlags & kAnimatorWritingBack) != 0)
        return;
    Object::InvokeEventCallbacks(this, int(animatorbinding_detail::kClearBindingsEvent));
    recorderMode = 0;
    ReleaseEvaluationSet();
    if (!IsAddedToManager() && IsPlayableGraphHandleValid(graph))
    {
        HandleTarget<PlayableGraph>(graph)->Stop();
        DestroyControllerPlayable();
    }
    avatarReference.Clear();
}

Transform* LiveBoundTransform(Transform* transform, int32_t instanceID)
{
    if (transform == nullptr || FindObjectInInstanceIDMap(instanceID) != static_cast<Object*>(transform))
        return nullptr;
    return transform;
}

Transform* TransformBindingEntry::LiveTransform() const
{
    return LiveBoundTransform(transform, transformID);
}

void Animator::RestoreBoundValues()
{
    AnimatorGenericBindings* bindings = evaluationSet.genericBindings;
    if (bindings == nullptr || bindings->defaults == nullptr)
        return;
    const kinemo::ValueArray* current = evaluationSet.output != nullptr ? evaluationSet.output->values : nullptr;
    if (current != nullptr)
    {
        for (size_t i = 0; i < bindings->floats.size() && i < current->m_FloatCount; ++i)
            if (bindings->floats[i] != nullptr)
                SetBoundFloat(*bindings->floats[i], current->m_FloatValues[i]);
        for (size_t i = 0; i < bindings->objects.size() && i < current->m_IntCount; ++i)
            if (bindings->objects[i] != nullptr)
                SetBoundObject(*bindings->objects[i], current->m_IntValues[i]);
    }
    Transform* own = IsAttached() ? &GetGameObject().GetTransform() : nullptr;
    const kinemo::ValueArray& v = *bindings->defaults;
    for (const TransformBindingEntry& entry : bindings->transforms)
    {
        Transform* transform = entry.LiveTransform();
        if (transform == nullptr || (m_ApplyRootMotion && transform == own))
            continue;
        if (entry.kind == 1 && uint32_t(entry.valueIndex) < v.m_PositionCount)
        {
            const kinemo::math::float3& x = v.m_PositionValues[entry.valueIndex];
            transform->SetLocalPosition(Vector3f(x.x, x.y, x.z));
        }
        else if (entry.kind == 2 && uint32_t(entry.valueIndex) < v.m_QuaternionCount)
        {
            const kinemo::math::float4& q = v.m_QuaternionValues[entry.valueIndex];
            transform->SetLocalRotation(Quaternionf(q.x, q.y, q.z, q.w));
        }
        else if (entry.kind == 3 && uint32_t(entry.valueIndex) < v.m_ScaleCount)
        {
            const kinemo::math::float3& x = v.m_ScaleValues[entry.valueIndex];
            transform->SetLocalScale(Vector3f(x.x, x.y, x.z));
        }
    }
}
