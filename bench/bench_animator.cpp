// 100 Animators on 30-bone rigs running the sample controller, one player-loop frame each
// iteration (the director manager's prepare and evaluate steps, worker jobs and write-back),
// against a hand loop doing the same per rig: sample the playing clip, map it to values, write
// the 30 transforms and dispatch their changes. Each bone takes the value of its own binding (the
// set orders values by binding, not by child); the Animator run checks its pose against that
// sample. The frame also alternates with the hand loop in one run, every rig's pose checked
// equal before and after timing (the figure to compare by; also at 400 and 1,600 rigs). And the skin pose job over 60
// bones with bind poses against the same matrix products written out (the pair also at 240 and 960 bones).
#include "bench/BenchPrograms.h"
#include "BenchPair.h"
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/AnimationSetBindings.h"
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/animator/Animator.h"
#include "engine/animation/director/DirectorManager.h"
#include "engine/animation/kinemo/AnimationSet.h"
#include "engine/animation/kinemo/AvatarConstant.h"
#include "engine/animation/kinemo/ClipSample.h"
#include "engine/animation/kinemo/ClipValues.h"
#include "engine/animation/kinemo/Skeleton.h"
#include "engine/animation/kinemo/ValueArray.h"
#include "engine/animation/module/KinemoAnimation.h"
#include "engine/animation/module/SkinPoseJob.h"
#include "engine/animation/playables/AnimatorControllerPlayable.h"
#include "engine/animation/rorarur/AnimatorAssetClasses.h"
#include "engine/animation/rorarur/AnimatorController.h"
#include "engine/animation/rorarur/Avatar.h"
#include "engine/core/threads/Thread.h"
#include "engine/core/utility/CRC32.h"
#include "engine/object/Behaviour.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TagManager.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/jobs/JobQueue.h"
#include "tools/sample/SampleAnimatorController.h"

namespace
{
const int kRigs = 100;
const int kBones = 30;
double g_Now = 10.0;
double Clock() { return g_Now; }
void UpdateTime()
{
    if (GetTimeManagerPtr() != nullptr)
        GetTimeManagerPtr()->Update();
}
bool StepFixed() { return GetTimeManagerPtr() != nullptr && GetTimeManagerPtr()->StepFixedTime(); }

uint32_t Hash(const std::string& name)
{
    return CRC32End(CRC32Update(CRC32Begin(), name.data(), name.size()));
}

// The slot of each bone's position in the set's values (bound once, as a careful hand loop
// would: the set orders its values by binding, not by child order).
std::vector<uint32_t> BonePositionSlots(const kinemo::ValueArrayConstant& constant)
{
    std::vector<uint32_t> slots(size_t(kBones), 0u);
    for (int b = 0; b < kBones; ++b)
    {
        const uint32_t path = Hash(std::string("B").append(std::to_string(b)));
        for (uint32_t i = 0; i < constant.m_Count; ++i)
            if (constant.m_ValueArray[i].m_ID == path && constant.m_ValueArray[i].m_Type == kinemo::kPositionType)
                slots[size_t(b)] = constant.m_ValueArray[i].m_Index;
    }
    return slots;
}

TimeManager* g_Time = nullptr;
// The player-loop slots the director manager fills: the hand loop's frames run the loop without
// them, so that it pays the same loop and time step and no Animator is evaluated in its turn.
std::vector<int32_t> g_DirectorSlots;

void EnsureEngine()
{
    static const bool started = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        RegisterAnimationClipClasses();
        RegisterAnimatorAssetClasses();
        SetGameObjectClassImplementation();
        SetBehaviourClassImplementation();
        SetTransformClassImplementations();
        TagManager::RegisterClassImplementation();
        RegisterAnimatorClass();
        InitializeObjectModelRuntime();
        RegisterAndNumberNativeClasses();
        InstallObjectModelTransfers();
        AnimatorController::InitializeClass();
        InitializeAnimatorModule();
        GetMessageHandler().ResolveCallbacks();
        AnimationModuleStartup();
        CreateJobSystem();
        g_Time = new TimeManager(kMemDefault, &Clock);
        g_Time->Reset();
        g_Time->ResetTime(true);
        SetManagerPtr(kTimeManagerSlot, g_Time);
        PlayerLoopCallbacks[kUpdateTime] = &UpdateTime;
        SetPlayerLoopFixedStepQuery(&StepFixed);
        g_Now += 0.1;
        PlayerLoop();
        const PlayerLoopCallbacksRecord before = PlayerLoopCallbacks;
        CreateDirectorManager();
        for (int32_t slot = 0; slot < kPlayerLoopSlotCount; ++slot)
            if (PlayerLoopCallbacks.slots[slot] != before.slots[slot])
                g_DirectorSlots.push_back(slot);
        return true;
    }();
    (void)started;
}

// A one-second looping clip of `kBones` bone positions, dense at 31 frames.
AnimationClip* MakeClip(const char* name, float scale)
{
    AnimationClip* clip = static_cast<AnimationClip*>(
        Object::Produce(&TypeStorage::AnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
    clip->SetName(name);
    kinemo::memory::ChainedAllocator& allocator = clip->GetClipAllocator();
    kinemo::ClipMuscleConstant* muscle =
        new (allocator.Allocate(sizeof(kinemo::ClipMuscleConstant), 16)) kinemo::ClipMuscleConstant();
    kinemo::Clip* curves = new (allocator.Allocate(sizeof(kinemo::Clip), 16)) kinemo::Clip();
    const uint32_t curveCount = kBones * 3, frames = 31;
    float* samples = static_cast<float*>(allocator.Allocate(sizeof(float) * curveCount * frames, 16));
    for (uint32_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < curveCount; ++c)
            samples[f * curveCount + c] = scale * std::sin(0.2f * float(f) + 0.1f * float(c));
    curves->m_DenseClip.m_FrameCount = frames;
    curves->m_DenseClip.m_CurveCount = curveCount;
    curves->m_DenseClip.m_SampleRate = float(frames - 1);
    curves->m_DenseClip.m_SampleArraySize = curveCount * frames;
    curves->m_DenseClip.m_SampleArray.Set(samples);
    muscle->m_Clip.Set(curves);
    muscle->m_StopTime = 1.0f;
    muscle->m_LoopTime = true;
    clip->SetMuscleClip(muscle, 1u << 16);
    for (int b = 0; b < kBones; ++b)
    {
        GenericBinding binding;
        binding.path = Hash(std::string("B").append(std::to_string(b)));
        binding.attribute = 1;
        binding.typeID = kBindingTransformClassID;
        clip->GetBindingConstant().genericBindings.push_back(binding);
    }
    return clip;
}

struct Scene
{
    std::vector<AnimationClip*> clips;
    AnimatorController* controller = nullptr;
    std::vector<GameObject*> rigs;
    std::vector<Animator*> animators;
    explicit Scene(bool withAnimators, int rigCount = kRigs)
    {
        EnsureEngine();
        clips.push_back(MakeClip("SampleIdle", 1.0f));
        clips.push_back(MakeClip("SampleSpin", 3.0f));
        controller = static_cast<AnimatorController*>(
            Object::Produce(TypeOf<AnimatorController>(), 0, kMemBaseObject, kCreateObjectDefault));
        samplecontent::BuildSampleController(*controller, clips[0]->GetInstanceID(), clips[1]->GetInstanceID());
        controller->PostLoad(0);
        for (int r = 0; r < rigCount; ++r)
        {
            GameObject* root = CreateGameObjectWithComponents("Rig", "Transform", nullptr);
            for (int b = 0; b < kBones; ++b)
            {
                GameObject* bone = CreateGameObjectWithComponents(std::string("B").append(std::to_string(b)).c_str(), "Transform", nullptr);
                bone->GetTransform().SetParent(&root->GetTransform(), WorldPositionStays);
            }
            rigs.push_back(root);
            if (withAnimators)
            {
                Animator* a = static_cast<Animator*>(AddComponentOfType(*root, TypeOf<Animator>()));
                a->SetRuntimeAnimatorController(controller);
                animators.push_back(a);
            }
        }
    }
    ~Scene()
    {
        for (GameObject* root : rigs)
            DestroyObjectImmediate(root);
        DestroyObjectFromInstanceID(controller->GetInstanceID());
        for (AnimationClip* clip : clips)
            DestroyObjectFromInstanceID(clip->GetInstanceID());
    }
};

// The time the Idle clip of the rig's Animator reached, or a negative value when the rig plays
// something else.
double PlayingIdleTime(const Scene& scene, int rig)
{
    AnimatorControllerPlayable* controller = scene.animators[size_t(rig)]->controllerPlayable;
    AnimationStateMachineMixerPlayable* root = controller != nullptr ? controller->GetStateMachineMixer(0, 0) : nullptr;
    AnimationMixerPlayable* current = root != nullptr ? root->GetRoleMixer(kinemo::kStateRoleCurrent) : nullptr;
    AnimationClipPlayable* clip = current != nullptr ? AsAnimationClipPlayable(current->GetInputPlayable(0)) : nullptr;
    if (clip == nullptr || clip->GetAnimationClip() != scene.clips[0])
        return -1.0;
    return std::fmod(clip->GetTime(), 1.0);
}

// Whether rig 0 holds what the hand loop would write for the Idle clip at the time its clip
// playable reached: the two benchmarks do the same work per rig.
bool PoseMatchesTheHandLoop(const Scene& scene)
{
    const double time = PlayingIdleTime(scene, 0);
    if (time < 0.0)
        return false;
    kinemo::memory::KinemoAllocator allocator(kMemAnimation);
    AnimationSetBindings* set = CreateAnimationSetBindings(const_cast<AnimationClip**>(scene.clips.data()), 2, allocator);
    const kinemo::ClipMuscleConstant& muscle = *scene.clips[0]->GetRuntimeMuscleClip();
    kinemo::ValueArray* defaults = kinemo::CreateValueArray(set->animationSet->values, allocator);
    kinemo::ValueArray* values = kinemo::CreateValueArray(set->animationSet->values, allocator);
    kinemo::ValueArrayMask* mask = kinemo::CreateValueArrayMask(set->animationSet->values, allocator);
    kinemo::ClipSampleMemory* memory =
        kinemo::CreateClipSampleMemoryForCount(*muscle.m_Clip, kinemo::ClipValueCount(muscle), allocator);
    kinemo::ClipSampleOutput* output = kinemo::CreateClipSampleOutputOfCount(kinemo::ClipValueCount(muscle), allocator);
    kinemo::SampleClip(*muscle.m_Clip, float(time), *memory, *output);
    kinemo::ClipOutputToValues(*defaults, output->values, set->animationSet->clips[0].binding, sizeof(int32_t), *values,
                               *mask, 0, nullptr);
    bool same = true;
    const std::vector<uint32_t> slots = BonePositionSlots(*set->animationSet->values);
    const Transform::TransformList& bones = scene.rigs[0]->GetTransform().GetChildren();
    for (int b = 0; b < kBones; ++b)
    {
        const Vector3f p = bones[size_t(b)]->GetLocalPosition();
        const kinemo::math::float3& q = values->m_PositionValues[slots[size_t(b)]];
        same = same && std::fabs(p.x - q.x) < 1e-4f && std::fabs(p.y - q.y) < 1e-4f && std::fabs(p.z - q.z) < 1e-4f;
    }
    kinemo::DestroyClipSampleMemory(memory, allocator);
    kinemo::DestroyClipSampleOutput(output, allocator);
    kinemo::DestroyValueArrayMask(mask, allocator);
    kinemo::DestroyValueArray(values, allocator);
    kinemo::DestroyValueArray(defaults, allocator);
    DestroyAnimationSetBindings(set, allocator);
    return same;
}

void BM_AnimatorFrame(benchmark::State& state)
{
    Scene scene(true);
    for (auto _ : state)
    {
        g_Now += 1.0 / 60.0;
        PlayerLoop();
        benchmark::DoNotOptimize(scene.rigs[0]->GetTransform().GetChildren()[0]->GetLocalPosition());
    }
    if (!scene.animators[0]->IsInitialised() ||
        scene.rigs[0]->GetTransform().GetChildren()[kBones - 1]->GetLocalPosition().x == 0.0f)
        state.SkipWithError("the Animators wrote no pose");
    else if (!PoseMatchesTheHandLoop(scene))
        state.SkipWithError("the Animators' pose differs from the hand loop's sample of the playing clip");
    state.SetItemsProcessed(state.iterations() * kRigs);
}

// The hand loop's frame per rig: sample the playing clip at its time, map it to values, write
// the bones and dispatch their changes.
struct HandAnimation
{
    kinemo::memory::KinemoAllocator allocator{kMemAnimation};
    AnimationSetBindings* set = nullptr;
    const kinemo::ClipMuscleConstant* muscle = nullptr;
    kinemo::ValueArray* defaults = nullptr;
    kinemo::ValueArray* values = nullptr;
    kinemo::ValueArrayMask* mask = nullptr;
    std::vector<uint32_t> slots;
    std::vector<kinemo::ClipSampleMemory*> memories;
    std::vector<kinemo::ClipSampleOutput*> outputs;

    explicit HandAnimation(Scene& scene)
    {
        set = CreateAnimationSetBindings(scene.clips.data(), 2, allocator);
        const kinemo::ValueArrayConstant* constant = set->animationSet->values;
        muscle = scene.clips[0]->GetRuntimeMuscleClip();
        defaults = kinemo::CreateValueArray(constant, allocator);
        values = kinemo::CreateValueArray(constant, allocator);
        mask = kinemo::CreateValueArrayMask(constant, allocator);
        slots = BonePositionSlots(*constant);
        for (size_t r = 0; r < scene.rigs.size(); ++r)
        {
            memories.push_back(
                kinemo::CreateClipSampleMemoryForCount(*muscle->m_Clip, kinemo::ClipValueCount(*muscle), allocator));
            outputs.push_back(kinemo::CreateClipSampleOutputOfCount(kinemo::ClipValueCount(*muscle), allocator));
        }
    }
    ~HandAnimation()
    {
        for (size_t r = 0; r < memories.size(); ++r)
        {
            kinemo::DestroyClipSampleMemory(memories[size_t(r)], allocator);
            kinemo::DestroyClipSampleOutput(outputs[size_t(r)], allocator);
        }
        kinemo::DestroyValueArrayMask(mask, allocator);
        kinemo::DestroyValueArray(values, allocator);
        kinemo::DestroyValueArray(defaults, allocator);
        DestroyAnimationSetBindings(set, allocator);
    }
    HandAnimation(const HandAnimation&) = delete;
    HandAnimation& operator=(const HandAnimation&) = delete;

    void Frame(const Scene& scene, float t)
    {
        for (size_t r = 0; r < scene.rigs.size(); ++r)
        {
            kinemo::SampleClip(*muscle->m_Clip, t, *memories[size_t(r)], *outputs[size_t(r)]);
            kinemo::ClipOutputToValues(*defaults, outputs[size_t(r)]->values, set->animationSet->clips[0].binding,
                                       sizeof(int32_t), *values, *mask, 0, nullptr);
            Transform& root = scene.rigs[size_t(r)]->GetTransform();
            const Transform::TransformList& bones = root.GetChildren();
            for (int b = 0; b < kBones; ++b)
            {
                const kinemo::math::float3& p = values->m_PositionValues[slots[size_t(b)]];
                bones[size_t(b)]->SetLocalPositionWithoutNotification(Vector3f(p.x, p.y, p.z));
            }
            root.FlushPendingChangeMessages(0);
        }
    }
};

void BM_HandLoop(benchmark::State& state)
{
    Scene scene(false);
    HandAnimation hand(scene);
    float t = 0.0f;
    for (auto _ : state)
    {
        g_Now += 1.0 / 60.0;
        PlayerLoop();
        t = std::fmod(t + 1.0f / 60.0f, 1.0f);
        hand.Frame(scene, t);
    }
    state.SetItemsProcessed(state.iterations() * kRigs);
}

// Whether the hand loop, run at the time the Animators reached, writes every bone of every rig
// where the Animators wrote it.
bool HandWritesTheAnimatorsPoses(const Scene& animated, const Scene& handScene, HandAnimation& hand)
{
    const double t = PlayingIdleTime(animated, 0);
    if (t < 0.0)
        return false;
    hand.Frame(handScene, float(t));
    if (animated.rigs.size() != handScene.rigs.size())
        return false;
    for (size_t r = 0; r < animated.rigs.size(); ++r)
    {
        const Transform::TransformList& a = animated.rigs[size_t(r)]->GetTransform().GetChildren();
        const Transform::TransformList& h = handScene.rigs[size_t(r)]->GetTransform().GetChildren();
        for (int b = 0; b < kBones; ++b)
        {
            const Vector3f p = a[size_t(b)]->GetLocalPosition();
            const Vector3f q = h[size_t(b)]->GetLocalPosition();
            if (!(std::fabs(p.x - q.x) < 1e-4f && std::fabs(p.y - q.y) < 1e-4f && std::fabs(p.z - q.z) < 1e-4f))
                return false;
        }
    }
    return true;
}

// An Animator frame and the hand loop's frame alternating in one run, each a player-loop frame
// of 1/60 s (the hand loop's without the director's slots, so that its turn evaluates no
// Animator): "ratio" is the Animators' time over the hand loop's. Before and after timing, the
// hand loop run at the Animators' clip time must write every rig's bones where they did. The
// argument is the rigs (100, 400, 1,600) on each side.
void BM_AnimatorFrameOverHandLoop(benchmark::State& state)
{
    const int rigs = int(state.range(0));
    Scene animated(true, rigs);
    Scene handScene(false, rigs);
    HandAnimation hand(handScene);
    for (int f = 0; f < 10; ++f)
    {
        g_Now += 1.0 / 60.0;
        PlayerLoop();
    }
    if (!animated.animators[0]->IsInitialised() || !HandWritesTheAnimatorsPoses(animated, handScene, hand))
    {
        state.SkipWithError("the Animators' poses differ from the hand loop's");
        return;
    }
    if (g_DirectorSlots.empty())
    {
        state.SkipWithError("the director manager filled no player-loop slot to leave out of the hand loop's frames");
        return;
    }
    std::vector<PlayerLoopCallback> director;
    for (int32_t slot : g_DirectorSlots)
        director.push_back(PlayerLoopCallbacks.slots[slot]);
    float t = 0.0f;
    BenchPair(
        state, 2.0, [] {},
        [&] {
            g_Now += 1.0 / 60.0;
            PlayerLoop();
            benchmark::DoNotOptimize(animated.rigs[0]->GetTransform().GetChildren()[0]->GetLocalPosition());
        },
        [&] {
            g_Now += 1.0 / 60.0;
            for (int32_t slot : g_DirectorSlots)
                PlayerLoopCallbacks.slots[slot] = nullptr;
            PlayerLoop();
            for (size_t i = 0; i < g_DirectorSlots.size(); ++i)
                PlayerLoopCallbacks.slots[g_DirectorSlots[i]] = director[i];
            t = std::fmod(t + 1.0f / 60.0f, 1.0f);
            hand.Frame(handScene, t);
        });
    if (!HandWritesTheAnimatorsPoses(animated, handScene, hand))
        state.SkipWithError("the Animators' poses differ from the hand loop's after the timed frames");
    state.counters["rigs"] = double(rigs);
    BenchWorkSize(state, double(rigs));
}

// Tearing down `rigs` Animators in one frame: their rigs destroyed, then the command processing
// that frees their graphs (timed together). Its cost per rig should not grow with the rigs.
void BM_AnimatorTeardown(benchmark::State& state)
{
    const int rigs = int(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        Scene scene(true, rigs);
        g_Now += 1.0 / 60.0;
        PlayerLoop();
        DirectorManager& director = GetDirectorManager();
        const int32_t graphs = director.GetPlayingGraphs().count + director.GetIdleGraphs().count;
        state.ResumeTiming();
        for (GameObject* root : scene.rigs)
            DestroyObjectImmediate(root);
        director.ProcessCommands();
        state.PauseTiming();
        scene.rigs.clear();
        const int32_t left = director.GetPlayingGraphs().count + director.GetIdleGraphs().count;
        if (graphs < rigs || left != graphs - rigs)
        {
            state.SkipWithError("the teardown did not free one graph per Animator");
            state.ResumeTiming();
            break;
        }
        state.ResumeTiming();
    }
    state.counters["rigs"] = double(rigs);
    state.SetItemsProcessed(state.iterations() * rigs);
}

// ---- skin pose job -----------------------------------------------------------------------------

const int kSkinBones = 60;
const float* g_BindPoses = nullptr;
int g_BindPoseCount = 0;

struct SkinScene
{
    Avatar* avatar = nullptr;
    GameObject* go = nullptr;
    Animator* animator = nullptr;
    int bones;
    std::vector<float> bindPoses;
    std::vector<uint16_t> indices;
    explicit SkinScene(int boneCount = kSkinBones) : bones(boneCount), bindPoses(size_t(boneCount) * 16, 0.0f)
    {
        EnsureEngine();
        kinemo::memory::KinemoAllocator allocator(kMemAnimation);
        kinemo::skeleton::Skeleton* skeleton = kinemo::skeleton::CreateSkeleton(bones, 0, allocator);
        for (int i = 0; i < bones; ++i)
        {
            skeleton->m_Node[i].m_ParentId = i - 1;
            skeleton->m_ID[i] = Hash(std::string("N").append(std::to_string(i)));
        }
        kinemo::skeleton::SkeletonPose* pose = kinemo::skeleton::CreateSkeletonPose(*skeleton, allocator);
        for (int i = 0; i < bones; ++i)
        {
            const float a = 0.05f * float(i);
            pose->m_X[i] = kinemo::math::xform{kinemo::math::MakeFloat3(0, 0.5f, 0.1f),
                                               kinemo::math::MakeFloat4(0, std::sin(a), 0, std::cos(a)),
                                               kinemo::math::MakeFloat3(1, 1, 1)};
        }
        kinemo::AvatarConstant* constant = kinemo::CreateAvatarConstant(skeleton, pose, pose, nullptr, nullptr, -1,
                                                                        kinemo::math::IdentityXform(), allocator);
        avatar = static_cast<Avatar*>(Object::Produce(TypeOf<Avatar>(), 0, kMemBaseObject, kCreateObjectDefault));
        avatar->GetStore().CopyConstant(*constant);
        kinemo::DestroyAvatarConstant(constant, allocator);
        kinemo::skeleton::DestroySkeletonPose(pose, allocator);
        kinemo::skeleton::DestroySkeleton(skeleton, allocator);
        go = CreateGameObjectWithComponents("Skinned", "Transform", nullptr);
        animator = static_cast<Animator*>(AddComponentOfType(*go, TypeOf<Animator>()));
        animator->m_HasTransformHierarchy = false;
        animator->SetAvatar(avatar);
        for (int i = 0; i < bones; ++i)
        {
            float* m = &bindPoses[size_t(i) * 16];
            m[0] = m[5] = m[10] = m[15] = 1.0f;
            m[13] = -0.5f * float(i);
            indices.push_back(uint16_t(bones - 1 - i));
        }
        g_BindPoses = bindPoses.data();
        g_BindPoseCount = bones;
        GetSkinPoseHooks().bindPoses = [](SharedMeshData*, int32_t* count) -> const float* {
            *count = g_BindPoseCount;
            return g_BindPoses;
        };
        GetSkinPoseHooks().releaseSharedMesh = [](SharedMeshData*) {};
    }
    ~SkinScene()
    {
        DestroyObjectImmediate(go);
        DestroyObjectFromInstanceID(avatar->GetInstanceID());
    }
};

void BM_SkinPoseJob(benchmark::State& state)
{
    SkinScene scene;
    alignas(16) static float output[kSkinBones * 16];
    SkinPoseJobData job;
    job.animator = scene.animator;
    job.boneIndices = scene.indices.data();
    job.boneCount = kSkinBones;
    job.sharedMesh = reinterpret_cast<SharedMeshData*>(&scene);
    job.output = output;
    for (auto _ : state)
    {
        GetSkinPoseJobFunction()(&job);
        benchmark::DoNotOptimize(output[13]);
    }
}

// The same: the default pose made global under the root, then each bone's matrix relative to
// the root times its bind pose.
void SkinPoseByHand(SkinScene& scene, float* output)
{
    const kinemo::AvatarConstant& constant = *scene.animator->evaluationSet.avatarConstant;
    const kinemo::skeleton::Skeleton& skeleton = *constant.m_AvatarSkeleton;
    kinemo::memory::KinemoAllocator temp(kMemTempJobAlloc);
    kinemo::skeleton::SkeletonPose* local = kinemo::skeleton::CreateSkeletonPose(skeleton, temp);
    kinemo::skeleton::SkeletonPose* global = kinemo::skeleton::CreateSkeletonPose(skeleton, temp);
    kinemo::skeleton::SkeletonMatrixPose* matrices = kinemo::skeleton::CreateSkeletonMatrixPose(skeleton, temp);
    kinemo::skeleton::CopySkeletonPose(*constant.m_DefaultPose, *local);
    local->m_X[0] = scene.animator->evaluationSet.RootPose();
    kinemo::skeleton::SkeletonPoseComputeGlobal(skeleton, *local, *global);
    kinemo::skeleton::SkeletonPoseToMatrices(*global, *matrices);
    const float* root = &matrices->m_X[0].m_Col[0].x;
    for (int i = 0; i < scene.bones; ++i)
    {
        const float* m = &matrices->m_X[scene.indices[size_t(i)]].m_Col[0].x;
        const float* b = &scene.bindPoses[size_t(i) * 16];
        float* o = &output[i * 16];
        // Root rotation is identity here: relative = m minus the root's translation, an affine
        // matrix (the pose's matrices leave their bottom row unset).
        float rel[16];
        std::memcpy(rel, m, sizeof(rel));
        rel[12] -= root[12];
        rel[13] -= root[13];
        rel[14] -= root[14];
        rel[3] = rel[7] = rel[11] = 0.0f;
        rel[15] = 1.0f;
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                o[c * 4 + r] = rel[0 * 4 + r] * b[c * 4 + 0] + rel[1 * 4 + r] * b[c * 4 + 1] +
                               rel[2 * 4 + r] * b[c * 4 + 2] + rel[3 * 4 + r] * b[c * 4 + 3];
    }
    kinemo::skeleton::DestroySkeletonMatrixPose(matrices, temp);
    kinemo::skeleton::DestroySkeletonPose(global, temp);
    kinemo::skeleton::DestroySkeletonPose(local, temp);
    benchmark::DoNotOptimize(output[13]);
}

void BM_SkinPoseHandLoop(benchmark::State& state)
{
    SkinScene scene;
    alignas(16) static float output[kSkinBones * 16];
    for (auto _ : state)
        SkinPoseByHand(scene, output);
}

// The job and the hand loop alternating in one run, checked first to give the same matrices:
// "ratio" is the job's time over the hand loop's. The argument is the rig's bones (a chain, each
// bone skinned).
void BM_SkinPoseJobOverHandLoop(benchmark::State& state)
{
    const int bones = int(state.range(0));
    SkinScene scene(bones);
    std::vector<float> viaJob(size_t(bones) * 16), byHand(size_t(bones) * 16);
    SkinPoseJobData job;
    job.animator = scene.animator;
    job.boneIndices = scene.indices.data();
    job.boneCount = bones;
    job.sharedMesh = reinterpret_cast<SharedMeshData*>(&scene);
    job.output = viaJob.data();
    GetSkinPoseJobFunction()(&job);
    SkinPoseByHand(scene, byHand.data());
    for (size_t i = 0; i < viaJob.size(); ++i)
        if (!(std::fabs(viaJob[i] - byHand[i]) <= 1e-4f * (1.0f + std::fabs(byHand[i]))))
        {
            state.SkipWithError("the skin pose job and the hand loop give different matrices");
            return;
        }
    BenchPair(
        state, 1.2, [] {},
        [&] {
            GetSkinPoseJobFunction()(&job);
            benchmark::DoNotOptimize(viaJob[13]);
        },
        [&] { SkinPoseByHand(scene, byHand.data()); });
    BenchWorkSize(state, double(bones));
}
} // namespace

BENCHMARK(BM_AnimatorFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnimatorFrameOverHandLoop)
    ->Arg(kRigs)
    ->Arg(kRigs * 4)
    ->Arg(kRigs * 16)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
BENCHMARK(BM_AnimatorTeardown)->Arg(100)->Arg(1600)->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkinPoseJob)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkinPoseHandLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkinPoseJobOverHandLoop)
    ->Arg(kSkinBones)
    ->Arg(kSkinBones * 4)
    ->Arg(kSkinBones * 16)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
BENCHMARK_MAIN();
