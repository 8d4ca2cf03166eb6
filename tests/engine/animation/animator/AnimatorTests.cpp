#include <gtest/gtest.h>
#include <sys/resource.h>
#include "engine/animation/legacy/scripting/AnimationAssetBindings.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <vector>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/animator/Animator.h"
#include "engine/animation/animator/AnimatorRecorder.h"
#include "engine/animation/kinemo/BlendTree.h"
#include "engine/animation/kinemo/ChainedAllocator.h"
#include "engine/animation/kinemo/ControllerRuntime.h"
#include "engine/animation/kinemo/StateMachine.h"
#include "engine/animation/animator/bindings/AnimatorScriptingCalls.h"
#include "engine/animation/director/bindings/PlayableScriptingClasses.h"
#include "engine/animation/managed/AnimationPlayableBindings.h"
#include "engine/animation/managed/AnimationPlayableValues.h"
#include "engine/animation/director/DirectorManager.h"
#include "engine/animation/director/PlayableGraph.h"
#include "engine/animation/kinemo/StateMachineBehaviourRanges.h"
#include "engine/animation/kinemo/AvatarConstant.h"
#include "engine/animation/kinemo/Skeleton.h"
#include "engine/animation/module/KinemoAnimation.h"
#include "engine/animation/module/SkinPoseJob.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/animation/module/RuntimeAnimatorController.h"
#include "engine/animation/playables/AnimatorControllerPlayable.h"
#include "engine/animation/rorarur/AnimatorController.h"
#include "engine/animation/rorarur/AnimatorOverrideController.h"
#include "engine/animation/rorarur/Avatar.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/core/threads/Thread.h"
#include "engine/core/utility/CRC32.h"
#include "engine/core/utility/FastPathSwitch.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/scripting/ManagedScript.h"
#include "platform/managed/List.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "framework/animation/AnimatorHelper.h"
#include "framework/animation/AnimatorParameterSync.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/api/ConditionalYield.h"
#include "framework/animation/AnimatorStateBehaviours.h"
#include "game/world/actor/ActorAttachments.h"
#include "platform/managed/Format.h"
#include "game/world/actor/ActorClasses.h"
#include "game/world/actor/ActorServices.h"
#include "game/GameNames.h"
#include "framework/animation/AnimatorStateKeeper.h"
#include "tests/engine/animation/ClipTestSupport.h"
#include "tests/engine/animation/kinemo/HumanTestSupport.h"
#include "tests/engine/animation/animator/BehaviourScripts.h"
#include "tests/engine/animation/module/ModuleTestSupport.h"
#include "tools/sample/SampleAnimatorController.h"

namespace animatortests
{
std::vector<std::string>& Logged()
{
    static std::vector<std::string> entries;
    return entries;
}

void RecordLog(const LogEntry& entry, LogType, bool)
{
    Logged().push_back(entry.message.c_str());
}

class AnimatorEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        RegisterAnimationClipClasses();
        cliptest::RegisterModuleTestClasses();
        RegisterAnimatorClass();
        behaviourscripts::RegisterScriptingClasses();
        InitializeObjectModelRuntime();
        RegisterAndNumberNativeClasses();
        AnimationClip::RegisterFieldRenames();
        InstallObjectModelTransfers();
        cliptest::InitializeModuleTestClasses();
        InitializeAnimatorModule();
        GetMessageHandler().ResolveCallbacks();
        AnimationModuleStartup();
        CreateJobSystem();
        behaviourscripts::StartScripting();
        // Script components hear the Animator's messages (OnAnimatorIK) through the behaviour
        // class's handler of every message.
        GetMessageHandler().RegisterAllMessagesHandler(&TypeStorage::ManagedBehaviour, ManagedBehaviour::HandleMessage,
                                                       ManagedBehaviour::CanHandleMessage);
        GetMessageHandler().ResolveCallbacks();
        EngineCallbacks::Get()[kLogEntryCallbacks].Register(&RecordLog);
    }
    void TearDown() override
    {
        DestroyJobSystem();
        AnimationModuleCleanup();
        CleanupAnimatorModule();
        GetMessageHandler().Cleanup();
        CleanupObjectModelRuntime();
    }
};
::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new AnimatorEnvironment);

double g_Now = 10.0;
double Clock()
{
    return g_Now;
}
void UpdateTime()
{
    if (GetTimeManagerPtr() != nullptr)
        GetTimeManagerPtr()->Update();
}
bool StepFixed()
{
    return GetTimeManagerPtr() != nullptr && GetTimeManagerPtr()->StepFixedTime();
}

AnimationClip* NewClip(const char* name)
{
    AnimationClip* clip = static_cast<AnimationClip*>(
        Object::Produce(&TypeStorage::AnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
    clip->SetName(name);
    return clip;
}

uint32_t Hash(const char* name)
{
    return CRC32End(CRC32Update(CRC32Begin(), name, std::strlen(name)));
}

GenericBinding Binding(uint32_t path, uint32_t attribute, int32_t typeID)
{
    GenericBinding b;
    b.path = path;
    b.attribute = attribute;
    b.typeID = typeID;
    return b;
}

// A one-second looping clip moving bone i of `bones` from (i, 0, 0) to (i, 1 + i, 2) (dense
// frames at 0 s and 1 s, three position curves per bone).
AnimationClip* MakeBonesClip(const char* name, int bones, float scale, float length = 1.0f)
{
    AnimationClip* clip = NewClip(name);
    kinemo::memory::ChainedAllocator& allocator = clip->GetClipAllocator();
    kinemo::ClipMuscleConstant* muscle =
        new (allocator.Allocate(sizeof(kinemo::ClipMuscleConstant), 16)) kinemo::ClipMuscleConstant();
    kinemo::Clip* curves = new (allocator.Allocate(sizeof(kinemo::Clip), 16)) kinemo::Clip();
    const int curveCount = bones * 3;
    float* samples = static_cast<float*>(allocator.Allocate(sizeof(float) * size_t(curveCount) * 2, 16));
    for (int b = 0; b < bones; ++b)
    {
        samples[b * 3 + 0] = float(b);
        samples[b * 3 + 1] = 0.0f;
        samples[b * 3 + 2] = 0.0f;
        samples[curveCount + b * 3 + 0] = float(b);
        samples[curveCount + b * 3 + 1] = (1.0f + float(b)) * scale;
        samples[curveCount + b * 3 + 2] = 2.0f * scale;
    }
    curves->m_DenseClip.m_FrameCount = 2;
    curves->m_DenseClip.m_CurveCount = uint32_t(curveCount);
    curves->m_DenseClip.m_SampleRate = 1.0f / length;
    curves->m_DenseClip.m_BeginTime = 0.0f;
    curves->m_DenseClip.m_SampleArraySize = uint32_t(curveCount) * 2;
    curves->m_DenseClip.m_SampleArray.Set(samples);
    muscle->m_Clip.Set(curves);
    muscle->m_StartTime = 0.0f;
    muscle->m_StopTime = length;
    muscle->m_LoopTime = true;
    clip->SetMuscleClip(muscle, 1u << 16);
    for (int b = 0; b < bones; ++b)
    {
        const std::string path = "B" + std::to_string(b);
        clip->GetBindingConstant().genericBindings.push_back(Binding(Hash(path.c_str()), 1, 4));
    }
    return clip;
}

class AnimatorFixture : public ::testing::Test
{
protected:
    AnimatorFixture() : time(kMemDefault, &Clock)
    {
        for (auto& slot : PlayerLoopCallbacks.slots)
            slot = nullptr;
        g_Now = 10.0;
        time.Reset();
        time.ResetTime(true);
        SetManagerPtr(kTimeManagerSlot, &time);
        PlayerLoopCallbacks[kUpdateTime] = &UpdateTime;
        SetPlayerLoopFixedStepQuery(&StepFixed);
        g_Now += 0.1;
        PlayerLoop();
        g_Now += 0.1;
        PlayerLoop();
        CreateDirectorManager();
        Logged().clear();
    }
    ~AnimatorFixture() override
    {
        for (GameObject* root : roots)
            moduletest::DestroyHierarchy(root);
        if (controller != nullptr)
            DestroyObjectFromInstanceID(controller->GetInstanceID());
        for (AnimationClip* clip : clips)
            DestroyObjectFromInstanceID(clip->GetInstanceID());
        DestroyDirectorManager();
        PlayerLoopCallbacks[kUpdateTime] = nullptr;
        SetPlayerLoopFixedStepQuery(nullptr);
        SetManagerPtr(kTimeManagerSlot, nullptr);
    }
    void Frame(double seconds = 1.0 / 30.0)
    {
        g_Now += seconds;
        PlayerLoop();
    }
    // The sample controller over two clips of `bones` bones (Idle plays the first).
    void MakeController(int bones)
    {
        clips.push_back(MakeBonesClip("SampleIdle", bones, 1.0f));
        clips.push_back(MakeBonesClip("SampleSpin", bones, 3.0f));
        controller = static_cast<AnimatorController*>(
            Object::Produce(TypeOf<AnimatorController>(), 0, kMemBaseObject, kCreateObjectDefault));
        ASSERT_TRUE(samplecontent::BuildSampleController(*controller, clips[0]->GetInstanceID(),
                                                         clips[1]->GetInstanceID()));
        controller->PostLoad(0);
    }
    // A root with `bones` children "B0".. and an Animator on the root.
    Animator* MakeRig(int bones, const char* name = "Rig")
    {
        GameObject* root = moduletest::MakeObject(name);
        roots.push_back(root);
        for (int b = 0; b < bones; ++b)
            moduletest::MakeObject(("B" + std::to_string(b)).c_str(), root);
        return static_cast<Animator*>(AddComponentOfType(*root, TypeOf<Animator>()));
    }
    // A rig of `bones` bones whose Animator plays the controller (made by MakeController).
    Animator* MakePlayingRig(int bones)
    {
        Animator* animator = MakeRig(bones);
        animator->SetRuntimeAnimatorController(controller);
        EXPECT_TRUE(animator->IsInitialised());
        return animator;
    }
    // One of two runs compared with the steady step on and off: the step set (with it the skip
    // of a role mixer's clip message clear while that mixer holds no clip, so that the other run
    // is the path without either), the clock from the same start, and a new rig of `bones` bones.
    Animator* StartComparedRun(bool steadyOn, int bones)
    {
        kinemo::StateMachineSteadyStepSwitch().Set(steadyOn);
        StateMixerEmptySkipSwitch().Set(steadyOn);
        g_Now = 10.0;
        time.Reset();
        time.ResetTime(true);
        for (int warm = 0; warm < 2; ++warm)
            Frame(0.1);
        return MakeRig(bones, steadyOn ? "SteadyOn" : "SteadyOff");
    }
    Transform& Bone(int rig, int b)
    {
        return *roots[size_t(rig)]->GetTransform().GetChildren()[size_t(b)];
    }
    float IdleNormalizedTime(Animator& a)
    {
        AnimatorStateInfo info;
        EXPECT_NE(a.controllerPlayable, nullptr);
        return a.controllerPlayable != nullptr && a.controllerPlayable->GetAnimatorStateInfo(0, 0, info)
                   ? info.normalizedTime
                   : -1.0f;
    }

    TimeManager time;
    std::vector<GameObject*> roots;
    std::vector<AnimationClip*> clips;
    AnimatorController* controller = nullptr;
    // The compared runs' switches, put back as they were when the test ends however it ends.
    FastPathSwitch::Scope steadyStep{kinemo::StateMachineSteadyStepSwitch(), true};
    FastPathSwitch::Scope emptySkip{StateMixerEmptySkipSwitch(), true};
};

TEST_F(AnimatorFixture, ThirtyBoneRigFollowsTheSampledClipEveryFrame)
{
    MakeController(30);
    Animator* animator = MakeRig(30);
    animator->SetRuntimeAnimatorController(controller);
    ASSERT_TRUE(animator->IsInitialised());
    ASSERT_NE(animator->controllerPlayable, nullptr);
    EXPECT_EQ(animator->boundOutputs.size(), 1u);
    for (int frame = 0; frame < 20; ++frame)
    {
        Frame();
        const float t = IdleNormalizedTime(*animator);
        ASSERT_GE(t, 0.0f);
        const float phase = t - std::floor(t);
        for (int b = 0; b < 30; b += 7)
        {
            const Vector3f p = Bone(0, b).GetLocalPosition();
            EXPECT_NEAR(p.x, float(b), 1e-4f) << "frame " << frame << " bone " << b;
            EXPECT_NEAR(p.y, phase * (1.0f + float(b)), 1e-3f) << "frame " << frame << " bone " << b;
            EXPECT_NEAR(p.z, phase * 2.0f, 1e-3f);
        }
    }
    EXPECT_GT(IdleNormalizedTime(*animator), 0.5f);
}

// The write-back keeps each bone's {hierarchy, node} between frames: after any change of where
// transforms lie (a bone moved within its rig or to another, a sibling destroyed or added before
// it, the order of siblings changed, the rig under a new parent), every bone still follows the
// clip and nothing else is written: markers beside the bones keep their own positions.
TEST_F(AnimatorFixture, TheWriteBackFollowsEveryChangeOfWhereTheBonesLie)
{
    struct Row
    {
        const char* name;
        void (*change)(AnimatorFixture& f, GameObject* rig, GameObject* other);
        int moved; // the bone that left the rig's children (-1: none)
    };
    const Row rows[] = {
        {"nothing changed", [](AnimatorFixture&, GameObject*, GameObject*) {}, -1},
        {"the first bone destroyed",
         [](AnimatorFixture&, GameObject* rig, GameObject*) {
             DestroyObjectImmediate(&rig->GetTransform().GetChildren()[0]->GetGameObject());
         },
         0},
        {"a marker added before the bones",
         [](AnimatorFixture&, GameObject* rig, GameObject*) {
             GameObject* marker = moduletest::MakeObject("Marker", rig);
             marker->GetTransform().SetLocalPosition(Vector3f(100, 100, 100));
             marker->GetTransform().SetSiblingIndex(0);
         },
         -1},
        {"the last bone made the first sibling",
         [](AnimatorFixture&, GameObject* rig, GameObject*) {
             rig->GetTransform().GetChildren()[29]->SetSiblingIndex(0);
         },
         -1},
        {"a bone moved to another rig",
         [](AnimatorFixture&, GameObject* rig, GameObject* other) {
             rig->GetTransform().GetChildren()[3]->SetParent(&other->GetTransform(), WorldPositionStays);
         },
         3},
        {"the rig put under another object",
         [](AnimatorFixture&, GameObject* rig, GameObject* other) {
             rig->GetTransform().SetParent(&other->GetTransform(), WorldPositionStays);
         },
         -1},
        {"a bone put under another bone of the rig",
         [](AnimatorFixture&, GameObject* rig, GameObject*) {
             const Transform::TransformList& bones = rig->GetTransform().GetChildren();
             bones[7]->SetParent(bones[3], WorldPositionStays);
         },
         7},
        {"the rig's block grown by many children under one bone",
         [](AnimatorFixture&, GameObject* rig, GameObject*) {
             GameObject* bone = &rig->GetTransform().GetChildren()[5]->GetGameObject();
             for (int i = 0; i < 200; ++i)
                 moduletest::MakeObject("Leaf", bone);
         },
         -1},
    };
    MakeController(30);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Animator* animator = MakePlayingRig(30);
        GameObject* rig = roots.back();
        // Another object with markers of its own, made after the rig so that its nodes follow.
        GameObject* other = moduletest::MakeObject("Other");
        roots.push_back(other);
        for (int m = 0; m < 3; ++m)
            moduletest::MakeObject("M", other)->GetTransform().SetLocalPosition(Vector3f(-7.0f, float(m), 0));
        for (int frame = 0; frame < 3; ++frame)
            Frame();
        Transform* movedBone = row.moved >= 0 ? rig->GetTransform().GetChildren()[size_t(row.moved)] : nullptr;
        const int32_t movedID = movedBone != nullptr ? movedBone->GetInstanceID() : 0;
        row.change(*this, rig, other);
        for (int frame = 0; frame < 2; ++frame)
        {
            Frame();
            const float t = IdleNormalizedTime(*animator);
            ASSERT_GE(t, 0.0f);
            const float phase = t - std::floor(t);
            for (Transform* child : rig->GetTransform().GetChildren())
            {
                const std::string name = child->GetGameObjectName();
                const Vector3f p = child->GetLocalPosition();
                if (name == "Marker")
                {
                    EXPECT_EQ(p, Vector3f(100, 100, 100));
                    continue;
                }
                const int b = std::stoi(name.substr(1));
                EXPECT_NEAR(p.x, float(b), 1e-4f) << name;
                EXPECT_NEAR(p.y, phase * (1.0f + float(b)), 1e-3f) << name;
                EXPECT_NEAR(p.z, phase * 2.0f, 1e-3f) << name;
            }
            int marker = 0;
            for (Transform* child : other->GetTransform().GetChildren())
                if (child != movedBone && child != &rig->GetTransform())
                {
                    EXPECT_EQ(child->GetLocalPosition(), Vector3f(-7.0f, float(marker), 0)) << "marker " << marker;
                    ++marker;
                }
            EXPECT_EQ(marker, 3);
            // A bone that left the rig (and was not destroyed) is still bound and still written
            // wherever it went.
            if (movedBone != nullptr && FindObjectInInstanceIDMap(movedID) == movedBone)
            {
                const Vector3f p = movedBone->GetLocalPosition();
                EXPECT_NEAR(p.y, phase * (1.0f + float(row.moved)), 1e-3f) << "the moved bone";
                EXPECT_NEAR(p.z, phase * 2.0f, 1e-3f) << "the moved bone";
            }
        }
        const bool rigUnderOther = rig->GetTransform().GetParent() == &other->GetTransform();
        moduletest::DestroyHierarchy(other);
        if (!rigUnderOther)
            moduletest::DestroyHierarchy(rig);
        roots.pop_back();
        roots.pop_back();
    }
}
// A bone destroyed after the binding is reached by no path that writes the bound transforms: the
// frame's write-back, the restore of the bound values that a rebind makes first (run under the
// address sanitizer, a write through the destroyed Transform is reported there), and a bone of the
// same name made in its place, which the rebind binds and the next frame animates.
// Enough rigs for the write-back to be shared among job threads (run under the thread sanitizer
// too): in one frame a bone is destroyed in a third of them, moved under another bone in a third
// and the block grown in the last third; every bone left still follows the clip.
TEST_F(AnimatorFixture, ManyRigsChangedInOneFrameAreWrittenBackOnTheJobThreads)
{
    const int rigs = 300, bones = 4;
    MakeController(bones);
    std::vector<Animator*> animators;
    for (int r = 0; r < rigs; ++r)
        animators.push_back(MakePlayingRig(bones));
    for (int frame = 0; frame < 2; ++frame)
        Frame();
    for (int r = 0; r < rigs; ++r)
    {
        const Transform::TransformList& children = roots[size_t(r)]->GetTransform().GetChildren();
        if (r % 3 == 0)
            DestroyObjectImmediate(&children[0]->GetGameObject());
        else if (r % 3 == 1)
            children[1]->SetParent(children[2], WorldPositionStays);
        else
            for (int i = 0; i < 40; ++i)
                moduletest::MakeObject("Leaf", &children[3]->GetGameObject());
    }
    for (int frame = 0; frame < 2; ++frame)
    {
        Frame();
        for (int r = 0; r < rigs; ++r)
        {
            SCOPED_TRACE("rig " + std::to_string(r));
            const float t = IdleNormalizedTime(*animators[size_t(r)]);
            const float phase = t - std::floor(t);
            int seen = 0;
            std::vector<Transform*> pending(roots[size_t(r)]->GetTransform().GetChildren().begin(),
                                            roots[size_t(r)]->GetTransform().GetChildren().end());
            while (!pending.empty())
            {
                Transform* bone = pending.back();
                pending.pop_back();
                const std::string name = bone->GetGameObjectName();
                if (name[0] != 'B')
                    continue;
                for (Transform* child : bone->GetChildren())
                    pending.push_back(child);
                const int b = std::stoi(name.substr(1));
                const Vector3f p = bone->GetLocalPosition();
                ASSERT_NEAR(p.x, float(b), 1e-4f) << name;
                ASSERT_NEAR(p.y, phase * (1.0f + float(b)), 1e-3f) << name;
                ++seen;
            }
            EXPECT_EQ(seen, r % 3 == 0 ? bones - 1 : bones);
        }
    }
}

TEST_F(AnimatorFixture, ADestroyedBoneIsReachedByNoPathThatWritesTheBoundTransforms)
{
    struct Row
    {
        const char* name;
        bool remade;  // a new "B0" under the rig after the destroy
        bool rebind;  // Rebind(true) after the destroy
        int frames;   // frames after the destroy (and the rebind)
    };
    const Row rows[] = {
        {"frames after the destroy", false, false, 2},
        {"a rebind after the destroy", false, true, 0},
        {"a rebind, then frames", false, true, 2},
        {"a bone of the same name made, then a rebind and frames", true, true, 2},
        {"a bone of the same name made, frames without a rebind", true, false, 2},
    };
    MakeController(30);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Animator* animator = MakePlayingRig(30);
        GameObject* rig = roots.back();
        for (int frame = 0; frame < 3; ++frame)
            Frame();
        DestroyObjectImmediate(&rig->GetTransform().GetChildren()[0]->GetGameObject());
        GameObject* remade = nullptr;
        if (row.remade)
        {
            remade = moduletest::MakeObject("B0", rig);
            remade->GetTransform().SetLocalPosition(Vector3f(50, 50, 50));
        }
        if (row.rebind)
        {
            animator->Rebind(true);
            // The restore puts the bound values of the binding back (every bone was at the origin
            // then); the new bone was never bound and keeps its own.
            for (Transform* child : rig->GetTransform().GetChildren())
                EXPECT_EQ(child->GetLocalPosition(),
                          &child->GetGameObject() == remade ? Vector3f(50, 50, 50) : Vector3f(0, 0, 0))
                    << child->GetGameObjectName();
        }
        for (int frame = 0; frame < row.frames; ++frame)
        {
            Frame();
            const float phase = IdleNormalizedTime(*animator) - std::floor(IdleNormalizedTime(*animator));
            for (Transform* child : rig->GetTransform().GetChildren())
            {
                const std::string name = child->GetGameObjectName();
                const int b = std::stoi(name.substr(1));
                const Vector3f p = child->GetLocalPosition();
                if (&child->GetGameObject() == remade && !row.rebind)
                {
                    EXPECT_EQ(p, Vector3f(50, 50, 50)) << "an unbound bone is not written";
                    continue;
                }
                EXPECT_NEAR(p.x, float(b), 1e-4f) << name;
                EXPECT_NEAR(p.y, phase * (1.0f + float(b)), 1e-3f) << name;
            }
        }
        moduletest::DestroyHierarchy(rig);
        roots.pop_back();
    }
}


// Whether every weighted source holds a motion-to-delta playable is answered from the sources
// as they are when asked: the controller alone does not; a motion-to-delta source with the
// controller's output at weight 0 does; the controller weighted again does not.
TEST_F(AnimatorFixture, AllSourcesMotionToDeltaFollowsTheWeightedSources)
{
    MakeController(4);
    Animator* animator = MakeRig(4);
    animator->SetRuntimeAnimatorController(controller);
    ASSERT_TRUE(animator->IsInitialised());
    ASSERT_EQ(animator->boundOutputs.size(), 1u);
    EXPECT_FALSE(animator->AllSourcesMotionToDelta());
    AnimationPlayableOutput* own = HandleTarget<AnimationPlayableOutput>(animator->boundOutputs[0].output);
    ASSERT_NE(own, nullptr);

    PlayableGraph* graph = PlayableGraph::Create(*GetDirectorManagerPtr());
    AnimationPlayableOutput* out = CreateAnimationOutput(graph, "delta");
    out->SetSourcePlayable(CreateAnimationPlayable<AnimationMotionXToDeltaPlayable>(graph));
    out->SetTarget(animator);
    graph->Play();
    Frame();
    ASSERT_EQ(animator->boundOutputs.size(), 2u);
    own->SetWeight(0.0f);
    EXPECT_TRUE(animator->AllSourcesMotionToDelta());
    own->SetWeight(1.0f);
    EXPECT_FALSE(animator->AllSourcesMotionToDelta());
}

TEST_F(AnimatorFixture, SpeedParameterBlendsTheSpinTreeAfterTheTrigger)
{
    MakeController(2);
    Animator* animator = MakeRig(2);
    animator->SetRuntimeAnimatorController(controller);
    const uint32_t speed = uint32_t(Animator::StringToHash(samplecontent::kSampleSpeedParameter));
    const uint32_t toggle = uint32_t(Animator::StringToHash(samplecontent::kSampleToggleTrigger));
    EXPECT_EQ(animator->SetFloat(speed, 1.0f), 1u);
    EXPECT_EQ(animator->SetTrigger(toggle), 1u);
    bool reachedSpin = false;
    for (int frame = 0; frame < 40 && !reachedSpin; ++frame)
    {
        Frame();
        AnimatorStateInfo info;
        reachedSpin = animator->controllerPlayable->GetAnimatorStateInfo(0, 0, info) && info.nameID == Hash("Spin") &&
                      !animator->controllerPlayable->IsInTransition(0);
    }
    ASSERT_TRUE(reachedSpin);
    Frame();
    // Speed 1: SampleSpin alone, three times the idle clip's height.
    AnimatorStateInfo info;
    ASSERT_TRUE(animator->controllerPlayable->GetAnimatorStateInfo(0, 0, info));
    const float phase = info.normalizedTime - std::floor(info.normalizedTime);
    EXPECT_NEAR(Bone(0, 1).GetLocalPosition().y, phase * 2.0f * 3.0f, 2e-3f);
}

TEST_F(AnimatorFixture, ParameterResultCodes)
{
    MakeController(1);
    Animator* animator = MakeRig(1);
    // No bound output yet: 64 for setters and getters.
    EXPECT_EQ(animator->SetFloat(1u, 1.0f), kAnimatorParameterNoOutput);
    float value = 5.0f;
    EXPECT_EQ(animator->GetFloat(1u, value), kAnimatorParameterNoOutput);
    EXPECT_EQ(value, 0.0f);
    animator->SetRuntimeAnimatorController(controller);
    const uint32_t speed = uint32_t(Animator::StringToHash(samplecontent::kSampleSpeedParameter));
    const uint32_t toggle = uint32_t(Animator::StringToHash(samplecontent::kSampleToggleTrigger));
    struct Case
    {
        const char* what;
        uint32_t code;
        uint32_t expected;
    } cases[] = {
        {"float", animator->SetFloat(speed, 0.5f), 1u},
        {"trigger on a float", animator->SetTrigger(speed), 2u},
        {"missing", animator->SetInteger(12345u, 3), 4u},
        {"trigger", animator->SetTrigger(toggle), 1u},
        {"reset trigger", animator->ResetTrigger(toggle), 1u},
        {"curve query", animator->IsParameterControlledByCurve(speed), 1u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.code, c.expected) << c.what;
    EXPECT_EQ(animator->GetFloat(speed, value), 1u);
    EXPECT_FLOAT_EQ(value, 0.5f);
    // Damped: with damp time 0 the target is stored exactly; otherwise it moves part of the way.
    EXPECT_EQ(animator->SetFloatDamped(speed, 0.75f, 0.0f, 0.1f), 1u);
    animator->GetFloat(speed, value);
    EXPECT_FLOAT_EQ(value, 0.75f);
    animator->SetFloatDamped(speed, 1.75f, 0.1f, 0.1f);
    animator->GetFloat(speed, value);
    EXPECT_NEAR(value, 0.75f + 0.1f * 1.0f / 0.2f, 1e-6f);
}

TEST_F(AnimatorFixture, UpdateModeAnimatePhysicsMovesOnlyInFixedSteps)
{
    MakeController(1);
    Animator* animator = MakeRig(1);
    animator->SetUpdateMode(1);
    animator->SetRuntimeAnimatorController(controller);
    ASSERT_TRUE(animator->IsInitialised());
    Frame(0.05);
    Frame(0.05);
    // A frame far shorter than the fixed step runs no fixed step: the pose stays.
    const float before = Bone(0, 0).GetLocalPosition().y;
    const float timeBefore = IdleNormalizedTime(*animator);
    Frame(0.001);
    EXPECT_EQ(Bone(0, 0).GetLocalPosition().y, before);
    EXPECT_EQ(IdleNormalizedTime(*animator), timeBefore);
    Frame(0.1);
    EXPECT_GT(IdleNormalizedTime(*animator), timeBefore);
    EXPECT_NE(Bone(0, 0).GetLocalPosition().y, before);
}

TEST_F(AnimatorFixture, DisablingStopsTheGraphAndEnablingRecreatesThePlayable)
{
    MakeController(1);
    Animator* animator = MakeRig(1);
    animator->SetRuntimeAnimatorController(controller);
    ASSERT_NE(animator->controllerPlayable, nullptr);
    animator->SetEnabled(false);
    EXPECT_EQ(animator->controllerPlayable, nullptr);
    const float y = Bone(0, 0).GetLocalPosition().y;
    Frame();
    Frame();
    EXPECT_EQ(Bone(0, 0).GetLocalPosition().y, y);
    animator->SetEnabled(true);
    Frame();
    ASSERT_NE(animator->controllerPlayable, nullptr);
    Frame();
    EXPECT_GT(IdleNormalizedTime(*animator), 0.0f);
}

// A second output bound to a playing animator makes the generic bindings again: every playable of
// the controller's tree points into them (its clip playables' bindings), so the whole tree is made
// again before it is evaluated, not only its root (the clip playables read freed bindings before).
TEST_F(AnimatorFixture, ASecondOutputRemakesTheWholeControllerTreeAndFramesGoOn)
{
    MakeController(2);
    Animator* animator = MakeRig(2);
    animator->SetRuntimeAnimatorController(controller);
    ASSERT_NE(animator->controllerPlayable, nullptr);
    for (int frame = 0; frame < 3; ++frame)
        Frame();
    PlayableGraph* other = PlayableGraph::Create(*GetDirectorManagerPtr());
    AnimationPlayableOutput* out = CreateAnimationOutput(other, "other");
    AnimationClipPlayable* clip = CreateAnimationPlayable<AnimationClipPlayable>(other, clips[0]);
    out->SetSourcePlayable(clip);
    out->SetTarget(animator);
    ASSERT_EQ(animator->boundOutputs.size(), 2u);
    int visited = 0;
    std::vector<AnimationPlayable*> pending{animator->controllerPlayable};
    while (!pending.empty())
    {
        AnimationPlayable* p = pending.back();
        pending.pop_back();
        ++visited;
        EXPECT_TRUE(p->memoryDirty) << "playable " << visited << " of the controller's tree";
        for (int32_t i = 0; i < p->GetInputCount(); ++i)
            if (AnimationPlayable* input = p->GetAnimationInput(i))
                pending.push_back(input);
    }
    EXPECT_GT(visited, 2);
    for (int frame = 0; frame < 3; ++frame)
        Frame();
    EXPECT_TRUE(std::isfinite(Bone(0, 1).GetLocalPosition().y));
    out->SetTarget(nullptr);
}

// A script's graph wired into a cycle of mixers and bound to a playing Animator: through the
// binding's preparation (cycle closed before the output is bound) and through the frames' (closed
// after the tree was prepared and evaluated), the cycle is refused and frames go on; evaluated
// by recursion it overflowed the stack. Each row runs in a child process bounded in time.
TEST_F(AnimatorFixture, AScriptGraphWiredIntoACycleIsNotEvaluated)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Exit code 0: the frames went on and the bone's pose stayed a number.
    auto run = [&](bool closedAfterBinding) {
        const rlimit bound{30, 31};
        setrlimit(RLIMIT_CPU, &bound);
        MakeController(2);
        Animator* animator = MakeRig(2);
        animator->SetRuntimeAnimatorController(controller);
        for (int frame = 0; frame < 2; ++frame)
            Frame();
        PlayableGraph* other = PlayableGraph::Create(*GetDirectorManagerPtr());
        AnimationPlayableOutput* out = CreateAnimationOutput(other, "other");
        AnimationMixerPlayable* top = CreateAnimationPlayable<AnimationMixerPlayable>(other);
        AnimationMixerPlayable* first = CreateAnimationPlayable<AnimationMixerPlayable>(other);
        AnimationMixerPlayable* second = CreateAnimationPlayable<AnimationMixerPlayable>(other);
        AnimationClipPlayable* clip = CreateAnimationPlayable<AnimationClipPlayable>(other, clips[0]);
        first->SetOutputCount(2);
        // The closing connection goes into an input that is already there: no input count
        // changes, which would mark the tree on its own.
        second->SetInputCount(1);
        Playable::Connect(first, 0, top, -1);
        Playable::Connect(second, 0, first, -1);
        Playable::Connect(clip, 0, first, -1);
        if (!closedAfterBinding)
            Playable::Connect(first, 1, second, 0);
        // Weighted in, so that the mixers' evaluation walks every input.
        top->SetInputWeight(0, 1.0f);
        first->SetInputWeight(0, 0.5f);
        first->SetInputWeight(1, 0.5f);
        second->SetInputWeight(0, 1.0f);
        out->SetSourcePlayable(top);
        out->SetTarget(animator);
        other->Play();
        for (int frame = 0; frame < 2; ++frame)
            Frame();
        if (closedAfterBinding)
            Playable::Connect(first, 1, second, 0);
        for (int frame = 0; frame < 3; ++frame)
            Frame();
        out->SetTarget(nullptr);
        return std::isfinite(Bone(0, 1).GetLocalPosition().y) ? 0 : 1;
    };
    for (const bool closedAfterBinding : {false, true})
    {
        SCOPED_TRACE(closedAfterBinding ? "closed after binding" : "closed before binding");
        EXPECT_EXIT(std::_Exit(run(closedAfterBinding)), testing::ExitedWithCode(0), "");
    }
}

TEST_F(AnimatorFixture, DestroyingTheAnimatorClearsTheTargetOfOtherOutputs)
{
    MakeController(1);
    Animator* animator = MakeRig(1);
    animator->SetRuntimeAnimatorController(controller);
    PlayableGraph* other = PlayableGraph::Create(*GetDirectorManagerPtr());
    AnimationPlayableOutput* out = CreateAnimationOutput(other, "other");
    AnimationClipPlayable* clip = CreateAnimationPlayable<AnimationClipPlayable>(other, clips[0]);
    out->SetSourcePlayable(clip);
    out->SetTarget(animator);
    EXPECT_EQ(animator->boundOutputs.size(), 2u);
    GameObject* root = roots[0];
    roots.clear();
    moduletest::DestroyHierarchy(root);
    EXPECT_EQ(out->GetTarget(), nullptr);
}

TEST_F(AnimatorFixture, OverrideWithoutBaseIsRefusedAndTheSameControllerDoesNothing)
{
    MakeController(1);
    Animator* animator = MakeRig(1);
    animator->SetRuntimeAnimatorController(controller);
    AnimatorControllerPlayable* playable = animator->controllerPlayable;
    animator->SetRuntimeAnimatorController(controller);
    EXPECT_EQ(animator->controllerPlayable, playable);
    AnimatorOverrideController* over = static_cast<AnimatorOverrideController*>(
        Object::Produce(TypeOf<AnimatorOverrideController>(), 0, kMemBaseObject, kCreateObjectDefault));
    over->SetName("Lonely");
    Logged().clear();
    animator->SetRuntimeAnimatorController(over);
    EXPECT_EQ(animator->m_Controller.GetInstanceID(), controller->GetInstanceID());
    ASSERT_EQ(Logged().size(), 1u);
    EXPECT_EQ(Logged()[0], "Could not set Runtime Animator Controller. The controller Lonely is an "
                           "AnimatorOverrideController with no AnimatorController to override.");
    DestroyObjectFromInstanceID(over->GetInstanceID());
}

TEST_F(AnimatorFixture, NoAvatarAndNoHierarchyStaysUninitialised)
{
    MakeController(1);
    Animator* animator = MakeRig(1);
    animator->m_HasTransformHierarchy = false;
    animator->SetRuntimeAnimatorController(controller);
    EXPECT_FALSE(animator->IsInitialised());
    // Bone mapping needs an optimised Animator with a skeleton.
    uint16_t out[1] = {7};
    const int32_t hashes[1] = {1};
    EXPECT_FALSE(AnimatorMapBonesToSkeleton(*animator, hashes, 1, out));
    animator->m_HasTransformHierarchy = true;
    EXPECT_FALSE(AnimatorMapBonesToSkeleton(*animator, hashes, 1, out));
    EXPECT_EQ(out[0], 7);
}

struct BehaviourLog
{
    std::vector<std::pair<std::string, uint32_t>> calls; // method, state name id
    Object* animator = nullptr;
};
BehaviourLog& Behaviours()
{
    static BehaviourLog log;
    return log;
}
bool RecordBehaviour(int32_t, const char* method, Object* animator, const AnimatorStateInfo* info, uint32_t,
                     PlayableHandle, bool)
{
    Behaviours().calls.emplace_back(method, info != nullptr ? info->nameID : 0u);
    Behaviours().animator = animator;
    return true;
}

// The controller's behaviour list holds `behaviour` on the states of `paths` (layer 0).
void AttachBehaviour(AnimatorController& controller, Object& behaviour, std::initializer_list<const char*> paths)
{
    controller.GetBehaviourList().push_back(PPtr<Object>(&behaviour));
    kinemo::StateMachineBehaviourVectorDescription& description = controller.GetBehaviourDescription();
    for (const char* path : paths)
    {
        kinemo::StateKeyRangePair range;
        range.first.m_StateID = Hash(path);
        range.first.m_LayerIndex = 0;
        range.second.m_StartIndex = 0;
        range.second.m_Count = 1;
        description.m_StateMachineBehaviourRanges.push_back(range);
    }
    description.m_StateMachineBehaviourIndices.push_back(0u);
}

TEST_F(AnimatorFixture, BehaviourHearsEnterUpdateExitInOrder)
{
    MakeController(1);
    Behaviours() = BehaviourLog();
    // The recorder alone: the stand-in behaviour is no script, so nothing may copy it.
    GetBehaviourMessageHooks() = BehaviourMessageHooks();
    GetBehaviourMessageHooks().invoke = &RecordBehaviour;
    // One behaviour (any object stands in) on each of the two states.
    AttachBehaviour(*controller, *clips[1], {"Base Layer.Idle", "Base Layer.Spin"});
    Animator* animator = MakeRig(1);
    animator->SetRuntimeAnimatorController(controller);
    ASSERT_TRUE(animator->hasStateMachineBehaviours);
    const uint32_t toggle = uint32_t(Animator::StringToHash(samplecontent::kSampleToggleTrigger));
    for (int frame = 0; frame < 120; ++frame)
    {
        if (frame == 5)
            animator->SetTrigger(toggle);
        Frame();
    }
    GetBehaviourMessageHooks() = BehaviourMessageHooks();
    EXPECT_EQ(Behaviours().animator, animator);
    // Spin: entered once, updated, then left at its exit time; nothing after the exit.
    // Move messages come every frame from the root-motion step, after the frame's update.
    std::vector<std::string> spin;
    bool moved = false;
    for (const auto& call : Behaviours().calls)
        if (call.second == Hash("Spin"))
        {
            if (call.first == "OnStateMove")
            {
                EXPECT_FALSE(spin.empty());
                moved = true;
            }
            else
                spin.push_back(call.first);
        }
    EXPECT_TRUE(moved);
    ASSERT_GE(spin.size(), 3u);
    EXPECT_EQ(spin.front(), "OnStateEnter");
    EXPECT_EQ(spin[1], "OnStateUpdate");
    const auto exit = std::find(spin.begin(), spin.end(), "OnStateExit");
    ASSERT_NE(exit, spin.end());
    EXPECT_EQ(std::count(spin.begin(), spin.end(), "OnStateEnter"), 1);
    for (auto it = spin.begin() + 1; it != exit; ++it)
        EXPECT_EQ(*it, "OnStateUpdate");
    EXPECT_EQ(exit + 1, spin.end());
    // Idle was left for Spin and entered again afterwards.
    std::vector<std::string> idle;
    for (const auto& call : Behaviours().calls)
        if (call.second == Hash("Idle"))
            idle.push_back(call.first);
    EXPECT_NE(std::find(idle.begin(), idle.end(), "OnStateExit"), idle.end());
    // No IK pass without a human avatar.
    for (const auto& call : Behaviours().calls)
        EXPECT_NE(call.first, "OnStateIK");
}

TEST_F(AnimatorFixture, ScriptBehaviourHearsEnterUpdateExitWithItsStateInfo)
{
    InstallStateMachineBehaviourHooks();
    behaviourscripts::Log().clear();
    MakeController(1);
    ManagedBehaviour* original = behaviourscripts::MakeBehaviour(behaviourscripts::ListenerClass(), "Listener");
    // Slots 22..28: the class's own handlers; the base's empty OnStateIK is no handler.
    const int enter = 22, move = 25, ik = 26;
    EXPECT_NE(original->GetMethod(enter), nullptr);
    EXPECT_NE(original->GetMethod(move), nullptr);
    EXPECT_EQ(original->GetMethod(ik), nullptr);
    EXPECT_EQ(original->GetMethod(27), nullptr);
    AttachBehaviour(*controller, *original, {"Base Layer.Spin"});
    Animator* animator = MakeRig(1);
    animator->SetRuntimeAnimatorController(controller);
    ASSERT_TRUE(animator->hasStateMachineBehaviours);
    const uint32_t toggle = uint32_t(Animator::StringToHash(samplecontent::kSampleToggleTrigger));
    for (int frame = 0; frame < 120; ++frame)
    {
        if (frame == 5)
            animator->SetTrigger(toggle);
        Frame();
    }
    std::vector<behaviourscripts::Heard> heard = behaviourscripts::Log();
    std::vector<behaviourscripts::Heard> states;
    for (const behaviourscripts::Heard& h : heard)
    {
        EXPECT_EQ(h.animator, animator);
        EXPECT_EQ(h.layer, 0);
        EXPECT_EQ(uint32_t(h.fullPath), Hash("Base Layer.Spin"));
        EXPECT_EQ(uint32_t(h.shortName), Hash("Spin"));
        // Each Animator's playable works on its own copy of the behaviour.
        EXPECT_NE(h.behaviour, original);
        EXPECT_EQ(h.behaviour, heard.front().behaviour);
        if (h.method == "OnStateMove")
            EXPECT_TRUE(h.playableValid);
        else
            states.push_back(h);
    }
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front().method, "OnStateEnter");
    EXPECT_EQ(states.back().method, "OnStateExit");
    for (size_t i = 1; i + 1 < states.size(); ++i)
    {
        EXPECT_EQ(states[i].method, "OnStateUpdate") << i;
        EXPECT_GE(states[i].normalizedTime, states[i - 1].normalizedTime) << i;
    }
    EXPECT_GT(states[states.size() - 2].normalizedTime, 0.5f);
    EXPECT_NE(heard.size(), states.size());
    Object* copy = static_cast<Object*>(heard.front().behaviour);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy->GetName()), "Listener(Clone)");
    EXPECT_EQ(copy->GetHideFlags(), 61u);
    // Leaving the managers drops the copy, never the original.
    const int32_t copyID = copy->GetInstanceID();
    GameObject* root = roots.back();
    roots.pop_back();
    moduletest::DestroyHierarchy(root);
    Frame();
    EXPECT_EQ(FindObjectInInstanceIDMap(copyID), nullptr);
    EXPECT_EQ(PPtr<Object>(original->GetInstanceID()).Dereference(), original);
    DestroyObjectFromInstanceID(original->GetInstanceID());
}

TEST_F(AnimatorFixture, ScriptHandlersOfTheWrongShapeAreNotCalledWithWrongArguments)
{
    InstallStateMachineBehaviourHooks();
    behaviourscripts::Log().clear();
    MakeController(1);
    ManagedBehaviour* behaviour = behaviourscripts::MakeBehaviour(behaviourscripts::MismatchedClass(), "Mismatched");
    // (Animator, int, int) fails the check and is reported; other counts are taken unchecked.
    EXPECT_EQ(behaviour->GetMethod(22), nullptr);
    EXPECT_NE(behaviour->GetMethod(23), nullptr);
    EXPECT_NE(behaviour->GetMethod(24), nullptr);
    EXPECT_NE(behaviour->GetMethod(25), nullptr);
    AttachBehaviour(*controller, *behaviour, {"Base Layer.Spin"});
    Animator* animator = MakeRig(1);
    animator->SetRuntimeAnimatorController(controller);
    const uint32_t toggle = uint32_t(Animator::StringToHash(samplecontent::kSampleToggleTrigger));
    for (int frame = 0; frame < 120; ++frame)
    {
        if (frame == 5)
            animator->SetTrigger(toggle);
        Frame();
    }
    std::vector<std::string> methods;
    for (const behaviourscripts::Heard& h : behaviourscripts::Log())
    {
        methods.push_back(h.method);
        if (h.method == "wrong:OnStateUpdate")
        {
            EXPECT_EQ(h.animator, animator);
        }
    }
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "wrong:OnStateEnter"), 0);
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "wrong:OnStateMove"), 0);
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "wrong:OnStateExit"), 1);
    EXPECT_GT(std::count(methods.begin(), methods.end(), "wrong:OnStateUpdate"), 1);
    DestroyObjectFromInstanceID(behaviour->GetInstanceID());
}

TEST_F(AnimatorFixture, SharedScriptBehaviourRunsAsItIsForEveryAnimator)
{
    InstallStateMachineBehaviourHooks();
    behaviourscripts::Log().clear();
    MakeController(1);
    ManagedBehaviour* shared = behaviourscripts::MakeBehaviour(behaviourscripts::SharedListenerClass(), "Shared");
    ASSERT_NE(shared->GetScriptCache(), nullptr);
    EXPECT_TRUE(shared->GetScriptCache()->sharedBetweenAnimators);
    AttachBehaviour(*controller, *shared, {"Base Layer.Idle"});
    Animator* first = MakeRig(1, "First");
    Animator* second = MakeRig(1, "Second");
    first->SetRuntimeAnimatorController(controller);
    second->SetRuntimeAnimatorController(controller);
    Frame();
    Frame();
    bool heardFirst = false, heardSecond = false;
    for (const behaviourscripts::Heard& h : behaviourscripts::Log())
    {
        EXPECT_EQ(h.behaviour, shared);
        heardFirst = heardFirst || h.animator == first;
        heardSecond = heardSecond || h.animator == second;
    }
    EXPECT_TRUE(heardFirst);
    EXPECT_TRUE(heardSecond);
    // A disabled behaviour hears nothing.
    behaviourscripts::Log().clear();
    shared->SetEnabled(false);
    Frame();
    EXPECT_TRUE(behaviourscripts::Log().empty());
    for (GameObject* root : roots)
        moduletest::DestroyHierarchy(root);
    roots.clear();
    Frame();
    EXPECT_EQ(PPtr<Object>(shared->GetInstanceID()).Dereference(), shared);
    DestroyObjectFromInstanceID(shared->GetInstanceID());
}

TEST_F(AnimatorFixture, StateMachineMessagesCarryThePathHashAndAThrowingHandlerCountsAsNotDelivered)
{
    InstallStateMachineBehaviourHooks();
    behaviourscripts::Log().clear();
    MakeController(1);
    Animator* animator = MakeRig(1);
    animator->SetRuntimeAnimatorController(controller);
    ASSERT_NE(animator->controllerPlayable, nullptr);
    ManagedBehaviour* behaviour =
        behaviourscripts::MakeBehaviour(behaviourscripts::MachineListenerClass(), "Machines");
    const int32_t id = behaviour->GetInstanceID();
    const PlayableHandle handle = animator->controllerPlayable->GetHandle();
    const BehaviourMessageHooks& hooks = GetBehaviourMessageHooks();
    const uint32_t path = Hash("Base Layer.Sub");
    EXPECT_TRUE(hooks.invoke(id, "OnStateMachineEnter", animator, nullptr, path, handle, false));
    EXPECT_TRUE(hooks.invoke(id, "OnStateMachineExit", animator, nullptr, path, handle, false));
    ::AnimatorStateInfo info;
    EXPECT_FALSE(hooks.invoke(id, "OnStateEnter", animator, &info, 0, handle, true));
    // No handler, no delivery.
    EXPECT_FALSE(hooks.invoke(id, "OnStateIK", animator, &info, 0, handle, true));
    EXPECT_TRUE(hooks.isOfClass(id, behaviourscripts::MachineListenerClass()));
    EXPECT_TRUE(hooks.isOfClass(id, QuarnEngine::StateMachineBehaviour::StaticClass()));
    EXPECT_FALSE(hooks.isOfClass(id, behaviourscripts::ListenerClass()));
    EXPECT_FALSE(hooks.isShared(id));
    const std::vector<behaviourscripts::Heard> heard = behaviourscripts::Log();
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].method, "OnStateMachineEnter");
    EXPECT_EQ(uint32_t(heard[0].fullPath), path);
    EXPECT_EQ(heard[0].animator, animator);
    EXPECT_TRUE(heard[0].playableValid);
    EXPECT_EQ(heard[1].method, "OnStateMachineExit");
    EXPECT_EQ(uint32_t(heard[1].fullPath), path);
    EXPECT_EQ(heard[2].method, "throwing:OnStateEnter");
    EXPECT_NE(std::find_if(Logged().begin(), Logged().end(),
                           [](const std::string& m) { return m.find("enter failed") != std::string::npos; }),
              Logged().end());
    DestroyObjectFromInstanceID(id);
    ScriptingGarbageCollect();
}

TEST(AnimatorStateInfoScripting, NameAndTagTestsHashTheTextAndGettersReadTheRecord)
{
    ::AnimatorStateInfo native;
    native.nameID = uint32_t(Animator::StringToHash("Spin"));
    native.pathID = uint32_t(Animator::StringToHash("Sub.Spin"));
    native.fullPathID = uint32_t(Animator::StringToHash("Base Layer.Sub.Spin"));
    native.normalizedTime = 1.25f;
    native.length = 2.0f;
    native.speed = 0.5f;
    native.speedMultiplier = 3.0f;
    native.tagID = uint32_t(Animator::StringToHash("Fast"));
    native.loop = 1;
    QuarnEngine::AnimatorStateInfo record = QuarnEngine::AnimatorStateInfo::FromNative(native);
    ScriptingClassPtr klass = FindScriptingClassInAssemblies("QuarnEngine.dll", "QuarnEngine", "AnimatorStateInfo");
    ASSERT_NE(klass, nullptr);
    ScriptingObjectPtr boxed = ScriptingObjectBox(klass, &record);
    auto ask = [&](const char* method, const char* text) {
        ScriptingInvocation invocation(boxed, method);
        EXPECT_NE(invocation.method, nullptr) << method;
        if (text != nullptr)
            invocation.AddString(text);
        return invocation.Invoke();
    };
    auto yes = [&](const char* method, const char* text) {
        ScriptingObjectPtr result = ask(method, text);
        return result != nullptr && *static_cast<bool*>(ScriptingObjectUnbox(result));
    };
    for (const char* name : {"Spin", "Sub.Spin", "Base Layer.Sub.Spin"})
        EXPECT_TRUE(yes("IsName", name)) << name;
    EXPECT_FALSE(yes("IsName", "Idle"));
    EXPECT_TRUE(yes("IsTag", "Fast"));
    EXPECT_FALSE(yes("IsTag", "Spin"));
    auto integer = [&](const char* getter) { return *static_cast<int32_t*>(ScriptingObjectUnbox(ask(getter, nullptr))); };
    auto real = [&](const char* getter) { return *static_cast<float*>(ScriptingObjectUnbox(ask(getter, nullptr))); };
    EXPECT_EQ(integer("get_fullPathHash"), Animator::StringToHash("Base Layer.Sub.Spin"));
    EXPECT_EQ(integer("get_nameHash"), Animator::StringToHash("Sub.Spin"));
    EXPECT_EQ(integer("get_shortNameHash"), Animator::StringToHash("Spin"));
    EXPECT_EQ(integer("get_tagHash"), Animator::StringToHash("Fast"));
    EXPECT_EQ(real("get_normalizedTime"), 1.25f);
    EXPECT_EQ(real("get_length"), 2.0f);
    EXPECT_EQ(real("get_speed"), 0.5f);
    EXPECT_EQ(real("get_speedMultiplier"), 3.0f);
    EXPECT_TRUE(yes("get_loop", nullptr));
    ScriptingGarbageCollect();
}

// A generic avatar of `count` nodes in a chain (node i named "N<i>", 1 unit up from its parent).
Avatar* MakeChainAvatar(uint32_t count)
{
    kinemo::memory::KinemoAllocator allocator(kMemAnimation);
    kinemo::skeleton::Skeleton* skeleton = kinemo::skeleton::CreateSkeleton(count, 0, allocator);
    for (uint32_t i = 0; i < count; ++i)
    {
        skeleton->m_Node[i].m_ParentId = int32_t(i) - 1;
        skeleton->m_ID[i] = Hash(("N" + std::to_string(i)).c_str());
    }
    kinemo::skeleton::SkeletonPose* pose = kinemo::skeleton::CreateSkeletonPose(*skeleton, allocator);
    for (uint32_t i = 0; i < count; ++i)
        pose->m_X[i] = kinemo::math::xform{kinemo::math::MakeFloat3(0, i == 0 ? 0.0f : 1.0f, 0),
                                           kinemo::math::MakeFloat4(0, 0, 0, 1), kinemo::math::MakeFloat3(1, 1, 1)};
    kinemo::AvatarConstant* constant = kinemo::CreateAvatarConstant(skeleton, pose, pose, nullptr, nullptr, -1,
                                                                    kinemo::math::IdentityXform(), allocator);
    Avatar* avatar =
        static_cast<Avatar*>(Object::Produce(TypeOf<Avatar>(), 0, kMemBaseObject, kCreateObjectDefault));
    avatar->SetName("Chain");
    EXPECT_TRUE(avatar->GetStore().CopyConstant(*constant));
    kinemo::DestroyAvatarConstant(constant, allocator);
    kinemo::skeleton::DestroySkeletonPose(pose, allocator);
    kinemo::skeleton::DestroySkeleton(skeleton, allocator);
    return avatar;
}

TEST_F(AnimatorFixture, OptimisedAnimatorMapsBonesAndFeedsTheSkinPoseJob)
{
    Avatar* avatar = MakeChainAvatar(4);
    Animator* animator = MakeRig(0, "Optimised");
    animator->m_HasTransformHierarchy = false;
    animator->SetAvatar(avatar);
    ASSERT_NE(animator->evaluationSet.avatarConstant, nullptr);
    // Count 0 answers true and writes nothing.
    uint16_t out[4] = {7, 7, 7, 7};
    EXPECT_TRUE(AnimatorMapBonesToSkeleton(*animator, nullptr, 0, out));
    EXPECT_EQ(out[0], 7);
    const int32_t good[3] = {int32_t(Hash("N2")), int32_t(Hash("N0")), int32_t(Hash("N3"))};
    EXPECT_TRUE(GetIAnimation()->MapBonesToSkeleton(*animator, good, 3, out));
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 3);
    // The third bone is missing: the first two are written, the third gets 65535, the rest stays.
    uint16_t partial[4] = {7, 7, 7, 7};
    const int32_t bad[4] = {int32_t(Hash("N1")), int32_t(Hash("N2")), int32_t(Hash("nope")), int32_t(Hash("N3"))};
    Logged().clear();
    EXPECT_FALSE(AnimatorMapBonesToSkeleton(*animator, bad, 4, partial));
    EXPECT_EQ(partial[0], 1);
    EXPECT_EQ(partial[1], 2);
    EXPECT_EQ(partial[2], 65535);
    EXPECT_EQ(partial[3], 7);
    ASSERT_EQ(Logged().size(), 1u);
    EXPECT_EQ(Logged()[0], "The input bones do not match the skeleton of the Avatar(Chain).\nPlease check if the "
                           "Avatar is generated in optimized mode, or if the Avatar is valid for the attached "
                           "SkinnedMeshRenderer.");
    EXPECT_EQ(GetIAnimation()->GetAnimatorFence(*animator), &animator->GetPoseReaders());

    // The skin pose job reads the default pose under the root: node 3 sits 3 units above it.
    roots.back()->GetTransform().SetPosition(Vector3f(5, 0, 0));
    animator->Rebind(true);
    alignas(16) float matrices[2 * 16];
    const uint16_t bones[2] = {3, 1};
    SkinPoseJobData job;
    job.animator = animator;
    job.boneIndices = bones;
    job.boneCount = 2;
    job.useGlobalPose = 1;
    job.output = matrices;
    GetSkinPoseJobFunction()(&job);
    EXPECT_FLOAT_EQ(matrices[12], 5.0f);
    EXPECT_FLOAT_EQ(matrices[13], 3.0f);
    EXPECT_FLOAT_EQ(matrices[15], 1.0f);
    EXPECT_FLOAT_EQ(matrices[16 + 13], 1.0f);
    // Relative to the root bone (node 0): the root's position is taken out.
    job.useGlobalPose = 0;
    job.rootIndex = 0;
    GetSkinPoseJobFunction()(&job);
    EXPECT_FLOAT_EQ(matrices[12], 0.0f);
    EXPECT_FLOAT_EQ(matrices[13], 3.0f);
    DestroyObjectFromInstanceID(avatar->GetInstanceID());
}

// A one-second looping clip whose motion curves (slots 0-6) carry the root 2 units along z.
AnimationClip* MakeMotionClip(const char* name)
{
    AnimationClip* clip = NewClip(name);
    kinemo::memory::ChainedAllocator& allocator = clip->GetClipAllocator();
    kinemo::ClipMuscleConstant* muscle =
        new (allocator.Allocate(sizeof(kinemo::ClipMuscleConstant), 16)) kinemo::ClipMuscleConstant();
    kinemo::Clip* curves = new (allocator.Allocate(sizeof(kinemo::Clip), 16)) kinemo::Clip();
    float* samples = static_cast<float*>(allocator.Allocate(sizeof(float) * 14, 16));
    const float from[7] = {0, 0, 0, 0, 0, 0, 1}, to[7] = {0, 0, 2, 0, 0, 0, 1};
    for (int c = 0; c < 7; ++c)
    {
        samples[c] = from[c];
        samples[7 + c] = to[c];
        muscle->m_IndexArray[c] = c;
    }
    curves->m_DenseClip.m_FrameCount = 2;
    curves->m_DenseClip.m_CurveCount = 7;
    curves->m_DenseClip.m_SampleRate = 1.0f;
    curves->m_DenseClip.m_SampleArraySize = 14;
    curves->m_DenseClip.m_SampleArray.Set(samples);
    muscle->m_Clip.Set(curves);
    muscle->m_StartTime = 0.0f;
    muscle->m_StopTime = 1.0f;
    muscle->m_LoopTime = true;
    clip->SetMuscleClip(muscle, 1u << 16);
    return clip;
}

TEST_F(AnimatorFixture, RootMotionMovesTheObjectByTheClipsDisplacement)
{
    clips.push_back(MakeMotionClip("SampleIdle"));
    clips.push_back(MakeMotionClip("SampleSpin"));
    controller = static_cast<AnimatorController*>(
        Object::Produce(TypeOf<AnimatorController>(), 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_TRUE(samplecontent::BuildSampleController(*controller, clips[0]->GetInstanceID(), clips[1]->GetInstanceID()));
    controller->PostLoad(0);
    Animator* moving = MakeRig(0, "Moving");
    Animator* still = MakeRig(0, "Still");
    moving->m_ApplyRootMotion = true;
    moving->SetRuntimeAnimatorController(controller);
    still->SetRuntimeAnimatorController(controller);
    float frameDelta = 0.0f;
    for (int frame = 0; frame < 15; ++frame)
    {
        Frame();
        if (frame == 5)
            frameDelta = moving->deltaPosition.z;
    }
    const float t = IdleNormalizedTime(*moving);
    ASSERT_TRUE(moving->IsInitialised());
    ASSERT_NE(moving->evaluationSet.output, nullptr);
    ASSERT_NE(moving->evaluationSet.output->motion, nullptr);
    ASSERT_EQ(moving->bindingContext.clipBindingCount, 2u);
    ASSERT_GT(t, 0.3f);
    ASSERT_LT(t, 1.0f);
    // Two units per second of clip, along z; the other axes stay.
    const Vector3f p = roots[0]->GetTransform().GetPosition();
    EXPECT_NEAR(p.z, 2.0f * t, 0.05f);
    EXPECT_NEAR(p.x, 0.0f, 1e-5f);
    EXPECT_NEAR(p.y, 0.0f, 1e-5f);
    EXPECT_NEAR(frameDelta, 2.0f / 30.0f, 0.01f);
    EXPECT_GT(moving->velocity.z, 1.5f);
    // Without apply-root-motion nothing moves, though the motion is computed.
    EXPECT_EQ(roots[1]->GetTransform().GetPosition().z, 0.0f);
    // Applied root motion is read after the prepare step: that rig keeps its motion pass; the
    // other, with nothing bound at its root, leaves it out and stays where it was (above).
    EXPECT_TRUE(AnimatorPoseNeedsMotionPass(*moving));
    EXPECT_FALSE(AnimatorPoseNeedsMotionPass(*still));
}

// A rig without root motion leaves its motion pass out, and its poses are those the pass gave,
// bit for bit, frame by frame: through the trigger's transition into the speed-blended tree and
// back, and frames culled between (the pose pass then runs without the pass's samples). Rows:
// which frames run the pass (every frame, none, and only the culled ones, which leaves a clip
// sample from a frame without a pose pass behind).
TEST_F(AnimatorFixture, LeavingTheMotionPassOutGivesTheSamePoses)
{
    const int kBones = 5;
    MakeController(kBones);
    const uint32_t speed = uint32_t(Animator::StringToHash(samplecontent::kSampleSpeedParameter));
    const uint32_t toggle = uint32_t(Animator::StringToHash(samplecontent::kSampleToggleTrigger));
    struct Row
    {
        const char* name;
        int forcedFrom, forcedTo; // frames [from, to) run the motion pass whatever it is for
    };
    const Row rows[] = {{"every frame", 0, 1000}, {"none", 0, 0}, {"culled frames only", 18, 24}};
    std::vector<std::vector<float>> poses;
    for (const Row& row : rows)
    {
        Animator* a = MakeRig(kBones);
        a->SetRuntimeAnimatorController(controller);
        ASSERT_TRUE(a->IsInitialised());
        EXPECT_FALSE(AnimatorPoseNeedsMotionPass(*a));
        std::vector<float> pose;
        for (int frame = 0; frame < 60; ++frame)
        {
            SetAnimatorMotionPassForced(frame >= row.forcedFrom && frame < row.forcedTo);
            if (frame == 3)
            {
                a->SetFloat(speed, 0.6f);
                a->SetTrigger(toggle);
            }
            if (frame == 18)
                a->SetCullingMode(kCullingUpdateTransforms);
            if (frame == 24)
                a->SetCullingMode(kCullingAlwaysAnimate);
            if (frame == 35)
                a->SetFloat(speed, 0.2f);
            if (frame == 42)
                a->SetTrigger(toggle);
            Frame();
            for (int b = 0; b < kBones; ++b)
            {
                const Vector3f p = Bone(int(poses.size()), b).GetLocalPosition();
                const Quaternionf q = Bone(int(poses.size()), b).GetLocalRotation();
                pose.insert(pose.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w});
            }
        }
        SetAnimatorMotionPassForced(false);
        poses.push_back(pose);
    }
    // The run moved: bone 1's height changes over the frames.
    ASSERT_NE(poses[0][7 + 1], poses[0][size_t(7 * kBones * 30) + 7 + 1]);
    for (size_t r = 1; r < poses.size(); ++r)
    {
        ASSERT_EQ(poses[r].size(), poses[0].size());
        for (size_t i = 0; i < poses[0].size(); ++i)
            ASSERT_EQ(std::memcmp(&poses[r][i], &poses[0][i], sizeof(float)), 0)
                << rows[r].name << ": frame " << i / size_t(7 * kBones) << " value " << i % size_t(7 * kBones);
    }
}

// Without any renderer below it, an Animator that culls counts as invisible.
TEST_F(AnimatorFixture, CullingModesSkipThePoseOrEverythingUntilVisible)
{
    MakeController(1);
    Animator* updateOnly = MakeRig(1, "UpdateOnly");
    Animator* complete = MakeRig(1, "Complete");
    updateOnly->SetRuntimeAnimatorController(controller);
    complete->SetRuntimeAnimatorController(controller);
    Frame();
    Frame();
    updateOnly->SetCullingMode(kCullingUpdateTransforms);
    complete->SetCullingMode(kCullingCompletely);
    EXPECT_FALSE(updateOnly->IsVisible());
    EXPECT_FALSE(complete->IsVisible());
    const float yUpdate = Bone(0, 0).GetLocalPosition().y, yComplete = Bone(1, 0).GetLocalPosition().y;
    const float tUpdate = IdleNormalizedTime(*updateOnly), tComplete = IdleNormalizedTime(*complete);
    for (int frame = 0; frame < 5; ++frame)
        Frame();
    // Mode 1: the state machines go on, the pose is not written.
    EXPECT_GT(IdleNormalizedTime(*updateOnly), tUpdate);
    EXPECT_EQ(Bone(0, 0).GetLocalPosition().y, yUpdate);
    // Mode 2: nothing advances (the sources are paused) and nothing is written.
    EXPECT_EQ(IdleNormalizedTime(*complete), tComplete);
    EXPECT_EQ(Bone(1, 0).GetLocalPosition().y, yComplete);
    EXPECT_EQ(complete->controllerPlayable->GetPlayState(), 0);
    // Becoming visible resumes the sources at once; the next frame advances and writes again.
    complete->SetVisible(true);
    EXPECT_EQ(complete->controllerPlayable->GetPlayState(), 1);
    Frame();
    EXPECT_GT(IdleNormalizedTime(*complete), tComplete);
    EXPECT_NE(Bone(1, 0).GetLocalPosition().y, yComplete);
    // Back to always animate: visible again.
    updateOnly->SetCullingMode(kCullingAlwaysAnimate);
    EXPECT_TRUE(updateOnly->IsVisible());
    Frame();
    EXPECT_NE(Bone(0, 0).GetLocalPosition().y, yUpdate);
}

TEST_F(AnimatorFixture, BoneIndicesPastSixteenBitsCountAsMissing)
{
    const uint32_t count = 65537;
    Avatar* avatar = MakeChainAvatar(count);
    Animator* animator = MakeRig(0, "Large");
    animator->m_HasTransformHierarchy = false;
    animator->SetAvatar(avatar);
    uint16_t out[2] = {7, 7};
    const int32_t last[2] = {int32_t(Hash("N65534")), int32_t(Hash("N65535"))};
    Logged().clear();
    // Node 65534 still fits; 65535 would read as "not found" and 65536 as node 0: both refused.
    EXPECT_FALSE(AnimatorMapBonesToSkeleton(*animator, last, 2, out));
    EXPECT_EQ(out[0], 65534);
    EXPECT_EQ(out[1], 65535);
    EXPECT_EQ(Logged().size(), 1u);
    const int32_t wraps[1] = {int32_t(Hash("N65536"))};
    EXPECT_FALSE(AnimatorMapBonesToSkeleton(*animator, wraps, 1, out));
    EXPECT_EQ(out[0], 65535);
    DestroyObjectFromInstanceID(avatar->GetInstanceID());
}

TEST(AnimatorHash, StringToHashIsTheStandardCrc)
{
    EXPECT_EQ(uint32_t(Animator::StringToHash("abc")), 0x352441C2u);
    EXPECT_EQ(Animator::StringToHash(nullptr), 0);
    EXPECT_EQ(Animator::StringToHash(""), 0);
}

// ---- stored form -------------------------------------------------------------------------------

int FindNode(const TypeTree& tree, const char* name)
{
    for (size_t i = 0; i < tree.GetNodeCount(); ++i)
        if (std::strcmp(tree.GetString(tree.GetNodes()[i].m_NameStrOffset), name) == 0)
            return int(i);
    return -1;
}

// The layout of version 2: an "animate physics" switch after the linear velocity blending.
class OldLayoutAnimator : public Animator
{
public:
    OldLayoutAnimator() : Animator(kMemBaseObject) {}
    template <class T>
    void Old(T& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(m_Avatar, "m_Avatar");
        transfer.Transfer(m_Controller, "m_Controller");
        transfer.Transfer(m_CullingMode, "m_CullingMode");
        transfer.Transfer(m_UpdateMode, "m_UpdateMode");
        transfer.Transfer(m_ApplyRootMotion, "m_ApplyRootMotion");
        transfer.Transfer(m_LinearVelocityBlending, "m_LinearVelocityBlending");
        transfer.Transfer(animatePhysics, "m_AnimatePhysics");
        transfer.Align();
    }
    void Transfer(TypeTreeBuildTransfer& transfer) override { Old(transfer); }
    void Transfer(BinaryWriteTransfer& transfer) override { Old(transfer); }
    bool animatePhysics = false;
};

TEST_F(AnimatorFixture, StoredFormRoundTripsAndOldFilesTakeTheUpdateModeFromAnimatePhysics)
{
    Animator* animator = MakeRig(0);
    animator->m_CullingMode = 2;
    animator->m_UpdateMode = 2;
    animator->m_ApplyRootMotion = true;
    animator->m_HasTransformHierarchy = false;
    dynamic_array<uint8_t> bytes = moduletest::WriteObject(*animator);
    Animator* copy = MakeRig(0, "Copy");
    ASSERT_TRUE(moduletest::ReadObject(*copy, bytes));
    EXPECT_EQ(copy->m_CullingMode, 2);
    EXPECT_EQ(copy->m_UpdateMode, 2);
    EXPECT_TRUE(copy->m_ApplyRootMotion);
    EXPECT_FALSE(copy->m_HasTransformHierarchy);
    EXPECT_TRUE(copy->m_AllowConstantClipSamplingOptimization);
    TypeTree tree;
    GenerateTypeTree(*animator, tree, 0);
    ASSERT_GE(FindNode(tree, "m_Avatar"), 0);
    EXPECT_LT(FindNode(tree, "m_Controller"), FindNode(tree, "m_CullingMode"));
    EXPECT_LT(FindNode(tree, "m_LinearVelocityBlending"), FindNode(tree, "m_HasTransformHierarchy"));
    EXPECT_EQ(tree.GetNodes()[size_t(FindNode(tree, "m_ApplyRootMotion"))].m_MetaFlag & 0x800000, 0x800000);

    // Version 2: the switch decides the update mode, whatever "m_UpdateMode" held.
    for (const bool physics : {true, false})
    {
        OldLayoutAnimator old;
        old.m_UpdateMode = 2;
        old.animatePhysics = physics;
        TypeTree oldTree;
        GenerateTypeTree(old, oldTree, 0);
        dynamic_array<uint8_t> oldBytes = moduletest::WriteObject(old);
        Animator* loaded = MakeRig(0, "Loaded");
        ASSERT_TRUE(moduletest::ReadObjectWithTree(*loaded, oldTree, oldBytes));
        EXPECT_EQ(loaded->m_UpdateMode, physics ? 1 : 0);
    }
}

// ---- recording and playback -------------------------------------------------------------------

TEST(AnimatorRecorder, RingKeepsTheLastFramesAndFindsFramesByTime)
{
    AnimatorWorkspace workspace;
    struct Case
    {
        int32_t request;
        int32_t frames;
        float start;
        float stop;
        int32_t capacity;
    } cases[] = {
        {3, 5, 0.2f, 0.4f, 3},   // the third to the fifth frame
        {0, 5, 0.0f, 0.4f, 0},   // without limit
        {10, 2, 0.0f, 0.1f, 10},
    };
    for (const Case& c : cases)
    {
        AvatarPlayback recorder(kMemAnimation);
        recorder.Reset(c.request);
        EXPECT_EQ(recorder.Capacity(), c.capacity);
        EXPECT_EQ(recorder.StartTime(), -1.0f);
        EXPECT_EQ(recorder.StopTime(), -1.0f);
        for (int i = 0; i < c.frames; ++i)
        {
            workspace.m_AvatarX.t.x = float(i);
            ASSERT_TRUE(recorder.Record(workspace, nullptr, 0.1f));
        }
        EXPECT_NEAR(recorder.StartTime(), c.start, 1e-5f) << c.request;
        EXPECT_NEAR(recorder.StopTime(), c.stop, 1e-5f) << c.request;
    }
    // Lookups: before the first frame the first, after the last the last, else the frame not later.
    AvatarPlayback recorder(kMemAnimation);
    recorder.Reset(3);
    for (int i = 0; i < 5; ++i)
    {
        // The whole avatar memory is kept, the feet pivot with the root.
        workspace.m_AvatarX.t.x = float(i);
        workspace.m_Pivot.z = 2.0f * float(i);
        workspace.m_PivotWeight = 0.1f * float(i);
        recorder.Record(workspace, nullptr, 0.1f);
    }
    const struct
    {
        float time;
        float found;
        float rootX;
    } lookups[] = {{-1.0f, 0.2f, 2.0f}, {0.25f, 0.2f, 2.0f}, {0.31f, 0.3f, 3.0f}, {9.0f, 0.4f, 4.0f}};
    for (const auto& l : lookups)
    {
        const AvatarPlayback::Frame* frame = recorder.Find(l.time);
        ASSERT_NE(frame, nullptr);
        EXPECT_NEAR(frame->time, l.found, 1e-5f) << l.time;
        EXPECT_EQ(frame->workspace->m_AvatarX.t.x, l.rootX) << l.time;
        EXPECT_EQ(frame->workspace->m_Pivot.z, 2.0f * l.rootX) << l.time;
        EXPECT_FLOAT_EQ(frame->workspace->m_PivotWeight, 0.1f * l.rootX) << l.time;
    }
    // A recorder never prepared refuses with its warning.
    Logged().clear();
    AvatarPlayback unprepared(kMemAnimation);
    EXPECT_FALSE(unprepared.Record(workspace, nullptr, 0.1f));
    ASSERT_FALSE(Logged().empty());
    EXPECT_EQ(Logged().back(), "Could not record Animator. Frame allocation has failed.");
    Logged().clear();
    unprepared.Reset(20000);
    EXPECT_EQ(unprepared.Capacity(), 10000);
    ASSERT_FALSE(Logged().empty());
    EXPECT_EQ(Logged().back(), "Could not allocate requested frameCount for Animator Recording. 10000 frames where allocated.");
}

TEST_F(AnimatorFixture, RecordingThenPlaybackRestoresTheRecordedState)
{
    MakeController(1);
    Animator* animator = MakeRig(1);
    animator->SetRuntimeAnimatorController(controller);
    EXPECT_EQ(animator->GetRecorderStartTime(), -1.0f);
    animator->StartRecording(0);
    EXPECT_EQ(animator->GetRecorderMode(), 2);
    std::vector<float> times;
    for (int frame = 0; frame < 6; ++frame)
    {
        Frame();
        times.push_back(IdleNormalizedTime(*animator));
    }
    animator->StopRecording();
    EXPECT_EQ(animator->GetRecorderMode(), 0);
    EXPECT_EQ(animator->GetRecorderStartTime(), 0.0f);
    EXPECT_NEAR(animator->GetRecorderStopTime(), 5.0f / 30.0f, 1e-4f);
    // Playback: time 2 frames in restores the third frame's state machine.
    animator->StartPlayback();
    EXPECT_EQ(animator->GetRecorderMode(), 1);
    animator->SetPlaybackTime(2.0f / 30.0f + 0.001f);
    EXPECT_NEAR(animator->GetPlaybackTime(), 2.0f / 30.0f + 0.001f, 1e-5f);
    EXPECT_NEAR(animator->playbackRemainder, 0.001f, 1e-4f);
    EXPECT_NEAR(IdleNormalizedTime(*animator), times[2], 1e-4f);
    // StartRecording during playback changes nothing.
    animator->StartRecording(3);
    EXPECT_EQ(animator->GetRecorderMode(), 1);
    // Stopping playback with a negative speed leaves the speed at 0.
    animator->speed = -1.0f;
    animator->StopPlayback();
    EXPECT_EQ(animator->GetSpeed(), 0.0f);
    EXPECT_EQ(animator->GetPlaybackTime(), -1.0f);
}

TEST_F(AnimatorFixture, SpeedRuleDependsOnTheRecorderMode)
{
    MakeController(1);
    Animator* animator = MakeRig(1);
    animator->SetRuntimeAnimatorController(controller);
    animator->SetSpeed(-1.0f);
    EXPECT_EQ(animator->GetSpeed(), 0.0f);
    EXPECT_FALSE(animator->controllerPlayable->playingBackwards);
    animator->StartRecording(10);
    animator->SetSpeed(-1.0f);
    EXPECT_EQ(animator->GetSpeed(), -1.0f);
    EXPECT_TRUE(animator->controllerPlayable->playingBackwards);
    animator->SetSpeed(2.0f);
    EXPECT_FALSE(animator->controllerPlayable->playingBackwards);
    EXPECT_EQ(animator->controllerPlayable->GetEvaluation().input->stepFactor, 2.0f);
}

// A speed a script computed by dividing by zero: refused in every recorder mode, the animator
// keeps the speed it had and the evaluation its step factor.
TEST_F(AnimatorFixture, NonFiniteSpeedsAreRefusedInEveryRecorderMode)
{
    const float hostile[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};
    for (bool recording : {false, true})
    {
        for (float value : hostile)
        {
            MakeController(1);
            Animator* animator = MakeRig(1);
            animator->SetRuntimeAnimatorController(controller);
            if (recording)
                animator->StartRecording(10);
            animator->SetSpeed(2.0f);
            animator->SetSpeed(value);
            EXPECT_EQ(animator->GetSpeed(), 2.0f) << value << " recording " << recording;
            EXPECT_EQ(animator->controllerPlayable->GetEvaluation().input->stepFactor, 2.0f) << value;
            EXPECT_FALSE(animator->controllerPlayable->playingBackwards) << value;
        }
    }
}

// ---- queries, forwarding, bones ------------------------------------------------------------------

TEST_F(AnimatorFixture, QueriesAnswerTheirNeutralValuesWithoutAHumanOrAController)
{
    MakeController(1);
    Animator* animator = MakeRig(1);
    // No bound output: 64; no controller: -1 layer weight, empty answers.
    EXPECT_EQ(animator->SetFloat(7u, 1.0f), kAnimatorParameterNoOutput);
    EXPECT_EQ(animator->GetLayerWeight(0), -1.0f);
    EXPECT_EQ(animator->GetLayerCount(), 0);
    EXPECT_EQ(animator->GetLayerIndex("Base Layer"), -1);
    EXPECT_TRUE(animator->GetLayerName(0).empty());
    const Quaternionf body = animator->GetBodyRotation();
    EXPECT_EQ(body.x, 0.0f);
    EXPECT_EQ(body.w, 1.0f);
    EXPECT_EQ(animator->GetHumanScale(), 1.0f);
    EXPECT_FALSE(animator->IsHuman());
    EXPECT_FALSE(animator->IsOptimizable());
    EXPECT_EQ(animator->GetBoneTransform(18), nullptr);
    // Scripting bone indices outside 0-54 address nothing (no crash, no answer).
    for (int32_t index : {-1, 55, 1000, std::numeric_limits<int32_t>::min()})
    {
        animator->SetBoneLocalRotation(index, Quaternionf(0, 0, 0, 1));
        EXPECT_EQ(animator->GetBoneTransformByScriptingIndex(index), nullptr) << index;
    }
    animator->SetRuntimeAnimatorController(controller);
    EXPECT_EQ(animator->GetLayerCount(), 1);
    EXPECT_EQ(animator->GetLayerIndex(animator->GetLayerName(0).c_str()), 0);
    EXPECT_EQ(animator->GetLayerIndex("no such layer"), -1);
    EXPECT_GE(animator->GetLayerWeight(0), 0.0f);
    // A generic rig: IK setters do nothing and getters answer zero / identity.
    animator->SetIKPosition(2, Vector3f(1, 2, 3));
    EXPECT_EQ(animator->GetIKPosition(2).x, 0.0f);
    EXPECT_EQ(animator->GetIKRotation(7).w, 1.0f);
    // Target matching needs a human pose: nothing starts.
    animator->MatchTarget(Vector3f(1, 0, 0), Quaternionf(0, 0, 0, 1), 0, Vector3f(1, 1, 1), 1.0f, 0.1f, 0.5f);
    EXPECT_FALSE(animator->IsMatchingTarget());
    animator->InterruptMatchTarget(false);
    EXPECT_FALSE(animator->IsMatchingTarget());
    // Root pose setters store on a ready Animator.
    animator->SetRootPosition(Vector3f(4, 5, 6));
    EXPECT_EQ(animator->GetRootPosition().y, 5.0f);
}

TEST(AnimatorBoneIndexMap, ScriptingOrderPutsTheUpperChestLast)
{
    const struct
    {
        int32_t scripting;
        int32_t internal;
    } cases[] = {{0, 0}, {8, 8}, {9, 10}, {53, 54}, {54, 9}, {-1, -1}, {55, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(HumanBoneIndexFromScripting(c.scripting), c.internal) << c.scripting;
}

TEST_F(AnimatorFixture, PlayEqualsCrossFadeWithZeroDuration)
{
    MakeController(1);
    Animator* a = MakeRig(1, "RigA");
    Animator* b = MakeRig(1, "RigB");
    a->SetRuntimeAnimatorController(controller);
    b->SetRuntimeAnimatorController(controller);
    Frame();
    const uint32_t spin = Hash("Spin");
    a->Play(spin, 0, 0.25f);
    b->CrossFade(spin, 0.0f, 0, 0.25f, 0.0f);
    for (int frame = 0; frame < 3; ++frame)
    {
        Frame();
        AnimatorStateInfo x, y;
        ASSERT_TRUE(a->GetAnimatorStateInfo(0, 0, x));
        ASSERT_TRUE(b->GetAnimatorStateInfo(0, 0, y));
        EXPECT_EQ(x.nameID, spin);
        EXPECT_EQ(x.nameID, y.nameID);
        EXPECT_FLOAT_EQ(x.normalizedTime, y.normalizedTime);
        EXPECT_EQ(a->IsInTransition(0), b->IsInTransition(0));
    }
}

// ---- sampling a clip on a game object -------------------------------------------------------------

TEST_F(AnimatorFixture, SampleClipWritesCurvesDirectlyWithTheWrappedTime)
{
    GameObject* root = moduletest::MakeObject("SampleRoot");
    roots.push_back(root);
    moduletest::MakeObject("Child", root);
    AnimationClip* clip = NewClip("Direct");
    clips.push_back(clip);
    clip->SetLegacy(true);
    QuaternionCurve zero;
    zero.path = "Child";
    zero.curve.AddKey(KeyframeT<Quaternionf>(0.0f, Quaternionf(0, 0, 0, 0)));
    zero.curve.AddKey(KeyframeT<Quaternionf>(1.0f, Quaternionf(0, 0, 0, 0)));
    clip->GetRotationCurves().push_back(zero);
    Vector3Curve euler;
    euler.path = "";
    euler.curve.AddKey(KeyframeT<Vector3f>(0.0f, Vector3f(90, 0, 0)));
    euler.curve.AddKey(KeyframeT<Vector3f>(1.0f, Vector3f(90, 0, 0)));
    clip->GetEulerCurves().push_back(euler);
    Vector3Curve position;
    position.path = "Child";
    position.curve.AddKey(KeyframeT<Vector3f>(0.0f, Vector3f(0, 0, 0)));
    position.curve.AddKey(KeyframeT<Vector3f>(1.0f, Vector3f(0, 4, 0)));
    clip->GetPositionCurves().push_back(position);
    Transform& child = *root->GetTransform().GetChildren()[0];
    child.SetLocalRotation(Quaternionf(0.5f, 0.5f, 0.5f, 0.5f));
    // A time past the end loops back: 1.25 samples at 0.25.
    SampleClipOnGameObject(*root, *clip, kWrapModeLoop, 1.25f);
    const Quaternionf q = child.GetLocalRotation();
    EXPECT_NEAR(q.w, 1.0f, 1e-6f);
    const float atQuarter = position.curve.EvaluateClamp(0.25f).y;
    EXPECT_GT(atQuarter, 0.0f);
    EXPECT_NEAR(child.GetLocalPosition().y, atQuarter, 1e-5f);
    const Quaternionf r = root->GetTransform().GetLocalRotation();
    EXPECT_NEAR(r.x, std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(r.w, std::sqrt(0.5f), 1e-4f);
    // With an Animator holding no controller the same direct path runs.
    AddComponentOfType(*root, TypeOf<Animator>());
    SampleClipOnGameObject(*root, *clip, kWrapModeClamp, 3.0f);
    EXPECT_NEAR(child.GetLocalPosition().y, 4.0f, 1e-4f);
    // The clip's own SampleAnimation reaches it through the asset bindings' hook (time, then
    // wrap mode there): 0.25 into the clip again.
    RegisterAnimatorScriptingCalls();
    ASSERT_NE(GetAnimationAssetScriptingHooks().sampleClip, nullptr);
    GetAnimationAssetScriptingHooks().sampleClip(*root, *clip, 0.25f, kWrapModeClamp);
    EXPECT_NEAR(child.GetLocalPosition().y, atQuarter, 1e-5f);
}

// Game objects mirroring a test humanoid's skeleton at its rest pose under a new root (node ids
// are their path hashes) and a human avatar of it; `objects` gets one object per node.
Avatar* MakeHumanoidHierarchy(humantest::TestHumanoid& rig, std::vector<GameObject*>& roots,
                              std::vector<GameObject*>& objects)
{
    kinemo::skeleton::Skeleton& skeleton = rig.Skel();
    // Game objects mirroring the human skeleton at its rest pose; node ids are their path hashes.
    GameObject* root = moduletest::MakeObject("Humanoid");
    roots.push_back(root);
    objects.assign(skeleton.m_Count, nullptr);
    std::vector<std::string> paths(skeleton.m_Count);
    objects[0] = root;
    skeleton.m_ID[0] = 0;
    for (uint32_t i = 1; i < skeleton.m_Count; ++i)
    {
        const int32_t parent = skeleton.m_Node[i].m_ParentId;
        const std::string name = "N" + std::to_string(i);
        objects[i] = moduletest::MakeObject(name.c_str(), objects[size_t(parent)]);
        paths[i] = parent == 0 ? name : paths[size_t(parent)] + "/" + name;
        skeleton.m_ID[i] = Hash(paths[i].c_str());
        const kinemo::math::xform& x = rig.human.m_SkeletonPose->m_X[i];
        objects[i]->GetTransform().SetLocalPosition(Vector3f(x.t.x, x.t.y, x.t.z));
        objects[i]->GetTransform().SetLocalRotation(Quaternionf(x.q.x, x.q.y, x.q.z, x.q.w));
    }
    kinemo::memory::KinemoAllocator allocator(kMemAnimation);
    kinemo::AvatarConstant* constant =
        kinemo::CreateAvatarConstant(&skeleton, rig.human.m_SkeletonPose.Get(), rig.human.m_SkeletonPose.Get(),
                                     &rig.human, nullptr, -1, kinemo::math::IdentityXform(), allocator);
    Avatar* avatar = static_cast<Avatar*>(Object::Produce(TypeOf<Avatar>(), 0, kMemBaseObject, kCreateObjectDefault));
    avatar->SetName("Humanoid");
    EXPECT_TRUE(avatar->GetStore().CopyConstant(*constant));
    kinemo::DestroyAvatarConstant(constant, allocator);
    return avatar;
}

// A human's motion: the body moves along x at one unit per second while the left foot stays
// planted (no foot motion) and the right foot swings forward.
class FeetMotionWriter : public AnimationPlayable
{
public:
    void EvaluateMotion(const AnimationBindingContext&, AnimationEvalInput&, AnimationNodeOutput& output) override
    {
        if (output.motion == nullptr)
            return;
        kinemo::ClipMotionOutput& m = *output.motion;
        m.velocity = kinemo::math::float4{1, 0, 0, 0};
        m.angularVelocity = kinemo::math::float4{0, 0, 0, 0};
        m.leftFootX = m.rightFootX = m.leftFootDeltaX = m.rightFootDeltaX = kinemo::math::IdentityXform();
        m.leftFootX.t = kinemo::math::float3{-0.1f, 0, 0, 0};
        m.rightFootX.t = kinemo::math::float3{0.1f, 0, 0, 0};
        m.rightFootDeltaX.t = kinemo::math::float3{0.05f, 0, 0, 0};
        m.motionXZWeight = 1.0f;
        output.motionFlag = 1;
    }
    // A clip for the Animator's bindings (it binds nothing without one).
    void CollectClips(dynamic_array<Object*>& list) override { list.push_back(clip); }
    AnimationClip* clip = nullptr;
};

// With the feet pivot active a human's root stays over the planted foot: the body's own motion
// is taken back; with it off the body moves with its motion. The pivot lives in the workspace
// the recorder saves.
TEST_F(AnimatorFixture, FeetPivotKeepsTheRootOverThePlantedFoot)
{
    humantest::TestHumanoid rig;
    rig.human.m_Scale = 2.0f; // the motion is in the human's units
    std::vector<GameObject*> objects;
    Avatar* avatar = MakeHumanoidHierarchy(rig, roots, objects);
    Animator* animator = static_cast<Animator*>(AddComponentOfType(*objects[0], TypeOf<Animator>()));
    animator->SetAvatar(avatar);
    PlayableGraph* graph = PlayableGraph::Create(*GetDirectorManagerPtr());
    AnimationPlayableOutput* out = CreateAnimationOutput(graph, "feet");
    FeetMotionWriter* writer = CreateAnimationPlayable<FeetMotionWriter>(graph);
    clips.push_back(MakeMotionClip("Walk"));
    writer->clip = clips.back();
    out->SetSourcePlayable(writer);
    out->SetTarget(animator);
    graph->Play();
    Frame();
    Frame();
    ASSERT_TRUE(animator->IsInitialised());
    ASSERT_TRUE(animator->bindingContext.isHuman);
    const float step = animator->deltaPosition.x;
    EXPECT_NEAR(step, 2.0f / 30.0f, 1e-4f) << "one unit a second in human units, twice that on this rig";
    EXPECT_FLOAT_EQ(animator->GetFeetPivotActive(), 0.0f);
    animator->SetFeetPivotActive(1.0f);
    Frame();
    Frame();
    EXPECT_NEAR(animator->deltaPosition.x, 0.0f, 0.01f * step);
    // The pivot is the planted left foot (all the pivot weight on it).
    const AnimatorWorkspace& workspace = *animator->evaluationSet.workspace;
    EXPECT_FLOAT_EQ(workspace.m_PivotWeight, 0.0f);
    EXPECT_FLOAT_EQ(workspace.m_Pivot.x, -0.1f);
    EXPECT_FALSE(workspace.m_FirstEval);
    // The pivot position is that foot in the world: the root plus the pivot in rig units.
    EXPECT_NEAR(animator->pivotPosition.x - animator->targetPosition.x, -0.2f, 1e-5f);
}

// A skeleton's bone destroyed after the binding: a human's is answered by no bone query and written
// by no pose solve; an optimised rig's exposed transform is written no more while the other
// exposed ones still get their pose (run under the address sanitizer, a read or write through the
// destroyed Transform is reported).
TEST_F(AnimatorFixture, ADestroyedSkeletonBoneIsNeitherAnsweredNorWritten)
{
    MakeController(1);
    {
        SCOPED_TRACE("a human's left hand");
        humantest::TestHumanoid rig;
        std::vector<GameObject*> objects;
        Avatar* avatar = MakeHumanoidHierarchy(rig, roots, objects);
        Animator* animator = static_cast<Animator*>(AddComponentOfType(*objects[0], TypeOf<Animator>()));
        animator->SetAvatar(avatar);
        animator->SetRuntimeAnimatorController(controller);
        ASSERT_TRUE(animator->IsHuman());
        Frame();
        Transform& neck = objects[size_t(rig.Node(kinemo::human::kNeck))]->GetTransform();
        ASSERT_EQ(animator->GetBoneTransform(kinemo::human::kLeftHand),
                  &objects[size_t(rig.Node(kinemo::human::kLeftHand))]->GetTransform());
        DestroyObjectImmediate(objects[size_t(rig.Node(kinemo::human::kLeftHand))]);
        EXPECT_EQ(animator->GetBoneTransform(kinemo::human::kLeftHand), nullptr);
        EXPECT_EQ(animator->GetBoneTransform(kinemo::human::kNeck), &neck);
        for (int frame = 0; frame < 2; ++frame)
            Frame();
        EXPECT_EQ(animator->GetBoneTransform(kinemo::human::kLeftHand), nullptr);
        moduletest::DestroyHierarchy(objects[0]);
        roots.pop_back();
        DestroyObjectFromInstanceID(avatar->GetInstanceID());
    }
    {
        SCOPED_TRACE("an optimised rig's exposed transform");
        Avatar* avatar = MakeChainAvatar(4);
        Animator* animator = MakeRig(0, "Optimised");
        GameObject* rig = roots.back();
        GameObject* first = moduletest::MakeObject("N1", rig);
        GameObject* second = moduletest::MakeObject("N2", rig);
        animator->m_HasTransformHierarchy = false;
        animator->SetAvatar(avatar);
        animator->SetRuntimeAnimatorController(controller);
        ASSERT_TRUE(animator->IsInitialised());
        ASSERT_EQ(animator->evaluationSet.skeleton.exposed.size(), 2u);
        for (int frame = 0; frame < 2; ++frame)
            Frame();
        // Node 2 is two units above the root.
        const Vector3f posed = second->GetTransform().GetLocalPosition();
        EXPECT_NEAR(posed.x, 0.0f, 1e-5f);
        EXPECT_NEAR(posed.y, 2.0f, 1e-5f);
        EXPECT_NEAR(posed.z, 0.0f, 1e-5f);
        DestroyObjectImmediate(first);
        second->GetTransform().SetLocalPosition(Vector3f(9, 9, 9));
        for (int frame = 0; frame < 2; ++frame)
            Frame();
        EXPECT_EQ(second->GetTransform().GetLocalPosition(), posed) << "the other exposed transform is still posed";
        moduletest::DestroyHierarchy(rig);
        roots.pop_back();
        DestroyObjectFromInstanceID(avatar->GetInstanceID());
    }
}

// ---- a humanoid rig with an OnAnimatorIK script ----------------------------------------------------

TEST_F(AnimatorFixture, OnAnimatorIKLeftHandGoalPutsTheHandOnTheTarget)
{
    humantest::TestHumanoid rig;
    std::vector<GameObject*> objects;
    Avatar* avatar = MakeHumanoidHierarchy(rig, roots, objects);
    GameObject* root = objects[0];
    ASSERT_TRUE(avatar->IsHuman());

    MakeController(1);
    Animator* animator = static_cast<Animator*>(AddComponentOfType(*root, TypeOf<Animator>()));
    animator->SetAvatar(avatar);
    animator->SetRuntimeAnimatorController(controller);
    ASSERT_TRUE(animator->IsInitialised());
    EXPECT_TRUE(animator->IsHuman());
    EXPECT_TRUE(animator->IsHumanReady());
    EXPECT_EQ(animator->GetHumanScale(), rig.human.m_Scale);
    const int32_t handNode = rig.Node(kinemo::human::kLeftHand);
    Transform& hand = objects[size_t(handNode)]->GetTransform();
    EXPECT_EQ(animator->GetBoneTransform(kinemo::human::kLeftHand), &hand);
    EXPECT_EQ(animator->GetBoneTransformByScriptingIndex(54),
              &objects[size_t(rig.Node(kinemo::human::kUpperChest))]->GetTransform());
    EXPECT_EQ(animator->GetBoneTransformByScriptingIndex(9),
              &objects[size_t(rig.Node(kinemo::human::kNeck))]->GetTransform());

    ManagedBehaviour* script = static_cast<ManagedBehaviour*>(
        Object::Produce(&TypeStorage::ManagedBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
    // Added while the object is inactive, then activated: the script wakes with its class.
    root->Deactivate();
    root->AddComponentInternal(script);
    script->SetClass(behaviourscripts::IKDriverClass(), nullptr);
    root->Activate();
    Frame();
    // Well inside the arm's reach: a third of the way from the hand to the upper arm, a little
    // off the line between them.
    const Vector3f start = hand.GetPosition();
    const Vector3f top = objects[size_t(rig.Node(kinemo::human::kLeftUpperArm))]->GetTransform().GetPosition();
    const Vector3f target(start.x + 0.3f * (top.x - start.x), start.y + 0.3f * (top.y - start.y) + 0.04f,
                          start.z + 0.3f * (top.z - start.z) + 0.05f);
    behaviourscripts::IKDriver::target[0] = target.x;
    behaviourscripts::IKDriver::target[1] = target.y;
    behaviourscripts::IKDriver::target[2] = target.z;
    behaviourscripts::IKDriver::calls = 0;
    for (int frame = 0; frame < 3; ++frame)
        Frame();
    EXPECT_TRUE(animator->bindingContext.isHuman);
    EXPECT_GT(animator->maxLayerCount, 0);
    EXPECT_TRUE(GetMessageHandler().IsSupported(Messages::kOnAnimatorIK.messageID, TypeStorage::ManagedBehaviour.GetRuntimeTypeIndex()));
    EXPECT_NE(script->GetMethod(kScriptMethodFixedCount + Messages::kOnAnimatorIK.messageID), nullptr);
    EXPECT_TRUE(script->HasInstance());
    EXPECT_TRUE(root->WillHandleMessage(Messages::kOnAnimatorIK));
    ASSERT_GT(behaviourscripts::IKDriver::calls, 0);
    EXPECT_TRUE(behaviourscripts::IKDriver::inPass);
    EXPECT_FALSE(animator->IsInIKPass());
    EXPECT_EQ(behaviourscripts::IKDriver::readBack[0], target.x);
    EXPECT_EQ(behaviourscripts::IKDriver::readWeight, 1.0f);
    const Vector3f reached = hand.GetPosition();
    EXPECT_NEAR(reached.x, target.x, 1e-3f);
    EXPECT_NEAR(reached.y, target.y, 1e-3f);
    EXPECT_NEAR(reached.z, target.z, 1e-3f);

    // Outside the pass the pose data still answers: look-at weights by the overall weight, the
    // goal rotation through the goal's axis and back.
    animator->SetLookAtWeight(0.5f, 1.0f, 0.5f, 0.0f, 0.5f);
    const kinemo::math::float4 w = animator->GetLookAtWeights();
    EXPECT_FLOAT_EQ(w.y, 0.5f);
    EXPECT_FLOAT_EQ(w.z, 0.25f);
    EXPECT_FLOAT_EQ(w.w, 0.0f);
    EXPECT_FLOAT_EQ(w.x, 0.5f);
    const Quaternionf q = NormalizeSafe(Quaternionf(0.1f, 0.7f, -0.2f, 0.6f));
    for (int32_t goal = 0; goal < 4; ++goal)
    {
        animator->SetIKRotation(goal, q);
        const Quaternionf back = animator->GetIKRotation(goal);
        EXPECT_NEAR(std::fabs(back.x * q.x + back.y * q.y + back.z * q.z + back.w * q.w), 1.0f, 1e-5f) << goal;
    }
    for (int32_t bad : {-1, 4})
    {
        animator->SetIKPositionWeight(bad, 1.0f);
        EXPECT_EQ(animator->GetIKPositionWeight(bad), 0.0f);
        EXPECT_EQ(animator->GetIKRotation(bad).w, 1.0f);
    }
    // A match on the human rig starts and can be interrupted.
    animator->MatchTarget(Vector3f(0, 0, 1), Quaternionf(0, 0, 0, 1), 0, Vector3f(1, 1, 1), 0.0f, 0.0f, 0.9f);
    EXPECT_TRUE(animator->IsMatchingTarget());
    animator->MatchTarget(Vector3f(0, 0, 5), Quaternionf(0, 0, 0, 1), 0, Vector3f(1, 1, 1), 0.0f, 0.0f, 0.9f);
    EXPECT_EQ(animator->match.position.z, 1.0f); // a running match is kept
    animator->InterruptMatchTarget(false);
    EXPECT_FALSE(animator->IsMatchingTarget());
    // A match of the root, run to its end over the frames: the object arrives at the position.
    behaviourscripts::IKDriver::target[0] = 0.0f; // the script keeps steering the hand
    animator->SetApplyRootMotion(true);
    AnimatorStateInfo state;
    ASSERT_TRUE(animator->GetAnimatorStateInfo(0, 0, state));
    const float phase = state.normalizedTime - std::floor(state.normalizedTime);
    const float from = phase < 0.5f ? 0.5f : phase + 0.05f;
    animator->MatchTarget(Vector3f(0.5f, 0.0f, 1.0f), Quaternionf(0, 0, 0, 1), 0, Vector3f(1, 0, 1), 0.0f, from,
                          from + 0.3f);
    ASSERT_TRUE(animator->IsMatchingTarget());
    for (int frame = 0; frame < 60 && animator->IsMatchingTarget(); ++frame)
        Frame();
    EXPECT_FALSE(animator->IsMatchingTarget());
    const Vector3f arrived = root->GetTransform().GetPosition();
    EXPECT_NEAR(arrived.x, 0.5f, 1e-3f);
    EXPECT_NEAR(arrived.z, 1.0f, 1e-3f);
    EXPECT_NEAR(arrived.y, 0.0f, 1e-3f); // the y weight was 0
    DestroyObjectFromInstanceID(avatar->GetInstanceID());
}

// ---- the scripting entries and the managed records ------------------------------------------------

template <typename F>
F AnimatorCall(const char* name)
{
    return reinterpret_cast<F>(const_cast<void*>(
        managed::ResolveInternalCall((std::string("QuarnEngine.Animator::") + name).c_str(), managed::InternalCallSignatureOf<F>())));
}

// The managed exception a call raised, "" when it returned.
template <typename Call>
std::string RaisedBy(Call&& call)
{
    try
    {
        call();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        const managed::Ref<managed::String> text = managed::GetExceptionMessage(thrown.exception.Get());
        return ScriptingStringToCoreString(text.Get()).c_str();
    }
    return "";
}

TEST_F(AnimatorFixture, ScriptingEntriesConvertAndReachTheAnimator)
{
    typedef managed::Object M;
    MakeController(1);
    Animator* animator = MakeRig(1);
    animator->SetRuntimeAnimatorController(controller);
    Frame();
    M* self = static_cast<M*>(GetScriptingWrapperForObject(animator));
    ASSERT_NE(self, nullptr);
    auto hash = AnimatorCall<int32_t (*)(managed::String*)>("StringToHash");
    EXPECT_EQ(hash(nullptr), 0);
    EXPECT_EQ(hash(static_cast<managed::String*>(ScriptingStringNew(""))), 0);
    EXPECT_EQ(hash(static_cast<managed::String*>(ScriptingStringNew("Spin"))), int32_t(Hash("Spin")));
    // Recorder times: the setters change nothing.
    auto startTime = AnimatorCall<float (*)(M*)>("get_recorderStartTime");
    auto setStartTime = AnimatorCall<void (*)(M*, float)>("set_recorderStartTime");
    EXPECT_EQ(startTime(self), -1.0f);
    setStartTime(self, 3.0f);
    EXPECT_EQ(startTime(self), -1.0f);
    // Play through the entry equals the zero cross-fade.
    AnimatorCall<void (*)(M*, int32_t, int32_t, float)>("Play")(self, int32_t(Hash("Spin")), 0, 0.5f);
    Frame();
    const QuarnEngine::AnimatorStateInfo info =
        AnimatorCall<QuarnEngine::AnimatorStateInfo (*)(M*, int32_t)>("GetCurrentAnimatorStateInfo")(self, 0);
    EXPECT_EQ(info.m_Name, int32_t(Hash("Spin")));
    EXPECT_GE(info.m_NormalizedTime, 0.5f);
    // The clip infos fill a list in place: an array big enough is kept.
    managed::Ref<managed::List<QuarnEngine::AnimatorClipInfo>> list =
        managed::New<managed::List<QuarnEngine::AnimatorClipInfo>>();
    for (int i = 0; i < 4; ++i)
        list->Add(QuarnEngine::AnimatorClipInfo{7, 0.5f});
    managed::Array* before = list->Items();
    const int32_t version = list->Version();
    const int32_t count = AnimatorCall<int32_t (*)(M*, int32_t)>("GetCurrentAnimatorClipInfoCount")(self, 0);
    ASSERT_GE(count, 1);
    ASSERT_LE(count, 4);
    AnimatorCall<void (*)(M*, int32_t, bool, M*)>("GetAnimatorClipInfoInternal")(self, 0, true, list.Get());
    EXPECT_EQ(list->Items(), before);
    EXPECT_EQ(list->Count(), count);
    EXPECT_EQ(list->Version(), version + 1);
    const int32_t clipID = list->Get(0).m_ClipInstanceID;
    EXPECT_TRUE(clipID == clips[0]->GetInstanceID() || clipID == clips[1]->GetInstanceID()) << clipID;
    // A list of another element type is refused before its item array is written.
    managed::Ref<managed::List<int32_t>> ints = managed::New<managed::List<int32_t>>();
    for (int i = 0; i < 8; ++i)
        ints->Add(i);
    EXPECT_EQ(RaisedBy([&] {
                  AnimatorCall<void (*)(M*, int32_t, bool, M*)>("GetAnimatorClipInfoInternal")(self, 0, true, ints.Get());
              }).rfind("System.ArgumentException", 0),
              0u);
    EXPECT_EQ(ints->Get(7), 7);
    // The parameter array holds managed parameter objects in the controller's order.
    ScriptingArrayPtr parameters = AnimatorCall<ScriptingArrayPtr (*)(M*)>("get_parameters")(self);
    ASSERT_NE(parameters, nullptr);
    EXPECT_EQ(int32_t(ScriptingArrayLength(parameters)), AnimatorCall<int32_t (*)(M*)>("get_parameterCount")(self));
    ASSERT_GT(ScriptingArrayLength(parameters), 0u);
    auto* first = static_cast<QuarnEngine::AnimatorControllerParameter*>(ScriptingArrayGetRef(parameters, 0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->get_nameHash(), int32_t(animator->GetParametersArray()[0].name.empty()
                                                  ? 0
                                                  : Animator::StringToHash(animator->GetParametersArray()[0].name.c_str())));
    // A null type raises "(null)"; an Animator wrapper without its native object raises with no text.
    auto behaviours = AnimatorCall<ScriptingArrayPtr (*)(M*, M*)>("InternalGetBehaviours");
    EXPECT_EQ(RaisedBy([&] { behaviours(self, nullptr); }), "System.NullReferenceException: (null)");
    managed::Ref<QuarnEngine::Animator> orphan = managed::New<QuarnEngine::Animator>();
    auto speed = AnimatorCall<float (*)(M*)>("get_speed");
    EXPECT_EQ(RaisedBy([&] { speed(orphan.Get()); }).rfind("System.NullReferenceException", 0), 0u);
    // Look-at weights by the overall weight on a generic rig: not human-ready, nothing stored.
    AnimatorCall<void (*)(M*, float, float, float, float, float)>("SetLookAtWeightInternal")(self, 0.5f, 1.0f, 0.5f,
                                                                                              0.0f, 0.5f);
    EXPECT_EQ(animator->GetLookAtWeights().y, 0.0f);
    ScriptingGarbageCollect();
}

// The controller playable's managed value on the Animator's own controller playable: play at a
// normalized time, the clip-info array and list forms and the parameter array, as scripts call them.
TEST_F(AnimatorFixture, ControllerPlayableValueAnswersClipInfosAndParametersOfItsController)
{
    namespace A = QuarnEngine::Animations;
    RegisterAnimatorScriptingCalls();
    QuarnEngine::RegisterAnimatorRecordClasses();
    RegisterPlayableScriptingCalls();
    RegisterAnimationPlayableScriptingCalls();
    A::RegisterAnimationPlayableValueClasses();
    MakeController(1);
    Animator* animator = MakeRig(1);
    animator->SetRuntimeAnimatorController(controller);
    Frame();
    ASSERT_NE(animator->controllerPlayable, nullptr);
    const A::AnimatorControllerPlayable playable(animator->controllerPlayable->GetHandle());

    // PlayInternal at 0.5 puts the state half-way (the Animator's next step moves it a frame on).
    playable.Play(int32_t(Hash("Spin")), 0, 0.5f);
    Frame();
    const AnimatorStateInfo state = playable.GetCurrentAnimatorStateInfo(0);
    EXPECT_EQ(state.nameID, Hash("Spin"));
    EXPECT_GE(state.normalizedTime, 0.5f);
    EXPECT_LT(state.normalizedTime, 0.6f);

    // The array form: one record per playing clip, ids of live clips, the count entry agreeing.
    dynamic_array<::AnimatorClipInfo> expected(kMemTempAlloc);
    animator->controllerPlayable->GetAnimatorClipInfo(0, true, expected);
    ASSERT_FALSE(expected.empty());
    managed::Array* array = playable.GetCurrentAnimatorClipInfo(0);
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(ScriptingArrayLength(array), expected.size());
    EXPECT_EQ(playable.GetCurrentAnimatorClipInfoCount(0), int32_t(expected.size()));
    const auto* records = static_cast<const QuarnEngine::AnimatorClipInfo*>(ScriptingArrayElementAddress(array, 0, 8));
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(records[i].m_ClipInstanceID, expected[i].clipInstanceID) << i;
        EXPECT_FLOAT_EQ(records[i].m_Weight, expected[i].weight) << i;
    }
    EXPECT_TRUE(records[0].m_ClipInstanceID == clips[0]->GetInstanceID() || records[0].m_ClipInstanceID == clips[1]->GetInstanceID());
    dynamic_array<::AnimatorClipInfo> next(kMemTempAlloc);
    animator->controllerPlayable->GetAnimatorClipInfo(0, false, next);
    ASSERT_NE(playable.GetNextAnimatorClipInfo(0), nullptr);
    EXPECT_EQ(ScriptingArrayLength(playable.GetNextAnimatorClipInfo(0)), next.size());

    // The list form fills in place; a null list is refused before the handle is even looked at.
    managed::Ref<managed::List<QuarnEngine::AnimatorClipInfo>> list = managed::New<managed::List<QuarnEngine::AnimatorClipInfo>>();
    const int32_t version = list->Version();
    playable.GetCurrentAnimatorClipInfo(0, list.Get());
    EXPECT_EQ(list->Count(), int32_t(expected.size()));
    EXPECT_EQ(list->Version(), version + 1);
    EXPECT_EQ(list->Get(0).m_ClipInstanceID, expected[0].clipInstanceID);
    EXPECT_EQ(RaisedBy([&] { A::AnimatorControllerPlayable::Null().GetNextAnimatorClipInfo(0, nullptr); }),
              "System.ArgumentNullException: clips");
    managed::Ref<managed::List<int32_t>> ints = managed::New<managed::List<int32_t>>();
    ints->Add(5);
    EXPECT_EQ(RaisedBy([&] { playable.GetCurrentAnimatorClipInfo(0, ints.Get()); }).rfind("System.ArgumentException", 0), 0u);
    EXPECT_EQ(ints->Get(0), 5);

    // The parameter array: one managed record per controller parameter, in order.
    static managed::InternalCall<managed::Array* (*)(PlayableHandle&)> parameters(
        "QuarnEngine.Animations.AnimatorControllerPlayable::INTERNAL_CALL_GetParametersArrayInternal");
    static managed::InternalCall<int32_t (*)(PlayableHandle&)> parameterCount(
        "QuarnEngine.Animations.AnimatorControllerPlayable::INTERNAL_CALL_GetParameterCountInternal");
    PlayableHandle handle = playable.GetHandle();
    managed::Array* params = parameters(handle);
    ASSERT_NE(params, nullptr);
    const dynamic_array<::AnimatorControllerParameter> native = animator->GetParametersArray();
    ASSERT_EQ(ScriptingArrayLength(params), native.size());
    EXPECT_EQ(parameterCount(handle), int32_t(native.size()));
    for (size_t i = 0; i < native.size(); ++i)
    {
        auto* p = static_cast<QuarnEngine::AnimatorControllerParameter*>(ScriptingArrayGetRef(params, int32_t(i)));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(ScriptingStringToCoreString(p->get_name()), native[i].name) << i;
        EXPECT_EQ(p->get_type(), native[i].type) << i;
    }
    // A null handle reaching the entries is refused by their handle check.
    PlayableHandle none = PlayableHandle::Null();
    EXPECT_EQ(RaisedBy([&] { parameters(none); }).rfind("System.ArgumentNullException", 0), 0u);
    ScriptingGarbageCollect();
}

TEST(AnimatorRecords, TransitionAndParameterRecordsAnswerTheirTests)
{
    QuarnEngine::AnimatorTransitionInfo transition;
    transition.m_Name = Animator::StringToHash("Idle -> Spin");
    transition.m_FullPath = Animator::StringToHash("Base Layer.Idle -> Base Layer.Spin");
    transition.m_UserName = Animator::StringToHash("quick");
    transition.m_HasFixedDuration = true;
    transition.m_TransitionType = 2;
    auto str = [](const char* text) { return static_cast<managed::String*>(ScriptingStringNew(text)); };
    EXPECT_TRUE(transition.IsName(str("Idle -> Spin")));
    EXPECT_TRUE(transition.IsName(str("Base Layer.Idle -> Base Layer.Spin")));
    EXPECT_FALSE(transition.IsName(str("quick")));
    EXPECT_TRUE(transition.IsUserName(str("quick")));
    EXPECT_EQ(transition.get_durationUnit(), 0);
    transition.m_HasFixedDuration = false;
    EXPECT_EQ(transition.get_durationUnit(), 1);
    EXPECT_TRUE(transition.get_entry());
    EXPECT_FALSE(transition.get_exit());

    QuarnEngine::RegisterAnimatorRecordClasses();
    managed::Ref<QuarnEngine::AnimatorControllerParameter> a = managed::New<QuarnEngine::AnimatorControllerParameter>();
    managed::Ref<QuarnEngine::AnimatorControllerParameter> b = managed::New<QuarnEngine::AnimatorControllerParameter>();
    a->m_Name = managed::Ref<managed::String>(str("Speed"));
    b->m_Name = managed::Ref<managed::String>(str("Speed"));
    a->m_DefaultBool = true;
    // Native code may store another non-zero byte for true.
    const uint8_t two = 2;
    std::memcpy(&b->m_DefaultBool, &two, 1);
    EXPECT_TRUE(a->Equals(b.Get()));
    EXPECT_EQ(a->GetHashCode(), b->GetHashCode());
    // Through the managed object's virtual, as a dictionary's key compare or a script's call
    // reaches it: the same answer as the hash's, not the base's identity.
    const managed::Object* asObject = a.Get();
    EXPECT_TRUE(asObject->Equals(b.Get()));
    b->m_DefaultInt = 3;
    EXPECT_FALSE(a->Equals(b.Get()));
    EXPECT_FALSE(asObject->Equals(b.Get()));
    b->m_DefaultInt = 0;
    a->m_DefaultFloat = b->m_DefaultFloat = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(a->Equals(b.Get()));
    EXPECT_FALSE(a->Equals(nullptr));
    EXPECT_FALSE(a->Equals(str("Speed")));
    // The override controller's indexer answers null while the lookup entry is absent.
    managed::Ref<QuarnEngine::AnimatorOverrideController> over = managed::New<QuarnEngine::AnimatorOverrideController>();
    EXPECT_EQ(over->get_Item(str("Idle")), nullptr);
    ScriptingGarbageCollect();
}

TEST(AnimatorMatchTarget, StartAndTargetTimesFollowTheLoop)
{
    const struct
    {
        float now, startAt, targetAt;
        bool loops, accepted;
        float start, target;
    } cases[] = {
        {1.3f, 0.2f, 0.5f, true, true, 1.3f, 1.5f},  // inside the window: starts at once
        {1.7f, 0.2f, 0.5f, true, true, 2.2f, 2.5f},  // past the window: the next loop
        {1.1f, 0.2f, 0.5f, true, true, 1.2f, 1.5f},  // still ahead in this loop
        {0.7f, 0.2f, 0.5f, false, false, 1.2f, 1.5f}, // a state that does not loop cannot wait
        {0.1f, 0.2f, 0.5f, false, true, 0.2f, 0.5f},
    };
    for (const auto& c : cases)
    {
        float start = -9.0f, target = -9.0f;
        EXPECT_EQ(MatchTargetTimes(c.now, c.startAt, c.targetAt, c.loops, start, target), c.accepted) << c.now;
        EXPECT_NEAR(start, c.start, 1e-5f) << c.now;
        EXPECT_NEAR(target, c.target, 1e-5f) << c.now;
    }
}

TEST_F(AnimatorFixture, SampleClipThroughTheAnimatorWritesTheClipsBindings)
{
    MakeController(3);
    Animator* animator = MakeRig(3, "Sampled");
    animator->SetRuntimeAnimatorController(controller);
    AnimationClip* clip = MakeBonesClip("Sampled", 3, 2.0f);
    clips.push_back(clip);
    ASSERT_TRUE(animator->SampleWithAnimator(*clip, 0.5f));
    EXPECT_EQ(animator->stateFlags & kAnimatorSampling, 0u);
    for (int b = 0; b < 3; ++b)
    {
        const Vector3f p = Bone(0, b).GetLocalPosition();
        EXPECT_NEAR(p.x, float(b), 1e-4f) << b;
        EXPECT_NEAR(p.y, 0.5f * (1.0f + float(b)) * 2.0f, 1e-4f) << b;
        EXPECT_NEAR(p.z, 2.0f, 1e-4f) << b;
    }
    // Through the game object: the Animator takes the clip; a legacy clip goes the direct way.
    SampleClipOnGameObject(*roots[0], *clip, kWrapModeLoop, 0.25f);
    EXPECT_NEAR(Bone(0, 2).GetLocalPosition().y, 0.25f * 3.0f * 2.0f, 1e-4f);
    clip->SetLegacy(true);
    EXPECT_FALSE(animator->SampleWithAnimator(*clip, 0.5f));
}

// ---- the framework's state keeper on a real Animator ------------------------------------------------

TEST_F(AnimatorFixture, StateKeeperPutsParametersAndStatesBackAfterBeingOff)
{
    static ManagedScript* script = CreateManagedScriptForClass(VelmoraRuntime::RegisterAnimatorStateKeeperClass());
    (void)script;
    MakeController(1);
    Animator* animator = MakeRig(1, "Kept");
    animator->SetRuntimeAnimatorController(controller);
    GameObject& go = *roots.back();
    go.Deactivate();
    ManagedBehaviour* keeper = static_cast<ManagedBehaviour*>(
        Object::Produce(&TypeStorage::ManagedBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
    go.AddComponentInternal(keeper);
    keeper->SetClass(VelmoraRuntime::RegisterAnimatorStateKeeperClass(), nullptr);
    go.Activate();
    Frame();
    const uint32_t speed = uint32_t(Animator::StringToHash(samplecontent::kSampleSpeedParameter));
    ASSERT_EQ(animator->SetFloat(speed, 1.5f), 1u);
    animator->Play(Hash("Spin"), 0, 0.0f);
    Frame();
    AnimatorStateInfo info;
    ASSERT_TRUE(animator->GetAnimatorStateInfo(0, 0, info));
    ASSERT_EQ(info.nameID, Hash("Spin"));
    // Off and on again: without the keeper the Animator would start over at its defaults.
    auto* kept = static_cast<VelmoraRuntime::AnimatorStateKeeper*>(keeper->GetInstance());
    ASSERT_NE(kept, nullptr);
    ASSERT_TRUE(kept->animator);
    keeper->SetEnabled(false);
    EXPECT_FALSE(kept->savedParameters.empty());
    ASSERT_EQ(kept->savedStates.size(), 1u);
    EXPECT_EQ(uint32_t(kept->savedStates[0]), Hash("Spin"));
    animator->SetFloat(speed, 0.0f);
    animator->Rebind(true);
    Frame();
    ASSERT_TRUE(animator->GetAnimatorStateInfo(0, 0, info));
    EXPECT_NE(info.nameID, Hash("Spin"));
    keeper->SetEnabled(true);
    float value = 0.0f;
    EXPECT_EQ(animator->GetFloat(speed, value), 1u);
    EXPECT_FLOAT_EQ(value, 1.5f);
    Frame();
    ASSERT_TRUE(animator->GetAnimatorStateInfo(0, 0, info));
    EXPECT_EQ(info.nameID, Hash("Spin"));
    EXPECT_TRUE(kept->savedParameters.empty());
    EXPECT_TRUE(kept->savedStates.empty());
}

// A script component of `klass` on `go`, added while the object is off, woken by `setup` first.
template <typename T, typename Setup>
T* AddFrameworkBehaviour(GameObject& go, managed::Class* klass, Setup&& setup)
{
    static std::vector<managed::Class*> scripted;
    if (std::find(scripted.begin(), scripted.end(), klass) == scripted.end())
    {
        CreateManagedScriptForClass(klass);
        scripted.push_back(klass);
    }
    const bool wasActive = go.IsActive();
    go.Deactivate();
    ManagedBehaviour* behaviour = static_cast<ManagedBehaviour*>(
        Object::Produce(&TypeStorage::ManagedBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
    go.AddComponentInternal(behaviour);
    behaviour->SetClass(klass, nullptr);
    T* instance = static_cast<T*>(behaviour->GetInstance());
    setup(*instance);
    if (wasActive)
        go.Activate();
    return instance;
}

TEST_F(AnimatorFixture, SynchronizerMirrorsParametersAndPresetAppliesWhenReady)
{
    MakeController(1);
    Animator* source = MakeRig(1, "Source");
    Animator* mirror = MakeRig(1, "Mirror");
    source->SetRuntimeAnimatorController(controller);
    mirror->SetRuntimeAnimatorController(controller);
    const uint32_t speed = uint32_t(Animator::StringToHash(samplecontent::kSampleSpeedParameter));
    auto* sync = AddFrameworkBehaviour<VelmoraRuntime::AnimatorSynchronizer>(
        *roots[1], VelmoraRuntime::RegisterAnimatorSynchronizerClass(), [&](VelmoraRuntime::AnimatorSynchronizer& s) {
            s.sourceAnimator = managed::Ref<QuarnEngine::Object>(
                static_cast<QuarnEngine::Object*>(GetScriptingWrapperForObject(source)));
            s.floatParameters = {samplecontent::kSampleSpeedParameter};
        });
    ASSERT_NE(sync, nullptr);
    EXPECT_TRUE(sync->floatParameters.empty()); // hashed on awake
    ASSERT_EQ(sync->floatHashes.size(), 1u);
    ASSERT_TRUE(sync->animator);
    source->SetFloat(speed, 0.8f);
    sync->Update();
    float value = 0.0f;
    EXPECT_EQ(mirror->GetFloat(speed, value), 1u);
    EXPECT_FLOAT_EQ(value, 0.8f);

    // The preset on an Animator that is not ready yet waits, then applies.
    Animator* later = MakeRig(1, "Later");
    later->SetRuntimeAnimatorController(controller);
    roots[2]->Deactivate();
    EXPECT_FALSE(later->IsInitialised());
    GameObject* holder = moduletest::MakeObject("PresetHolder");
    roots.push_back(holder);
    auto* preset = AddFrameworkBehaviour<VelmoraRuntime::AnimatorParameterPreset>(
        *holder, VelmoraRuntime::RegisterAnimatorParameterPresetClass(), [&](VelmoraRuntime::AnimatorParameterPreset& p) {
            p.animator = managed::Ref<QuarnEngine::Object>(
                static_cast<QuarnEngine::Object*>(GetScriptingWrapperForObject(later)));
            VelmoraRuntime::AnimatorParameterValue v;
            v.name = samplecontent::kSampleSpeedParameter;
            v.nameHash = int32_t(speed);
            v.type = 1;
            v.floatValue = 1.25f;
            p.parameters.push_back(v);
        });
    ASSERT_NE(preset, nullptr);
    EXPECT_TRUE(preset->pending);
    preset->Update();
    EXPECT_TRUE(preset->pending);
    roots[2]->Activate();
    ASSERT_TRUE(later->EnsureInitialised());
    preset->Update();
    EXPECT_FALSE(preset->pending);
    EXPECT_EQ(later->GetFloat(speed, value), 1u);
    EXPECT_FLOAT_EQ(value, 1.25f);
}

TEST_F(AnimatorFixture, TriggerResetBehaviourClearsItsTriggersWhenItsStateEnds)
{
    InstallStateMachineBehaviourHooks();
    managed::Class* klass = VelmoraRuntime::RegisterAnimatorStateBehaviourClasses();
    ASSERT_NE(klass, nullptr);
    static ManagedScript* script = CreateManagedScriptForClass(klass);
    (void)script;
    MakeController(1);
    ManagedBehaviour* original = behaviourscripts::MakeBehaviour(klass, "TriggerReset");
    auto* reset = static_cast<VelmoraRuntime::AnimatorStateTriggerReset*>(original->GetInstance());
    ASSERT_NE(reset, nullptr);
    reset->exitResetTriggers = VelmoraRuntime::MakeNameArray({samplecontent::kSampleToggleTrigger});
    AttachBehaviour(*controller, *original, {"Base Layer.Spin"});
    Animator* animator = MakeRig(1);
    animator->SetRuntimeAnimatorController(controller);
    ASSERT_TRUE(animator->hasStateMachineBehaviours);
    const uint32_t toggle = uint32_t(Animator::StringToHash(samplecontent::kSampleToggleTrigger));
    animator->SetTrigger(toggle);
    bool inSpin = false, setAgain = false, backInIdle = false;
    for (int frame = 0; frame < 150 && !backInIdle; ++frame)
    {
        Frame();
        AnimatorStateInfo info;
        ASSERT_TRUE(animator->GetAnimatorStateInfo(0, 0, info));
        const bool settled = !animator->IsInTransition(0);
        if (!inSpin && settled && info.nameID == Hash("Spin"))
        {
            inSpin = true;
            // Set again inside Spin: only the state's exit takes it away.
            animator->SetTrigger(toggle);
            bool value = false;
            animator->GetBool(toggle, value);
            setAgain = value;
        }
        if (inSpin && settled && info.nameID == Hash("Idle"))
            backInIdle = true;
    }
    ASSERT_TRUE(inSpin);
    EXPECT_TRUE(setAgain);
    ASSERT_TRUE(backInIdle);
    bool value = true;
    EXPECT_EQ(animator->GetBool(toggle, value), 1u);
    EXPECT_FALSE(value);
    // And it stays in Idle: no trigger left to start another spin.
    for (int frame = 0; frame < 5; ++frame)
        Frame();
    AnimatorStateInfo info;
    ASSERT_TRUE(animator->GetAnimatorStateInfo(0, 0, info));
    EXPECT_EQ(info.nameID, Hash("Idle"));
    EXPECT_FALSE(animator->IsInTransition(0));
    GameObject* root = roots.back();
    roots.pop_back();
    moduletest::DestroyHierarchy(root);
    DestroyObjectFromInstanceID(original->GetInstanceID());
}

TEST_F(AnimatorFixture, FindClipLooksInTheOverrideFirstThenTheControllersClips)
{
    MakeController(1);
    Animator* animator = MakeRig(1, "Finder");
    EXPECT_EQ(VelmoraRuntime::AnimatorHelper::FindClip(*animator, "SampleIdle"), nullptr); // no controller
    animator->SetRuntimeAnimatorController(controller);
    EXPECT_EQ(VelmoraRuntime::AnimatorHelper::FindClip(*animator, "SampleSpin"), clips[1]);
    EXPECT_EQ(VelmoraRuntime::AnimatorHelper::FindClip(*animator, "samplespin"), nullptr); // exact names
    EXPECT_EQ(VelmoraRuntime::AnimatorHelper::FindClip(*animator, "Nothing"), nullptr);
    // An override controller answers its override of the clip of that name.
    AnimationClip* replacement = NewClip("Replacement");
    clips.push_back(replacement);
    AnimatorOverrideController* over = static_cast<AnimatorOverrideController*>(
        Object::Produce(TypeOf<AnimatorOverrideController>(), 0, kMemBaseObject, kCreateObjectDefault));
    over->SetBaseController(controller);
    AnimationClipOverride entry;
    entry.m_OriginalClip = PPtr<AnimationClip>(clips[0]);
    entry.m_OverrideClip = PPtr<AnimationClip>(replacement);
    over->GetClips().push_back(entry);
    over->OnBaseOrClipChanged();
    animator->SetRuntimeAnimatorController(over);
    EXPECT_EQ(VelmoraRuntime::AnimatorHelper::FindClip(*animator, "SampleIdle"), replacement);
    EXPECT_EQ(VelmoraRuntime::AnimatorHelper::FindClip(*animator, "SampleSpin"), clips[1]); // not overridden
    animator->SetRuntimeAnimatorController(controller);
    DestroyObjectFromInstanceID(over->GetInstanceID());
}

// ---- state events and the timeline through the dispatcher on the animator's object ---------

// The controller's behaviour list holds `behaviours` together on the state at `path` (layer 0).
void AttachBehavioursToState(AnimatorController& controller, std::initializer_list<Object*> behaviours, const char* path)
{
    kinemo::StateMachineBehaviourVectorDescription& description = controller.GetBehaviourDescription();
    kinemo::StateKeyRangePair range;
    range.first.m_StateID = Hash(path);
    range.first.m_LayerIndex = 0;
    range.second.m_StartIndex = uint32_t(description.m_StateMachineBehaviourIndices.size());
    range.second.m_Count = uint32_t(behaviours.size());
    description.m_StateMachineBehaviourRanges.push_back(range);
    for (Object* behaviour : behaviours)
    {
        description.m_StateMachineBehaviourIndices.push_back(uint32_t(controller.GetBehaviourList().size()));
        controller.GetBehaviourList().push_back(PPtr<Object>(behaviour));
    }
}

TEST_F(AnimatorFixture, StateEventsAndTheTimelineReachListenersOnTheAnimatorsObject)
{
    using VelmoraRuntime::AnimatorEventDispatcher;
    InstallStateMachineBehaviourHooks();
    ASSERT_NE(VelmoraRuntime::RegisterAnimatorStateBehaviourClasses(), nullptr);
    // Scripts add components by class once the behaviour base is known (as at start-up).
    if (GetCoreScriptingClasses().ManagedBehaviour == nullptr)
        BuildCoreScriptingClasses();
    ASSERT_NE(GetCoreScriptingClasses().ManagedBehaviour, nullptr);
    managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
    managed::Class* eventsClass = image->FindClass("VelmoraRuntime", "AnimatorStateEvents");
    managed::Class* timelineClass = image->FindClass("VelmoraRuntime", "AnimatorTimeline");
    ASSERT_NE(eventsClass, nullptr);
    ASSERT_NE(timelineClass, nullptr);
    static ManagedScript* scripts[] = {CreateManagedScriptForClass(eventsClass), CreateManagedScriptForClass(timelineClass),
                                       CreateManagedScriptForClass(VelmoraRuntime::RegisterAnimatorEventDispatcherClass())};
    (void)scripts;
    MakeController(1);
    ManagedBehaviour* eventsHolder = behaviourscripts::MakeBehaviour(eventsClass, "StateEvents");
    ManagedBehaviour* timelineHolder = behaviourscripts::MakeBehaviour(timelineClass, "Timeline");
    auto* events = static_cast<VelmoraRuntime::AnimatorStateEvents*>(eventsHolder->GetInstance());
    auto* timeline = static_cast<VelmoraRuntime::AnimatorTimeline*>(timelineHolder->GetInstance());
    ASSERT_NE(events, nullptr);
    ASSERT_NE(timeline, nullptr);
    managed::Class* recordClass = image->FindClass("VelmoraRuntime", "AnimatorEvent");
    managed::Class* timelineRecordClass = image->FindClass("VelmoraRuntime", "AnimatorTimelineEvent");
    events->enterEvents = VelmoraRuntime::MakeRecordArray(
        recordClass, {managed::Ref<managed::Object>(VelmoraRuntime::MakeEventRecord("Entered", "idle").Get()), nullptr});
    events->exitEvents = VelmoraRuntime::MakeRecordArray(
        recordClass, {managed::Ref<managed::Object>(VelmoraRuntime::MakeEventRecord("Left", "bye").Get())});
    timeline->timelineEvents = VelmoraRuntime::MakeRecordArray(
        timelineRecordClass, {managed::Ref<managed::Object>(VelmoraRuntime::MakeTimelineRecord(0.5f, "Half", "h").Get()),
                              managed::Ref<managed::Object>(VelmoraRuntime::MakeTimelineRecord(1.5f, "Never", "").Get())});
    AttachBehavioursToState(*controller, {eventsHolder, timelineHolder}, "Base Layer.Idle");

    Animator* animator = MakeRig(1);
    managed::Object* wrapper = static_cast<managed::Object*>(GetScriptingWrapperForObject(animator));
    // A state event on an object without a dispatcher does nothing.
    AnimatorStateInfo none;
    VelmoraRuntime::AnimatorEvent{"Entered", "x"}.Dispatch(wrapper, QuarnEngine::AnimatorStateInfo::FromNative(none));
    EXPECT_FALSE(AnimatorEventDispatcher::Find(wrapper));

    // The dispatcher as a scene would hold it (this test start-up adds script components natively);
    // the component forms below find it and add no second one.
    AnimatorEventDispatcher* placed = AddFrameworkBehaviour<AnimatorEventDispatcher>(
        animator->GetGameObject(), VelmoraRuntime::RegisterAnimatorEventDispatcherClass(), [](AnimatorEventDispatcher&) {});
    ASSERT_NE(placed, nullptr);

    std::vector<std::string> heard;
    int32_t halves = 0, onceHalves = 0;
    auto note = [&heard](const std::string& parameter, const QuarnEngine::AnimatorStateInfo& state) {
        heard.push_back(parameter + "@" + std::to_string(state.m_Name == int32_t(Hash("Idle"))));
    };
    auto entered = AnimatorEventDispatcher::ListenEvent(wrapper, "Entered", note);
    auto left = AnimatorEventDispatcher::ListenEvent(wrapper, "Left", note);
    auto half = AnimatorEventDispatcher::ListenEvent(wrapper, "Half", [&](const std::string& p, const QuarnEngine::AnimatorStateInfo&) {
        EXPECT_EQ(p, "h");
        ++halves;
    });
    auto once = AnimatorEventDispatcher::ListenEventOnce(wrapper, "Half", [&](const std::string&, const QuarnEngine::AnimatorStateInfo&) {
        ++onceHalves;
    });
    auto never = AnimatorEventDispatcher::ListenEvent(wrapper, "Never", note);
    managed::Ref<QuarnEngine::WaitUntil> wait = AnimatorEventDispatcher::WaitEvent(wrapper, "Half");
    ASSERT_TRUE(wait);
    managed::Ref<AnimatorEventDispatcher> dispatcher = AnimatorEventDispatcher::Find(wrapper);
    ASSERT_EQ(dispatcher.Get(), placed);
    EXPECT_EQ(AnimatorEventDispatcher::FindOrAdd(wrapper).Get(), placed);
    int32_t dispatchers = 0;
    for (int i = 0; i < animator->GetGameObject().GetComponentCount(); ++i)
        dispatchers += animator->GetGameObject().GetComponentAtIndex(i).Is<ManagedBehaviour>() ? 1 : 0;
    EXPECT_EQ(dispatchers, 1);
    EXPECT_EQ(dispatcher->ListenerCount("Half"), 3);

    animator->SetRuntimeAnimatorController(controller);
    ASSERT_TRUE(animator->hasStateMachineBehaviours);
    EXPECT_TRUE(wait->KeepWaiting());
    float t = 0.0f;
    for (int frame = 0; frame < 80; ++frame)
    {
        Frame();
        t = IdleNormalizedTime(*animator);
        if (t < 0.5f)
        {
            EXPECT_TRUE(wait->KeepWaiting()) << t;
        }
    }
    ASSERT_GT(t, 2.0f); // a few loops of Idle
    EXPECT_FALSE(wait->KeepWaiting());
    // Once per loop whose half was reached; the once-listener and the wait only the first time.
    EXPECT_EQ(halves, int32_t(std::floor(t - 0.5f)) + 1);
    EXPECT_EQ(onceHalves, 1);
    EXPECT_EQ(dispatcher->ListenerCount("Half"), 1);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], "idle@1");

    // Leaving Idle dispatches the exit event.
    animator->SetTrigger(uint32_t(Animator::StringToHash(samplecontent::kSampleToggleTrigger)));
    for (int frame = 0; frame < 30; ++frame)
        Frame();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1], "bye@1");
    entered->ReleaseEntry();
    left->ReleaseEntry();
    half->ReleaseEntry();
    never->ReleaseEntry();
    GameObject* root = roots.back();
    roots.pop_back();
    moduletest::DestroyHierarchy(root);
    DestroyObjectFromInstanceID(eventsHolder->GetInstanceID());
    DestroyObjectFromInstanceID(timelineHolder->GetInstanceID());
}

// ---- a model's own event times written into its Animator's timelines ----------------------

TEST_F(AnimatorFixture, AModelsEventTimesReachItsAnimatorsTimelinesAndMoveTheirEvents)
{
    using VelmoraRuntime::AnimatorEventDispatcher;
    using VelmoraRuntime::AnimatorTimelineEventRecord;
    InstallStateMachineBehaviourHooks();
    ASSERT_NE(VelmoraRuntime::RegisterAnimatorStateBehaviourClasses(), nullptr);
    if (GetCoreScriptingClasses().ManagedBehaviour == nullptr)
        BuildCoreScriptingClasses();
    managed::Image& game = *managed::GetOrCreateImage(gamenames::kGameAssembly);
    VelmoraGame::RegisterActorClasses(game);
    managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
    managed::Class* timelineClass = image->FindClass("VelmoraRuntime", "AnimatorTimeline");
    managed::Class* recordClass = image->FindClass("VelmoraRuntime", "AnimatorTimelineEvent");
    ASSERT_NE(timelineClass, nullptr);
    static ManagedScript* script = CreateManagedScriptForClass(timelineClass);
    (void)script;
    MakeController(1);
    // Two timelines on Idle, both with "Half"; one also "Late".
    ManagedBehaviour* firstHolder = behaviourscripts::MakeBehaviour(timelineClass, "TimelineA");
    ManagedBehaviour* secondHolder = behaviourscripts::MakeBehaviour(timelineClass, "TimelineB");
    auto* first = static_cast<VelmoraRuntime::AnimatorTimeline*>(firstHolder->GetInstance());
    auto* second = static_cast<VelmoraRuntime::AnimatorTimeline*>(secondHolder->GetInstance());
    auto record = [](float t, const char* name) {
        return managed::Ref<managed::Object>(VelmoraRuntime::MakeTimelineRecord(t, name, "").Get());
    };
    first->timelineEvents = VelmoraRuntime::MakeRecordArray(recordClass, {record(0.5f, "Half")});
    second->timelineEvents = VelmoraRuntime::MakeRecordArray(recordClass, {record(0.5f, "Half"), record(0.8f, "Late")});
    AttachBehavioursToState(*controller, {firstHolder, secondHolder}, "Base Layer.Idle");

    Animator* model = MakeRig(1, "Model");
    Animator* plain = MakeRig(1, "Plain");
    managed::Object* modelWrapper = static_cast<managed::Object*>(GetScriptingWrapperForObject(model));
    managed::Object* plainWrapper = static_cast<managed::Object*>(GetScriptingWrapperForObject(plain));
    // Without a controller there are no timelines to write.
    std::vector<managed::Ref<AnimatorTimelineEventRecord>> found;
    VelmoraRuntime::CollectTimelineEvents(modelWrapper, found);
    EXPECT_TRUE(found.empty());
    model->SetRuntimeAnimatorController(controller);
    plain->SetRuntimeAnimatorController(controller);

    auto* times = AddFrameworkBehaviour<VelmoraGame::AnimatorEventTimes>(
        model->GetGameObject(), VelmoraGame::AnimatorEventTimes::StaticClass(), [](VelmoraGame::AnimatorEventTimes& t) {
            managed::Ref<managed::Array> list = managed::Array::New(VelmoraGame::EventTime::StaticClass(), 2);
            const std::pair<const char*, float> items[] = {{"Half", 0.25f}, {"Unused", 0.9f}};
            for (int64_t i = 0; i < 2; ++i)
            {
                managed::Ref<VelmoraGame::EventTime> e = managed::New<VelmoraGame::EventTime>();
                e->eventName = managed::String::NewUTF8(items[i].first);
                e->time = items[i].second;
                list->SetRef(i, e.Get());
            }
            t.eventTimes = list;
        });
    ASSERT_NE(times, nullptr);
    // Where the model's first "Half" comes in its Idle time (the dispatcher placed as a scene holds
    // it: this start-up adds script components natively).
    AnimatorEventDispatcher* dispatcher = AddFrameworkBehaviour<AnimatorEventDispatcher>(
        model->GetGameObject(), VelmoraRuntime::RegisterAnimatorEventDispatcherClass(), [](AnimatorEventDispatcher&) {});
    ASSERT_NE(dispatcher, nullptr);
    float heardAt = -1.0f;
    auto half = dispatcher->ListenEvent("Half", [&](const std::string&, const QuarnEngine::AnimatorStateInfo& s) {
        if (heardAt < 0.0f)
            heardAt = s.m_NormalizedTime;
    });
    // The player loop here sends no script messages: start as the first frame would.
    times->Start();
    // The model's own timeline copies carry its time, for every timeline holding the name; the
    // other names, the other Animator and the controller's own behaviours keep theirs.
    found.clear();
    VelmoraRuntime::CollectTimelineEvents(modelWrapper, found);
    ASSERT_EQ(found.size(), 3u);
    std::vector<std::string> names;
    for (auto& r : found)
    {
        names.push_back(r->action->eventName ? managed::Utf8Of(r->action->eventName.Get()) : "");
        EXPECT_FLOAT_EQ(r->normalizedTime, names.back() == "Half" ? 0.25f : 0.8f) << names.back();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Half", "Half", "Late"}));
    std::vector<managed::Ref<AnimatorTimelineEventRecord>> others;
    VelmoraRuntime::CollectTimelineEvents(plainWrapper, others);
    ASSERT_EQ(others.size(), 3u);
    EXPECT_FLOAT_EQ(others[0]->normalizedTime, 0.5f);
    EXPECT_FLOAT_EQ(static_cast<AnimatorTimelineEventRecord*>(ScriptingArrayGetRef(first->timelineEvents.Get(), 0))->normalizedTime, 0.5f);
    // And the event moves with it: heard before half the state's loop.
    for (int frame = 0; frame < 40 && heardAt < 0.0f; ++frame)
        Frame();
    EXPECT_GE(heardAt, 0.25f);
    EXPECT_LT(heardAt, 0.45f);
    half->ReleaseEntry();
    DestroyObjectFromInstanceID(firstHolder->GetInstanceID());
    DestroyObjectFromInstanceID(secondHolder->GetInstanceID());
}

// ---- write-back without a transform hierarchy; the global rebind ----------------------------

// A generic skeleton root -> "B0" -> "B1" (node ids by path hash, default pose at the origin).
Avatar* MakeBoneChainAvatar()
{
    kinemo::memory::KinemoAllocator allocator(kMemAnimation);
    kinemo::skeleton::Skeleton* skeleton = kinemo::skeleton::CreateSkeleton(3, 0, allocator);
    const char* names[3] = {"", "B0", "B1"};
    for (uint32_t i = 0; i < 3; ++i)
    {
        skeleton->m_Node[i].m_ParentId = int32_t(i) - 1;
        skeleton->m_ID[i] = Hash(names[i]);
    }
    kinemo::skeleton::SkeletonPose* pose = kinemo::skeleton::CreateSkeletonPose(*skeleton, allocator);
    for (uint32_t i = 0; i < 3; ++i)
        pose->m_X[i] = kinemo::math::IdentityXform();
    kinemo::AvatarConstant* constant = kinemo::CreateAvatarConstant(skeleton, pose, pose, nullptr, nullptr, -1,
                                                                    kinemo::math::IdentityXform(), allocator);
    Avatar* avatar =
        static_cast<Avatar*>(Object::Produce(TypeOf<Avatar>(), 0, kMemBaseObject, kCreateObjectDefault));
    avatar->SetName("BoneChain");
    EXPECT_TRUE(avatar->GetStore().CopyConstant(*constant));
    kinemo::DestroyAvatarConstant(constant, allocator);
    kinemo::skeleton::DestroySkeletonPose(pose, allocator);
    kinemo::skeleton::DestroySkeleton(skeleton, allocator);
    return avatar;
}

TEST_F(AnimatorFixture, WithoutAHierarchyAnExposedTransformTakesItsNodesPoseUnderTheRoot)
{
    // The sample controller's Idle moves B0 from (0, 0, 0) to (0, 1, 2) and B1 from (1, 0, 0) to
    // (1, 2, 2) over its second. Only B1 is exposed (a direct child of the root); B0 lives in the
    // skeleton alone, so B1's pose under the root is the sum of both.
    MakeController(2);
    Avatar* avatar = MakeBoneChainAvatar();
    GameObject* root = moduletest::MakeObject("Optimised");
    roots.push_back(root);
    root->GetTransform().SetPosition(Vector3f(5, 0, 0));
    Transform& exposed = moduletest::MakeObject("B1", root)->GetTransform();
    Animator* animator = static_cast<Animator*>(AddComponentOfType(*root, TypeOf<Animator>()));
    animator->m_HasTransformHierarchy = false;
    animator->SetAvatar(avatar);
    animator->SetRuntimeAnimatorController(controller);
    ASSERT_EQ(animator->evaluationSet.skeleton.exposed.size(), 1u);
    int checked = 0;
    for (int frame = 0; frame < 20; ++frame)
    {
        Frame();
        const float t = IdleNormalizedTime(*animator);
        if (t <= 0.0f)
            continue;
        const float f = t - std::floor(t);
        const Vector3f p = exposed.GetLocalPosition();
        EXPECT_NEAR(p.x, 1.0f, 1e-4f) << t;
        EXPECT_NEAR(p.y, 3.0f * f, 1e-3f) << t;
        EXPECT_NEAR(p.z, 4.0f * f, 1e-3f) << t;
        ++checked;
    }
    EXPECT_GT(checked, 10);
    EXPECT_TRUE(animator->evaluationSet.poseWritten);
    // The root's world position does not leak into the exposed local pose.
    EXPECT_NEAR(exposed.GetPosition().x, 6.0f, 1e-4f);
    animator->SetAvatar(nullptr);
    DestroyObjectFromInstanceID(avatar->GetInstanceID());
}

TEST_F(AnimatorFixture, TheGlobalRebindBindsTransformsAddedSinceTheLastBinding)
{
    MakeController(2);
    GameObject* root = moduletest::MakeObject("Rig");
    roots.push_back(root);
    moduletest::MakeObject("B0", root);
    Animator* animator = static_cast<Animator*>(AddComponentOfType(*root, TypeOf<Animator>()));
    animator->SetRuntimeAnimatorController(controller);
    // B1 arrives after the binding: nothing drives it yet.
    Transform& late = moduletest::MakeObject("B1", root)->GetTransform();
    late.SetLocalPosition(Vector3f(9, 9, 9));
    for (int frame = 0; frame < 5; ++frame)
        Frame();
    EXPECT_EQ(late.GetLocalPosition(), Vector3f(9, 9, 9));
    // The script domain's clean-up list rebinds every Animator.
    EngineCallbacks::Get()[1].Invoke<>();
    EXPECT_EQ(animator->stateFlags & kAnimatorGlobalRebind, 0u);
    for (int frame = 0; frame < 5; ++frame)
        Frame();
    const float f = IdleNormalizedTime(*animator) - std::floor(IdleNormalizedTime(*animator));
    EXPECT_NEAR(late.GetLocalPosition().x, 1.0f, 1e-4f);
    EXPECT_NEAR(late.GetLocalPosition().y, 2.0f * f, 1e-3f);
}

// ---- a state machine that waits, is triggered, reaches exit times and is interrupted ----------

namespace steadysteps
{
using namespace kinemo;

template <typename T>
void Slots(OffsetPtr<OffsetPtr<T>>& array, uint32_t& count, std::vector<T*> records, memory::Allocator& a)
{
    count = uint32_t(records.size());
    OffsetPtr<T>* slots = NewBlobElements<OffsetPtr<T>>(&a, records.size());
    for (size_t i = 0; i < records.size(); ++i)
        slots[i].Set(records[i]);
    array.Set(slots);
}

ConditionConstant* Condition(uint32_t mode, const char* parameter, float threshold, memory::Allocator& a)
{
    ConditionConstant* c = NewBlobElements<ConditionConstant>(&a, 1);
    c->m_ConditionMode = mode;
    c->m_EventID = Hash(parameter);
    c->m_EventThreshold = threshold;
    return c;
}

TransitionConstant* Transition(uint32_t to, float duration, std::vector<ConditionConstant*> conditions,
                               memory::Allocator& a)
{
    TransitionConstant* t = NewBlobElements<TransitionConstant>(&a, 1);
    t->m_DestinationState = to;
    t->m_TransitionDuration = duration;
    if (!conditions.empty())
        Slots(t->m_ConditionConstantArray, t->m_ConditionConstantCount, conditions, a);
    return t;
}

// B's tree: a 1D node on Speed over clips 1 (threshold 0) and 2 (threshold 1).
BlendTreeConstant* SpeedTree(memory::Allocator& a)
{
    BlendTreeNodeConstant* root = NewBlobElements<BlendTreeNodeConstant>(&a, 1);
    root->m_BlendType = kBlend1D;
    root->m_BlendEventID = Hash("Speed");
    root->m_ChildCount = 2;
    uint32_t* children = NewBlobElements<uint32_t>(&a, 2);
    children[0] = 1;
    children[1] = 2;
    root->m_ChildIndices.Set(children);
    root->m_Blend1dData.Set(NewBlobElements<Blend1dDataConstant>(&a, 1));
    root->m_Blend2dData.Set(NewBlobElements<Blend2dDataConstant>(&a, 1));
    root->m_BlendDirectData.Set(NewBlobElements<BlendDirectDataConstant>(&a, 1));
    float* thresholds = NewBlobElements<float>(&a, 2);
    thresholds[0] = 0.0f;
    thresholds[1] = 1.0f;
    root->m_Blend1dData->m_ChildThresholdArray.Set(thresholds);
    root->m_Blend1dData->m_ChildThresholdCount = 2;
    std::vector<BlendTreeNodeConstant*> nodes = {root};
    for (uint32_t clip : {1u, 2u})
    {
        BlendTreeNodeConstant* leaf = NewBlobElements<BlendTreeNodeConstant>(&a, 1);
        leaf->m_ClipID = clip;
        leaf->m_Duration = 1.0f;
        nodes.push_back(leaf);
    }
    BlendTreeConstant* tree = NewBlobElements<BlendTreeConstant>(&a, 1);
    Slots(tree->m_NodeArray, tree->m_NodeCount, nodes, a);
    return tree;
}

// States A (clip 0), B (the Speed tree) and C (clip 2):
//   A -> B on the trigger Go (0.4 s, interruptible by the current then the next state, unordered);
//   B -> C while Speed > 0.5 (0.3 s); B -> A at exit time 0.9 (0.2 s);
//   C -> A at exit time 0.5 (0.25 s); any state -> C while Jump (0.3 s).
// With `layers` 2 a second layer runs its own state machine, built the same, over the same
// parameters; with `aReadsSpeed` A takes its speed multiplier and its cycle offset from Speed.
bool BuildWaitingController(AnimatorController& controller, const std::vector<AnimationClip*>& clips,
                            uint32_t layers = 1, bool aReadsSpeed = false)
{
    memory::ChainedAllocator a(4096, kMemAnimation);
    for (const char* name : {"Speed", "Go", "Jump", "A", "B", "C", "Base Layer.A", "Base Layer.B", "Base Layer.C"})
        controller.GetNameTable()[Hash(name)] = name;
    ValueArrayConstant* values = NewBlobElements<ValueArrayConstant>(&a, 1);
    ValueConstant parameters[3];
    parameters[0].m_ID = Hash("Speed");
    parameters[0].m_Type = kFloatType;
    parameters[0].m_Index = 0;
    parameters[1].m_ID = Hash("Go");
    parameters[1].m_Type = kTriggerType;
    parameters[1].m_Index = 0;
    parameters[2].m_ID = Hash("Jump");
    parameters[2].m_Type = kBoolType;
    parameters[2].m_Index = 1;
    ValueConstant* stored = NewBlobElements<ValueConstant>(&a, 3);
    for (int i = 0; i < 3; ++i)
        stored[i] = parameters[i];
    values->m_ValueArray.Set(stored);
    values->m_Count = 3;

    TransitionConstant* aToB = Transition(1, 0.4f, {Condition(kConditionIf, "Go", 0.0f, a)}, a);
    aToB->m_InterruptionSource = 3;
    aToB->m_OrderedInterruption = false;
    TransitionConstant* bToC = Transition(2, 0.3f, {Condition(kConditionGreater, "Speed", 0.5f, a)}, a);
    TransitionConstant* bToA = Transition(0, 0.2f, {}, a);
    bToA->m_HasExitTime = true;
    bToA->m_ExitTime = 0.9f;
    TransitionConstant* cToA = Transition(0, 0.25f, {}, a);
    cToA->m_HasExitTime = true;
    cToA->m_ExitTime = 0.5f;
    TransitionConstant* anyToC = Transition(2, 0.3f, {Condition(kConditionIf, "Jump", 0.0f, a)}, a);

    BlendTreeConstant* treeA = CreateSingleLeafBlendTree(0, a);
    BlendTreeConstant* treeB = SpeedTree(a);
    BlendTreeConstant* treeC = CreateSingleLeafBlendTree(2, a);
    TransitionConstant* fromB[2] = {bToC, bToA};
    StateConstant* states[3] = {
        CreateStateConstant(&aToB, 1, aReadsSpeed ? Hash("Speed") : 0, true, true, false, 0,
                            aReadsSpeed ? Hash("Speed") : 0, 1.0f, 0.0f, &treeA, 1, Hash("A"),
                            Hash("Base Layer.A"), Hash("Base Layer.A"), 0, true, a),
        CreateStateConstant(fromB, 2, 0, true, true, false, 0, 0, 1.0f, 0.0f, &treeB, 1, Hash("B"),
                            Hash("Base Layer.B"), Hash("Base Layer.B"), 0, true, a),
        CreateStateConstant(&cToA, 1, 0, true, true, false, 0, 0, 1.0f, 0.0f, &treeC, 1, Hash("C"),
                            Hash("Base Layer.C"), Hash("Base Layer.C"), 0, true, a)};
    StateMachineConstant* machines[2] = {CreateStateMachineConstant(states, 3, 0, &anyToC, 1, nullptr, 0, 1, a),
                                         CreateStateMachineConstant(states, 3, 0, &anyToC, 1, nullptr, 0, 1, a)};
    LayerConstant* layerArray[2] = {};
    for (uint32_t i = 0; i < layers && i < 2; ++i)
    {
        LayerConstant* layer = CreateLayerConstant(i, 0, a);
        layer->m_DefaultWeight = 1.0f;
        layer->m_BodyMask.word0 = 0xFFFFFFFFu;
        layer->m_BodyMask.word1 = 0xFFFFFFFFu;
        layer->m_BodyMask.word2 = 0x3Fu;
        layerArray[i] = layer;
    }
    ValueArray* defaults = CreateValueArray(values, a);
    ControllerConstant* constant = CreateControllerConstant(layers, layerArray, layers, machines, values, defaults, a);
    if (constant == nullptr || !ValidateControllerConstant(*constant))
        return false;
    controller.SetName("WaitingController");
    controller.GetClipList().clear();
    for (AnimationClip* clip : clips)
        controller.GetClipList().push_back(PPtr<AnimationClip>(clip->GetInstanceID()));
    return controller.GetStore().CopyConstant(*constant);
}

// What one frame left: every bone's local position as bits, and the layer's state record.
struct FrameRecord
{
    std::vector<uint32_t> pose;
    uint32_t current = 0, next = 0;
    bool inTransition = false;
    float currentTime = 0.0f, nextTime = 0.0f, transitionTime = 0.0f;
    bool steady = false; // a steady record stood after the frame
    std::vector<uint32_t> laterLayers; // the further layers' state records, as bits
    std::vector<uint32_t> motion;      // the root's position and the frame's root motion, as bits
    std::vector<uint32_t> events;      // the clip events the frame collects, as bits
    std::vector<uint32_t> messages;    // every clip playable's message under the first layer's mixers
};

uint32_t Bits(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof(b));
    return b;
}

// Adds the waiting controller's clips A, B1 and C over `bones` bones to `clips`.
const std::vector<AnimationClip*>& AddWaitingClips(std::vector<AnimationClip*>& clips, int bones)
{
    clips.push_back(MakeBonesClip("A", bones, 1.0f));
    clips.push_back(MakeBonesClip("B1", bones, 2.0f));
    clips.push_back(MakeBonesClip("C", bones, 3.0f));
    return clips;
}

// A waiting controller over `clips`, loaded; null when it does not build.
AnimatorController* NewWaitingController(const std::vector<AnimationClip*>& clips, uint32_t layers = 1,
                                         bool aReadsSpeed = false)
{
    AnimatorController* controller = static_cast<AnimatorController*>(
        Object::Produce(TypeOf<AnimatorController>(), 0, kMemBaseObject, kCreateObjectDefault));
    if (!BuildWaitingController(*controller, clips, layers, aReadsSpeed))
    {
        DestroyObjectFromInstanceID(controller->GetInstanceID());
        return nullptr;
    }
    controller->PostLoad(0);
    return controller;
}

// The rig's bones and the first layer's state record after a frame.
FrameRecord RecordFrame(Transform& root, int bones, const AnimatorControllerPlayable& playable)
{
    FrameRecord r;
    for (int b = 0; b < bones; ++b)
    {
        const Vector3f p = root.GetChildren()[size_t(b)]->GetLocalPosition();
        r.pose.insert(r.pose.end(), {Bits(p.x), Bits(p.y), Bits(p.z)});
    }
    const auto& evaluation = playable.GetEvaluation();
    const kinemo::StateMachineMemory& m = *evaluation.memory->m_StateMachineMemory[0];
    r.current = m.m_CurrentStateIndex;
    r.next = m.m_NextStateIndex;
    r.inTransition = m.m_InTransition;
    r.currentTime = m.m_CurrentStatePreviousTime;
    r.nextTime = m.m_NextStatePreviousTime;
    r.transitionTime = m.m_TransitionTime;
    r.steady = evaluation.workspace->stateMachineWorkspaces[0]->steady.valid;
    // Each input of the state machine mixer (current, next, the parked mixer or the pose), each
    // clip input of it: its clip's message, or a mark where no clip playable is.
    if (AnimationStateMachineMixerPlayable* root = playable.GetStateMachineMixer(0, 0))
        for (int32_t i = 0; i < root->GetInputCount(); ++i)
        {
            AnimationMixerPlayable* mixer = AnimationStateMachineMixerPlayable::AsRoleMixer(root->GetInputPlayable(i));
            for (int32_t c = 0; mixer != nullptr && c < mixer->GetInputCount(); ++c)
            {
                const AnimationClipPlayable* clip = AsAnimationClipPlayable(mixer->GetInputPlayable(c));
                r.messages.push_back(clip != nullptr ? uint32_t(clip->GetEventFlags()) : 0xFFFFFFFFu);
            }
            r.messages.push_back(0xFFFFFFFEu); // end of a mixer
        }
    return r;
}

// The script: parameter writes before the frame of that number.
struct ScriptRow
{
    int frame;
    const char* parameter;
    float value; // a trigger is set whatever the value
};
const ScriptRow kScript[] = {
    {5, "Speed", 0.3f},  // read by B's tree only: no transition
    {8, "Speed", 0.3f},  // the same value again
    {10, "Go", 1.0f},    // A -> B
    {14, "Jump", 1.0f},  // the any-state transition interrupts A -> B
    {16, "Jump", 0.0f},
    {40, "-", 0.0f},     // the playing clip taken off its playable: bound again before the step
    {45, "", 0.0f},      // the override controller gives A a clip twice as long
    {50, "Go", 1.0f},    // A -> B
    {54, "Speed", 0.8f}, // B's own B -> C interrupts A -> B (the next state's pass)
    {80, "Speed", 0.2f},
    {90, "Go", 1.0f},    // A -> B, then B -> A at its exit time
    {100, "Go", 1.0f},   // while A -> B runs: A's own A -> B interrupts it, the next state stays B
    {125, "Go", 1.0f},   // set while in B, which does not read it: kept until A takes it
};
const int kScriptFrames = 220;
} // namespace steadysteps

// The same controller and parameter script run with the steady step on and off: every frame's
// pose is the same bit for bit, and so is the state record, through parameter writes, triggers,
// exit times crossed within a frame and interruptions by the any-state list, the current state
// and the next state. The transitions taken are checked against the script frame by frame, and
// the steady step must have stood for most frames where nothing could happen.
TEST_F(AnimatorFixture, TheSteadyStepGivesTheWholeStepsPosesThroughTriggersExitTimesAndInterruptions)
{
    using namespace steadysteps;
    const int bones = 3;
    controller = NewWaitingController(AddWaitingClips(clips, bones));
    ASSERT_NE(controller, nullptr);
    clips.push_back(MakeBonesClip("LongA", bones, 4.0f, 2.0f));
    AnimatorOverrideController* over = nullptr;

    auto run = [&](bool steadyOn) -> std::vector<FrameRecord> {
        // Both runs see the same clock from the same start.
        Animator* animator = StartComparedRun(steadyOn, bones);
        // Through an override that gives A its own clip until the script changes it.
        over = static_cast<AnimatorOverrideController*>(
            Object::Produce(TypeOf<AnimatorOverrideController>(), 0, kMemBaseObject, kCreateObjectDefault));
        over->SetBaseController(controller);
        AnimationClipOverride entry;
        entry.m_OriginalClip = PPtr<AnimationClip>(clips[0]);
        entry.m_OverrideClip = PPtr<AnimationClip>(clips[0]);
        over->GetClips().push_back(entry);
        over->OnBaseOrClipChanged();
        animator->SetRuntimeAnimatorController(over);
        std::vector<FrameRecord> frames;
        for (int f = 0; f < kScriptFrames; ++f)
        {
            for (const ScriptRow& row : kScript)
                if (row.frame == f)
                {
                    const uint32_t id = Hash(row.parameter);
                    if (row.parameter[0] == '-')
                    {
                        AnimationMixerPlayable* current = animator->controllerPlayable->GetStateMachineMixer(0, 0)->GetRoleMixer(
                            kinemo::kStateRoleCurrent);
                        AnimationClipPlayable* playing = AsAnimationClipPlayable(current->GetInputPlayable(0));
                        EXPECT_NE(playing, nullptr);
                        if (playing == nullptr)
                            continue;
                        EXPECT_EQ(playing->GetAnimationClip(), clips[0]);
                        playing->SetClip(nullptr);
                    }
                    else if (row.parameter[0] == '\0')
                    {
                        over->GetClips()[0].m_OverrideClip = PPtr<AnimationClip>(clips[3]);
                        over->OnBaseOrClipChanged();
                    }
                    else if (std::strcmp(row.parameter, "Speed") == 0)
                        EXPECT_EQ(animator->SetFloat(id, row.value), 1u);
                    else if (std::strcmp(row.parameter, "Go") == 0)
                        EXPECT_EQ(animator->SetTrigger(id), 1u);
                    else
                        EXPECT_EQ(animator->SetBool(id, row.value != 0.0f), 1u);
                }
            Frame(1.0 / 30.0);
            frames.push_back(RecordFrame(roots.back()->GetTransform(), bones, *animator->controllerPlayable));
        }
        animator->SetRuntimeAnimatorController(nullptr);
        DestroyObjectFromInstanceID(over->GetInstanceID());
        return frames;
    };
    const std::vector<FrameRecord> off = run(false);
    const std::vector<FrameRecord> on = run(true);

    int steadyFrames = 0;
    for (int f = 0; f < kScriptFrames; ++f)
    {
        const FrameRecord& a = on[size_t(f)];
        const FrameRecord& b = off[size_t(f)];
        EXPECT_EQ(a.pose, b.pose) << "frame " << f;
        EXPECT_EQ(a.messages, b.messages) << "frame " << f;
        EXPECT_EQ(a.current, b.current) << "frame " << f;
        EXPECT_EQ(a.inTransition, b.inTransition) << "frame " << f;
        EXPECT_EQ(Bits(a.currentTime), Bits(b.currentTime)) << "frame " << f;
        if (b.inTransition)
        {
            EXPECT_EQ(a.next, b.next) << "frame " << f;
            EXPECT_EQ(Bits(a.nextTime), Bits(b.nextTime)) << "frame " << f;
            EXPECT_EQ(Bits(a.transitionTime), Bits(b.transitionTime)) << "frame " << f;
        }
        // Outside a transition nothing here can start one without a script row or an exit time:
        // the steady record stands after every such frame without a row, and never inside one.
        bool scripted = false;
        for (const ScriptRow& row : kScript)
            scripted = scripted || row.frame == f;
        const bool quiet = !scripted && !b.inTransition && (f == 0 || !off[size_t(f - 1)].inTransition);
        if (quiet)
        {
            EXPECT_TRUE(a.steady) << "frame " << f;
        }
        if (b.inTransition)
        {
            EXPECT_FALSE(a.steady) << "frame " << f;
        }
        steadyFrames += a.steady ? 1 : 0;
    }

    // The transitions the script makes, in order: each row is the frame a transition starts (or
    // a running one is interrupted: the next state changes), from and to.
    struct Start
    {
        int frame;
        uint32_t from, to;
    };
    std::vector<Start> starts;
    for (int f = 0; f < kScriptFrames; ++f)
    {
        const FrameRecord& r = off[size_t(f)];
        const FrameRecord* before = f > 0 ? &off[size_t(f - 1)] : nullptr;
        if (r.inTransition && (before == nullptr || !before->inTransition || before->next != r.next))
            starts.push_back({f, r.current, r.next});
    }
    // Exit times: B -> A at 0.9 and C -> A at 0.5 start in the frame whose window holds them.
    auto exitFrame = [&](uint32_t state, float exit, int from) {
        for (int f = std::max(from, 1); f < kScriptFrames; ++f)
        {
            const FrameRecord& r = off[size_t(f)];
            const FrameRecord& before = off[size_t(f - 1)];
            if (r.current == state && before.current == state && !before.inTransition &&
                before.currentTime - std::floor(before.currentTime) < exit &&
                exit <= r.currentTime - std::floor(before.currentTime))
                return f;
        }
        return -1;
    };
    const int cExit1 = exitFrame(2, 0.5f, 14);
    const int cExit2 = exitFrame(2, 0.5f, 54);
    const int bExit = exitFrame(1, 0.9f, 90);
    ASSERT_GT(cExit1, 14);
    ASSERT_GT(cExit2, 54);
    ASSERT_GT(bExit, 90);
    const int bExit2 = exitFrame(1, 0.9f, bExit + 10);
    ASSERT_GT(bExit2, bExit);
    const Start expected[] = {
        {10, 0, 1},     // Go: A -> B
        {14, 0, 2},     // Jump: the any-state list interrupts, C is next
        {cExit1, 2, 0}, // C's exit time
        {50, 0, 1},     // Go again
        {54, 0, 2},     // Speed 0.8: B's list (the next state's) interrupts
        {cExit2, 2, 0},
        {90, 0, 1},     // Go
        {bExit, 1, 0},  // B's exit time 0.9, crossed within the frame
        {bExit + 7, 0, 1}, // the Go set in B is taken the first frame A tests its list
        {bExit2, 1, 0},
    };
    ASSERT_EQ(starts.size(), sizeof(expected) / sizeof(expected[0]));
    for (size_t i = 0; i < starts.size(); ++i)
    {
        EXPECT_EQ(starts[i].frame, expected[i].frame) << "transition " << i;
        EXPECT_EQ(starts[i].from, expected[i].from) << "transition " << i;
        EXPECT_EQ(starts[i].to, expected[i].to) << "transition " << i;
    }
    // The last Go was consumed once: A stays after B's second exit.
    EXPECT_EQ(off.back().current, 0u);
    EXPECT_FALSE(off.back().inTransition);
    EXPECT_GT(steadyFrames, kScriptFrames / 3);
}

namespace steadysteps
{
// Makes clip's length `length` seconds in place (its stop time and its frames' spacing), as an
// edit of a playing clip does, and tells the clip's users.
void SetBonesClipLength(AnimationClip& clip, float length)
{
    kinemo::ClipMuscleConstant* muscle = clip.GetRuntimeMuscleClip();
    muscle->m_StopTime = muscle->m_StartTime + length;
    muscle->m_Clip->m_DenseClip.m_SampleRate = 1.0f / length;
    clip.ClipWasModified(false);
}

// Changes made from script or an edit between frames, first while the layer sits in A with
// nothing to start a transition: (frame, change) in frame order.
using Change = std::function<void(Animator&, std::vector<AnimationClip*>&)>;
struct BetweenFrames
{
    const char* name;
    std::vector<std::pair<int, Change>> changes;
    uint32_t layers = 1;      // 2: a second layer with its own state machine over the same parameters
    bool listened = false;    // a script behaviour on every state notes what it hears
    bool moving = false;      // A's clip moves the root, which the Animator applies
    bool eventful = false;    // the clips carry events, at their loop ends among other times
    bool aReadsSpeed = false; // A's speed multiplier and cycle offset are the Speed parameter
};
} // namespace steadysteps

// What a script or an edit changes between two frames reaches the next frame the same with the
// steady step on and off: poses and state records bit for bit over the frames after each change.
TEST_F(AnimatorFixture, WhatChangesBetweenFramesGivesTheSamePosesWithTheSteadyStepOnAndOff)
{
    using namespace steadysteps;
    const int bones = 3;
    controller = NewWaitingController(AddWaitingClips(clips, bones));
    ASSERT_NE(controller, nullptr);
    AnimatorController* twoLayers = NewWaitingController(clips, 2);
    ASSERT_NE(twoLayers, nullptr);
    InstallStateMachineBehaviourHooks();
    ManagedBehaviour* listener = behaviourscripts::MakeBehaviour(behaviourscripts::ListenerClass(), "Listener");
    AnimatorController* listened = static_cast<AnimatorController*>(
        Object::Produce(TypeOf<AnimatorController>(), 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_TRUE(BuildWaitingController(*listened, clips));
    AttachBehaviour(*listened, *listener, {"Base Layer.A", "Base Layer.B", "Base Layer.C"});
    listened->PostLoad(0);
    clips.push_back(MakeMotionClip("MovingA"));
    AnimatorController* moving = NewWaitingController({clips.back(), clips[1], clips[2]});
    ASSERT_NE(moving, nullptr);
    std::vector<AnimationClip*> withEvents;
    for (const char* name : {"EventA", "EventB", "EventC"})
    {
        clips.push_back(MakeBonesClip(name, bones, float(withEvents.size() + 1)));
        withEvents.push_back(clips.back());
    }
    const std::pair<int, float> eventTimes[] = {{0, 0.0f}, {0, 0.5f}, {1, 0.25f}, {1, 0.95f}, {2, 0.0f}, {2, 1.0f}};
    for (const std::pair<int, float>& at : eventTimes)
    {
        AnimationEvent event;
        event.time = at.second;
        event.functionName = "Heard";
        withEvents[size_t(at.first)]->AddEvent(event);
    }
    AnimatorController* eventful = NewWaitingController(withEvents);
    ASSERT_NE(eventful, nullptr);
    AnimatorController* aReadsSpeed = NewWaitingController(clips, 1, true);
    ASSERT_NE(aReadsSpeed, nullptr);
    // What a behaviour heard: message, state, layer and the normalized time's bits.
    std::vector<std::string> heard[2];
    const uint32_t go = Hash("Go"), speed = Hash("Speed");
    // Two overrides of the waiting controller: one gives A its own clip, one a clip twice as long.
    clips.push_back(MakeBonesClip("LongA", bones, 4.0f, 2.0f));
    AnimatorOverrideController* overrides[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        overrides[i] = static_cast<AnimatorOverrideController*>(
            Object::Produce(TypeOf<AnimatorOverrideController>(), 0, kMemBaseObject, kCreateObjectDefault));
        overrides[i]->SetBaseController(controller);
        AnimationClipOverride entry;
        entry.m_OriginalClip = PPtr<AnimationClip>(clips[0]);
        entry.m_OverrideClip = PPtr<AnimationClip>(i == 0 ? clips[0] : clips.back());
        overrides[i]->GetClips().push_back(entry);
        overrides[i]->OnBaseOrClipChanged();
    }
    using Clips = std::vector<AnimationClip*>;
    const BetweenFrames rows[] = {
        {"A's clip made twice as long", {{12, [](Animator&, Clips& c) { SetBonesClipLength(*c[0], 2.0f); }}}},
        {"A's clip made shorter", {{12, [](Animator&, Clips& c) { SetBonesClipLength(*c[0], 0.4f); }}}},
        {"a trigger set and reset",
         {{12,
           [go](Animator& a, Clips&)
           {
               a.SetTrigger(go);
               a.ResetTrigger(go);
           }}}},
        {"a float written and written back",
         {{12,
           [speed](Animator& a, Clips&)
           {
               a.SetFloat(speed, 0.9f);
               a.SetFloat(speed, 0.0f);
           }}}},
        {"the Animator's speed halved, then negative, then 0",
         {{12, [](Animator& a, Clips&) { a.SetSpeed(0.5f); }},
          {20, [](Animator& a, Clips&) { a.SetSpeed(-1.0f); }},
          {40, [](Animator& a, Clips&) { a.SetSpeed(0.0f); }}}},
        {"Play of the current state", {{12, [](Animator& a, Clips&) { a.Play(Hash("A"), 0, 0.25f); }}}},
        {"CrossFade to B", {{12, [](Animator& a, Clips&) { a.CrossFade(Hash("B"), 0.2f, 0, 0.0f, 0.0f); }}}},
        {"rebound", {{12, [](Animator& a, Clips&) { a.Rebind(false); }}}},
        {"rebound with a new controller playable", {{12, [](Animator& a, Clips&) { a.Rebind(true); }}}},
        {"disabled, then enabled",
         {{12, [](Animator& a, Clips&) { a.SetEnabled(false); }},
          {15, [](Animator& a, Clips&) { a.SetEnabled(true); }}}},
        {"updated by hand between frames, by 0 and by a step",
         {{12, [](Animator& a, Clips&) { a.ManualUpdate(0.0f); }},
          {13, [](Animator& a, Clips&) { a.ManualUpdate(0.05f); }},
          {24, [](Animator& a, Clips&) { a.ManualUpdate(0.5f); }}}},
        // In B its tree reads Speed: the weights move without a transition, then B -> C starts.
        {"B's tree weights moved by Speed",
         {{12, [](Animator& a, Clips&) { a.CrossFade(Hash("B"), 0.1f, 0, 0.0f, 0.0f); }},
          {25, [speed](Animator& a, Clips&) { a.SetFloat(speed, 0.25f); }},
          {33, [speed](Animator& a, Clips&) { a.SetFloat(speed, 0.5f); }},
          {41, [speed](Animator& a, Clips&) { a.SetFloat(speed, 0.75f); }}}},
        {"B's exit time crossed in a step by hand",
         {{12, [](Animator& a, Clips&) { a.CrossFade(Hash("B"), 0.1f, 0, 0.0f, 0.0f); }},
          {22, [](Animator& a, Clips&) { a.ManualUpdate(0.0f); }},
          {23, [](Animator& a, Clips&) { a.ManualUpdate(0.6f); }}}},
        {"the second layer's weight moved",
         {{12, [](Animator& a, Clips&) { a.SetLayerWeight(1, 0.3f); }},
          {20, [](Animator& a, Clips&) { a.SetLayerWeight(1, 0.0f); }},
          {28, [](Animator& a, Clips&) { a.SetLayerWeight(1, 1.0f); }}},
         2},
        {"the second layer sent to B while the first sits",
         {{12, [](Animator& a, Clips&) { a.Play(Hash("B"), 1, 0.5f); }},
          {30, [speed](Animator& a, Clips&) { a.SetFloat(speed, 0.4f); }}},
         2},
        {"a trigger both layers take",
         {{12, [go](Animator& a, Clips&) { a.SetTrigger(go); }},
          {20, [](Animator& a, Clips&) { a.Play(Hash("A"), 1, 0.0f); }},
          {26, [go](Animator& a, Clips&) { a.SetTrigger(go); }}},
         2},
        {"behaviours hear the same states and times",
         {{12, [go](Animator& a, Clips&) { a.SetTrigger(go); }},
          {30, [](Animator& a, Clips&) { a.SetBool(Hash("Jump"), true); }},
          {32, [](Animator& a, Clips&) { a.SetBool(Hash("Jump"), false); }},
          {50, [speed](Animator& a, Clips&) { a.SetSpeed(0.7f); }}},
         1,
         true},
        {"root motion over A's loops and a transition",
         {{12, [](Animator& a, Clips&) { a.SetSpeed(1.5f); }}, {60, [go](Animator& a, Clips&) { a.SetTrigger(go); }}},
         1,
         false,
         true},
        {"clip events through loop ends, transitions and a negative speed",
         {{12, [go](Animator& a, Clips&) { a.SetTrigger(go); }},
          {40, [](Animator& a, Clips&) { a.SetSpeed(-1.0f); }},
          {50, [](Animator& a, Clips&) { a.SetSpeed(1.0f); }},
          {55, [](Animator& a, Clips&) { a.SetBool(Hash("Jump"), true); }},
          {57, [](Animator& a, Clips&) { a.SetBool(Hash("Jump"), false); }}},
         1,
         false,
         false,
         true},
        {"A's speed multiplier and cycle offset moved by their parameter, negative and past 1 among them",
         {{6, [speed](Animator& a, Clips&) { a.SetFloat(speed, 1.0f); }}, // A stands still before
          {12, [speed](Animator& a, Clips&) { a.SetFloat(speed, 0.5f); }},
          {20, [speed](Animator& a, Clips&) { a.SetFloat(speed, -0.75f); }},
          {34, [speed](Animator& a, Clips&) { a.SetFloat(speed, 0.0f); }},
          {40, [speed](Animator& a, Clips&) { a.SetFloat(speed, 2.5f); }},
          {50, [go](Animator& a, Clips&) { a.SetTrigger(go); }}},
         1,
         false,
         false,
         false,
         true},
        // Controllers over the same base are swapped on the same controller playable.
        {"override controllers swapped at runtime",
         {{0, [&overrides](Animator& a, Clips&) { a.SetRuntimeAnimatorController(overrides[0]); }},
          {12, [&overrides](Animator& a, Clips&) { a.SetRuntimeAnimatorController(overrides[1]); }},
          {30, [&overrides](Animator& a, Clips&) { a.SetRuntimeAnimatorController(overrides[0]); }},
          {40,
           [&overrides](Animator& a, Clips&) { a.SetRuntimeAnimatorController(overrides[0]->GetBaseController()); }},
          {50, [&overrides](Animator& a, Clips&) { a.SetRuntimeAnimatorController(overrides[1]); }}}},
        {"culled always, then never",
         {{12, [](Animator& a, Clips&) { a.SetCullingMode(2); }},
          {16, [](Animator& a, Clips&) { a.SetCullingMode(0); }}}},
    };
    const int frames = 70;

    auto run = [&](bool steadyOn, const BetweenFrames& row) -> std::vector<FrameRecord>
    {
        Animator* animator = StartComparedRun(steadyOn, bones);
        animator->m_ApplyRootMotion = row.moving;
        // The events are compared as collected; none is delivered (no script takes them here).
        animator->fireEvents = !row.eventful;
        animator->SetRuntimeAnimatorController(row.aReadsSpeed   ? aReadsSpeed
                                               : row.eventful    ? eventful
                                               : row.moving      ? moving
                                               : row.listened    ? listened
                                               : row.layers == 2 ? twoLayers
                                                                 : controller);
        behaviourscripts::Log().clear();
        std::vector<FrameRecord> out;
        for (int f = 0; f < frames; ++f)
        {
            for (const auto& change : row.changes)
                if (change.first == f)
                    change.second(*animator, clips);
            Frame(1.0 / 30.0);
            Transform& root = roots.back()->GetTransform();
            const bool playing = animator->controllerPlayable != nullptr && animator->controllerPlayable->IsValid();
            FrameRecord rec = playing ? RecordFrame(root, bones, *animator->controllerPlayable) : FrameRecord();
            for (int b = 0; b < bones && !playing; ++b)
            {
                const Vector3f p = root.GetChildren()[size_t(b)]->GetLocalPosition();
                rec.pose.insert(rec.pose.end(), {Bits(p.x), Bits(p.y), Bits(p.z)});
            }
            const Vector3f at = root.GetLocalPosition();
            rec.motion = {Bits(at.x),
                          Bits(at.y),
                          Bits(at.z),
                          Bits(animator->deltaPosition.x),
                          Bits(animator->deltaPosition.y),
                          Bits(animator->deltaPosition.z)};
            if (playing)
            {
                dynamic_array<AnimationClipEventRecord> collected(kMemTempAlloc);
                animator->controllerPlayable->CollectClipEvents(collected, 1.0f);
                for (const AnimationClipEventRecord& e : collected)
                {
                    rec.events.insert(rec.events.end(), {uint32_t(e.clipInstanceID), Bits(e.time), Bits(e.previousTime),
                                                         Bits(e.weight), Bits(e.speed), uint32_t(e.fireAtEnd)});
                    rec.events.insert(rec.events.end(), e.stateInfo, e.stateInfo + 9);
                }
                const auto& evaluation = animator->controllerPlayable->GetEvaluation();
                for (uint32_t j = 1; j < evaluation.constant->m_StateMachineCount; ++j)
                {
                    const kinemo::StateMachineMemory& later = *evaluation.memory->m_StateMachineMemory[j];
                    rec.laterLayers.insert(rec.laterLayers.end(),
                                           {later.m_CurrentStateIndex, later.m_NextStateIndex,
                                            uint32_t(later.m_InTransition), Bits(later.m_CurrentStatePreviousTime),
                                            Bits(later.m_NextStatePreviousTime), Bits(later.m_TransitionTime)});
                }
            }
            out.push_back(rec);
        }
        std::vector<std::string>& notes = heard[steadyOn ? 1 : 0];
        notes.clear();
        for (const behaviourscripts::Heard& h : behaviourscripts::Log())
            notes.push_back(h.method + " " + std::to_string(uint32_t(h.fullPath)) + " layer " +
                            std::to_string(h.layer) + " time bits " + std::to_string(Bits(h.normalizedTime)));
        animator->SetRuntimeAnimatorController(nullptr);
        return out;
    };

    for (const BetweenFrames& row : rows)
    {
        const std::vector<FrameRecord> off = run(false, row);
        SetBonesClipLength(*clips[0], 1.0f);
        const std::vector<FrameRecord> on = run(true, row);
        SetBonesClipLength(*clips[0], 1.0f);
        int steadyBefore = 0, eventFrames = 0;
        // The first change after the first frame (one at frame 0 only sets the run up).
        const int firstChange =
            row.changes.front().first > 0 || row.changes.size() == 1 ? row.changes.front().first : row.changes[1].first;
        for (int f = 0; f < frames; ++f)
        {
            const FrameRecord& a = on[size_t(f)];
            const FrameRecord& b = off[size_t(f)];
            EXPECT_EQ(a.pose, b.pose) << row.name << ", frame " << f;
            EXPECT_EQ(a.messages, b.messages) << row.name << ", frame " << f;
            EXPECT_EQ(a.current, b.current) << row.name << ", frame " << f;
            EXPECT_EQ(a.inTransition, b.inTransition) << row.name << ", frame " << f;
            EXPECT_EQ(Bits(a.currentTime), Bits(b.currentTime)) << row.name << ", frame " << f;
            EXPECT_EQ(Bits(a.nextTime), Bits(b.nextTime)) << row.name << ", frame " << f;
            EXPECT_EQ(Bits(a.transitionTime), Bits(b.transitionTime)) << row.name << ", frame " << f;
            EXPECT_EQ(a.laterLayers, b.laterLayers) << row.name << ", frame " << f;
            EXPECT_EQ(a.motion, b.motion) << row.name << ", frame " << f;
            EXPECT_EQ(a.events, b.events) << row.name << ", frame " << f;
            eventFrames += row.eventful && !b.events.empty() ? 1 : 0;
            if (row.moving && f > 2 && f < 60) // A moves the root; B and C do not
            {
                EXPECT_NE(a.motion[5], 0u) << row.name << ", frame " << f;
            }
            if (row.layers == 2)
            {
                EXPECT_EQ(a.laterLayers.size(), 6u) << row.name << ", frame " << f;
            }
            if (f < firstChange)
                steadyBefore += a.steady ? 1 : 0;
        }
        EXPECT_EQ(heard[1], heard[0]) << row.name;
        if (row.eventful)
        {
            EXPECT_GT(eventFrames, frames / 2) << row.name;
        }
        if (row.listened)
        {
            EXPECT_GT(heard[0].size(), size_t(frames)) << row.name;
        }
        // The change meets a steady record: the layer sat in A with it for frames before.
        EXPECT_GT(steadyBefore, firstChange / 2) << row.name;
    }
    DestroyObjectFromInstanceID(twoLayers->GetInstanceID());
    DestroyObjectFromInstanceID(listened->GetInstanceID());
    DestroyObjectFromInstanceID(moving->GetInstanceID());
    DestroyObjectFromInstanceID(eventful->GetInstanceID());
    DestroyObjectFromInstanceID(aReadsSpeed->GetInstanceID());
    for (AnimatorOverrideController* over : overrides)
        DestroyObjectFromInstanceID(over->GetInstanceID());
    DestroyObjectFromInstanceID(listener->GetInstanceID());
}
} // namespace animatortests
