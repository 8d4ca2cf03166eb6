#include <cmath>
#include "tests/engine/audio/source/AudioSourceTestSupport.h"

namespace audiosourcespatialtests
{
using namespace audiosourcetestsupport;

// The steady level of a source at `position` heard by a listener at the origin (left, right).
struct Level
{
    float left, right;
};

class AudioSourceSpatialTest : public AudioSourceTest
{
protected:
    Level Hear(const Vector3f& position, float minDistance)
    {
        AudioSource* source = AddSource(MakeGO("speaker", position), m_Clip);
        source->SetMinDistance(minDistance);
        source->Play(0.0);
        Frame();
        Frame();
        std::vector<float> out = Mix(2048);
        Level level = {ChannelRMS(out, 0, 1024), ChannelRMS(out, 1, 1024)};
        source->Stop(true);
        Mix(256);
        return level;
    }
    void SetUp() override
    {
        AudioSourceTest::SetUp();
        AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
        m_Clip = MakeClip(16384);
    }
    AudioClip* m_Clip = nullptr;
};

TEST_F(AudioSourceSpatialTest, ASourceToTheRightIsLouderOnTheRight)
{
    // Min distance 10: no attenuation at 10 units, so only the panning differs.
    Level right = Hear(Vector3f(10, 0, 0), 10.0f);
    Level left = Hear(Vector3f(-10, 0, 0), 10.0f);
    Level ahead = Hear(Vector3f(0, 0, 10), 10.0f);
    EXPECT_GT(right.right, 0.1f);
    // Fully to one side: the far speaker gets under a third of the near one's level.
    EXPECT_LT(right.left, 0.33f * right.right);
    EXPECT_NEAR(left.left, right.right, 0.01f);
    EXPECT_NEAR(left.right, right.left, 0.01f);
    // A centred source is heard alike on both sides, below the panned source's near side.
    EXPECT_NEAR(ahead.left, ahead.right, 0.01f);
    EXPECT_GT(right.right, ahead.right);
    EXPECT_LT(right.left, ahead.left);
}

TEST_F(AudioSourceSpatialTest, LogarithmicRolloffAtFourIsAQuarterOfOne)
{
    Level one = Hear(Vector3f(0, 0, 1), 1.0f);
    Level four = Hear(Vector3f(0, 0, 4), 1.0f);
    ASSERT_GT(one.left, 0.05f);
    EXPECT_NEAR(four.left / one.left, 0.25f, 0.01f);
    EXPECT_NEAR(four.right / one.right, 0.25f, 0.01f);
}

TEST_F(AudioSourceSpatialTest, SpatialBlendAndStereoPan)
{
    // Far to the left, where the 3D level would be 1/50 of the near level.
    auto hear = [&](float blend, float pan) {
        AudioSource* source = AddSource(MakeGO("speaker", Vector3f(-50, 0, 0)), m_Clip);
        Keyframe key(0.0f, blend);
        source->m_PanLevelCustomCurve.Assign(&key, &key + 1);
        source->SetStereoPan(pan);
        source->Play(0.0);
        Frame();
        Frame();
        std::vector<float> out = Mix(2048);
        Level level = {ChannelRMS(out, 0, 1024), ChannelRMS(out, 1, 1024)};
        source->Stop(true);
        Mix(256);
        return level;
    };
    Level near = Hear(Vector3f(0, 0, 1), 1.0f);
    Level flat = hear(0.0f, 0.0f);
    Level right = hear(0.0f, 1.0f);
    Level far = hear(1.0f, 0.0f);
    Level half = hear(0.5f, 0.0f);
    // 2D: no distance attenuation and no direction, centred.
    EXPECT_NEAR(flat.left, near.left, 0.01f);
    EXPECT_NEAR(flat.right, near.right, 0.01f);
    // Stereo pan to the right.
    EXPECT_GT(right.right, 0.1f);
    EXPECT_LT(right.left, 0.33f * right.right);
    // 3D: attenuated to 1/50 and on the left.
    EXPECT_NEAR(std::hypot(far.left, far.right) / std::hypot(near.left, near.right), 1.0f / 50.0f, 0.01f);
    EXPECT_GT(far.left, far.right);
    // Half way: the attenuation is blended linearly (a gain of 0.51), the direction half way to
    // the left (the output's pan law gives a side direction a little more power than the front).
    const float ratio = std::hypot(half.left, half.right) / std::hypot(near.left, near.right);
    EXPECT_GT(ratio, 0.5f);
    EXPECT_LT(ratio, 0.65f);
    EXPECT_GT(half.left, half.right);
    EXPECT_LT(half.left / half.right, far.left / far.right);
}

TEST_F(AudioSourceSpatialTest, RolloffModesAtDistance)
{
    AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 0)), nullptr);
    struct Case
    {
        int mode;
        float rolloffScale, minDistance, maxDistance, distance, expected;
    };
    const Case cases[] = {
        {0, 1.0f, 1.0f, 500.0f, 0.5f, 1.0f},        // clamped to 1
        {0, 1.0f, 1.0f, 500.0f, 4.0f, 0.25f},
        {0, 2.0f, 1.0f, 500.0f, 4.0f, 1.0f / 7.0f}, // d' = 1 + 2 * 3
        {0, 1.0f, 0.0f, 500.0f, 3.0f, 0.0f},        // min distance 0 silences
        {1, 1.0f, 2.0f, 2.0f, 10.0f, 1.0f},         // min = max: no attenuation
        {1, 1.0f, 0.0f, 10.0f, 5.0f, 0.5f},
        {1, 1.0f, 0.0f, 10.0f, 20.0f, 0.0f},
        {2, 1.0f, 1.0f, 0.0f, 3.0f, 1.0f},          // max distance 0: custom gives 1
        {2, 1.0f, 0.0f, 10.0f, 5.0f, 0.5f},         // keys (0, 1), (1, 0) at half way
        {7, 1.0f, 1.0f, 10.0f, 5.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        manager->m_RolloffScale = c.rolloffScale;
        source->m_RolloffMode = c.mode;
        source->m_MinDistance = c.minDistance;
        source->m_MaxDistance = c.maxDistance;
        EXPECT_NEAR(source->CalculateRolloff(c.distance), c.expected, 1e-5f) << c.mode << " " << c.distance;
    }
    manager->m_RolloffScale = 1.0f;
}

TEST_F(AudioSourceSpatialTest, ReverbMixDopplerAndCurvesInTheCache)
{
    GameObject* go = MakeGO("speaker", Vector3f(10, 0, 0));
    AudioSource* source = AddSource(go, nullptr);
    struct Case
    {
        float mix;
        int32_t level;
    };
    const Case cases[] = {{1.0625f, 625}, {1.5f, 1000}, {0.5f, -602}, {0.0f, -602}, {1.0f, 0}};
    for (const Case& c : cases)
    {
        Keyframe key(0.0f, c.mix);
        source->m_ReverbZoneMixCustomCurve.Assign(&key, &key + 1);
        source->UpdateParameterCache();
        EXPECT_EQ(source->GetParameterCache().reverbLevel, c.level) << c.mix;
    }
    EXPECT_FLOAT_EQ(source->GetParameterCache().distance, 10.0f);

    // Spread and blend by normalised distance: max 20, distance 10 evaluates at 0.5.
    source->m_MaxDistance = 20.0f;
    Keyframe spread[2] = {Keyframe(0.0f, 0.0f), Keyframe(1.0f, 1.0f)};
    spread[0].outSlope = spread[1].inSlope = 1.0f;
    source->m_SpreadCustomCurve.Assign(spread, spread + 2);
    source->UpdateParameterCache();
    EXPECT_NEAR(source->GetParameterCache().spread, 180.0f, 0.01f);

    // Receding at the speed of sound along the line of sight: the pitch floor.
    GetAudioSourcePhysicsHooks().getRigidbodyVelocity = [](GameObject&, Vector3f* v) {
        *v = Vector3f(340.0f, 0.0f, 0.0f);
        return true;
    };
    source->UpdateParameterCache();
    EXPECT_FLOAT_EQ(source->GetParameterCache().dopplerPitch, 0.000001f);
    source->m_DopplerLevel = 0.0f;
    source->UpdateParameterCache();
    EXPECT_EQ(source->GetParameterCache().dopplerPitch, 1.0f);
    GetAudioSourcePhysicsHooks().getRigidbodyVelocity = nullptr;
}

TEST_F(AudioSourceSpatialTest, MinDistanceZeroSilencesWithoutKitErrors)
{
    AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 2)), m_Clip);
    source->SetMinDistance(0.0f);
    audiotestsupport::LoggedMessages().clear();
    source->Play(0.0);
    Frame();
    Frame();
    EXPECT_EQ(FirstAudibleFrame(Mix(2048)), -1);
    EXPECT_TRUE(audiotestsupport::LoggedMessages().empty());
}

TEST_F(AudioSourceTest, WithoutAListenerTheDistanceIsZero)
{
    AudioSource* source = AddSource(MakeGO("speaker", Vector3f(30, 0, 0)), nullptr);
    source->UpdateParameterCache();
    EXPECT_EQ(source->GetParameterCache().distance, 0.0f);
    EXPECT_EQ(source->GetParameterCache().attenuation, 1.0f);
    EXPECT_FLOAT_EQ(source->GetParameterCache().relativePosition.z, 1.0f);
}

TEST_F(AudioSourceTest, VelocityModeResolvesOnceFromTheHierarchy)
{
    static bool s_ParentHasBody = true;
    static GameObject* s_Parent = nullptr;
    GameObject* parent = MakeGO("body", Vector3f(0, 0, 0));
    s_Parent = parent;
    GameObject* child = MakeGO("speaker", Vector3f(0, 0, 0));
    child->QueryTransform()->SetParent(parent->QueryTransform(), LocalValuesStay);
    GetAudioSourcePhysicsHooks().hasRigidbody = [](GameObject& go) { return s_ParentHasBody && &go == s_Parent; };
    AudioSource* source = AddSource(child, MakeClip(100));
    source->Play(0.0);
    Frame();
    EXPECT_EQ(source->GetVelocityUpdateMode(), 1);
    s_ParentHasBody = false;
    Frame();
    EXPECT_EQ(source->GetVelocityUpdateMode(), 1);
    GetAudioSourcePhysicsHooks().hasRigidbody = nullptr;
}

TEST_F(AudioSourceTest, RoutingFollowsTheBypassAndVolumeFlags)
{
    AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 0)), MakeClip(100));
    float wave[64];
    for (float& w : wave)
        w = 7.0f;
    source->GetOutputData(wave, 64, 0);
    source->GetSpectrumData(wave, 64, 0, 0);
    for (float w : wave)
        EXPECT_EQ(w, 0.0f);
    source->CreateOutputGroups();
    FMOD::ChannelGroup* parent = nullptr;
    source->GetDryGroup()->getParentGroup(&parent);
    EXPECT_EQ(parent, source->GetWetGroup());
    source->GetWetGroup()->getParentGroup(&parent);
    EXPECT_EQ(parent, manager->GetChannelGroup_FX_UseVolume());

    source->SetBypassEffects(true);
    source->GetDryGroup()->getParentGroup(&parent);
    EXPECT_EQ(parent, manager->GetChannelGroup_FX_UseVolume());
    source->SetBypassEffects(false);
    source->GetDryGroup()->getParentGroup(&parent);
    EXPECT_EQ(parent, source->GetWetGroup());

    struct Case
    {
        bool bypassListener, ignoreVolume;
        FMOD::ChannelGroup* expected;
    };
    const Case cases[] = {{false, true, manager->GetChannelGroup_FX_IgnoreVolume()},
                          {false, false, manager->GetChannelGroup_FX_UseVolume()},
                          {true, true, manager->GetChannelGroup_NoFX_IgnoreVolume()},
                          {true, false, manager->GetChannelGroup_NoFX_UseVolume()}};
    for (const Case& c : cases)
    {
        source->SetBypassListenerEffects(c.bypassListener);
        source->SetIgnoreListenerVolume(c.ignoreVolume);
        source->GetWetGroup()->getParentGroup(&parent);
        EXPECT_EQ(parent, c.expected) << c.bypassListener << c.ignoreVolume;
    }
    // A mixer group that gives no group falls back to the manager's groups.
    source->SetOutputMixerGroupID(12345);
    source->GetWetGroup()->getParentGroup(&parent);
    EXPECT_EQ(parent, manager->GetChannelGroup_NoFX_UseVolume());
}

TEST_F(AudioSourceTest, AmbisonicParametersRefuseIndicesOutOfRange)
{
    AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 0)), nullptr);
    float value = 0.0f;
    EXPECT_FALSE(source->GetAmbisonicDecoderFloat(0, &value));
    // No decoder configured: the block has no parameters, so every index is out of range.
    EXPECT_FALSE(source->SetAmbisonicDecoderFloat(0, 1.0f));
    EXPECT_FALSE(source->GetAmbisonicDecoderFloat(-1, &value));
    EXPECT_FALSE(source->GetAmbisonicDecoderFloat(0, nullptr));
    EXPECT_FALSE(source->SetSpatializerFloat(0, 1.0f));
    EXPECT_FALSE(source->GetSpatializerFloat(0, &value));
}

TEST_F(AudioSourceTest, ListenerVelocityAndPosition)
{
    GameObject* go = MakeGO("ears", Vector3f(1, 2, 3));
    AudioListener* listener = AddListener(go);
    EXPECT_EQ(listener->GetVelocity().x, 0.0f);
    EXPECT_EQ(listener->GetVelocity().y, 0.0f);
    EXPECT_EQ(listener->GetVelocity().z, 0.0f);
    EXPECT_FLOAT_EQ(listener->GetPosition().y, 2.0f);
    EXPECT_EQ(AudioListener::GetActiveListener(), listener);
    Frame();
    EXPECT_EQ(listener->GetVelocityUpdateMode(), 2);
    go->QueryTransform()->SetPosition(Vector3f(2, 2, 3));
    Frame();
    // Without a time manager the frame delta counts as one second.
    EXPECT_FLOAT_EQ(listener->GetVelocity().x, 1.0f);
    listener->SetEnabled(false);
    EXPECT_EQ(AudioListener::GetActiveListener(), nullptr);
}
} // namespace audiosourcespatialtests
