#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/legacy/Animation.h"
#include "engine/animation/legacy/AnimationState.h"
#include "engine/animation/legacy/LegacyAnimationModule.h"
#include "engine/animation/legacy/LegacyCurveTargets.h"
#include "engine/animation/module/PropertyBindingCache.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/GameManager.h"
#include "engine/object/TypeRegistry.h"
#include "engine/player/services/GameObjectQueries.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/animation/legacy/LegacyCurveTargets.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/TimeManager.h"
#include "tests/engine/animation/ClipTestSupport.h"
#include "tests/engine/animation/module/ModuleTestSupport.h"

namespace AnimationComponentTests
{
// A renderer as the legacy component sees it (registered under the mesh renderer class): whether
// it is visible, and one material object per slot.
class FakeRenderer : public Component
{
public:
    explicit FakeRenderer(MemLabelId label) : Component(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::MeshRenderer; }
    bool visible = false;
    std::vector<Object*> materials;
};
Object* ProduceFakeRenderer(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) FakeRenderer(label);
}
// What the material hooks received.
struct MaterialWrite
{
    Object* material;
    int kind;
    int32_t id;
    int component;
    float value;
};
std::vector<MaterialWrite> gMaterialWrites;
int32_t FakePropertyID(const char* name)
{
    return std::strcmp(name, "_Unknown") == 0 ? -1 : int32_t(std::strlen(name)) + 100;
}
void InstallFakeRendererHooks()
{
    GameObjectQueryHooks queries = GetGameObjectQueryHooks();
    queries.shaderPropertyNameToID = &FakePropertyID;
    SetGameObjectQueryHooks(queries);
    GetLegacyRendererHooks().isVisibleInScene = [](Object& r) { return static_cast<FakeRenderer&>(r).visible; };
    GetLegacyRendererHooks().materialCount = [](Object& r) { return int(static_cast<FakeRenderer&>(r).materials.size()); };
    GetLegacyRendererHooks().materialInstance = [](Object& r, int i) { return static_cast<FakeRenderer&>(r).materials[size_t(i)]; };
    GetLegacyMaterialHooks().setFloat = [](Object& m, int32_t id, float v) { gMaterialWrites.push_back({&m, 10, id, 0, v}); };
    GetLegacyMaterialHooks().setColorComponent = [](Object& m, int32_t id, int c, float v) {
        gMaterialWrites.push_back({&m, 11, id, c, v});
    };
    GetLegacyMaterialHooks().setTextureScaleOffsetComponent = [](Object& m, int32_t id, int c, float v) {
        gMaterialWrites.push_back({&m, 12, id, c, v});
    };
}
void RemoveFakeRendererHooks()
{
    GameObjectQueryHooks queries = GetGameObjectQueryHooks();
    queries.shaderPropertyNameToID = nullptr;
    SetGameObjectQueryHooks(queries);
    GetLegacyRendererHooks() = LegacyRendererHooks();
    GetLegacyMaterialHooks() = LegacyMaterialHooks();
    gMaterialWrites.clear();
}

using cliptest::LogCapture;

double gNow = 0.0;
double Clock()
{
    return gNow;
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
int gFixedCalls = 0;
int gFrameCalls = 0;
void CountingFixed()
{
    ++gFixedCalls;
    UpdateFixedStepAnimations();
}
void CountingFrame()
{
    ++gFrameCalls;
    UpdateFrameAnimations();
}

class AnimationFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Animation::InitializeClass();
        InitializePropertyBindingCache();
        root = moduletest::MakeObject("Root");
        child = moduletest::MakeObject("Child", root);
        animation = static_cast<Animation*>(AddComponentOfType(*root, &TypeStorage::Animation));
        ASSERT_NE(animation, nullptr);
    }
    void TearDown() override
    {
        moduletest::DestroyHierarchy(root);
        for (AnimationClip* clip : clips)
            cliptest::DestroyClip(clip);
        Animation::CleanupClass();
        CleanupPropertyBindingCache();
    }
    // A legacy clip moving the child's local x from `from` to `to` over `length` seconds.
    AnimationClip* MakeClip(const char* name, float from, float to, float length = 1.0f, int32_t wrap = 0,
                            const char* path = "Child")
    {
        AnimationClip* clip = cliptest::NewClip(name);
        clip->SetLegacy(true);
        clip->SetWrapMode(wrap);
        Vector3Curve c;
        c.path = path;
        c.curve.AddKey(KeyframeT<Vector3f>(0.0f, Vector3f(from, 0, 0)));
        c.curve.AddKey(KeyframeT<Vector3f>(length, Vector3f(to, 0, 0)));
        clip->GetPositionCurves().push_back(c);
        clip->ClipWasModified(false);
        clips.push_back(clip);
        return clip;
    }
    AnimationClip* MakeRotationClip(const char* name, const Quaternionf& q)
    {
        AnimationClip* clip = cliptest::NewClip(name);
        clip->SetLegacy(true);
        QuaternionCurve c;
        c.path = "Child";
        c.curve.AddKey(KeyframeT<Quaternionf>(0.0f, q));
        c.curve.AddKey(KeyframeT<Quaternionf>(1.0f, q));
        clip->GetRotationCurves().push_back(c);
        clip->ClipWasModified(false);
        clips.push_back(clip);
        return clip;
    }
    void UseClips(std::initializer_list<AnimationClip*> list)
    {
        std::vector<PPtr<AnimationClip>> refs;
        for (AnimationClip* c : list)
            refs.push_back(PPtr<AnimationClip>(c));
        animation->SetClips(refs);
    }
    float ChildX() { return child->GetTransform().GetLocalPosition().x; }

    GameObject* root = nullptr;
    GameObject* child = nullptr;
    Animation* animation = nullptr;
    std::vector<AnimationClip*> clips;
};

// ---- layer weights

TEST(LegacyLayerWeights, TopLayersTakeWeightFirstAndSumsAreNormalised)
{
    struct Case
    {
        std::vector<int32_t> layers;
        std::vector<float> weights;
        std::vector<float> expected;
    } cases[] = {
        {{0, 0}, {1.0f, 1.0f}, {0.5f, 0.5f}},
        {{1, 0}, {1.0f, 1.0f}, {1.0f, 0.0f}},
        {{1, 0}, {0.25f, 1.0f}, {0.25f, 0.75f}},
        {{0}, {0.3f}, {1.0f}},
        {{2, 1, 0}, {0.5f, 0.5f, 1.0f}, {0.5f, 0.25f, 0.25f}},
    };
    for (const Case& c : cases)
    {
        std::vector<AnimationState> states(c.layers.size());
        std::vector<AnimationState*> pointers;
        bool qualifies[8];
        float out[8];
        for (size_t i = 0; i < states.size(); ++i)
        {
            states[i].SetLayer(c.layers[i]);
            states[i].SetWeight(c.weights[i]);
            pointers.push_back(&states[i]);
            qualifies[i] = true;
        }
        ComputeLayerWeights(pointers.data(), int(pointers.size()), qualifies, out);
        for (size_t i = 0; i < states.size(); ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-5f) << "case with " << states.size() << " states, state " << i;
    }
}

// ---- blending

TEST_F(AnimationFixture, TwoStatesOfOneLayerBlendHalfAndHalfAndAWeightOfOneStateAloneDrivesFully)
{
    UseClips({MakeClip("A", 0.0f, 0.0f), MakeClip("B", 2.0f, 2.0f)});
    AnimationState* a = animation->GetState("A");
    AnimationState* b = animation->GetState("B");
    a->SetEnabled(true);
    a->SetWeight(1.0f);
    b->SetEnabled(true);
    b->SetWeight(1.0f);
    animation->Sample();
    EXPECT_NEAR(ChildX(), 1.0f, 1e-5f);
    b->SetEnabled(false);
    a->SetWeight(0.3f);
    animation->Sample();
    EXPECT_NEAR(ChildX(), 0.0f, 1e-5f);
    ASSERT_EQ(animation->GetAnimatedTransforms().size(), 1u);
    EXPECT_EQ(animation->GetAnimatedTransforms()[0], &child->GetTransform());
    EXPECT_EQ(animation->GetAnimatedChannels(), 1);
}

TEST_F(AnimationFixture, QuaternionsOfOppositeHemispheresAreFlippedBeforeAdding)
{
    const Quaternionf q = EulerToQuaternion(Vector3f(0.0f, 1.0f, 0.0f));
    UseClips({MakeRotationClip("A", q), MakeRotationClip("B", -q)});
    for (const char* name : {"A", "B"})
    {
        animation->GetState(name)->SetEnabled(true);
        animation->GetState(name)->SetWeight(1.0f);
    }
    animation->Sample();
    const Quaternionf r = child->GetTransform().GetLocalRotation();
    EXPECT_NEAR(std::fabs(Dot(r, q)), 1.0f, 1e-5f);
}

TEST_F(AnimationFixture, AdditiveWeightIsClampedToOneAndTheFirstKeyIsTheRest)
{
    UseClips({MakeClip("Base", 1.0f, 1.0f), MakeClip("Add", 0.0f, 3.0f), MakeClip("Still", 5.0f, 5.0f)});
    AnimationState* base = animation->GetState("Base");
    base->SetEnabled(true);
    base->SetWeight(1.0f);
    AnimationState* add = animation->GetState("Add");
    add->SetEnabled(true);
    add->SetWeight(2.0f);
    add->SetBlendMode(1);
    add->SetTime(1.0);
    AnimationState* still = animation->GetState("Still");
    still->SetEnabled(true);
    still->SetWeight(1.0f);
    still->SetBlendMode(1);
    animation->Sample();
    EXPECT_NEAR(ChildX(), 4.0f, 1e-4f);
}

TEST_F(AnimationFixture, TheThirtyThirdBlendedStateSwitchesToTheSlowPath)
{
    std::vector<PPtr<AnimationClip>> refs;
    for (int i = 0; i < 33; ++i)
        refs.push_back(PPtr<AnimationClip>(MakeClip(("S" + std::to_string(100 + i)).c_str(), float(i), float(i))));
    animation->SetClips(refs);
    ASSERT_EQ(animation->GetStateCount(), 33);
    for (int i = 0; i < 32; ++i)
    {
        animation->GetStateAtIndex(i)->SetEnabled(true);
        animation->GetStateAtIndex(i)->SetWeight(1.0f);
    }
    animation->Sample();
    EXPECT_TRUE(animation->BuildActiveStateList());
    EXPECT_NEAR(ChildX(), 15.5f, 1e-3f);
    for (AnimationState* s : animation->GetStates())
    {
        s->SetEnabled(true);
        s->SetWeight(1.0f);
    }
    animation->Sample();
    EXPECT_FALSE(animation->BuildActiveStateList());
    EXPECT_NEAR(ChildX(), 16.0f, 1e-3f);
}

TEST_F(AnimationFixture, ACurveBindsOnlyToAValueOfItsOwnKind)
{
    // A float curve naming a transform channel shares the channel's value with the position
    // curve; it is not evaluated as a vector curve (nor the other way round).
    AnimationClip* clip = MakeClip("A", 2.0f, 2.0f);
    FloatCurve stray;
    stray.path = "Child";
    stray.attribute = "m_LocalPosition";
    stray.classID = &TypeStorage::Transform;
    stray.curve.AddKey(KeyframeT<float>(0.0f, 7.0f));
    clip->GetFloatCurves().push_back(stray);
    clip->ClipWasModified(false);
    UseClips({clip});
    animation->Play("A");
    animation->Sample();
    ASSERT_EQ(animation->GetBindings().size(), 1u);
    EXPECT_NEAR(ChildX(), 2.0f, 1e-5f);
    // A curve whose keys lie at no finite time binds to no state.
    AnimationClip* nowhere = MakeClip("B", 5.0f, 5.0f);
    nowhere->GetPositionCurves()[0].curve.m_Curve[0].time = std::numeric_limits<float>::infinity();
    nowhere->ClipWasModified(false);
    animation->AddClip(nowhere, "B");
    animation->Play("B");
    animation->Sample();
    EXPECT_EQ(animation->GetState("B")->GetBoundCurves()[0], nullptr);
}

TEST_F(AnimationFixture, DestroyingABoundTargetRebindsAtTheNextSample)
{
    UseClips({MakeClip("A", 3.0f, 3.0f)});
    animation->Play("A");
    animation->Sample();
    ASSERT_EQ(animation->GetBindings().size(), 1u);
    EXPECT_EQ(animation->GetBindings()[0].kind, uint32_t(kLegacyLocalPosition));
    moduletest::DestroyHierarchy(child);
    child = moduletest::MakeObject("Child", root);
    animation->Sample();
    EXPECT_EQ(animation->GetBindings()[0].target, &child->GetTransform());
    EXPECT_NEAR(ChildX(), 3.0f, 1e-5f);
}

// ---- playing

TEST_F(AnimationFixture, PlayStopsTheOtherStatesOfTheLayerOnly)
{
    UseClips({MakeClip("A", 0, 1), MakeClip("B", 0, 1), MakeClip("C", 0, 1)});
    animation->GetState("C")->SetLayer(1);
    animation->Play("A");
    animation->Play("C");
    EXPECT_TRUE(animation->Play("B"));
    EXPECT_FALSE(animation->GetState("A")->GetEnabled());
    EXPECT_EQ(animation->GetState("A")->GetWeight(), 0.0f);
    EXPECT_TRUE(animation->GetState("B")->GetEnabled());
    EXPECT_TRUE(animation->GetState("C")->GetEnabled());
    LogCapture log;
    EXPECT_TRUE(animation->Play("Missing"));
    EXPECT_TRUE(log.ContainsPart("The animation state Missing could not be played because it couldn't be found!"));
}

TEST_F(AnimationFixture, CrossFadeFadesTheOthersOutAndStopsThem)
{
    UseClips({MakeClip("A", 0, 1, 5.0f, kLegacyWrapLoop), MakeClip("B", 0, 1, 5.0f, kLegacyWrapLoop)});
    animation->Play("A");
    animation->UpdateAnimation(0.0);
    animation->CrossFade("B", 0.3f, Animation::kStopSameLayer);
    animation->UpdateAnimation(0.15);
    EXPECT_NEAR(animation->GetState("B")->GetWeight(), 0.5f, 1e-3f);
    EXPECT_NEAR(animation->GetState("A")->GetWeight(), 0.5f, 1e-3f);
    animation->UpdateAnimation(0.4);
    EXPECT_NEAR(animation->GetState("B")->GetWeight(), 1.0f, 1e-5f);
    EXPECT_FALSE(animation->GetState("A")->GetEnabled());
}

TEST_F(AnimationFixture, QueuedPlayStartsBehindAOnceStateAndNeverBehindALoopingOne)
{
    UseClips({MakeClip("Once", 0, 1, 0.5f, kLegacyWrapOnce), MakeClip("Next", 0, 1, 1.0f, kLegacyWrapOnce)});
    animation->Play("Once");
    animation->UpdateAnimation(0.0);
    AnimationState* clone = animation->PlayQueued("Next", Animation::kCompleteOthers, Animation::kStopSameLayer);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetName(), core::string("Next - Queued Clone"));
    EXPECT_TRUE(animation->IsPlaying("Next") == false);
    animation->UpdateAnimation(0.3);
    EXPECT_FALSE(clone->GetEnabled());
    animation->UpdateAnimation(0.6);
    EXPECT_TRUE(clone->GetEnabled());
    EXPECT_TRUE(animation->IsPlaying("Next"));
    EXPECT_TRUE(animation->GetQueue().empty());

    animation->Stop();
    animation->SetWrapMode(kLegacyWrapLoop);
    animation->Play("Once");
    animation->UpdateAnimation(1.0);
    AnimationState* behindLoop = animation->PlayQueued("Next", Animation::kCompleteOthers, Animation::kStopSameLayer);
    for (double t = 1.5; t < 4.0; t += 0.5)
        animation->UpdateAnimation(t);
    EXPECT_FALSE(behindLoop->GetEnabled());
    animation->Stop("Once");
    animation->UpdateAnimation(4.5);
    EXPECT_TRUE(behindLoop->GetEnabled());
}

TEST_F(AnimationFixture, CrossFadeQueuedStartsWhenTheFadeCoversWhatRemains)
{
    UseClips({MakeClip("A", 0, 1, 1.0f, kLegacyWrapOnce), MakeClip("B", 0, 1, 1.0f, kLegacyWrapOnce)});
    animation->Play("A");
    animation->UpdateAnimation(0.0);
    AnimationState* clone = animation->CrossFadeQueued("B", 0.2f, Animation::kCompleteOthers, Animation::kStopSameLayer);
    animation->UpdateAnimation(0.7);
    EXPECT_FALSE(clone->GetEnabled());
    animation->UpdateAnimation(0.85);
    EXPECT_TRUE(clone->GetEnabled());
}

TEST_F(AnimationFixture, StoppingByNameStopsItsQueuedClonesAndDropsTheirEntries)
{
    UseClips({MakeClip("A", 0, 1, 1.0f, kLegacyWrapLoop), MakeClip("B", 0, 1)});
    animation->Play("A");
    AnimationState* running = animation->PlayQueued("B", 2, Animation::kStopAll);
    ASSERT_NE(running, nullptr);
    EXPECT_TRUE(running->GetEnabled());
    animation->PlayQueued("B", Animation::kCompleteOthers, Animation::kStopSameLayer);
    EXPECT_EQ(animation->GetQueue().size(), 1u);
    animation->Stop("B");
    EXPECT_FALSE(running->GetEnabled());
    EXPECT_TRUE(animation->GetQueue().empty());
    EXPECT_FALSE(animation->IsPlaying("B"));
    animation->UpdateAnimation(0.1);
    // The running clone was destroyed; the waiting one stays in the list, disabled.
    EXPECT_EQ(animation->GetStateCount(), 3);
}

TEST_F(AnimationFixture, AOnceStateIsSampledOneLastTimeAtItsStop)
{
    UseClips({MakeClip("A", 0.0f, 2.0f, 1.0f, kLegacyWrapOnce)});
    animation->Play("A");
    animation->UpdateAnimation(0.0);
    animation->UpdateAnimation(0.5);
    EXPECT_NEAR(ChildX(), 1.0f, 1e-4f);
    animation->UpdateAnimation(1.3);
    EXPECT_FALSE(animation->GetState("A")->GetEnabled());
    EXPECT_NEAR(ChildX(), 2.0f, 1e-4f);
}

TEST_F(AnimationFixture, SyncLayerOnceAndAddClipCopiesAndReplaces)
{
    animation->SyncLayer(2);
    animation->SyncLayer(0);
    animation->SyncLayer(2);
    EXPECT_EQ(animation->GetSyncedLayers(), (std::vector<int32_t>{0, 2}));

    AnimationClip* source = MakeClip("Source", 0.0f, 3.0f, 3.0f);
    source->SetSampleRate(10.0f);
    animation->AddClip(source, "Source");
    EXPECT_TRUE(animation->GetOwnedClips().empty());
    animation->GetStateCount();
    animation->AddClip(source, "Part", 10, 20);
    ASSERT_EQ(animation->GetOwnedClips().size(), 1u);
    AnimationState* part = animation->GetState("Part");
    ASSERT_NE(part, nullptr);
    EXPECT_NE(part->GetClip(), source);
    EXPECT_NEAR(part->GetClip()->GetLength(), 1.0f, 1e-5f);
    animation->AddClip(source, "Part");
    EXPECT_EQ(animation->GetClipCount(), 2);
    EXPECT_EQ(animation->GetOwnedClips().size(), 2u);
    EXPECT_NEAR(animation->GetState("Part")->GetClip()->GetLength(), 3.0f, 1e-5f);

    AnimationClip* notLegacy = cliptest::NewClip("Plain");
    clips.push_back(notLegacy);
    LogCapture log;
    animation->AddClip(notLegacy, "Plain");
    EXPECT_EQ(log.Count("The AnimationClip 'Plain' used by the Animation component 'Root' must be marked as Legacy."), 1);
    EXPECT_EQ(animation->GetClipCount(), 2);

    animation->RemoveClip(core::string("Part"));
    EXPECT_EQ(animation->GetClipCount(), 1);
    EXPECT_EQ(animation->GetState("Part"), nullptr);
    animation->RemoveClip(source);
    EXPECT_EQ(animation->GetClipCount(), 0);
}

// ---- culling and the update lists

TEST_F(AnimationFixture, CulledComponentLeavesTheListAndJoinsAndUpdatesWhenVisible)
{
    UseClips({MakeClip("A", 0.0f, 2.0f, 1.0f, kLegacyWrapLoop)});
    animation->SetCullingType(3);
    EXPECT_EQ(animation->GetCullingType(), 1);
    animation->Play("A");
    EXPECT_FALSE(animation->IsInUpdateList());
    animation->SetVisible(true);
    EXPECT_TRUE(animation->IsInUpdateList());
    EXPECT_EQ(CountAnimationUpdateList(false), 1);
    animation->SetCullingType(0);
    EXPECT_TRUE(animation->IsInUpdateList());
    animation->SetAnimatePhysics(true);
    EXPECT_EQ(CountAnimationUpdateList(false), 0);
    EXPECT_EQ(CountAnimationUpdateList(true), 1);
}

TEST_F(AnimationFixture, AFixedStepComponentUpdatesOnEveryFixedStepWithTheFixedClock)
{
    for (auto& slot : PlayerLoopCallbacks.slots)
        slot = nullptr;
    gNow = 10.0;
    TimeManager time(kMemDefault, &Clock);
    time.Reset();
    time.ResetTime(true);
    time.SetFixedDeltaTime(0.02f);
    SetManagerPtr(kTimeManagerSlot, &time);
    PlayerLoopCallbacks[kUpdateTime] = &UpdateTime;
    SetPlayerLoopFixedStepQuery(&StepFixed);
    // Two frames settle the clock.
    gNow += 0.1;
    PlayerLoop();
    gNow += 0.1;
    PlayerLoop();
    UseClips({MakeClip("A", 0.0f, 100.0f, 100.0f, kLegacyWrapLoop)});
    animation->SetAnimatePhysics(true);
    animation->Play("A");
    ASSERT_EQ(CountAnimationUpdateList(true), 1);
    PlayerLoopCallbacks[kLegacyAnimationFixedUpdate] = &CountingFixed;
    PlayerLoopCallbacks[kLegacyAnimationUpdate] = &CountingFrame;
    gFixedCalls = gFrameCalls = 0;
    animation->GetState("A")->SetLastUpdateTime(time.GetFixedTime());
    const double before = time.GetFixedTime();
    gNow += 0.061;
    PlayerLoop();
    EXPECT_EQ(gFixedCalls, 3) << time.GetCurTime() << " " << time.GetFixedTime() << " " << before;
    EXPECT_EQ(gFrameCalls, 1);
    EXPECT_NEAR(animation->GetState("A")->GetLastUpdateTime(), time.GetFixedTime(), 1e-9);
    EXPECT_NEAR(animation->GetState("A")->GetTime(), time.GetFixedTime() - before, 1e-4);

    // While the world is not playing this frame neither slot advances anything.
    const double stateTime = animation->GetState("A")->GetTime();
    UpdateFixedStepAnimations();
    UpdateFrameAnimations();
    EXPECT_EQ(animation->GetState("A")->GetTime(), stateTime);

    PlayerLoopCallbacks[kUpdateTime] = nullptr;
    SetPlayerLoopFixedStepQuery(nullptr);
    SetManagerPtr(kTimeManagerSlot, nullptr);
}

TEST_F(AnimationFixture, RendererEventsDriveTheCulling)
{
    InstallFakeRendererHooks();
    FakeRenderer* renderer = static_cast<FakeRenderer*>(AddComponentOfType(*child, &TypeStorage::MeshRenderer));
    ASSERT_NE(renderer, nullptr);
    UseClips({MakeClip("A", 0.0f, 2.0f, 1.0f, kLegacyWrapLoop)});
    animation->SetCullingType(1);
    animation->Play("A");
    ASSERT_EQ(animation->GetCullingRenderers().size(), 1u);
    EXPECT_FALSE(animation->IsInUpdateList());
    animation->UpdateAnimation(0.5);
    const double before = animation->GetState("A")->GetTime();
    // Invisible: no list, no time passes for the states.
    EXPECT_EQ(CountAnimationUpdateList(false), 0);
    // Became visible: joins the list and is updated at once.
    renderer->visible = true;
    Object::InvokeEventCallbacks(renderer, 0);
    EXPECT_TRUE(animation->IsInUpdateList());
    EXPECT_NE(animation->GetState("A")->GetLastUpdateTime(), 0.5);
    (void)before;
    renderer->visible = false;
    Object::InvokeEventCallbacks(renderer, 1);
    EXPECT_FALSE(animation->IsVisible());
    EXPECT_FALSE(animation->IsInUpdateList());
    // A renderer that goes removes itself.
    DestroyObjectImmediate(renderer);
    EXPECT_TRUE(animation->GetCullingRenderers().empty());
    RemoveFakeRendererHooks();
}

TEST_F(AnimationFixture, MaterialCurvesWriteTheRenderersOwnMaterialsAndIndicesAreChecked)
{
    InstallFakeRendererHooks();
    FakeRenderer* renderer = static_cast<FakeRenderer*>(AddComponentOfType(*child, &TypeStorage::MeshRenderer));
    AnimationClip* materialClip = cliptest::NewClip("Glow");
    clips.push_back(materialClip);
    Object* material = cliptest::NewClip("MaterialStandIn");
    clips.push_back(static_cast<AnimationClip*>(material));
    renderer->materials.push_back(material);
    materialClip->SetLegacy(true);
    for (const char* attribute : {"_Glow", "_Color.g", "_MainTex_ST.s.y", "[3]._Color.r", "_Unknown.r"})
    {
        FloatCurve c;
        c.path = "Child";
        c.attribute = attribute;
        c.classID = &TypeStorage::Material;
        c.curve.AddKey(KeyframeT<float>(0.0f, 0.5f));
        c.curve.AddKey(KeyframeT<float>(1.0f, 0.5f));
        materialClip->GetFloatCurves().push_back(c);
    }
    materialClip->ClipWasModified(false);
    UseClips({materialClip});
    animation->Play("Glow");
    animation->Sample();
    // Index 3 is past the renderer's one material, and an unknown property binds nothing.
    ASSERT_EQ(gMaterialWrites.size(), 3u);
    int kinds = 0;
    for (const MaterialWrite& w : gMaterialWrites)
    {
        EXPECT_EQ(w.material, material);
        EXPECT_EQ(w.value, 0.5f);
        kinds |= 1 << (w.kind - 10);
        if (w.kind != 10)
        {
            EXPECT_EQ(w.component, 1);
        }
    }
    EXPECT_EQ(kinds, 7);
    RemoveFakeRendererHooks();
}

TEST_F(AnimationFixture, FieldCurvesWriteAndNotifyEachTargetOnce)
{
    moduletest::TestComponent* target = moduletest::AddTestComponent(*child);
    AnimationClip* fields = cliptest::NewClip("Fields");
    clips.push_back(fields);
    fields->SetLegacy(true);
    for (const char* attribute : {"m_Intensity", "m_Flag"})
    {
        FloatCurve c;
        c.path = "Child";
        c.attribute = attribute;
        c.classID = &TypeStorage::Light;
        c.curve.AddKey(KeyframeT<float>(0.0f, 0.75f));
        c.curve.AddKey(KeyframeT<float>(1.0f, 0.75f));
        fields->GetFloatCurves().push_back(c);
    }
    fields->ClipWasModified(false);
    UseClips({fields});
    animation->Play("Fields");
    target->postLoads = 0;
    animation->Sample();
    EXPECT_EQ(target->m_Intensity, 0.75f);
    EXPECT_TRUE(target->m_Flag);
    EXPECT_EQ(target->postLoads, 1);
    EXPECT_EQ(target->lastPostLoadMode, 0x10);
}

TEST_F(AnimationFixture, ModuleStartUpWiresTheClipHookAndCleanUpUndoesIt)
{
    EXPECT_EQ(GetAnimationClipLegacyHook(), &OnLegacyClipChanged);
    EXPECT_NE(GetAnimationUpdateLists(), nullptr);
    EXPECT_EQ(PlayerLoopCallbacks[kLegacyAnimationFixedUpdate], &UpdateFixedStepAnimations);
    EXPECT_EQ(PlayerLoopCallbacks[kLegacyAnimationUpdate], &UpdateFrameAnimations);
    // A clip edit reaches the states that play it (their range follows the clip).
    AnimationClip* clip = MakeClip("A", 0, 1, 1.0f);
    UseClips({clip});
    AnimationState* state = animation->GetState("A");
    ASSERT_NE(state, nullptr);
    clip->GetPositionCurves()[0].curve.AddKey(KeyframeT<Vector3f>(3.0f, Vector3f(0, 0, 0)));
    clip->ClipWasModified(false);
    EXPECT_EQ(state->GetClipStop(), 3.0f);
    // The renames of the older stored names are registered for the class.
    EXPECT_TRUE(GetFieldRenames().Contains("Animation", "m_AnimatePhysics", "m_PlayFixedFrameRate"));
    EXPECT_TRUE(GetFieldRenames().Contains("Animation", "m_AnimateOnlyIfVisible", "m_AnimateIfVisible"));
    GetLegacyTypeTreeCache();
    Animation::CleanupClass();
    EXPECT_EQ(GetAnimationClipLegacyHook(), nullptr);
    EXPECT_EQ(GetAnimationUpdateLists(), nullptr);
    EXPECT_EQ(GetIAnimationStateNetworkProvider(), nullptr);
    EXPECT_EQ(PlayerLoopCallbacks[kLegacyAnimationUpdate], nullptr);
    EXPECT_FALSE(animation->IsInUpdateList());
    Animation::InitializeClass();
}

// ---- services

TEST_F(AnimationFixture, NetworkStatesBuildTheStatesAndClampThePeersCount)
{
    UseClips({MakeClip("A", 0, 1, 1.0f, kLegacyWrapLoop), MakeClip("B", 0, 1)});
    IAnimationStateNetworkProvider* provider = GetIAnimationStateNetworkProvider();
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->GetNetworkAnimationStateCount(*animation), 2);
    NetworkAnimationState in[5] = {};
    in[0].enabled = 1;
    in[0].weight = 0.5f;
    in[0].time = 2.25f;
    in[1].weight = 0.75f;
    for (int i = 2; i < 5; ++i)
        in[i].enabled = 1;
    provider->SetNetworkAnimationStates(*animation, in, 5);
    AnimationState* a = animation->GetState("A");
    EXPECT_TRUE(a->GetEnabled());
    EXPECT_EQ(a->GetTime(), 2.25);
    EXPECT_NEAR(a->GetWrappedTime(), 0.25f, 1e-5f);
    EXPECT_EQ(animation->GetState("B")->GetWeight(), 0.75f);
    NetworkAnimationState out[5];
    for (NetworkAnimationState& r : out)
        r.weight = -7.0f;
    provider->GetNetworkAnimationStates(*animation, out, 5);
    EXPECT_EQ(out[0].enabled, 1);
    EXPECT_EQ(out[0].time, 2.25f);
    EXPECT_EQ(out[1].weight, 0.75f);
    EXPECT_EQ(out[2].weight, -7.0f);
}

TEST_F(AnimationFixture, RemoveByNameMatchesAStateMadeFromAnotherClipUnderThatName)
{
    AnimationClip* source = MakeClip("Source", 0, 1);
    animation->AddClip(source, "Source");
    animation->GetStateCount();
    animation->AddClip(source, "Renamed");
    RemoveByName byName(core::string("Renamed"));
    EXPECT_TRUE(byName.ShouldRemoveState(animation->GetState("Renamed")));
    EXPECT_FALSE(byName.ShouldRemoveClip(source));
    RemoveByPtr byPtr(source);
    EXPECT_TRUE(byPtr.ShouldRemoveState(animation->GetState("Source")));
    EXPECT_FALSE(byPtr.ShouldRemoveState(nullptr));
}

// ---- stored form

bool ReadWithTree(Animation& object, const TypeTree& tree, dynamic_array<uint8_t>& buffer)
{
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer transfer;
    transfer.SetRenameTable(&GetFieldRenames());
    transfer.InitRead(tree.Root(), 0, buffer.size(), 0);
    transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
    transfer.BeginTransfer("Base", "Animation", nullptr, 0);
    object.Transfer(transfer);
    transfer.EndTransfer();
    const bool ok = !transfer.GetCachedReader().IsOutOfBounds();
    transfer.GetCachedReader().End();
    return ok;
}

// The version-2 layout: a visibility flag in place of the culling type, under the old name of
// the physics flag.
struct Version2Fields
{
    bool onlyIfVisible;
    template <class T>
    void Transfer(T& transfer, Animation& a)
    {
        static_cast<Behaviour&>(a).Behaviour::Transfer(transfer);
        transfer.SetVersion(2);
        int32_t clip = 0;
        std::vector<PPtr<AnimationClip>> list;
        PPtr<AnimationClip> none;
        transfer.Transfer(none, "m_Animation");
        transfer.Transfer(list, "m_Animations");
        transfer.Align();
        int32_t wrap = 2;
        transfer.Transfer(wrap, "m_WrapMode");
        bool play = false, physics = true;
        transfer.Transfer(play, "m_PlayAutomatically");
        transfer.Transfer(physics, "m_PlayFixedFrameRate");
        transfer.Transfer(onlyIfVisible, "m_AnimateIfVisible");
        transfer.Align();
        (void)clip;
    }
};

TEST_F(AnimationFixture, StoredFormRoundTripsAndConvertsOlderData)
{
    UseClips({MakeClip("A", 0, 1)});
    animation->SetWrapMode(kLegacyWrapLoop);
    animation->SetPlayAutomatically(false);
    animation->SetAnimatePhysics(true);
    animation->SetCullingType(1);
    dynamic_array<uint8_t> bytes = moduletest::WriteObject(*animation);
    Animation* copy = static_cast<Animation*>(AddComponentOfType(*child, &TypeStorage::Animation));
    ASSERT_TRUE(moduletest::ReadObject(*copy, bytes));
    EXPECT_EQ(copy->GetClips().size(), 1u);
    EXPECT_EQ(copy->GetWrapMode(), kLegacyWrapLoop);
    EXPECT_FALSE(copy->GetPlayAutomatically());
    EXPECT_TRUE(copy->GetAnimatePhysics());
    EXPECT_EQ(copy->GetCullingType(), 1);

    // Culling types 2 and 3 read as 1, others as stored; the culling type is the last 4 bytes.
    for (int32_t stored : {3, 5})
    {
        dynamic_array<uint8_t> patched = bytes;
        std::memcpy(patched.data() + patched.size() - 4, &stored, 4);
        ASSERT_TRUE(moduletest::ReadObject(*copy, patched));
        EXPECT_EQ(copy->GetCullingType(), stored == 3 ? 1 : 5);
    }

    // The type tree: version 3, leaf sizes, and the two alignment marks.
    {
        TypeTree tree(kMemTypeTree);
        GenerateTypeTree(*animation, tree, 0);
        EXPECT_EQ(tree.GetNodes()[0].m_Version, 3);
        const auto node = [&](const char* name) { return tree.GetNodes()[size_t(cliptest::FindNode(tree, name))]; };
        EXPECT_EQ(node("m_WrapMode").m_ByteSize, 4);
        EXPECT_EQ(node("m_PlayAutomatically").m_ByteSize, 1);
        EXPECT_EQ(node("m_CullingType").m_ByteSize, 4);
        EXPECT_NE(node("m_AnimatePhysics").m_MetaFlag & kAlignBytesFlag, 0u);
        // The serializers mark the aligned field itself (the list), as for every stored list.
        EXPECT_NE(node("m_Animations").m_MetaFlag & kAlignBytesFlag, 0u);
        const int animations = cliptest::FindNode(tree, "m_Animations");
        EXPECT_EQ(std::string(tree.GetString(tree.GetNodes()[size_t(animations) + 1].m_NameStrOffset)), "Array");
    }

    // An empty clip list: a zero count, then "m_WrapMode" at the next 4-byte boundary.
    animation->SetClips({});
    dynamic_array<uint8_t> empty = moduletest::WriteObject(*animation);
    EXPECT_EQ(empty.size(), bytes.size() - 12);

    for (bool visible : {true, false})
    {
        TypeTree tree(kMemTypeTree);
        Version2Fields v2{visible};
        {
            TypeTreeBuildTransfer build(0, tree, animation, int32_t(sizeof(Animation)));
            build.BeginTransfer("Base", "Animation", animation, 0);
            v2.Transfer(build, *animation);
            build.EndTransfer();
        }
        dynamic_array<uint8_t> data;
        {
            MemoryCacheWriter cacher(data);
            BinaryWriteTransfer write(0, -2, 0);
            write.GetCachedWriter().InitWrite(cacher);
            v2.Transfer(write, *animation);
            write.GetCachedWriter().CompleteWriting();
        }
        copy->SetCullingType(visible ? 0 : 1);
        copy->SetAnimatePhysics(false);
        ASSERT_TRUE(ReadWithTree(*copy, tree, data));
        EXPECT_EQ(copy->GetCullingType(), visible ? 1 : 0);
        EXPECT_TRUE(copy->GetAnimatePhysics());
        EXPECT_EQ(copy->GetWrapMode(), 2);
    }
}
} // namespace AnimationComponentTests

namespace AnimationComponentTests
{
void RegisterFakeRendererClass()
{
    ClassImplementation renderer;
    renderer.factory = ProduceFakeRenderer;
    renderer.size = int32_t(sizeof(FakeRenderer));
    SetClassImplementation(TypeStorage::MeshRenderer, renderer);
}
const bool gFakeRendererRegistered = cliptest::AddClipTestClassRegistration(&RegisterFakeRendererClass);
} // namespace AnimationComponentTests
