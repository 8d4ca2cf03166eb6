#include <cmath>
#include <limits>
#include "engine/animation/director/DirectorManager.h"
#include "engine/animation/director/PlayableGraph.h"
#include "engine/audio/playables/AudioClipPlayable.h"
#include "engine/core/memory/MemoryMacros.h"
#include "tests/engine/audio/source/AudioSourceTestSupport.h"

namespace audioplayabletests
{
using namespace audiosourcetestsupport;
using audiotestsupport::WasLogged;

class AudioPlayableTest : public AudioSourceTest
{
protected:
    void SetUp() override
    {
        AudioSourceTest::SetUp();
        CreateDirectorManager();
        m_Graph = PlayableGraph::Create(GetDirectorManager());
        m_Graph->Play();
        GetDirectorManager().ProcessCommands();
        m_Output = CreateAudioPlayableOutput(m_Graph, "audio");
        ASSERT_TRUE(m_Graph->IsPlaying());
        // A clock that is not zero.
        Mix(1024);
    }
    void TearDown() override
    {
        PlayableGraph::Destroy(m_Graph->GetHandle());
        GetDirectorManager().ProcessCommands();
        DestroyDirectorManager();
        AudioSourceTest::TearDown();
    }
    uint64_t Clock()
    {
        unsigned hi = 0, lo = 0;
        manager->GetFMODSystem()->getDSPClock(&hi, &lo);
        return (uint64_t(hi) << 32) | lo;
    }
    AudioClipPlayable* Clip(AudioClip* clip, bool looped = false)
    {
        AudioClipPlayable* p = CreateAudioClipPlayable(m_Graph);
        p->SetDuration(1000.0);
        if (p->GetOutputCount() == 0)
            p->SetOutputCount(1);
        p->SetClip(clip);
        p->SetLooped(looped);
        return p;
    }
    // One evaluation: every playable counts as visited, the output gets the clock, then the apply.
    void Apply(uint64_t clock = ~uint64_t(0))
    {
        ++m_Graph->frameId;
        for (Playable* p = m_Graph->firstPlayable; p != nullptr; p = p->listNext)
            p->lastFrameId = m_Graph->frameId;
        EvaluationFrame frame;
        frame.clockData = clock == ~uint64_t(0) ? Clock() : clock;
        frame.clockRate = Rate();
        m_Output->PrepareEvaluate(frame);
        dynamic_array<PlayableOutput*> outputs(kMemTempAlloc);
        outputs.push_back(m_Output);
        AudioPlayableOutput::OnApplyFMOD(outputs);
    }
    // A clip whose sample i is i / 4 (of full scale 32768), so a position shows in the level.
    AudioClip* RampClip(int frames, int rate)
    {
        std::vector<uint8_t> wav = ConstantWav(0, frames, rate);
        for (int i = 0; i < frames; ++i)
        {
            const uint16_t v = uint16_t(i / 4);
            wav[44 + size_t(i) * 2] = uint8_t(v);
            wav[44 + size_t(i) * 2 + 1] = uint8_t(v >> 8);
        }
        return ClipFromWav(wav, frames, rate);
    }
    AudioClip* ClipFromWav(const std::vector<uint8_t>& wav, int frames, int rate)
    {
        std::string path = m_Folder + "/clip" + std::to_string(40 + m_RampCounter++ % 20) + ".sounddata";
        FILE* file = fopen(path.c_str(), "wb");
        fwrite(wav.data(), 1, wav.size(), file);
        fclose(file);
        AudioClip* clip = static_cast<AudioClip*>(Object::Produce(TypeOf<AudioClip>(), 0, kMemAudio, 0));
        clip->m_Resource.source = path.c_str();
        clip->m_Resource.offset = 0;
        clip->m_Resource.size = wav.size();
        clip->m_Channels = 1;
        clip->m_Frequency = rate;
        clip->m_Length = float(frames) / float(rate);
        clip->m_Legacy3D = true;
        clip->PostLoad(0);
        m_Objects.push_back(clip->GetInstanceID());
        return clip;
    }
    // The clip position the output started at, from the ramp's level d1 and d2 frames after the
    // start (once the group's gain has settled): out[first + d] is g (p + d x step) / 4.
    static double StartPosition(const std::vector<float>& out, long first, double step)
    {
        const double d1 = 2500.0 * step, d2 = 3500.0 * step;
        const double v1 = out[size_t(first + 2500) * 2], v2 = out[size_t(first + 3500) * 2];
        return v2 > v1 ? (v1 * d2 - v2 * d1) / (v2 - v1) : -1.0;
    }
    int m_RampCounter = 0;

    static FMOD::ChannelGroup* ParentOf(FMOD::ChannelGroup* group)
    {
        FMOD::ChannelGroup* parent = nullptr;
        if (group != nullptr)
            group->getParentGroup(&parent);
        return parent;
    }
    static float MixOf(FMOD::ChannelGroup* group)
    {
        FMOD::DSP* head = nullptr;
        group->getDSPHead(&head);
        FMOD::DSPConnection* connection = nullptr;
        head->getOutput(0, nullptr, &connection);
        float mix = -1.0f;
        if (connection != nullptr)
            connection->getMix(&mix);
        return mix;
    }

    PlayableGraph* m_Graph = nullptr;
    AudioPlayableOutput* m_Output = nullptr;
};

// Speed 2 halves the start delay on the DSP clock and plays at pitch 2.
TEST_F(AudioPlayableTest, ClipWithSpeedTwoAndStartDelayStartsHalfTheDelayLaterAtPitchTwo)
{
    const int rate = Rate();
    ASSERT_EQ(rate, 48000);
    AudioClipPlayable* clip = Clip(MakeClip(16384, 96000));
    EXPECT_FALSE(clip->ConnectInput(nullptr, -1));
    m_Output->SetSourcePlayable(clip);
    EXPECT_TRUE(m_Output->NeedsRefresh());
    EvaluationFrame speed;
    speed.effectiveSpeed = 2.0f;
    clip->PrepareFrame(speed);
    EXPECT_TRUE(clip->NeedsReschedule());
    clip->SetStartDelay(1.0);
    Apply();
    EXPECT_FALSE(m_Output->NeedsRefresh());
    EXPECT_EQ(m_Output->GetDSPClock(), 0u);
    ASSERT_TRUE(clip->GetChannel().IsValid());
    EXPECT_EQ(clip->GetChannel()->m_Pitch, 2.0f);
    std::vector<float> out = Mix(unsigned(rate));
    EXPECT_EQ(FirstAudibleFrame(out), 24000);
    // Not a 3D voice without a target source: both speakers alike.
    EXPECT_NEAR(ChannelRMS(out, 0, 24100), ChannelRMS(out, 1, 24100), 1e-4f);
    EXPECT_TRUE(clip->IsChannelPlaying());
}

TEST_F(AudioPlayableTest, NewChannelLeadsByTwoThousandFortyEightSamplesAndSeeksAsFar)
{
    AudioClipPlayable* clip = Clip(RampClip(48000, 24000));
    m_Output->SetSourcePlayable(clip);
    Apply();
    ASSERT_TRUE(clip->GetChannel().IsValid());
    std::vector<float> out = Mix(8192);
    long first = FirstAudibleFrame(out);
    EXPECT_GE(first, 2048);
    EXPECT_LE(first, 2100);
    EXPECT_EQ(FirstAudibleFrame(std::vector<float>(out.begin(), out.begin() + 2048 * 2), 0.0f), -1);
    // 2048 / 48000 s at 24000 Hz: the clip starts 1024 samples in (half a sample per frame).
    EXPECT_NEAR(StartPosition(out, 2048, 0.5), 1024.0, 8.0);
}

TEST_F(AudioPlayableTest, TimeBeyondTheClipStartsLoopedClipsModuloTheirLength)
{
    struct Case
    {
        bool looped;
        double time;
        bool starts;
        unsigned position;
    };
    const Case cases[] = {
        {true, 2.5, true, 24000 + 2048},
        {false, 2.5, false, 0},
        {false, 0.5, true, 24000 + 2048},
        {false, -3.0, true, 2048},                                   // a negative time starts at 0
        {false, std::numeric_limits<double>::quiet_NaN(), true, 2048}, // so does NaN
    };
    for (const Case& c : cases)
    {
        AudioClipPlayable* clip = Clip(RampClip(48000, 48000), c.looped);
        clip->SetTime(c.time);
        clip->ProcessTime(0.0); // the time set this frame stands
        m_Output->SetSourcePlayable(clip);
        Apply();
        EXPECT_EQ(clip->GetChannel().IsValid(), c.starts) << c.time;
        std::vector<float> out = Mix(8192);
        if (c.starts)
        {
            EXPECT_EQ(FirstAudibleFrame(std::vector<float>(out.begin(), out.begin() + 2048 * 2), 0.0f), -1);
            EXPECT_NEAR(StartPosition(out, 2048, 1.0), double(c.position), 8.0) << c.time;
        }
        else
            EXPECT_EQ(FirstAudibleFrame(out), -1) << c.time;
        m_Graph->DestroyPlayable(clip->GetHandle());
        m_Graph->ProcessPendingDestroys();
    }
    EXPECT_EQ(AudioClipPlayable::TimeToSamplePosition(48000.0, 1e12), 0xFFFFFFFFu);
    EXPECT_EQ(AudioClipPlayable::TimeToSamplePosition(48000.0, -1.0), 0u);
}

TEST_F(AudioPlayableTest, DelaysCountDownWithPlayableTime)
{
    AudioClipPlayable* clip = Clip(MakeClip());
    clip->SetStartDelay(0.2);
    clip->ProcessTime(0.5);
    EXPECT_DOUBLE_EQ(clip->time, 0.3);
    EXPECT_EQ(clip->GetStartDelay(), 0.0);

    clip->SetPauseDelay(0.25);
    clip->ProcessTime(0.5);
    EXPECT_DOUBLE_EQ(clip->time, 0.55);
    EXPECT_EQ(clip->GetPauseDelay(), 0.0);
    EXPECT_EQ(clip->playState, kPlayStatePaused);

    clip->SetPauseDelay(1.0);
    clip->ProcessTime(0.25);
    EXPECT_DOUBLE_EQ(clip->GetPauseDelay(), 0.75);
    // A time set in this frame stands: no step, no delay change.
    clip->SetTime(4.0);
    clip->ProcessTime(0.5);
    EXPECT_EQ(clip->time, 4.0);
    EXPECT_DOUBLE_EQ(clip->GetPauseDelay(), 0.75);
}

TEST_F(AudioPlayableTest, TimeJumpsRestartAndStoppingSchedulesTheEnd)
{
    AudioClipPlayable* clip = Clip(RampClip(96000, 48000));
    m_Output->SetSourcePlayable(clip);
    Apply();
    ASSERT_TRUE(clip->GetChannel().IsValid());
    SoundChannelInstance* first = clip->GetChannel().GetInstance();
    Mix(4096);
    // Steady: the same channel goes on.
    Apply();
    EXPECT_EQ(clip->GetChannel().GetInstance(), first);

    clip->SetTime(1.0);
    Apply();
    ASSERT_TRUE(clip->GetChannel().IsValid());
    std::vector<float> restarted = Mix(8192);
    EXPECT_EQ(FirstAudibleFrame(std::vector<float>(restarted.begin(), restarted.begin() + 2048 * 2), 0.0f), -1);
    EXPECT_NEAR(StartPosition(restarted, 2048, 1.0), 48000.0 + 2048.0, 8.0);

    // The walk ends not playing: the channel's end is set at the current clock.
    clip->SetPlayState(kPlayStatePaused);
    const uint64_t clock = Clock();
    Apply(clock);
    unsigned hi = 1, lo = 1;
    clip->GetChannel()->getDelay(FMOD_DELAYTYPE_DSPCLOCK_END, &hi, &lo);
    EXPECT_EQ((uint64_t(hi) << 32) | lo, clock);
    Mix(256);
    EXPECT_EQ(FirstAudibleFrame(Mix(1024)), -1);
}

// The play-state notification stops the channel only when the graph stops; the player's pause
// always does.
TEST_F(AudioPlayableTest, GraphStopAndPlayerPauseStopTheChannel)
{
    AudioClipPlayable* clip = Clip(MakeClip(16384, 96000));
    m_Output->SetSourcePlayable(clip);
    Apply();
    ASSERT_TRUE(clip->GetChannel().IsValid());
    clip->OnPlayStateChanged(kPlayStatePaused); // paused inside a playing graph
    EXPECT_TRUE(clip->GetChannel().IsValid());
    m_Graph->Stop();
    clip->OnPlayStateChanged(kPlayStatePaused);
    EXPECT_FALSE(clip->GetChannel().IsValid());

    m_Graph->Play();
    GetDirectorManager().ProcessCommands();
    Apply();
    ASSERT_TRUE(clip->GetChannel().IsValid());
    clip->OnPlayerPauseChanged(false);
    EXPECT_TRUE(clip->GetChannel().IsValid());
    clip->OnPlayerPauseChanged(true);
    EXPECT_FALSE(clip->GetChannel().IsValid());
}

TEST_F(AudioPlayableTest, ClockZeroAppliesNothingAndKeepsTheRefresh)
{
    AudioClipPlayable* clip = Clip(MakeClip());
    m_Output->SetSourcePlayable(clip);
    Apply(0);
    EXPECT_TRUE(m_Output->NeedsRefresh());
    EXPECT_FALSE(clip->GetChannel().IsValid());
    EXPECT_EQ(clip->m_ChannelGroup, nullptr);
    // Not visited in this evaluation: nothing applied, the refresh is spent.
    ++m_Graph->frameId;
    EvaluationFrame frame;
    frame.clockData = Clock();
    frame.clockRate = Rate();
    m_Output->PrepareEvaluate(frame);
    dynamic_array<PlayableOutput*> outputs(kMemTempAlloc);
    outputs.push_back(m_Output);
    AudioPlayableOutput::OnApplyFMOD(outputs);
    EXPECT_FALSE(m_Output->NeedsRefresh());
    EXPECT_FALSE(clip->GetChannel().IsValid());
}

TEST_F(AudioPlayableTest, MixerGroupsFollowTheTreeAndItsInputCount)
{
    AudioSource* source = AddSource(MakeGO("target", Vector3f(0, 0, 1)), nullptr);
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    AudioMixerPlayable* mixer = CreateAudioMixerPlayable(m_Graph);
    mixer->SetDuration(1000.0);
    mixer->SetInputCount(2);
    AudioClipPlayable* a = Clip(MakeClip(8000, 96000), true);
    AudioClipPlayable* b = Clip(MakeClip(8000, 96000), true);
    ASSERT_TRUE(Playable::Connect(a, 0, mixer, 0));
    ASSERT_TRUE(Playable::Connect(b, 0, mixer, 1));
    mixer->SetInputWeight(0, 1.0f);
    mixer->SetInputWeight(1, 0.5f);
    m_Output->SetSourcePlayable(mixer);
    m_Output->SetTarget(source);
    EXPECT_EQ(m_Output->GetTarget(), source);
    Apply();

    ASSERT_NE(mixer->m_ChannelGroup, nullptr);
    EXPECT_TRUE(mixer->m_OwnsChannelGroup);
    EXPECT_EQ(ParentOf(mixer->m_ChannelGroup), source->GetDryGroup());
    ASSERT_TRUE(a->m_OwnsChannelGroup);
    ASSERT_TRUE(b->m_OwnsChannelGroup);
    EXPECT_EQ(ParentOf(a->m_ChannelGroup), mixer->m_ChannelGroup);
    EXPECT_EQ(ParentOf(b->m_ChannelGroup), mixer->m_ChannelGroup);
    EXPECT_TRUE(mixer->m_ApplyChainWeight);
    EXPECT_EQ(MixOf(a->m_ChannelGroup), 1.0f);
    EXPECT_EQ(MixOf(b->m_ChannelGroup), 1.0f);
    ASSERT_NE(mixer->GetDSP(), nullptr);
    EXPECT_NE(mixer->GetDSPConnection(), nullptr); // taken in the second walk, for the attenuation
    EXPECT_EQ(a->GetChannel()->m_Volume, 1.0f);
    EXPECT_EQ(b->GetChannel()->m_Volume, 0.5f);
    EXPECT_TRUE(source->IsInActiveList());
    void* userData = reinterpret_cast<void*>(7);
    a->m_ChannelGroup->getUserData(&userData);
    EXPECT_EQ(userData, nullptr);
    Frame();
    EXPECT_GT(ChannelRMS(Mix(8192), 0, 4096), 0.05f);

    // One input left: its own group goes, it plays in the mixer's group.
    Playable::Disconnect(mixer, 1);
    mixer->SetInputCount(1);
    m_Output->SetTarget(source); // a new refresh
    Apply();
    EXPECT_FALSE(a->m_OwnsChannelGroup);
    EXPECT_EQ(a->m_ChannelGroup, mixer->m_ChannelGroup);
    FMOD::ChannelGroup* channelGroup = nullptr;
    a->GetChannel()->m_FMODChannel->getChannelGroup(&channelGroup);
    EXPECT_EQ(channelGroup, mixer->m_ChannelGroup);
    EXPECT_EQ(MixOf(mixer->m_ChannelGroup), 1.0f);

    // Disconnecting the mixer's output takes the groups away and keeps its unit for reuse.
    FMOD::DSP* unit = mixer->GetDSP();
    mixer->DisconnectOutput(0);
    EXPECT_EQ(mixer->m_ChannelGroup, nullptr);
    EXPECT_EQ(a->m_ChannelGroup, nullptr);
    EXPECT_EQ(mixer->GetDSP(), unit);
    m_Output->SetTarget(nullptr);
    Apply();
    EXPECT_EQ(mixer->GetDSP(), unit);
    EXPECT_EQ(ParentOf(mixer->m_ChannelGroup), manager->GetChannelGroup_NoFX_UseVolume());
}

TEST_F(AudioPlayableTest, NoTargetPlaysIntoTheManagersUnfilteredGroup)
{
    AudioMixerPlayable* mixer = CreateAudioMixerPlayable(m_Graph);
    mixer->SetDuration(1000.0);
    mixer->SetInputCount(1);
    AudioClipPlayable* a = Clip(MakeClip(8000, 96000));
    ASSERT_TRUE(Playable::Connect(a, 0, mixer, 0));
    mixer->SetInputWeight(0, 1.0f);
    m_Output->SetSourcePlayable(mixer);
    Apply();
    EXPECT_EQ(ParentOf(mixer->m_ChannelGroup), manager->GetChannelGroup_NoFX_UseVolume());
    // A single input borrows the mixer's group.
    EXPECT_FALSE(a->m_OwnsChannelGroup);
    EXPECT_EQ(a->m_ChannelGroup, mixer->m_ChannelGroup);
    EXPECT_GE(FirstAudibleFrame(Mix(4096)), 0);
}
struct Visit
{
    Playable* node;
    AudioPlayable* parent;
    float attenuation;
    float chainWeight;
    bool mixed;
};
std::vector<Visit>& Visits()
{
    static std::vector<Visit> visits;
    return visits;
}
void RecordVisit(AudioTraversalData& d)
{
    Visits().push_back(Visit{d.curr, d.parentAudioPlayable, d.attenuation, d.chainWeight, d.mixed});
}

// The walk follows inputs through plain playables, skips empty inputs, multiplies weights up to
// the nearest audio node, and from a playable with several outputs takes only the input of the
// port that leads back.
TEST_F(AudioPlayableTest, TraversalCarriesWeightsAndFollowsTheOutputPort)
{
    AudioMixerPlayable* mixer = CreateAudioMixerPlayable(m_Graph);
    mixer->SetInputCount(2);
    Playable* plain = QUARN_NEW_ALIGNED(Playable, kMemDirector, 16)(kPlayableKindAny);
    m_Graph->AddPlayable(plain);
    if (plain->GetOutputCount() == 0)
        plain->SetOutputCount(1);
    plain->SetInputCount(1);
    AudioClipPlayable* clip = Clip(nullptr);
    ASSERT_TRUE(Playable::Connect(clip, 0, plain, 0));
    plain->SetInputWeight(0, 0.8f);
    ASSERT_TRUE(Playable::Connect(plain, 0, mixer, 0));
    mixer->SetInputWeight(0, 0.5f); // input 1 stays empty

    Visits().clear();
    AudioTraversalData data;
    data.curr = mixer;
    VisitAudioPlayables(RecordVisit, nullptr, data);
    ASSERT_EQ(Visits().size(), 2u);
    EXPECT_EQ(Visits()[0].node, mixer);
    EXPECT_EQ(Visits()[0].attenuation, 1.0f);
    EXPECT_TRUE(Visits()[0].mixed);
    EXPECT_EQ(Visits()[1].node, clip);
    EXPECT_EQ(Visits()[1].parent, mixer);
    EXPECT_FLOAT_EQ(Visits()[1].attenuation, 0.4f);
    EXPECT_FLOAT_EQ(Visits()[1].chainWeight, 0.4f);
    EXPECT_TRUE(Visits()[1].mixed); // the mixer above has two inputs

    // A plain playable with two outputs: only the input of the port towards the walk.
    Playable* split = QUARN_NEW_ALIGNED(Playable, kMemDirector, 16)(kPlayableKindAny);
    m_Graph->AddPlayable(split);
    split->SetOutputCount(2);
    split->SetInputCount(2);
    AudioClipPlayable* a = Clip(nullptr);
    AudioClipPlayable* b = Clip(nullptr);
    ASSERT_TRUE(Playable::Connect(a, 0, split, 0));
    ASSERT_TRUE(Playable::Connect(b, 0, split, 1));
    split->SetInputWeight(0, 1.0f);
    split->SetInputWeight(1, 1.0f);
    AudioMixerPlayable* second = CreateAudioMixerPlayable(m_Graph);
    second->SetInputCount(1);
    ASSERT_TRUE(Playable::Connect(split, 1, second, 0));
    second->SetInputWeight(0, 1.0f);
    Visits().clear();
    data.curr = second;
    VisitAudioPlayables(RecordVisit, nullptr, data);
    ASSERT_EQ(Visits().size(), 2u);
    EXPECT_EQ(Visits()[1].node, b);
    // The split has two inputs: what lies below it counts as mixed, though one input is walked.
    EXPECT_TRUE(Visits()[1].mixed);
    EXPECT_EQ(Visits()[1].parent, second);
}
} // namespace audioplayabletests

namespace audioplayabletests
{
// Input weights a script gives a graph, hostile ones included, reach the voice of a clip input and
// the link of a mixer input held at 0 to 1 (a voice's volume range), a NaN at 0: the voice's
// volume and the link's mix read back so, and the output holds only numbers.
TEST_F(AudioPlayableTest, HostileInputWeightsAreHeldInTheVoicesRange)
{
    AudioSource* source = AddSource(MakeGO("target", Vector3f(0, 0, 1)), nullptr);
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float weights[] = {0.5f, 0.0f, 1.0f, nan, inf, -inf, -1.0f, 2.0f, 1e30f};
    int failed = 0;
    for (float w : weights)
    {
        AudioMixerPlayable* top = CreateAudioMixerPlayable(m_Graph);
        top->SetDuration(1000.0);
        top->SetInputCount(2);
        AudioMixerPlayable* inner = CreateAudioMixerPlayable(m_Graph);
        inner->SetDuration(1000.0);
        inner->SetInputCount(2);
        inner->SetOutputCount(1);
        AudioClipPlayable* a = Clip(MakeClip(8000, 96000), true);
        AudioClipPlayable* b = Clip(MakeClip(8000, 96000), true);
        AudioClipPlayable* c = Clip(MakeClip(8000, 96000), true);
        ASSERT_TRUE(Playable::Connect(a, 0, inner, 0));
        ASSERT_TRUE(Playable::Connect(b, 0, inner, 1));
        ASSERT_TRUE(Playable::Connect(inner, 0, top, 0));
        ASSERT_TRUE(Playable::Connect(c, 0, top, 1));
        inner->SetInputWeight(0, w); // a clip's voice
        inner->SetInputWeight(1, 0.25f);
        top->SetInputWeight(0, w); // a mixer's link
        top->SetInputWeight(1, 0.25f);
        m_Output->SetSourcePlayable(top);
        m_Output->SetTarget(source);
        Apply();
        Frame();
        Apply();
        std::vector<float> out = Mix(4096);
        bool finite = true;
        for (float x : out)
            finite = finite && std::isfinite(x);
        const float held = !(w > 0.0f) ? 0.0f : std::min(w, 1.0f);
        float volume = -1.0f, mix = -1.0f;
        ASSERT_TRUE(a->GetChannel().IsValid());
        a->GetChannel()->m_FMODChannel->getVolume(&volume);
        ASSERT_NE(inner->GetDSPConnection(), nullptr);
        inner->GetDSPConnection()->getMix(&mix);
        const bool ok = finite && std::fabs(mix - held) < 1e-6f && std::fabs(volume - held) < 1e-6f;
        EXPECT_TRUE(ok) << "weight " << w << ": voice volume " << volume << ", link mix " << mix << ", held "
                        << held << (finite ? "" : ", not all numbers");
        failed += !ok;
        m_Output->SetSourcePlayable(nullptr);
        Apply();
        Mix(4096);
    }
    EXPECT_EQ(failed, 0);
}
} // namespace audioplayabletests
