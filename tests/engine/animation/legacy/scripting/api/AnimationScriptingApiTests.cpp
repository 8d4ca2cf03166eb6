// The legacy Animation and AnimationState entries as scripts call them (through the registered
// internal calls on managed wrappers), the two-key curve factories and the managed animation
// event's members.
#include <gtest/gtest.h>
#include <cmath>
#include <memory>
#include <string>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/legacy/Animation.h"
#include "engine/animation/legacy/AnimationState.h"
#include "engine/animation/legacy/scripting/AnimationAssetBindings.h"
#include "engine/animation/legacy/scripting/AnimationComponentBindings.h"
#include "engine/animation/rorarur/AnimatorAssetClasses.h"
#include "engine/animation/rorarur/AnimatorController.h"
#include "engine/animation/rorarur/AnimatorOverrideController.h"
#include "engine/animation/legacy/scripting/AnimationEventScripting.h"
#include "engine/animation/legacy/scripting/AnimationScriptingClasses.h"
#include "engine/animation/legacy/scripting/AnimationStateBindings.h"
#include "engine/animation/module/PropertyBindingCache.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "engine/scripting/api/AnimationCurve.h"
#include "engine/scripting/api/Bounds.h"
#include "engine/animation/module/RuntimeAnimatorController.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace animationscriptingapitests
{
typedef managed::Object MObj;

class Environment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        RegisterAnimationClipClasses();
        RegisterAnimatorAssetClasses();
        RegisterLegacyAnimationClasses();
        RegisterLegacyAnimationScripting();
        RegisterRuntimeBindings();
    }
};
::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

// The exception class a call raised and its message ("" when none was raised).
template <typename F>
std::string Raised(F&& call)
{
    try
    {
        call();
    }
    catch (const managed::ManagedExceptionThrow& e)
    {
        std::string message = e.exception->m_Message ? managed::Utf8Of(managed::ViewOf(e.exception->m_Message.Get())) : "";
        return std::string(e.exception->GetClass()->name) + ":" + message;
    }
    return "";
}

class LegacyApiFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        world.reset(new behaviourtest::World());
        InitializePropertyBindingCache();
        go = world->MakeGameObject("legacy", true);
        animation = static_cast<Animation*>(AddComponentOfType(*go, &TypeStorage::Animation));
        ASSERT_NE(animation, nullptr);
        wrapper = static_cast<MObj*>(GetScriptingWrapperForObject(animation));
        ASSERT_NE(wrapper, nullptr);
        behaviourtest::Logged().clear();
    }
    void TearDown() override
    {
        for (AnimationClip* clip : clips)
            DestroyObjectImmediate(clip);
        world.reset();
        CleanupPropertyBindingCache();
    }
    AnimationClip* MakeClip(const char* name, float length)
    {
        AnimationClip* clip = static_cast<AnimationClip*>(
            Object::Produce(&TypeStorage::AnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
        clip->SetName(name);
        clip->SetLegacy(true);
        FloatCurve active;
        active.attribute = "m_IsActive";
        active.classID = &TypeStorage::GameObject;
        active.curve.AddKey(KeyframeT<float>(0.0f, 1.0f));
        active.curve.AddKey(KeyframeT<float>(length, 1.0f));
        clip->GetFloatCurves().push_back(active);
        clip->ClipWasModified(false);
        clips.push_back(clip);
        return clip;
    }
    static managed::Ref<managed::String> S(const char* text) { return managed::String::NewUTF8(text); }

    std::unique_ptr<behaviourtest::World> world;
    GameObject* go = nullptr;
    Animation* animation = nullptr;
    MObj* wrapper = nullptr;
    std::vector<AnimationClip*> clips;
};

#define QUARN_CALL(TYPE, NAME) static managed::InternalCall<TYPE> NAME
TEST_F(LegacyApiFixture, ComponentEntriesForwardAndCheck)
{
    QUARN_CALL(int32_t (*)(MObj*), stateCount)("QuarnEngine.Animation::GetStateCount");
    QUARN_CALL(MObj* (*)(MObj*, int32_t), stateAt)("QuarnEngine.Animation::GetStateAtIndex");
    QUARN_CALL(MObj* (*)(MObj*, managed::String*), getState)("QuarnEngine.Animation::GetState");
    QUARN_CALL(bool (*)(MObj*, managed::String*, int32_t), play)("QuarnEngine.Animation::Play");
    QUARN_CALL(bool (*)(MObj*, managed::String*), isPlayingNamed)("QuarnEngine.Animation::IsPlaying");
    QUARN_CALL(bool (*)(MObj*), isPlaying)("QuarnEngine.Animation::get_isPlaying");
    QUARN_CALL(void (*)(MObj*, managed::String*), stopNamed)("QuarnEngine.Animation::Internal_StopByName");
    QUARN_CALL(MObj* (*)(MObj*, managed::String*, int32_t, int32_t), playQueued)("QuarnEngine.Animation::PlayQueued");
    QUARN_CALL(int32_t (*)(MObj*), clipCount)("QuarnEngine.Animation::GetClipCount");
    QUARN_CALL(void (*)(MObj*, int32_t), syncLayer)("QuarnEngine.Animation::INTERNAL_CALL_SyncLayer");
    QUARN_CALL(void (*)(MObj*, QuarnEngine::Bounds&), getBounds)("QuarnEngine.Animation::INTERNAL_get_localBounds");
    QUARN_CALL(void (*)(MObj*, QuarnEngine::Bounds&), setBounds)("QuarnEngine.Animation::INTERNAL_set_localBounds");
    QUARN_CALL(void (*)(MObj*, MObj*), removeClip)("QuarnEngine.Animation::RemoveClip");
    QUARN_CALL(void (*)(MObj*, MObj*, managed::String*, int32_t, int32_t, bool), addClip)("QuarnEngine.Animation::AddClip");
    QUARN_CALL(int32_t (*)(MObj*), getWrap)("QuarnEngine.Animation::get_wrapMode");
    QUARN_CALL(void (*)(MObj*, int32_t), setWrap)("QuarnEngine.Animation::set_wrapMode");
    QUARN_CALL(bool (*)(MObj*), getAuto)("QuarnEngine.Animation::get_playAutomatically");
    QUARN_CALL(void (*)(MObj*, bool), setAuto)("QuarnEngine.Animation::set_playAutomatically");

    AnimationClip* walk = MakeClip("walk", 1.0f);
    AnimationClip* run = MakeClip("run", 1.5f);
    animation->SetClips({PPtr<AnimationClip>(walk), PPtr<AnimationClip>(run), PPtr<AnimationClip>(0)});
    // Never built: counting builds one state per clip reference that resolves.
    EXPECT_EQ(stateCount(wrapper), 2);
    EXPECT_EQ(clipCount(wrapper), 3);
    for (int32_t index : {-1, 2})
        EXPECT_EQ(Raised([&] { stateAt(wrapper, index); }), std::string("QuarnException:") + kAnimationStateOutOfBounds) << index;
    MObj* first = stateAt(wrapper, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, stateAt(wrapper, 0)); // the same wrapper each time
    EXPECT_EQ(getState(wrapper, S("run").Get()), stateAt(wrapper, 1));
    EXPECT_EQ(getState(wrapper, S("missing").Get()), nullptr);

    go->Activate();
    EXPECT_TRUE(play(wrapper, S("walk").Get(), Animation::kStopAll));
    EXPECT_TRUE(isPlayingNamed(wrapper, S("walk").Get()));
    EXPECT_TRUE(isPlaying(wrapper));
    stopNamed(wrapper, S("walk").Get());
    EXPECT_FALSE(isPlayingNamed(wrapper, S("walk").Get()));
    MObj* queued = playQueued(wrapper, S("run").Get(), 0, Animation::kStopSameLayer);
    EXPECT_NE(queued, nullptr);

    // Layers are kept sorted and once.
    for (int32_t layer : {3, 1, 2, 3})
        syncLayer(wrapper, layer);
    EXPECT_EQ(animation->GetSyncedLayers(), (std::vector<int32_t>{1, 2, 3}));

    // Zero bounds, whatever was set.
    QuarnEngine::Bounds set;
    set.m_Center = QuarnEngine::Vector3(1, 2, 3);
    set.m_Extents = QuarnEngine::Vector3(4, 5, 6);
    setBounds(wrapper, set);
    QuarnEngine::Bounds got = set;
    getBounds(wrapper, got);
    EXPECT_EQ(got.m_Center.x, 0.0f);
    EXPECT_EQ(got.m_Extents.z, 0.0f);

    setWrap(wrapper, 2);
    EXPECT_EQ(getWrap(wrapper), 2);
    setAuto(wrapper, false);
    EXPECT_FALSE(getAuto(wrapper));

    // A null clip where one is required, and a wrapper without its component.
    EXPECT_EQ(Raised([&] { removeClip(wrapper, nullptr); }), "NullReferenceException:");
    EXPECT_EQ(Raised([&] { addClip(wrapper, nullptr, S("x").Get(), 0, 1, false); }), "NullReferenceException:");
    managed::Ref<QuarnEngine::Animation> detached = managed::New<QuarnEngine::Animation>();
    EXPECT_EQ(Raised([&] { clipCount(detached.Get()); }), "NullReferenceException:");
}

TEST_F(LegacyApiFixture, StateEntriesAndTheGetRefCheck)
{
    QUARN_CALL(MObj* (*)(MObj*, int32_t), stateAt)("QuarnEngine.Animation::GetStateAtIndex");
    QUARN_CALL(void (*)(MObj*, float), setNormalizedSpeed)("QuarnEngine.AnimationState::set_normalizedSpeed");
    QUARN_CALL(float (*)(MObj*), getSpeed)("QuarnEngine.AnimationState::get_speed");
    QUARN_CALL(float (*)(MObj*), getNormalizedSpeed)("QuarnEngine.AnimationState::get_normalizedSpeed");
    QUARN_CALL(void (*)(MObj*, int32_t), setLayer)("QuarnEngine.AnimationState::set_layer");
    QUARN_CALL(int32_t (*)(MObj*), getLayer)("QuarnEngine.AnimationState::get_layer");
    QUARN_CALL(float (*)(MObj*), getLength)("QuarnEngine.AnimationState::get_length");
    QUARN_CALL(void (*)(MObj*, MObj*, bool), addMixing)("QuarnEngine.AnimationState::AddMixingTransform");
    AnimationClip* clip = MakeClip("long", 1.5f);
    animation->SetClips({PPtr<AnimationClip>(clip)});
    MObj* state = stateAt(wrapper, 0);
    ASSERT_NE(state, nullptr);
    EXPECT_FLOAT_EQ(getLength(state), 1.5f);
    setNormalizedSpeed(state, 2.0f);
    EXPECT_FLOAT_EQ(getSpeed(state), 3.0f);
    EXPECT_FLOAT_EQ(getNormalizedSpeed(state), 2.0f);
    setLayer(state, 4);
    EXPECT_EQ(getLayer(state), 4);
    EXPECT_NE(animation->GetStateAtIndex(0)->GetDirtyMask() & 2u, 0u);
    EXPECT_EQ(Raised([&] { addMixing(state, nullptr, true); }), "NullReferenceException:");
    // A managed state without its native state.
    managed::Ref<QuarnEngine::AnimationState> detached = managed::New<QuarnEngine::AnimationState>();
    EXPECT_EQ(Raised([&] { getSpeed(detached.Get()); }), "NullReferenceException:GetRef");
}
TEST_F(LegacyApiFixture, ClipAndControllerEntries)
{
    QUARN_CALL(void (*)(MObj*), create)("QuarnEngine.AnimationClip::Internal_CreateAnimationClip");
    QUARN_CALL(float (*)(MObj*), getFrameRate)("QuarnEngine.AnimationClip::get_frameRate");
    QUARN_CALL(void (*)(MObj*, float), setFrameRate)("QuarnEngine.AnimationClip::set_frameRate");
    QUARN_CALL(void (*)(MObj*, QuarnEngine::Bounds&), setBounds)("QuarnEngine.AnimationClip::INTERNAL_set_localBounds");
    QUARN_CALL(void (*)(MObj*, QuarnEngine::Bounds&), getBounds)("QuarnEngine.AnimationClip::INTERNAL_get_localBounds");
    QUARN_CALL(bool (*)(MObj*), getEmpty)("QuarnEngine.AnimationClip::get_empty");
    QUARN_CALL(bool (*)(MObj*), getRootMotion)("QuarnEngine.AnimationClip::get_hasRootMotion");
    QUARN_CALL(bool (*)(MObj*), getLegacy)("QuarnEngine.AnimationClip::get_legacy");
    QUARN_CALL(void (*)(MObj*, bool), setLegacy)("QuarnEngine.AnimationClip::set_legacy");
    QUARN_CALL(void (*)(MObj*, managed::Array*), setEvents)("QuarnEngine.AnimationClip::SetEventsInternal");
    QUARN_CALL(managed::Array* (*)(MObj*), getEvents)("QuarnEngine.AnimationClip::GetEventsInternal");
    QUARN_CALL(void (*)(MObj*, managed::String*, MObj*, managed::String*, MObj*), setCurve)("QuarnEngine.AnimationClip::SetCurve");
    QUARN_CALL(managed::Array* (*)(MObj*), animationClips)("QuarnEngine.RuntimeAnimatorController::get_animationClips");
    QUARN_CALL(ScriptingObjectPtr (*)(MObj*, managed::String*, bool), clipByName)("QuarnEngine.AnimatorOverrideController::Internal_GetClipByName");

    // A clip made for a new managed object.
    managed::Ref<QuarnEngine::AnimationClip> managedClip = managed::New<QuarnEngine::AnimationClip>();
    create(managedClip.Get());
    AnimationClip* made = static_cast<AnimationClip*>(ScriptingObjectGetCachedPtr(managedClip.Get()));
    ASSERT_NE(made, nullptr);
    clips.push_back(made);
    EXPECT_NE(made->GetInstanceID(), 0);
    EXPECT_TRUE(GetScriptingWrapperForObject(made) == managedClip.Get());
    EXPECT_TRUE(getEmpty(managedClip.Get()));
    EXPECT_FALSE(getRootMotion(managedClip.Get()));
    setLegacy(managedClip.Get(), true);
    EXPECT_TRUE(getLegacy(managedClip.Get()));

    // Frame rates below 0.00001 are refused with a plain log message.
    setFrameRate(managedClip.Get(), 24.0f);
    behaviourtest::Logged().clear();
    setFrameRate(managedClip.Get(), 0.0f);
    EXPECT_EQ(getFrameRate(managedClip.Get()), 24.0f);
    ASSERT_EQ(behaviourtest::Logged().size(), 1u);
    EXPECT_EQ(behaviourtest::Logged()[0].message, "Framerate of 0 or less is not allowed");

    QuarnEngine::Bounds b;
    b.m_Center = QuarnEngine::Vector3(1, 2, 3);
    b.m_Extents = QuarnEngine::Vector3(4, 5, 6);
    setBounds(managedClip.Get(), b);
    QuarnEngine::Bounds read;
    getBounds(managedClip.Get(), read);
    EXPECT_EQ(read.m_Center.y, 2.0f);
    EXPECT_EQ(read.m_Extents.z, 6.0f);

    // Events: an empty clip answers an empty array; a null third element refuses the array.
    EXPECT_EQ(getEvents(managedClip.Get())->GetLength(), 0u);
    std::vector<managed::Ref<QuarnEngine::AnimationEvent>> keep;
    auto events = [&keep](int count, int nullAt) {
        managed::Ref<managed::Array> array = managed::Array::New(QuarnEngine::AnimationEvent::StaticClass(), count);
        for (int i = 0; i < count; ++i)
            if (i != nullAt)
            {
                managed::Ref<QuarnEngine::AnimationEvent> e = managed::New<QuarnEngine::AnimationEvent>();
                e->m_Time = float(i);
                e->m_FunctionName = managed::String::NewUTF8("Step");
                ScriptingArraySetRef(array.Get(), i, e.Get());
                keep.push_back(e);
            }
        return array;
    };
    managed::Ref<managed::Array> two = events(2, -1);
    setEvents(managedClip.Get(), two.Get());
    EXPECT_EQ(made->GetEvents().size(), 2u);
    managed::Ref<managed::Array> broken = events(3, 2);
    EXPECT_EQ(Raised([&] { setEvents(managedClip.Get(), broken.Get()); }), "NullReferenceException:Element 2 is null");
    EXPECT_EQ(made->GetEvents().size(), 2u);
    EXPECT_EQ(getEvents(managedClip.Get())->GetLength(), 2u);
    setEvents(managedClip.Get(), nullptr);
    EXPECT_TRUE(made->GetEvents().empty());
    EXPECT_EQ(Raised([&] { setCurve(managedClip.Get(), S("").Get(), nullptr, S("x").Get(), nullptr); }),
              "NullReferenceException:(null)");

    // A controller's clips, a destroyed one as null; the override's clip by name.
    AnimationClip* kept = MakeClip("kept", 1.0f);
    AnimationClip* gone = MakeClip("gone", 1.0f);
    AnimatorController* controller = static_cast<AnimatorController*>(
        Object::Produce(&TypeStorage::AnimatorController, 0, kMemBaseObject, kCreateObjectDefault));
    controller->GetClipList().push_back(PPtr<AnimationClip>(kept));
    controller->GetClipList().push_back(PPtr<AnimationClip>(gone));
    clips.pop_back();
    DestroyObjectImmediate(gone);
    MObj* controllerWrapper = static_cast<MObj*>(GetScriptingWrapperForObject(controller));
    ASSERT_NE(controllerWrapper, nullptr);
    managed::Array* list = animationClips(controllerWrapper);
    ASSERT_EQ(list->GetLength(), 2u);
    EXPECT_TRUE(ScriptingArrayGetRef(list, 0) == GetScriptingWrapperForObject(kept));
    EXPECT_EQ(ScriptingArrayGetRef(list, 1), nullptr);
    AnimatorOverrideController* over = static_cast<AnimatorOverrideController*>(
        Object::Produce(&TypeStorage::AnimatorOverrideController, 0, kMemBaseObject, kCreateObjectDefault));
    over->SetBaseController(controller);
    MObj* overWrapper = static_cast<MObj*>(GetScriptingWrapperForObject(over));
    ASSERT_NE(overWrapper, nullptr);
    EXPECT_EQ(clipByName(overWrapper, S("nothing").Get(), true), nullptr);
    EXPECT_TRUE(clipByName(overWrapper, S("kept").Get(), true) == GetScriptingWrapperForObject(kept));
    DestroyObjectImmediate(over);
    DestroyObjectImmediate(controller);
}
#undef QUARN_CALL

void CurveChecks();
TEST(CurveFactories, LinearAndFlatEnds)
{
    behaviourtest::EnsureStarted();
    EXPECT_EQ(Raised([] { CurveChecks(); }), "");
}
void CurveChecks()
{
    QuarnEngine::RegisterAnimationCurveBindings();
    static managed::InternalCall<float (*)(ScriptingObjectPtr, float)> evaluate("QuarnEngine.AnimationCurve::Evaluate");
    static managed::InternalCall<ScriptingArrayPtr (*)(ScriptingObjectPtr)> getKeys("QuarnEngine.AnimationCurve::GetKeys");
    managed::Ref<QuarnEngine::AnimationCurve> linear = QuarnEngine::AnimationCurve::Linear(0, 0, 2, 1);
    managed::Array* keys = static_cast<managed::Array*>(getKeys(linear.Get()));
    ASSERT_EQ(keys->GetLength(), 2u);
    const QuarnEngine::Keyframe* k = keys->Data<QuarnEngine::Keyframe>();
    const float expected[2][4] = {{0, 0, 0, 0.5f}, {2, 1, 0.5f, 0}};
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(k[i].m_Time, expected[i][0]);
        EXPECT_EQ(k[i].m_Value, expected[i][1]);
        EXPECT_EQ(k[i].m_InTangent, expected[i][2]);
        EXPECT_EQ(k[i].m_OutTangent, expected[i][3]);
    }
    EXPECT_NEAR(evaluate(linear.Get(), 1.0f), 0.5f, 1e-6f);
    // Equal times: no check, the slope is not finite.
    managed::Ref<QuarnEngine::AnimationCurve> flat = QuarnEngine::AnimationCurve::Linear(1, 0, 1, 1);
    managed::Array* flatKeys = static_cast<managed::Array*>(getKeys(flat.Get()));
    EXPECT_FALSE(std::isfinite(flatKeys->Data<QuarnEngine::Keyframe>()[0].m_OutTangent));
    managed::Ref<QuarnEngine::AnimationCurve> ends = QuarnEngine::AnimationCurve::FlatEnds(0, 0, 1, 1);
    EXPECT_NEAR(evaluate(ends.Get(), 0.5f), 0.5f, 1e-6f);
    EXPECT_NEAR(evaluate(ends.Get(), 0.25f), 1.0f - evaluate(ends.Get(), 0.75f), 1e-6f);
}

void EventChecks();
TEST(ManagedAnimationEvent, FreshEventsGuardedGettersHashAndMarshalling)
{
    behaviourtest::EnsureStarted();
    EXPECT_EQ(Raised([] { EventChecks(); }), "");
}
void EventChecks()
{
    managed::Ref<QuarnEngine::AnimationEvent> e = managed::New<QuarnEngine::AnimationEvent>();
    EXPECT_EQ(e->m_FunctionName->GetLength(), 0);
    EXPECT_EQ(e->m_StringParameter->GetLength(), 0);
    EXPECT_FALSE(e->IsFiredByLegacy());
    EXPECT_FALSE(e->IsFiredByAnimator());
    behaviourtest::Logged().clear();
    EXPECT_EQ(e->GetAnimationState(), nullptr);
    EXPECT_EQ(e->GetAnimatorClipInfo(), nullptr);
    EXPECT_EQ(e->GetAnimatorStateInfo()[0], 0);
    EXPECT_EQ(behaviourtest::Logged().size(), 3u);
    behaviourtest::Logged().clear();
    e->m_Source = 1;
    EXPECT_TRUE(e->IsFiredByLegacy());
    e->GetAnimationState();
    EXPECT_TRUE(behaviourtest::Logged().empty());
    e->m_Source = 2;
    EXPECT_TRUE(e->IsFiredByAnimator());
    e->GetAnimatorClipInfo();
    EXPECT_TRUE(behaviourtest::Logged().empty());

    e->m_FunctionName = managed::String::NewUTF8("Step");
    e->m_Time = 0.5f;
    const int32_t nameHash = e->m_FunctionName->GetHashCode();
    EXPECT_EQ(e->GetHashCode(), int32_t(uint32_t(nameHash) * 33u + 0x3F000000u));
    e->m_FunctionName = nullptr;
    EXPECT_EQ(Raised([&] { e->GetHashCode(); }), "NullReferenceException:");
    const std::string refused = std::string("ArgumentException:") + QuarnEngine::kAnimationEventMarshalMessage;
    EXPECT_EQ(Raised([&] { QuarnEngine::AnimationEvent::MarshalToNative(e.Get(), nullptr); }), refused);
    EXPECT_EQ(Raised([&] { QuarnEngine::AnimationEvent::MarshalFromNative(nullptr, e.Get()); }), refused);
}
} // namespace animationscriptingapitests
