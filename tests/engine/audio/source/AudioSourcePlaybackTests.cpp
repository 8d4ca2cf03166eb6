#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include "engine/audio/AudioBehaviour.h"
#include "engine/audio/AudioModule.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/TypeRegistry.h"
#include "platform/audiokit/fmod_loopback.h"
#include "tests/engine/audio/source/AudioSourceTestSupport.h"

namespace audiosourceplaybacktests
{
using namespace audiosourcetestsupport;
using audiotestsupport::WasLogged;

TEST(AudioBehaviourTypeTest, AbstractBaseOfSourceAndListener)
{
    const Type* type = GetTypeRegistry()->FindTypeByClassID(180);
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->GetName(), "AudioBehaviour");
    EXPECT_TRUE(type->IsAbstract());
    EXPECT_EQ(type->GetBaseClass(), TypeOf<Behaviour>());
    EXPECT_EQ(Object::Produce(type, 0, kMemAudio, 0), nullptr);
    EXPECT_TRUE(TypeOf<AudioSource>()->IsDerivedFrom(type));
    EXPECT_TRUE(TypeOf<AudioListener>()->IsDerivedFrom(type));

    AudioSource* source = static_cast<AudioSource*>(Object::Produce(TypeOf<AudioSource>(), 0, kMemAudio, 0));
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->GetEnabled());
    EXPECT_EQ(source->GetGameObjectPtr(), nullptr);
    EXPECT_FALSE(source->IsAddedToManager());
    DeleteObject(source);
}

// Many kept sources played in one frame, past the real voice count: each play asks the kit for
// no ranking of the voices (the frame's update ranks them once, and the sources then read what
// it made virtual), so the kit's work for the frame grows with the sources, not their square.
TEST_F(AudioSourceTest, ManySourcesPlayedInOneFrameCostTheKitInProportionToThem)
{
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    AudioClip* clip = MakeClip(1000);
    ASSERT_NE(clip, nullptr);
    FMOD::System* system = manager->GetFMODSystem();
    ASSERT_NE(system, nullptr);
    auto work = [&](int count) -> double {
        std::vector<AudioSource*> sources;
        for (int i = 0; i < count; ++i)
            sources.push_back(AddSource(MakeGO("kept", Vector3f(0, 0, 1)), clip));
        const uint64_t before = FMOD::VoiceSlotVisits(system);
        for (AudioSource* source : sources)
            source->Play(0.0);
        Frame();
        const double visits = double(FMOD::VoiceSlotVisits(system) - before);
        int playing = 0;
        for (AudioSource* source : sources)
            playing += source->IsPlaying() ? 1 : 0;
        EXPECT_EQ(playing, count);
        for (AudioSource* source : sources)
            source->Stop(true);
        Frame();
        return visits;
    };
    const double small = work(32), large = work(512);
    ASSERT_GT(small, 0.0);
    EXPECT_LE(large / small, 16.0 * 1.25) << small << " slot visits at 32 sources, " << large << " at 512";
}

TEST_F(AudioSourceTest, PlayStartsAtTheManagersNextUpdateAndSoundsTheClip)
{
    AudioListener* listener = AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    ASSERT_NE(listener, nullptr);
    AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 1)), MakeClip(16384));
    source->Play(0.0);
    EXPECT_TRUE(source->IsScheduled());
    EXPECT_TRUE(source->IsPlaying());
    EXPECT_NE(source->GetDryGroup(), nullptr);
    EXPECT_NE(source->GetWetGroup(), nullptr);
    // Paused until the manager's update takes it from the waiting list.
    EXPECT_EQ(FirstAudibleFrame(Mix(512)), -1);
    Frame();
    EXPECT_FALSE(source->IsScheduled());
    EXPECT_TRUE(source->IsInActiveList());
    std::vector<float> out = Mix(2048);
    EXPECT_GE(FirstAudibleFrame(out), 0);
    // A source straight ahead reaches both speakers alike.
    EXPECT_GT(ChannelRMS(out, 0, 512), 0.1f);
    EXPECT_NEAR(ChannelRMS(out, 0, 512), ChannelRMS(out, 1, 512), 0.01f);
    EXPECT_TRUE(source->IsPlaying());

    source->Pause();
    EXPECT_FALSE(source->IsPlaying());
    Mix(256);
    EXPECT_EQ(FirstAudibleFrame(Mix(1024)), -1);
    source->UnPause();
    EXPECT_TRUE(source->IsPlaying());
    EXPECT_GE(FirstAudibleFrame(Mix(1024)), 0);

    source->Stop(true);
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_FALSE(source->GetMainChannel().IsValid());
    EXPECT_FALSE(source->IsInActiveList());
    Mix(256);
    EXPECT_EQ(FirstAudibleFrame(Mix(1024)), -1);
}

TEST_F(AudioSourceTest, PlayScheduledStartsAtTheExactFrame)
{
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 1)), MakeClip(16384));
    const int rate = Rate();
    ASSERT_GT(rate, 0);
    // Audio time 0.1 s: the DSP clock tick rate / 10 (nothing paused so far).
    source->Play(0.1);
    Frame();
    EXPECT_TRUE(source->HasScheduledStartDelay());
    EXPECT_TRUE(source->IsPlaying());
    std::vector<float> out = Mix(unsigned(rate / 5));
    EXPECT_EQ(FirstAudibleFrame(out), long(rate / 10));
}

TEST_F(AudioSourceTest, PlayDelayedCountsFromTheCurrentClock)
{
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 1)), MakeClip(16384));
    const int rate = Rate();
    Mix(1000); // the clock moves on first
    source->Play(-0.05);
    Frame();
    std::vector<float> out = Mix(unsigned(rate / 5));
    EXPECT_EQ(FirstAudibleFrame(out), long(rate / 20));
}

TEST_F(AudioSourceTest, ManagerPauseShiftsAScheduledStart)
{
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 1)), MakeClip(16384));
    const int rate = Rate();
    Mix(100);
    source->Play(-0.1); // 0.1 s after scheduling
    Frame();
    manager->SetPause(true);
    std::vector<float> paused = Mix(unsigned(rate / 20));
    EXPECT_EQ(FirstAudibleFrame(paused), -1);
    manager->SetPause(false);
    // Started 0.1 s after scheduling plus the 0.05 s the pause lasted.
    std::vector<float> out = Mix(unsigned(rate / 5));
    EXPECT_EQ(FirstAudibleFrame(out), long(rate / 10));
}

TEST_F(AudioSourceTest, PlayWhilePlayingRestartsAndKeepsOneShots)
{
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    AudioClip* clip = MakeClip(16384);
    AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 1)), clip);
    source->Play(0.0);
    Frame();
    Mix(4800);
    EXPECT_GT(source->GetTimeSamples(), 4000u);
    source->PlayOneShot(MakeClip(8000), 1.0f);
    SoundChannel first = source->GetMainChannel();
    source->Play(0.0);
    // The old channel stopped: every copy of its handle went dead.
    EXPECT_FALSE(first.IsValid());
    EXPECT_TRUE(source->GetMainChannel().IsValid());
    EXPECT_EQ(source->GetTimeSamples(), 0u);
    EXPECT_EQ(source->GetOneShotCount(), 1);
    EXPECT_GE(clip->m_PlayCount, 2);
    // Play again before the update finds the new channel paused: resumed at once.
    source->Play(0.0);
    EXPECT_TRUE(source->IsScheduled());
    EXPECT_FALSE(source->GetMainChannel()->m_Paused);
    Frame();
    EXPECT_TRUE(source->IsInActiveList());
}

TEST_F(AudioSourceTest, OneShotsNeverLoopAndEndOnTheirOwn)
{
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 1)), MakeClip(16384));
    AudioClip* shortClip = MakeClip(16384, 480);
    source->PlayOneShot(shortClip, 0.5f);
    source->SetLoop(true);
    EXPECT_TRUE(source->IsPlaying());
    EXPECT_TRUE(source->IsInActiveList());
    std::vector<float> out = Mix(2048);
    EXPECT_EQ(FirstAudibleFrame(out), 0);
    // The 480 frames ended: nothing loops.
    EXPECT_EQ(FirstAudibleFrame(std::vector<float>(out.begin() + 2 * 1024, out.end())), -1);
    Frame();
    Frame();
    EXPECT_EQ(source->GetOneShotCount(), 0);
    EXPECT_FALSE(source->IsPlaying());
}

TEST_F(AudioSourceTest, OneShotVolumeScaleHalvesTheLevel)
{
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 1)), nullptr);
    AudioClip* clip = MakeClip(16384);
    source->PlayOneShot(clip, 1.0f);
    std::vector<float> full = Mix(2048);
    source->Stop(true);
    Mix(256);
    source->PlayOneShot(clip, 0.5f);
    std::vector<float> half = Mix(2048);
    EXPECT_NEAR(ChannelRMS(half, 0, 512) / ChannelRMS(full, 0, 512), 0.5f, 0.02f);
}

TEST_F(AudioSourceTest, DisabledSourcesWarnAndClipRulesHold)
{
    GameObject* go = MakeGO("speaker", Vector3f(0, 0, 1));
    AudioClip* clip = MakeClip(16384);
    AudioSource* source = AddSource(go, clip);
    source->SetEnabled(false);
    source->Play(0.0);
    EXPECT_TRUE(WasLogged("Can not play a disabled audio source"));
    EXPECT_FALSE(source->IsPlaying());
    source->SetEnabled(true);

    // Without a clip the time sets the position to 0.
    source->SetAudioClip(nullptr);
    source->SetTimeSamples(100);
    source->SetTime(2.0f);
    EXPECT_EQ(source->GetSamplePosition(), 0u);

    // No clip and no script filter: nothing plays and nothing is logged.
    audiotestsupport::LoggedMessages().clear();
    source->Play(0.0);
    EXPECT_TRUE(audiotestsupport::LoggedMessages().empty());
    EXPECT_FALSE(source->IsPlaying());

    source->SetAudioClip(clip);
    source->Play(0.0);
    Frame();
    source->SetAudioClip(clip);
    EXPECT_TRUE(source->IsPlaying());
    source->SetAudioClip(MakeClip(100));
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_FALSE(source->GetMainChannel().IsValid());
}

TEST_F(AudioSourceTest, TimeAndPitchEdgeCases)
{
    AudioClip* clip = MakeClip(16384, 48000, 48000);
    AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 1)), clip);
    struct Case
    {
        float seconds;
        uint32_t samples;
    };
    const Case cases[] = {{0.5f, 24000u},
                          {-1.0f, 0u},
                          {std::numeric_limits<float>::quiet_NaN(), 0u},
                          {1e30f, std::numeric_limits<uint32_t>::max()}};
    for (const Case& c : cases)
    {
        source->SetTime(c.seconds);
        EXPECT_EQ(source->GetSamplePosition(), c.samples) << c.seconds;
    }
    source->SetPitch(0.5f);
    audiotestsupport::LoggedMessages().clear();
    source->SetPitch(std::numeric_limits<float>::infinity());
    source->SetPitch(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(WasLogged("Attempt to set pitch to infinite value in AudioSource::SetPitch ignored!"));
    EXPECT_TRUE(WasLogged("Attempt to set pitch to NaN value in AudioSource::SetPitch ignored!"));
    EXPECT_FLOAT_EQ(source->GetPitch(), 0.5f);
    // A negative pitch is refused only for a streamed clip (read forward piece by piece),
    // compressed or not; a clip kept compressed in memory is held decoded and plays backwards.
    clip->m_CompressionFormat = 1;
    clip->m_LoadType = AudioClip::kStreamFromDisk;
    source->SetPitch(-1.0f);
    EXPECT_FLOAT_EQ(source->GetPitch(), 0.5f);
    clip->m_CompressionFormat = 0;
    source->SetPitch(-1.0f);
    EXPECT_FLOAT_EQ(source->GetPitch(), 0.5f);
    clip->m_CompressionFormat = 1;
    clip->m_LoadType = AudioClip::kKeepCompressed;
    source->SetPitch(-1.0f);
    EXPECT_FLOAT_EQ(source->GetPitch(), -1.0f);
    source->SetPitch(0.5f);
    clip->m_LoadType = AudioClip::kDecompressOnLoad;
    source->SetPitch(-1.0f);
    EXPECT_FLOAT_EQ(source->GetPitch(), -1.0f);
}

TEST_F(AudioSourceTest, AnAudioRestartReleasesTheGroupsAndPlayingWorksAgain)
{
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 1)), MakeClip(16384));
    source->Play(0.0);
    Frame();
    ASSERT_NE(source->GetDryGroup(), nullptr);
    manager->RestartFMOD();
    EXPECT_EQ(source->GetDryGroup(), nullptr);
    EXPECT_FALSE(source->IsPlaying());
    source->Play(0.0);
    Frame();
    EXPECT_NE(source->GetDryGroup(), nullptr);
    EXPECT_GE(FirstAudibleFrame(Mix(2048)), 0);
}

namespace
{
FMOD::ChannelGroup* GroupParent(FMOD::ChannelGroup* group)
{
    FMOD::ChannelGroup* parent = nullptr;
    group->getParentGroup(&parent);
    return parent;
}
} // namespace

// A deactivated source's groups wait for the next source that needs groups; they come back
// routed as new ones, a pair with something inside is released instead, and a restart of the
// audio system drops the waiting ones.
TEST_F(AudioSourceTest, ADeactivatedSourcesGroupsAreReusedOnlyWhenUntouched)
{
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    GameObject* firstGO = MakeGO("first", Vector3f(0, 0, 1));
    AudioSource* first = AddSource(firstGO, MakeClip(16384));
    first->Play(0.0);
    Frame();
    FMOD::ChannelGroup* dry = first->GetDryGroup();
    FMOD::ChannelGroup* wet = first->GetWetGroup();
    ASSERT_NE(dry, nullptr);
    size_t spares = AudioSource::GetSpareGroupCount();
    firstGO->SetActive(false);
    EXPECT_EQ(first->GetDryGroup(), nullptr);
    EXPECT_EQ(first->GetWetGroup(), nullptr);
    EXPECT_EQ(AudioSource::GetSpareGroupCount(), spares + 1);
    // A disabled source reads silence, as it did when its groups were gone.
    float wave[64];
    std::fill(std::begin(wave), std::end(wave), 1.0f);
    first->GetOutputData(wave, 64, 0);
    EXPECT_EQ(wave[0], 0.0f);

    AudioSource* second = AddSource(MakeGO("second", Vector3f(0, 0, 1)), MakeClip(16384));
    second->Play(0.0);
    Frame();
    EXPECT_EQ(AudioSource::GetSpareGroupCount(), spares);
    EXPECT_EQ(second->GetDryGroup(), dry);
    EXPECT_EQ(second->GetWetGroup(), wet);
    EXPECT_EQ(GroupParent(dry), wet);
    EXPECT_EQ(GroupParent(wet), manager->GetChannelGroup_FX_UseVolume());
    EXPECT_GE(FirstAudibleFrame(Mix(2048)), 0);

    // Something hung under the dry group: the pair is not as new and is released.
    FMOD::ChannelGroup* extra = nullptr;
    ASSERT_EQ(manager->GetFMODSystem()->createChannelGroup("extra", &extra), FMOD_OK);
    ASSERT_EQ(dry->addGroup(extra), FMOD_OK);
    second->GetGameObject().SetActive(false);
    EXPECT_EQ(AudioSource::GetSpareGroupCount(), spares);
    FMOD::ChannelGroup* master = nullptr;
    manager->GetFMODSystem()->getMasterChannelGroup(&master);
    EXPECT_EQ(GroupParent(extra), master);
    extra->release();

    // A changed setting also keeps a pair out.
    firstGO->SetActive(true);
    first->Play(0.0);
    Frame();
    ASSERT_NE(first->GetDryGroup(), nullptr);
    first->GetDryGroup()->setVolume(0.5f);
    firstGO->SetActive(false);
    EXPECT_EQ(AudioSource::GetSpareGroupCount(), spares);

    firstGO->SetActive(true);
    first->Play(0.0);
    Frame();
    firstGO->SetActive(false);
    EXPECT_EQ(AudioSource::GetSpareGroupCount(), spares + 1);
    manager->RestartFMOD();
    EXPECT_EQ(AudioSource::GetSpareGroupCount(), 0u);
    firstGO->SetActive(true);
    first->Play(0.0);
    Frame();
    EXPECT_NE(first->GetDryGroup(), nullptr);
    EXPECT_GE(FirstAudibleFrame(Mix(2048)), 0);
}

TEST_F(AudioSourceTest, StoppingAllAudioStopsEverySourceAndItsOneShots)
{
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    AudioClip* clip = MakeClip(16384);
    AudioSource* a = AddSource(MakeGO("a", Vector3f(0, 0, 1)), clip);
    AudioSource* b = AddSource(MakeGO("b", Vector3f(0, 0, 1)), clip);
    a->Play(0.0);
    b->PlayOneShot(clip, 1.0f);
    Frame();
    ASSERT_TRUE(a->IsPlaying());
    ASSERT_TRUE(b->IsPlaying());
    StopAllAudioSources();
    EXPECT_FALSE(a->IsPlaying());
    EXPECT_FALSE(b->IsPlaying());
    EXPECT_EQ(b->GetOneShotCount(), 0);
    Mix(256);
    EXPECT_EQ(FirstAudibleFrame(Mix(1024)), -1);
}

TEST(AudioSourceConversionTest, ScriptTimesSaturate)
{
    struct Case
    {
        double seconds;
        uint64_t ticks;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {{1.0, 48000u}, {-1.0, 0u}, {nan, 0u}, {1e30, std::numeric_limits<uint64_t>::max()}};
    for (const Case& c : cases)
        EXPECT_EQ(AudioSecondsToTicks(c.seconds, 48000.0), c.ticks) << c.seconds;
}

TEST_F(AudioSourceTest, PlayOnAwakeWaitsForAListener)
{
    AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 1)), MakeClip(16384), true);
    EXPECT_TRUE(source->IsPendingPlayOnAwake());
    EXPECT_TRUE(source->IsInActiveList());
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    Frame();
    EXPECT_FALSE(source->IsPendingPlayOnAwake());
    EXPECT_TRUE(source->IsPlaying());
    Frame();
    EXPECT_GE(FirstAudibleFrame(Mix(1024)), 0);
    // With a listener present, enabling plays at once.
    AudioSource* second = AddSource(MakeGO("other", Vector3f(0, 0, 1)), MakeClip(100), true);
    EXPECT_FALSE(second->IsPendingPlayOnAwake());
    EXPECT_TRUE(second->IsScheduled());
}

// A clip of a form the kit does not read, loaded with its scene and played once by a source:
// the kit's line naming the form and the open's failure each appear once.
TEST_F(AudioSourceTest, AClipOfAnUnreadFormPlayedOnceIsReportedOnce)
{
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    std::vector<uint8_t> adts; // ADTS AAC frames: MPEG-4 AAC LC, 44.1 kHz, stereo
    for (int frame = 0; frame < 8; ++frame)
    {
        const uint8_t header[7] = {0xFF, 0xF1, 0x50, 0x80, 0x08, 0x1F, 0xFC};
        adts.insert(adts.end(), header, header + 7);
        adts.resize(adts.size() + 57, 0x21);
    }
    audiotestsupport::LoggedMessages().clear();
    AudioClip* clip = MakeClipOf(adts, 44100, 1.0f);
    AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 1)), clip);
    source->Play();
    Frame();
    Mix(1024);
    int named = 0, failed = 0;
    for (const audiotestsupport::LoggedMessage& m : audiotestsupport::LoggedMessages())
    {
        named += m.text.find("AAC data (ADTS) is not read; the kit reads") != std::string::npos ? 1 : 0;
        failed += m.text.find("Error: Cannot create FMOD::Sound instance for resource") == 0 ? 1 : 0;
    }
    EXPECT_EQ(named, 1);
    EXPECT_EQ(failed, 1);
}

// Whether a source is held by a pause (it would play but for the listener's or the player's pause,
// and goes on at its end) beside a script's own Pause, a source ignoring the listener's pause and
// a clip that ended before the pause: held is exactly what plays on once the pause ends and was
// silent meanwhile, a script's pause stays through the pause's end.
TEST_F(AudioSourceTest, HeldByAPauseIsWhatPlaysOnAtItsEnd)
{
    enum Kind { kListener, kPlayer, kBoth };
    enum Script { kNone, kPausedBefore, kPausedDuring, kUnPausedDuring };
    struct Row
    {
        const char* name;
        Kind kind;
        Script script;
        bool ignorePause;
        bool endedBefore; // a short clip that ran out before the pause
        bool held, playingDuring, playingAfter;
    };
    const Row rows[] = {
        {"listener's pause", kListener, kNone, false, false, true, false, true},
        {"player's pause", kPlayer, kNone, false, false, true, false, true},
        {"both pauses", kBoth, kNone, false, false, true, false, true},
        {"script-paused before the listener's pause", kListener, kPausedBefore, false, false, false, false, false},
        {"script-paused during the listener's pause", kListener, kPausedDuring, false, false, false, false, false},
        {"script-paused during the player's pause", kPlayer, kPausedDuring, false, false, false, false, false},
        {"script-paused, unpaused during the pause", kListener, kUnPausedDuring, false, false, true, false, true},
        {"ignoring the listener's pause", kListener, kNone, true, false, false, true, true},
        {"ignoring the listener's pause, player's pause", kPlayer, kNone, true, false, true, false, true},
        {"ended before the pause", kListener, kNone, false, true, false, false, false},
    };
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    AudioClip* longClip = MakeClip(16384, Rate() * 4, Rate());
    AudioClip* shortClip = MakeClip(16384, Rate() / 20, Rate());
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 0)), row.endedBefore ? shortClip : longClip);
        source->SetIgnoreListenerPause(row.ignorePause);
        source->Play();
        Frame();
        Mix(unsigned(Rate() / 5));
        Frame();
        if (row.script == kPausedBefore || row.script == kUnPausedDuring)
            source->Pause();
        auto setPause = [&](bool pause) {
            if (row.kind != kPlayer)
                manager->SetPause(pause);
            if (row.kind != kListener)
                manager->SetPlayerPause(pause);
        };
        setPause(true);
        Frame();
        if (row.script == kPausedDuring)
            source->Pause();
        if (row.script == kUnPausedDuring)
            source->UnPause();
        Frame();
        Mix(512);
        const bool heard = ChannelRMS(Mix(unsigned(Rate() / 10)), 0) > 1e-3f;
        EXPECT_EQ(source->IsHeldByListenerPause(), row.held);
        EXPECT_EQ(source->IsPlaying(), row.playingDuring);
        EXPECT_EQ(heard, row.playingDuring) << "heard while paused";
        setPause(false);
        Frame();
        Mix(512);
        EXPECT_FALSE(source->IsHeldByListenerPause()) << "held with no pause";
        EXPECT_EQ(source->IsPlaying(), row.playingAfter);
        EXPECT_EQ(ChannelRMS(Mix(unsigned(Rate() / 10)), 0) > 1e-3f, row.playingAfter) << "heard after the pause";
        source->Stop(true);
        Frame();
    }
}
} // namespace audiosourceplaybacktests
