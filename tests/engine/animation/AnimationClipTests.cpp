#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/ClipMuscle.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Messages.h"
#include "tests/engine/animation/ClipTestSupport.h"

namespace AnimationClipTests
{
using cliptest::DestroyClip;
using cliptest::LogCapture;
using cliptest::MotionUserObject;
using cliptest::NewClip;

class ClipFixture : public ::testing::Test
{
protected:
    void SetUp() override { clip = NewClip("Walk"); ASSERT_NE(clip, nullptr); }
    void TearDown() override
    {
        if (clip != nullptr)
            DestroyClip(clip);
        SetAnimationClipLegacyHook(nullptr);
        SetFindHumanCurveFunction(nullptr);
    }
    void AddFloatCurve(float first, float last)
    {
        FloatCurve c;
        c.curve.AddKey(KeyframeT<float>(first, 0.0f));
        c.curve.AddKey(KeyframeT<float>(last, 1.0f));
        clip->GetFloatCurves().push_back(c);
        clip->ClipWasModified(false);
    }
    kinemo::ClipMuscleConstant* AttachMuscleClip(float start, float stop)
    {
        void* memory = clip->GetClipAllocator().Allocate(sizeof(kinemo::ClipMuscleConstant), 16);
        kinemo::ClipMuscleConstant* c = new (memory) kinemo::ClipMuscleConstant();
        c->m_StartTime = start;
        c->m_StopTime = stop;
        clip->SetMuscleClip(c, 1024);
        clip->ClipWasModified(false);
        return c;
    }
    AnimationClip* clip = nullptr;
};

TEST_F(ClipFixture, NewClipFieldsAndRange)
{
    EXPECT_EQ(clip->GetSampleRate(), 60.0f);
    EXPECT_FALSE(clip->IsCompressed());
    EXPECT_TRUE(clip->GetUseHighQualityCurve());
    EXPECT_EQ(clip->GetWrapMode(), 0);
    EXPECT_FALSE(clip->IsLegacy());
    EXPECT_EQ(clip->GetMuscleClipPointer(), nullptr);
    EXPECT_TRUE(clip->GetLegacyStates().empty());
    EXPECT_EQ(clip->GetRange(), AnimationClip::Range(0.0f, 1.0f));
    EXPECT_EQ(clip->GetLength(), 1.0f);
    EXPECT_FALSE(clip->IsLooping());
    EXPECT_TRUE(clip->IsEmpty());
    EXPECT_FALSE(clip->IsHumanMotion());
    EXPECT_EQ(clip->GetAverageDuration(), 0.0f);
    dynamic_array<int32_t> clips = clip->CollectAnimationClips();
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0], clip->GetInstanceID());
}

TEST_F(ClipFixture, RangeFromCurvesAndEvents)
{
    AddFloatCurve(0.5f, 2.0f);
    EXPECT_EQ(clip->GetRange(), AnimationClip::Range(0.5f, 2.0f));
    EXPECT_EQ(clip->GetLength(), 2.0f);
    AnimationEvent e;
    e.time = 3.0f;
    clip->AddEvent(e);
    EXPECT_EQ(clip->GetRange(), AnimationClip::Range(0.5f, 3.0f));
    ASSERT_EQ(clip->GetEvents().size(), 1u);
    // Only the first and the last event count, and only when finite: an event at infinity
    // (sorted last) leaves the curves' end.
    e.time = std::numeric_limits<float>::infinity();
    clip->AddEvent(e);
    EXPECT_EQ(clip->GetRange(), AnimationClip::Range(0.5f, 2.0f));
    ASSERT_EQ(clip->GetEvents().size(), 2u);
    EXPECT_EQ(clip->GetEvents()[0].time, 3.0f);
    e.time = 0.1f;
    clip->AddEvent(e);
    EXPECT_EQ(clip->GetRange(), AnimationClip::Range(0.1f, 2.0f));
    EXPECT_EQ(clip->GetEvents()[0].time, 0.1f);
}

TEST_F(ClipFixture, ObjectReferenceCurveShowsItsLastKeyForOneFrame)
{
    clip->SetSampleRate(30.0f);
    PPtrCurve c;
    c.curve.push_back(PPtrKeyframe{1.0f, PPtr<Object>()});
    clip->GetPPtrCurves().push_back(c);
    clip->ClipWasModified(false);
    const AnimationClip::Range r = clip->GetRange();
    EXPECT_EQ(r.first, 1.0f);
    EXPECT_FLOAT_EQ(r.second, 1.0f + 1.0f / 30.0f);
}

TEST_F(ClipFixture, MuscleClipRangeUnlessLegacy)
{
    AttachMuscleClip(0.2f, 1.5f);
    EXPECT_EQ(clip->GetRange(), AnimationClip::Range(0.2f, 1.5f));
    EXPECT_FLOAT_EQ(clip->GetAverageDuration(), 1.3f);
    // Legacy: the flag alone changes nothing until the range is recomputed.
    clip->SetLegacy(true);
    EXPECT_EQ(clip->GetRange(), AnimationClip::Range(0.2f, 1.5f));
    clip->ClipWasModified(false);
    EXPECT_EQ(clip->GetRange(), AnimationClip::Range(0.0f, 1.0f));
    EXPECT_TRUE(clip->IsEmpty()); // no value deltas
    EXPECT_TRUE(clip->HasMuscleClip());
    // Changing the rate drops the muscle clip and the binding table.
    clip->GetBindingConstant().genericBindings.push_back(GenericBinding());
    clip->GetBindingConstant().pptrCurveMapping.push_back(PPtr<Object>());
    clip->SetSampleRate(24.0f);
    EXPECT_FALSE(clip->HasMuscleClip());
    EXPECT_EQ(clip->GetMuscleClipPointer(), nullptr);
    EXPECT_FALSE(clip->GetClipAllocator().HasBlocks());
    EXPECT_TRUE(clip->GetBindingConstant().genericBindings.empty());
    EXPECT_TRUE(clip->GetBindingConstant().pptrCurveMapping.empty());
}

TEST_F(ClipFixture, SetEventsSortsByTimeAndAcceptsTheClipsOwnArray)
{
    AnimationEvent events[3];
    const float times[3] = {2.0f, 0.5f, 1.0f};
    for (int i = 0; i < 3; ++i)
    {
        events[i].time = times[i];
        events[i].intParameter = i;
    }
    clip->SetEvents(events, 3);
    ASSERT_EQ(clip->GetEvents().size(), 3u);
    EXPECT_EQ(clip->GetEvents()[0].intParameter, 1);
    EXPECT_EQ(clip->GetEvents()[2].intParameter, 0);
    EXPECT_EQ(clip->GetRange(), AnimationClip::Range(0.5f, 2.0f));
    clip->SetEvents(clip->GetEvents().data(), clip->GetEvents().size());
    EXPECT_EQ(clip->GetEvents().size(), 3u);
    EXPECT_EQ(clip->GetEvents()[1].time, 1.0f);
}

TEST_F(ClipFixture, SpeedsOfTheMuscleClip)
{
    kinemo::ClipMuscleConstant* c = AttachMuscleClip(0.0f, 1.0f);
    c->m_AverageSpeed = kinemo::math::float3{3, 0, 4, 0};
    c->m_AverageAngularSpeed = 2.0f;
    c->m_LoopTime = true;
    EXPECT_EQ(clip->GetAverageSpeed().z, 4.0f);
    EXPECT_FLOAT_EQ(clip->GetApparentSpeed(), 10.0f); // 5 x (1 + 1)
    EXPECT_TRUE(clip->IsLooping());
    EXPECT_FALSE(clip->IsHumanMotion());
    c->m_IndexArray[14] = 0;
    EXPECT_TRUE(clip->IsHumanMotion());
}

TEST_F(ClipFixture, FrameRatesBelowTheMinimumAreRefused)
{
    const float rates[] = {0.0f, -5.0f, std::nanf("")};
    for (float rate : rates)
    {
        LogCapture log;
        clip->SetSampleRate(rate);
        EXPECT_EQ(log.Count("Framerate of 0 or less is not allowed"), 1) << rate;
        ASSERT_FALSE(log.Entries().empty());
        EXPECT_EQ(log.Entries()[0].instanceID, clip->GetInstanceID());
        EXPECT_EQ(clip->GetSampleRate(), 60.0f);
    }
}

TEST_F(ClipFixture, ChangesReachTheUsers)
{
    AddFloatCurve(0.0f, 2.0f);
    MotionUserObject user;
    clip->AddObjectUser(user.users);
    clip->SetName("Walk");
    EXPECT_TRUE(user.received.empty()); // same name: nothing
    clip->SetName("Run");
    ASSERT_EQ(user.received.size(), 1u);
    EXPECT_EQ(user.received[0], Messages::kOnDidModifyMotion.messageID);
    clip->SetLegacy(true);
    clip->SetWrapMode(2);
    EXPECT_EQ(user.received.size(), 1u);
    clip->SetSampleRate(30.0f);
    EXPECT_EQ(user.received.size(), 2u);
    // An event that does not move the end of a non-legacy clip is not announced.
    clip->SetLegacy(false);
    AnimationEvent e;
    e.time = 0.5f;
    clip->AddEvent(e);
    EXPECT_EQ(user.received.size(), 2u);
    e.time = 4.0f;
    clip->AddEvent(e);
    EXPECT_EQ(user.received.size(), 3u);
    clip->PostLoad(kDidLoadFromDisk);
    EXPECT_EQ(user.received.size(), 4u);
    DestroyClip(clip);
    clip = nullptr;
    ASSERT_EQ(user.received.size(), 5u);
    EXPECT_EQ(user.received[4], Messages::kOnDidDeleteMotion.messageID);
    EXPECT_EQ(user.users.size(), 0u);
}

namespace legacyhook
{
struct Call
{
    AnimationClip* clip;
    size_t states;
};
std::vector<Call> calls;
void Record(AnimationClip* clip, ClipStateList& states)
{
    calls.push_back({clip, states.size()});
}
} // namespace legacyhook

TEST_F(ClipFixture, DeletingAClipReleasesItsLegacyStates)
{
    ClipStateListNode states[3];
    for (ClipStateListNode& node : states)
        clip->GetLegacyStates().push_back(node);
    EXPECT_EQ(clip->GetLegacyStates().size(), 3u);
    legacyhook::calls.clear();
    SetAnimationClipLegacyHook(legacyhook::Record);
    clip->EnsureQuaternionContinuity();
    ASSERT_EQ(legacyhook::calls.size(), 1u);
    EXPECT_EQ(legacyhook::calls[0].clip, clip);
    DestroyClip(clip);
    clip = nullptr;
    ASSERT_EQ(legacyhook::calls.size(), 2u);
    EXPECT_EQ(legacyhook::calls[1].clip, nullptr);
    EXPECT_EQ(legacyhook::calls[1].states, 3u);
    for (ClipStateListNode& node : states)
        EXPECT_FALSE(node.IsInList());
}

TEST_F(ClipFixture, QuaternionContinuityFlipsSignsWithoutAnnouncing)
{
    QuaternionCurve c;
    c.curve.AddKey(KeyframeT<Quaternionf>(0.0f, Quaternionf(0, 0, 0, 1)));
    c.curve.AddKey(KeyframeT<Quaternionf>(1.0f, Quaternionf(0, 0, 0, -1)));
    clip->GetRotationCurves().push_back(c);
    MotionUserObject user;
    clip->AddObjectUser(user.users);
    clip->EnsureQuaternionContinuity();
    // The first key is compared with the last one, every other key with the one before.
    EXPECT_EQ(clip->GetRotationCurves()[0].curve.GetKey(0).value.w, -1.0f);
    EXPECT_EQ(clip->GetRotationCurves()[0].curve.GetKey(1).value.w, -1.0f);
    EXPECT_TRUE(user.received.empty());
}

TEST_F(ClipFixture, HumanMotionFromAnimatorFloatCurves)
{
    FloatCurve c;
    c.attribute = "Spine Front-Back";
    c.classID = &TypeStorage::Animator;
    clip->GetFloatCurves().push_back(c);
    EXPECT_FALSE(clip->IsHumanMotion()); // no hook, or no curve names built yet
    SetFindHumanCurveFunction([](uint32_t) { return 20; });
    EXPECT_TRUE(clip->IsHumanMotion());
    SetFindHumanCurveFunction([](uint32_t) { return 13; });
    EXPECT_FALSE(clip->IsHumanMotion());
}

TEST_F(ClipFixture, NegativeKeyTimesAreReportedOncePerCompression)
{
    for (int i = 0; i < 2; ++i)
    {
        QuaternionCurve c;
        c.curve.AddKey(KeyframeT<Quaternionf>(-0.5f, Quaternionf(0, 0, 0, 1)));
        c.curve.AddKey(KeyframeT<Quaternionf>(0.5f, Quaternionf(0, 0, 0, 1)));
        clip->GetRotationCurves().push_back(c);
    }
    LogCapture log;
    dynamic_array<CompressedAnimationCurve> out(kMemTempAlloc);
    clip->CompressRotationCurves(out);
    EXPECT_EQ(out.size(), 2u);
    EXPECT_EQ(log.Count("Animation Clip Walk contains negative time keys. This may cause your animation to look "
                        "wrong, as negative time keys are not supported in compressed animation clips!"),
              1);
}

TEST(ClipOverridePair, EffectiveClipFallsBackToTheBase)
{
    AnimationClip* base = NewClip("Base");
    AnimationClip* over = NewClip("Override");
    ClipOverridePair pair{PPtr<AnimationClip>(base), PPtr<AnimationClip>(over)};
    EXPECT_EQ(pair.GetEffectiveClip().GetInstanceID(), over->GetInstanceID());
    const int32_t overID = over->GetInstanceID();
    DestroyClip(over);
    EXPECT_EQ(pair.GetOverrideClip().GetInstanceID(), overID);
    EXPECT_EQ(pair.GetEffectiveClip().GetInstanceID(), base->GetInstanceID());
    DestroyClip(base);
}
} // namespace AnimationClipTests
