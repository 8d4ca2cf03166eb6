// Input: one selector byte (bits 0-1: the asset, 0 AnimatorController, 1 AnimatorOverrideController,
// 2 Avatar, 3 AvatarMask; bit 4 set: the legacy Animation component instead; bit 5 set: an Animator
// component instead; bits 2-3: the reader, 0 binary, 1 byte-swapped, 2 type tree, 3 type tree over
// byte-swapped data; bit 6 set, with bits 4 and 5 clear: a PlayableDirector component), then the
// stored object. A read director checks its asset, answers its reference and binding look-ups
// and rebinds (it has no graph), and is written again. A read Animation component plays its clips (mapped
// onto two generated legacy clips) on a small hierarchy: states, queue, sampling and culling run,
// then it is written again. Clip references are mapped onto four generated
// clips (a stored id modulo 5; 4 is none) and an override's base onto a generated controller, so
// that a read controller builds its animation set, an override its clip lists and set, an avatar
// runs its consistency check and a mask makes both runtime masks; each is written again.
#include <cstddef>
#include <cstdint>
#include <vector>
#include "engine/animation/animator/Animator.h"
#include "engine/animation/director/component/PlayableDirector.h"
#include "engine/animation/kinemo/KinemoMemory.h"
#include "engine/animation/kinemo/Skeleton.h"
#include "engine/animation/kinemo/StateMachineBehaviourRanges.h"
#include "engine/animation/legacy/AnimationState.h"
#include "engine/animation/rorarur/Avatar.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "fuzz/animassets/AnimAssetsFuzzSupport.h"

namespace animassetsfuzz
{
const int kClipCount = 4;
AnimationClip* g_Clips[kClipCount] = {};
AnimatorController* g_Base = nullptr;
const int kLegacyClipCount = 2;
AnimationClip* g_LegacyClips[kLegacyClipCount] = {};
GameObject* g_Rig = nullptr;

void WriteAndDrop(Object& object)
{
    dynamic_array<uint8_t> written(kMemTempAlloc);
    MemoryCacheWriter cacher(written);
    BinaryWriteTransfer writer;
    writer.GetCachedWriter().InitWrite(cacher);
    object.Transfer(writer);
    writer.GetCachedWriter().CompleteWriting();
}

void Setup()
{
    static bool ready = false;
    if (ready)
        return;
    ready = true;
    InitializeAnimationObjectModel();
    for (int i = 0; i < kClipCount; ++i)
    {
        g_Clips[i] = static_cast<AnimationClip*>(
            Object::Produce(&TypeStorage::AnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
        char name[8] = {'C', 'l', 'i', 'p', char('0' + i), 0};
        g_Clips[i]->SetName(name);
        FloatCurve curve;
        curve.attribute = "m_Intensity";
        curve.path = i % 2 == 0 ? "A" : "A/B";
        curve.classID = &TypeStorage::Light;
        curve.curve.AddKey(KeyframeT<float>(0.0f, float(i)));
        curve.curve.AddKey(KeyframeT<float>(1.0f, 1.0f));
        g_Clips[i]->GetFloatCurves().push_back(curve);
        g_Clips[i]->PostLoad(0);
    }
    // The override base: a never-loaded controller read back (an empty, valid constant).
    AnimatorController* blank = static_cast<AnimatorController*>(
        Object::Produce(&TypeStorage::AnimatorController, 0, kMemBaseObject, kCreateObjectDefault));
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    {
        MemoryCacheWriter cacher(bytes);
        BinaryWriteTransfer writer;
        writer.GetCachedWriter().InitWrite(cacher);
        blank->Transfer(writer);
        writer.GetCachedWriter().CompleteWriting();
    }
    g_Base = static_cast<AnimatorController*>(
        Object::Produce(&TypeStorage::AnimatorController, 0, kMemBaseObject, kCreateObjectDefault));
    MemoryCacheReader cacher(bytes);
    BinaryReadTransfer reader(0);
    reader.GetCachedReader().InitRead(cacher, 0, bytes.size());
    g_Base->Transfer(reader);
    reader.GetCachedReader().End();
    for (int i = 0; i < kClipCount; ++i)
        g_Base->GetClipList().push_back(PPtr<AnimationClip>(g_Clips[i]));
    g_Base->GetClipList().push_back(PPtr<AnimationClip>(g_Clips[0]));
    g_Base->PostLoad(0);
    // The legacy component's rig ("A" below the root) and clips: a position and a rotation curve of
    // "A" and a float curve of the root's active flag, once and looping.
    g_Rig = CreateGameObjectWithComponents("Rig", "Transform", nullptr);
    GameObject* child = CreateGameObjectWithComponents("A", "Transform", nullptr);
    child->GetTransform().SetParent(&g_Rig->GetTransform(), WorldPositionStays);
    for (int i = 0; i < kLegacyClipCount; ++i)
    {
        g_LegacyClips[i] = static_cast<AnimationClip*>(
            Object::Produce(&TypeStorage::AnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
        char name[8] = {'L', 'e', 'g', char('0' + i), 0};
        g_LegacyClips[i]->SetName(name);
        g_LegacyClips[i]->SetLegacy(true);
        g_LegacyClips[i]->SetWrapMode(i == 0 ? 1 : 2);
        Vector3Curve position;
        position.path = "A";
        position.curve.AddKey(KeyframeT<Vector3f>(0.0f, Vector3f(0, 0, 0)));
        position.curve.AddKey(KeyframeT<Vector3f>(0.5f + float(i), Vector3f(1, 2, 3)));
        g_LegacyClips[i]->GetPositionCurves().push_back(position);
        QuaternionCurve rotation;
        rotation.path = "A";
        rotation.curve.AddKey(KeyframeT<Quaternionf>(0.0f, Quaternionf(0, 0, 0, 1)));
        rotation.curve.AddKey(KeyframeT<Quaternionf>(1.0f, Quaternionf(0, 1, 0, 0)));
        g_LegacyClips[i]->GetRotationCurves().push_back(rotation);
        FloatCurve active;
        active.attribute = "m_IsActive";
        active.classID = &TypeStorage::GameObject;
        active.curve.AddKey(KeyframeT<float>(0.0f, 1.0f));
        g_LegacyClips[i]->GetFloatCurves().push_back(active);
        g_LegacyClips[i]->ClipWasModified(false);
    }
}

PPtr<AnimationClip> MapLegacyClip(PPtr<AnimationClip> stored)
{
    const uint32_t slot = uint32_t(stored.GetInstanceID()) % (kLegacyClipCount + 2);
    if (slot < uint32_t(kLegacyClipCount))
        return PPtr<AnimationClip>(g_LegacyClips[slot]);
    // A clip that is not legacy, or none.
    return slot == uint32_t(kLegacyClipCount) ? PPtr<AnimationClip>(g_Clips[0]) : PPtr<AnimationClip>();
}

void ExerciseAnimation(Animation& animation)
{
    animation.SetGameObjectInternal(nullptr);
    animation.SetClip(MapLegacyClip(PPtr<AnimationClip>(animation.GetClipInstanceID())));
    std::vector<PPtr<AnimationClip>> clips = animation.GetClips();
    for (PPtr<AnimationClip>& clip : clips)
        clip = MapLegacyClip(clip);
    animation.SetClips(clips);
    g_Rig->AddComponentInternal(&animation);
    animation.SetCullingType(animation.GetCullingType());
    animation.SetWrapMode(animation.GetWrapMode());
    animation.PlayDefaultAnimation(Animation::kStopAll);
    if (animation.GetStateCount() > 0)
    {
        const core::string name = animation.GetStateAtIndex(0)->GetName();
        animation.PlayQueued(name, Animation::kCompleteOthers, Animation::kStopSameLayer);
        animation.CrossFade(name, 0.25f, Animation::kStopSameLayer);
    }
    for (double t = 0.0; t < 2.0; t += 0.3)
        animation.UpdateAnimation(t);
    animation.Sample();
    animation.SetVisible(true);
    WriteAndDrop(animation);
    animation.Stop();
}

PPtr<AnimationClip> MapClip(PPtr<AnimationClip> stored)
{
    const uint32_t slot = uint32_t(stored.GetInstanceID()) % (kClipCount + 1);
    return slot < uint32_t(kClipCount) ? PPtr<AnimationClip>(g_Clips[slot]) : PPtr<AnimationClip>();
}

template <typename Reader>
void ReadBinary(Object& object, dynamic_array<uint8_t>& bytes, uint32_t options)
{
    MemoryCacheReader cacher(bytes);
    Reader transfer(options);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    object.Transfer(transfer);
    transfer.GetCachedReader().End();
}

void ReadTree(Object& object, dynamic_array<uint8_t>& bytes, uint32_t options)
{
    TypeTree tree;
    {
        Object* layout = Object::Produce(object.GetTypeRecord(), 0, kMemBaseObject, kCreateObjectDefault);
        GenerateTypeTree(*layout, tree, 0);
        DestroyObjectFromInstanceID(layout->GetInstanceID());
    }
    MemoryCacheReader cacher(bytes);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, bytes.size(), options);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    transfer.BeginTransfer("Base", object.GetTypeRecord()->GetName(), nullptr, 0);
    object.Transfer(transfer);
    transfer.EndTransfer();
    transfer.GetCachedReader().End();
}

void ExerciseController(AnimatorController& controller)
{
    for (PPtr<AnimationClip>& clip : controller.GetClipList())
        clip = MapClip(clip);
    controller.PostLoad(0);
    volatile uintptr_t sink = reinterpret_cast<uintptr_t>(controller.GetAnimationSetBindings());
    for (const auto& entry : controller.GetNameTable())
        sink = sink + uintptr_t(controller.StringFromID(entry.first)[0]);
    dynamic_array<uint32_t> positions(kMemTempAlloc);
    const kinemo::StateMachineBehaviourVectorDescription& description = controller.GetBehaviourDescription();
    for (const kinemo::StateKeyRangePair& pair : description.m_StateMachineBehaviourRanges)
        kinemo::CollectStateMachineBehaviours(description, pair.first, uint32_t(controller.GetBehaviours()->size()),
                                              positions);
    sink = sink + positions.size();
}

void ExerciseOverride(AnimatorOverrideController& over)
{
    for (AnimationClipOverride& pair : over.GetClips())
    {
        pair.m_OriginalClip = MapClip(pair.m_OriginalClip);
        pair.m_OverrideClip = MapClip(pair.m_OverrideClip);
    }
    const bool withBase = over.GetBaseController() != nullptr || (over.GetClips().size() % 2) == 0;
    over.SetBaseController(withBase ? g_Base : nullptr);
    over.PostLoad(0);
    volatile size_t sink = over.GetAnimationClips().size() + over.GetOriginalClips().size() +
                           over.GetDependentClips().size();
    sink = sink + size_t(over.GetOverrideClipByName("Clip1", true)) + size_t(over.GetOverrideClipByName("Clip2", false));
    sink = sink + reinterpret_cast<uintptr_t>(over.GetAnimationSetBindings());
    over.SetBaseController(nullptr);
    over.BuildAnimationSetBindings();
}

void ExerciseAvatar(Avatar& avatar)
{
    avatar.CheckConsistency();
    volatile uintptr_t sink = reinterpret_cast<uintptr_t>(avatar.GetAsset());
    for (const auto& entry : avatar.GetNameTable())
        sink = sink + uintptr_t(avatar.StringFromID(entry.first)[0]);
    avatar.PostLoad(0);
}

// A read Animator (on no game object): its load step, its controller and avatar references
// resolved against nothing, its parameter calls answering without outputs.
void ExerciseAnimator(Animator& animator)
{
    animator.PostLoad(0);
    float value = 0.0f;
    volatile uint32_t sink = animator.SetFloat(1u, 1.0f) + animator.GetFloat(2u, value) +
                             uint32_t(animator.GetRuntimeAnimatorController() != nullptr) +
                             uint32_t(animator.GetAvatar() != nullptr);
    (void)sink;
    animator.SetCullingMode(animator.m_CullingMode + 1);
}

void ExerciseDirector(PlayableDirector& director)
{
    director.CheckConsistency();
    director.PostLoad(0);
    volatile uintptr_t sink = 0;
    bool found = false;
    for (const ExposedReferenceEntry& e : director.m_ExposedReferences.m_References)
        sink = sink + reinterpret_cast<uintptr_t>(director.GetReferenceValue(e.id, found)) + uintptr_t(found);
    for (const DirectorGenericBinding& b : director.m_SceneBindings)
        sink = sink + uintptr_t(b.key.GetInstanceID() != 0 && b.value.GetInstanceID() != 0);
    director.SetGenericBinding(g_Rig, nullptr);
    director.RebindOutputs();
    sink = sink + uintptr_t(director.GetDuration() == 0.0) + uintptr_t(director.GetPlayState());
    director.Stop();
}

void ExerciseMask(AvatarMask& mask)
{
    volatile uint32_t sink = mask.ToHumanPoseMask().word1;
    kinemo::memory::KinemoAllocator allocator(kMemAnimation);
    kinemo::skeleton::SkeletonMask* skeletonMask = mask.ToSkeletonMask(allocator);
    if (skeletonMask != nullptr)
    {
        sink = sink + skeletonMask->m_Count;
        kinemo::skeleton::DestroySkeletonMask(skeletonMask, allocator);
    }
    mask.PostLoad(0);
}
} // namespace animassetsfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace f = animassetsfuzz;
    if (size < 1)
        return 0;
    f::Setup();
    const uint8_t selector = data[0];
    static const Type* const kTypes[4] = {&TypeStorage::AnimatorController, &TypeStorage::AnimatorOverrideController,
                                          &TypeStorage::Avatar, &TypeStorage::AvatarMask};
    const bool legacy = (selector & 0x10) != 0;
    const bool component = !legacy && (selector & 0x20) != 0;
    const bool director = !legacy && !component && (selector & 0x40) != 0;
    const Type* type = legacy      ? &TypeStorage::Animation
                       : component ? &TypeStorage::Animator
                       : director  ? &TypeStorage::PlayableDirector
                                   : kTypes[selector & 3];
    Object* object = Object::Produce(type, 0, kMemBaseObject, kCreateObjectDefault);
    if (object == nullptr)
        return 0;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data + 1, data + size);
    const int reader = (selector >> 2) & 3;
    if (reader == 0)
        f::ReadBinary<BinaryReadTransfer>(*object, bytes, 0);
    else if (reader == 1)
        f::ReadBinary<SwappedBinaryReadTransfer>(*object, bytes, kSwapEndianess);
    else
        f::ReadTree(*object, bytes, reader == 3 ? kSwapEndianess : 0u);
    if (legacy)
    {
        f::ExerciseAnimation(*static_cast<Animation*>(object));
        DestroyObjectImmediate(object);
        return 0;
    }
    switch (director ? 5 : component ? 4 : selector & 3)
    {
    case 5:
        f::ExerciseDirector(*static_cast<PlayableDirector*>(object));
        break;
    case 4:
        f::ExerciseAnimator(*static_cast<Animator*>(object));
        break;
    case 0:
        f::ExerciseController(*static_cast<AnimatorController*>(object));
        break;
    case 1:
        f::ExerciseOverride(*static_cast<AnimatorOverrideController*>(object));
        break;
    case 2:
        f::ExerciseAvatar(*static_cast<Avatar*>(object));
        break;
    default:
        f::ExerciseMask(*static_cast<AvatarMask*>(object));
        break;
    }
    f::WriteAndDrop(*object);
    DestroyObjectFromInstanceID(object->GetInstanceID());
    return 0;
}
