#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include "engine/audio/AudioEffectHost.h"
#include "engine/audio/AudioManager.h"
#include "engine/files/FileSystem.h"
#include "tests/engine/audio/AudioTestSupport.h"

FMOD_FILE_OPENCALLBACK GetAudioFileOpenCallback();
FMOD_FILE_CLOSECALLBACK GetAudioFileCloseCallback();
FMOD_FILE_READCALLBACK GetAudioFileReadCallback();
FMOD_FILE_SEEKCALLBACK GetAudioFileSeekCallback();

namespace audiomanagertests
{
using namespace audiotestsupport;

std::vector<uint8_t> SineWav(float frequency, int frames)
{
    std::vector<uint8_t> out;
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(36 + uint32_t(frames) * 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(16);
    put16(3);
    put16(1);
    put32(48000);
    put32(48000 * 4);
    put16(4);
    put16(32);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(uint32_t(frames) * 4);
    for (int i = 0; i < frames; ++i)
    {
        float v = float(std::sin(2.0 * M_PI * frequency * i / 48000.0));
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        put32(bits);
    }
    return out;
}

FMOD::Sound* MakeSound(FMOD::System* system, const std::vector<uint8_t>& bytes)
{
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = sizeof(info);
    info.length = unsigned(bytes.size());
    FMOD::Sound* sound = nullptr;
    system->createSound(reinterpret_cast<const char*>(bytes.data()), FMOD_OPENMEMORY | FMOD_LOOP_NORMAL, &info, &sound);
    return sound;
}

class AudioManagerTest : public ::testing::Test, public AudioManagerFixture
{
protected:
    void TearDown() override { Stop(); }
};

TEST_F(AudioManagerTest, ConsistencyClampsTheSettings)
{
    Start(2, FMOD_SPEAKERMODE_STEREO, false);
    struct Case
    {
        int speaker, real, virtualCount, rate, buffer;
        float volume, rolloff, doppler;
        int expSpeaker, expReal, expVirtual, expRate, expBuffer;
        float expVolume, expRolloff, expDoppler;
    };
    const Case cases[] = {
        {0, 0, 0, -5, -1, 1.5f, 11.0f, -1.0f, 1, 1, 1, 0, 0, 1.0f, 10.0f, 0.0f},
        {9, 300, 5000, 200000, 9000, -0.5f, -2.0f, 20.0f, 7, 255, 4095, 96000, 8192, 0.0f, 0.0f, 10.0f},
        {2, 32, 512, 44100, 1024, 0.5f, 1.0f, 1.0f, 2, 32, 512, 44100, 1024, 0.5f, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        manager->m_DefaultSpeakerMode = c.speaker;
        manager->m_RealVoiceCount = c.real;
        manager->m_VirtualVoiceCount = c.virtualCount;
        manager->m_SampleRate = c.rate;
        manager->m_DSPBufferSize = c.buffer;
        manager->m_Volume = c.volume;
        manager->m_RolloffScale = c.rolloff;
        manager->m_DopplerFactor = c.doppler;
        manager->CheckConsistency();
        EXPECT_EQ(manager->m_DefaultSpeakerMode, c.expSpeaker);
        EXPECT_EQ(manager->m_RealVoiceCount, c.expReal);
        EXPECT_EQ(manager->m_VirtualVoiceCount, c.expVirtual);
        EXPECT_EQ(manager->m_SampleRate, c.expRate);
        EXPECT_EQ(manager->m_DSPBufferSize, c.expBuffer);
        EXPECT_EQ(manager->m_Volume, c.expVolume);
        EXPECT_EQ(manager->m_RolloffScale, c.expRolloff);
        EXPECT_EQ(manager->m_DopplerFactor, c.expDoppler);
    }
}

TEST_F(AudioManagerTest, StartsWithFourLinkedGroupsAndTheMasterDSP)
{
    Start();
    ASSERT_NE(manager->GetFMODSystem(), nullptr);
    auto nameOf = [](FMOD::ChannelGroup* group) {
        char name[64] = {};
        group->getName(name, sizeof(name));
        return std::string(name);
    };
    auto parentOf = [](FMOD::ChannelGroup* group) {
        FMOD::ChannelGroup* parent = nullptr;
        group->getParentGroup(&parent);
        return parent;
    };
    EXPECT_EQ(nameOf(manager->GetChannelGroup_FX_IgnoreVolume()), "FX_IgnoreVol");
    EXPECT_EQ(nameOf(manager->GetChannelGroup_FX_UseVolume()), "FX_UseVol");
    EXPECT_EQ(nameOf(manager->GetChannelGroup_NoFX_IgnoreVolume()), "NoFX_IgnoreVol");
    EXPECT_EQ(nameOf(manager->GetChannelGroup_NoFX_UseVolume()), "NoFX_UseVol");
    EXPECT_EQ(parentOf(manager->GetChannelGroup_FX_IgnoreVolume()), manager->GetMasterChannelGroup());
    EXPECT_EQ(parentOf(manager->GetChannelGroup_FX_UseVolume()), manager->GetChannelGroup_FX_IgnoreVolume());
    EXPECT_EQ(parentOf(manager->GetChannelGroup_NoFX_IgnoreVolume()), manager->GetMasterChannelGroup());
    EXPECT_EQ(parentOf(manager->GetChannelGroup_NoFX_UseVolume()), manager->GetChannelGroup_NoFX_IgnoreVolume());
    FMOD::DSP* head = nullptr;
    manager->GetMasterChannelGroup()->getDSPHead(&head);
    char name[32] = {};
    head->getInfo(name, nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(name, "MasterDSP");
    EXPECT_EQ(head, manager->GetMasterDSP());
    EXPECT_EQ(manager->GetSpeakerModeChannels(), 2);
    EXPECT_EQ(manager->GetOutputSampleRate(), 48000);
    EXPECT_EQ(manager->GetNumOutputDrivers(), 2);
    EXPECT_FALSE(AudioManager::IsAudioDisabled());
}

TEST_F(AudioManagerTest, SineOnUseVolumeGroupFollowsTheMasterVolume)
{
    Start(2, FMOD_SPEAKERMODE_STEREO, false);
    manager->m_Volume = 0.5f;
    manager->PostLoad(0);
    FMOD::System* system = manager->GetFMODSystem();
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, MakeSound(system, SineWav(440.0f, 48000)), true, &channel), FMOD_OK);
    channel->setChannelGroup(manager->GetChannelGroup_FX_UseVolume());
    channel->setPaused(false);
    std::vector<float> out = Render(4800);
    float peak = 0.0f;
    for (float v : out)
        peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 0.5f, 0.01f);
    // The same voice on the group that ignores the volume plays at full level.
    channel->setChannelGroup(manager->GetChannelGroup_FX_IgnoreVolume());
    Render(256);
    out = Render(4800);
    peak = 0.0f;
    for (float v : out)
        peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 1.0f, 0.01f);
}

TEST_F(AudioManagerTest, MasterDSPTickCountsFramesRendered)
{
    Start();
    uint64_t start = GetAudioHostClock().dspTick;
    EXPECT_EQ(start, manager->GetDSPClock());
    unsigned int total = 0;
    for (unsigned int frames : {1024u, 333u, 4800u})
    {
        Render(frames);
        total += frames;
        EXPECT_EQ(GetAudioHostClock().dspTick - start, total);
        EXPECT_EQ(manager->GetDSPClock() - start, total);
    }
}

TEST_F(AudioManagerTest, SpeakerModeFollowsTheDriverUnlessSevenIsAsked)
{
    Start(2, FMOD_SPEAKERMODE_STEREO, false);
    manager->m_DefaultSpeakerMode = 6;
    manager->PostLoad(0);
    FMOD_SPEAKERMODE mode = FMOD_SPEAKERMODE_RAW;
    manager->GetFMODSystem()->getSpeakerMode(&mode);
    EXPECT_EQ(mode, FMOD_SPEAKERMODE_STEREO);
    // The active configuration records the settings, so applying them again does not restart.
    EXPECT_EQ(manager->GetActiveConfiguration().speakerMode, 6);
    FMOD::DSP* masterDSP = manager->GetMasterDSP();
    uint64_t clock = manager->GetDSPClock();
    Render(100);
    manager->PostLoad(0);
    EXPECT_EQ(manager->GetMasterDSP(), masterDSP);
    EXPECT_EQ(manager->GetDSPClock(), clock + 100);
    Stop();
    Start(2, FMOD_SPEAKERMODE_STEREO, false);
    manager->m_DefaultSpeakerMode = 7;
    manager->PostLoad(0);
    manager->GetFMODSystem()->getSpeakerMode(&mode);
    EXPECT_EQ(mode, FMOD_SPEAKERMODE_SRS5_1_MATRIX);
    EXPECT_EQ(manager->GetSpeakerModeChannels(), 2);
}

TEST_F(AudioManagerTest, DefaultBlockLengthIsRememberedAcrossRestarts)
{
    Start();
    unsigned int defaultLength = manager->GetDefaultDSPBufferLength();
    EXPECT_EQ(defaultLength, 1024u);
    EXPECT_EQ(manager->GetDSPBufferSize(), 1024);
    manager->m_DSPBufferSize = 256;
    manager->PostLoad(0);
    EXPECT_EQ(manager->GetDSPBufferSize(), 256);
    manager->m_DSPBufferSize = 0;
    manager->PostLoad(0);
    EXPECT_EQ(manager->GetDSPBufferSize(), int(defaultLength));
}

TEST_F(AudioManagerTest, RefusedSampleRateIsRetriedWithTheDriverRate)
{
    Start(2, FMOD_SPEAKERMODE_STEREO, false);
    FMOD::SetTestDriverFailures(FMOD_OK, 22050);
    manager->m_SampleRate = 22050;
    manager->PostLoad(0);
    ASSERT_NE(manager->GetFMODSystem(), nullptr);
    EXPECT_EQ(manager->GetOutputSampleRate(), 48000);
    EXPECT_EQ(manager->GetActiveConfiguration().sampleRate, 22050);
}

TEST_F(AudioManagerTest, OnlyConfigurationValuesRestart)
{
    Start();
    int notifications = 0;
    static int* s_Count = nullptr;
    s_Count = &notifications;
    void (*count)(bool) = [](bool) { ++*s_Count; };
    EngineCallbacks::Get().At(kAudioConfigurationChangedCallbacks).Register(count);
    FMOD::DSP* masterDSP = manager->GetMasterDSP();
    manager->m_Volume = 0.25f;
    manager->PostLoad(0);
    EXPECT_EQ(manager->GetMasterDSP(), masterDSP);
    EXPECT_EQ(notifications, 0);
    float volume = 0.0f;
    manager->GetChannelGroup_NoFX_UseVolume()->getVolume(&volume);
    EXPECT_EQ(volume, 0.25f);
    manager->m_SampleRate = 44100;
    manager->PostLoad(0);
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(manager->GetOutputSampleRate(), 44100);
    EXPECT_EQ(manager->GetActiveConfiguration().sampleRate, 44100);
    EngineCallbacks::Get().At(kAudioConfigurationChangedCallbacks).Unregister(count);
}

TEST_F(AudioManagerTest, WithoutDriversTheNullOutputRuns)
{
    FMOD::SetForcedOutputType(-1);
    FMOD::TestDriver none;
    FMOD::SetTestDrivers(&none, 0);
    manager = nullptr;
    // Start without the forced output: the manager itself picks the no-sound output.
    LoggedMessages().clear();
    AudioManagerFixture::Start(0, FMOD_SPEAKERMODE_STEREO, false);
    FMOD::SetForcedOutputType(-1);
    manager->PostLoad(0);
    ASSERT_NE(manager->GetFMODSystem(), nullptr);
    FMOD_OUTPUTTYPE output = FMOD_OUTPUTTYPE_AUTODETECT;
    manager->GetFMODSystem()->getOutput(&output);
    EXPECT_EQ(output, FMOD_OUTPUTTYPE_NOSOUND);
    EXPECT_EQ(manager->GetNumOutputDrivers(), 0);
    EXPECT_NE(manager->GetChannelGroup_FX_UseVolume(), nullptr);
}

TEST_F(AudioManagerTest, DisabledAudioStaysOff)
{
    Start(2, FMOD_SPEAKERMODE_STEREO, false);
    manager->m_DisableAudio = true;
    manager->PostLoad(0);
    EXPECT_EQ(manager->GetFMODSystem(), nullptr);
    EXPECT_TRUE(AudioManager::IsAudioDisabled());
    EXPECT_EQ(manager->GetDSPClock(), 0u);
    EXPECT_EQ(manager->GetOutputSampleRate(), 0);
    EXPECT_EQ(manager->GetSpeakerModeChannels(), 2);
    manager->Update();
    int count = 0;
    EXPECT_EQ(GetAudioEffectDefinitions(&count), nullptr);
    EXPECT_EQ(count, 0);
}

struct FakeSource
{
    AudioComponentEntry entry;
    uint64_t startTick = 0;
    int pauseUpdates = 0;
    int updates = 0;
    int fixedUpdates = 0;
};
const AudioComponentOps kFakeSourceOps = [] {
    AudioComponentOps ops;
    ops.update = [](void* owner) { ++static_cast<FakeSource*>(owner)->updates; };
    ops.fixedUpdate = [](void* owner) { ++static_cast<FakeSource*>(owner)->fixedUpdates; };
    ops.updatePauseState = [](void* owner) { ++static_cast<FakeSource*>(owner)->pauseUpdates; };
    ops.setScheduledStartDelay = [](void* owner, uint64_t tick) { static_cast<FakeSource*>(owner)->startTick = tick; };
    return ops;
}();

TEST_F(AudioManagerTest, PauseAccountingAndScheduledStarts)
{
    Start();
    Render(1000);
    manager->SetPause(true);
    EXPECT_EQ(manager->GetPauseStartTick(), 1000u);
    Render(2400);
    manager->SetPlayerPause(true); // a second request while paused keeps the start
    EXPECT_EQ(manager->GetPauseStartTick(), 1000u);
    Render(2400);
    manager->SetPause(false);
    EXPECT_EQ(manager->GetPausedDSPTicks(), 0u);
    manager->SetPlayerPause(false);
    EXPECT_EQ(manager->GetPausedDSPTicks(), 4800u);
    EXPECT_EQ(manager->GetPauseStartTick(), 0u);

    // 2.0 s at 48000 Hz after 4800 paused ticks; -0.5 s from the current clock.
    FakeSource absolute, relative;
    absolute.entry.owner = &absolute;
    absolute.entry.ops = &kFakeSourceOps;
    relative.entry.owner = &relative;
    relative.entry.ops = &kFakeSourceOps;
    manager->ScheduleSource(absolute.entry, 2.0);
    manager->ScheduleSource(relative.entry, -0.5);
    uint64_t clock = manager->GetDSPClock();
    manager->ProcessScheduledSources();
    EXPECT_EQ(absolute.startTick, 96000u + 4800u);
    EXPECT_EQ(relative.startTick, clock + 24000u);
    EXPECT_TRUE(absolute.entry.hasScheduledStartDelay);
    EXPECT_TRUE(absolute.entry.node.linked);
    EXPECT_FALSE(absolute.entry.scheduleNode.linked);
    EXPECT_EQ(absolute.pauseUpdates, 1);
    // Both now update with the registered sources, in order; then they unregister.
    manager->Update();
    manager->FixedUpdate();
    EXPECT_EQ(absolute.updates, 1);
    EXPECT_EQ(relative.fixedUpdates, 1);
    manager->RemoveAudioSource(absolute.entry);
    manager->RemoveAudioSource(relative.entry);
    EXPECT_FALSE(absolute.entry.node.linked);
}

// Mixers are linked in front: the newest is updated first; a mixer added again moves to the
// front, and a removed one is not updated.
std::vector<char>& MixerUpdates()
{
    static std::vector<char> order;
    return order;
}
const AudioComponentOps kFakeMixerOps = [] {
    AudioComponentOps ops;
    ops.mixerUpdate = [](void* owner, float, float) {
        MixerUpdates().push_back(*static_cast<char*>(owner));
        return true;
    };
    return ops;
}();

TEST_F(AudioManagerTest, MixersAreLinkedInFront)
{
    Start();
    char names[3] = {'a', 'b', 'c'};
    AudioComponentEntry mixers[3];
    for (int i = 0; i < 3; ++i)
    {
        mixers[i].owner = &names[i];
        mixers[i].ops = &kFakeMixerOps;
        manager->AddAudioMixer(mixers[i]);
    }
    MixerUpdates().clear();
    manager->Update();
    EXPECT_EQ(std::string(MixerUpdates().begin(), MixerUpdates().end()), "cba");
    manager->AddAudioMixer(mixers[0]);
    manager->RemoveAudioMixer(mixers[1]);
    MixerUpdates().clear();
    manager->Update();
    EXPECT_EQ(std::string(MixerUpdates().begin(), MixerUpdates().end()), "ac");
    for (AudioComponentEntry& m : mixers)
        manager->RemoveAudioMixer(m);
}

// A pause that begins at DSP tick 0 is counted too (0 is not taken for "not paused").
TEST_F(AudioManagerTest, ScheduledStartAfterThousandPausedTicks)
{
    Start();
    ASSERT_EQ(manager->GetDSPClock(), 0u);
    manager->SetPause(true);
    Render(1000);
    manager->SetPause(false);
    FakeSource source;
    source.entry.owner = &source;
    source.entry.ops = &kFakeSourceOps;
    manager->ScheduleSource(source.entry, 2.0);
    manager->ProcessScheduledSources();
    EXPECT_EQ(source.startTick, 97000u);
    manager->RemoveAudioSource(source.entry);
}

TEST_F(AudioManagerTest, ConfigurationChangedRecursionStopsAfterTwoLevels)
{
    Start();
    static int s_Calls = 0;
    s_Calls = 0;
    void (*restart)(bool) = [](bool) {
        ++s_Calls;
        GetAudioManager().RestartFMOD(); // raises the notification again from inside
    };
    EngineCallbacks::Get().At(kAudioConfigurationChangedCallbacks).Register(restart);
    manager->RestartFMOD();
    EngineCallbacks::Get().At(kAudioConfigurationChangedCallbacks).Unregister(restart);
    EXPECT_EQ(s_Calls, 2);
    EXPECT_TRUE(WasLogged("It appears that OnAudioConfigurationChanged is being called recursively and therefore the "
                          "calls have been aborted after two recursions. Use the deviceWasChanged argument to only call "
                          "AudioSettings.SetConfiguration in response to device changes."));
    EXPECT_NE(manager->GetFMODSystem(), nullptr);
}

TEST_F(AudioManagerTest, SelectingOutputDevices)
{
    Start();
    static int s_Changes = 0;
    static bool s_DeviceChanged = false;
    s_Changes = 0;
    void (*notify)(bool) = [](bool changed) {
        ++s_Changes;
        s_DeviceChanged = changed;
    };
    EngineCallbacks::Get().At(kAudioConfigurationChangedCallbacks).Register(notify);
    FMOD_GUID first = {}, second = {};
    manager->GetFMODSystem()->getDriverInfo(0, nullptr, 0, &first);
    manager->GetFMODSystem()->getDriverInfo(1, nullptr, 0, &second);
    // The current device: true without any change.
    EXPECT_TRUE(manager->SelectOutputDevice(reinterpret_cast<const uint8_t*>(&first)));
    manager->FireConfigurationChanged();
    EXPECT_EQ(s_Changes, 0);
    // Another device: selected, notified with deviceWasChanged.
    EXPECT_TRUE(manager->SelectOutputDevice(reinterpret_cast<const uint8_t*>(&second)));
    EXPECT_EQ(std::memcmp(manager->GetCurrentOutputDevice(), &second, 16), 0);
    manager->FireConfigurationChanged();
    EXPECT_EQ(s_Changes, 1);
    EXPECT_TRUE(s_DeviceChanged);
    int driver = -1;
    manager->GetFMODSystem()->getDriver(&driver);
    EXPECT_EQ(driver, 1);
    // Null: driver 0, identifier cleared.
    EXPECT_TRUE(manager->SelectOutputDevice(nullptr));
    manager->GetFMODSystem()->getDriver(&driver);
    EXPECT_EQ(driver, 0);
    static const uint8_t kZero[16] = {};
    EXPECT_EQ(std::memcmp(manager->GetCurrentOutputDevice(), kZero, 16), 0);
    // An unknown device, and a device the output cannot open.
    uint8_t unknown[16] = {9, 9, 9};
    EXPECT_FALSE(manager->SelectOutputDevice(unknown));
    FMOD::SetTestDriverFailures(FMOD_ERR_OUTPUT_INIT, 0);
    EXPECT_FALSE(manager->SelectOutputDevice(reinterpret_cast<const uint8_t*>(&second)));
    FMOD::SetTestDriverFailures(FMOD_OK, 0);
    // Preferred device: stored and cleared.
    manager->SetPreferredOutputDevice(reinterpret_cast<const uint8_t*>(&second));
    EXPECT_EQ(std::memcmp(manager->GetPreferredOutputDevice(), &second, 16), 0);
    manager->SetPreferredOutputDevice(nullptr);
    EXPECT_EQ(std::memcmp(manager->GetPreferredOutputDevice(), kZero, 16), 0);
    EngineCallbacks::Get().At(kAudioConfigurationChangedCallbacks).Unregister(notify);
}

TEST_F(AudioManagerTest, DeviceListChangeFollowedOrRestarted)
{
    Start();
    static int s_Changes = 0;
    static bool s_DeviceChanged = false;
    s_Changes = 0;
    void (*notify)(bool) = [](bool changed) {
        ++s_Changes;
        s_DeviceChanged = changed;
    };
    EngineCallbacks::Get().At(kAudioConfigurationChangedCallbacks).Register(notify);
    FMOD::SignalDeviceListChanged();
    manager->Update();
    EXPECT_EQ(s_Changes, 1);
    EXPECT_TRUE(s_DeviceChanged);
    // A device the kit cannot open: warning, then a restart in the same update.
    FMOD_GUID second = {};
    manager->GetFMODSystem()->getDriverInfo(1, nullptr, 0, &second);
    manager->SelectOutputDevice(reinterpret_cast<const uint8_t*>(&second));
    manager->FireConfigurationChanged();
    s_Changes = 0;
    manager->GetFMODSystem()->setDriver(0);
    FMOD::SetTestDriverFailures(FMOD_ERR_OUTPUT_INIT, 0);
    FMOD::SignalDeviceListChanged();
    uint64_t clockBefore = manager->GetDSPClock();
    Render(100);
    ASSERT_EQ(manager->GetDSPClock(), clockBefore + 100);
    manager->Update();
    FMOD::SetTestDriverFailures(FMOD_OK, 0);
    EXPECT_TRUE(WasLogged("Default audio device was changed, but the audio system failed to initialize it (No errors.). "
                          "Attempting to reset sound system."));
    EXPECT_EQ(manager->GetDSPClock(), 0u); // a restarted system counts from zero
    EXPECT_EQ(s_Changes, 1);
    EXPECT_FALSE(s_DeviceChanged);
    EXPECT_FALSE(manager->IsRestartRequested());
    EXPECT_EQ(manager->HandleSystemCallback(7, &s_Changes), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(manager->HandleSystemCallback(7, nullptr), FMOD_OK);
    EngineCallbacks::Get().At(kAudioConfigurationChangedCallbacks).Unregister(notify);
}

TEST(AudioFileCallbacks, ReadsThroughTheFileSystem)
{
    CreateFileSystem();
    char folder[] = "/tmp/audiofilesXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string path = std::string(folder) + "/sixty.bin";
    FILE* file = fopen(path.c_str(), "wb");
    for (int i = 0; i < 60; ++i)
        fputc(i, file);
    fclose(file);

    unsigned int size = 0;
    void* handle = nullptr;
    ASSERT_EQ(GetAudioFileOpenCallback()(path.c_str(), 0, &size, &handle, nullptr), FMOD_OK);
    EXPECT_EQ(size, 60u);
    uint8_t buffer[100] = {};
    unsigned int read = 0;
    EXPECT_EQ(GetAudioFileReadCallback()(handle, buffer, 100, &read, nullptr), FMOD_ERR_FILE_EOF);
    EXPECT_EQ(read, 60u);
    EXPECT_EQ(buffer[59], 59);
    EXPECT_EQ(GetAudioFileSeekCallback()(handle, 50, nullptr), FMOD_OK);
    EXPECT_EQ(GetAudioFileReadCallback()(handle, buffer, 5, &read, nullptr), FMOD_OK);
    EXPECT_EQ(buffer[0], 50);
    EXPECT_EQ(GetAudioFileCloseCallback()(handle, nullptr), FMOD_OK);

    EXPECT_EQ(GetAudioFileOpenCallback()((std::string(folder) + "/missing").c_str(), 0, &size, &handle, nullptr),
              FMOD_ERR_FILE_NOTFOUND);
    EXPECT_EQ(GetAudioFileReadCallback()(nullptr, buffer, 5, &read, nullptr), FMOD_ERR_INTERNAL);
    EXPECT_EQ(GetAudioFileSeekCallback()(nullptr, 0, nullptr), FMOD_ERR_INTERNAL);
    EXPECT_EQ(GetAudioFileCloseCallback()(nullptr, nullptr), FMOD_ERR_FILE_BAD);
    remove(path.c_str());
    rmdir(folder);
}

TEST(AudioSmoothing, FastPowersAndCoefficient)
{
    EXPECT_NEAR(AudioSmoothingCoefficient(0.5f, 1.0f), 0.5f, 0.01f);
    EXPECT_EQ(AudioSmoothingCoefficient(0.3f, 0.0f), 1.0f);
    EXPECT_EQ(AudioSmoothingCoefficient(0.3f, -2.0f), 1.0f);
    EXPECT_NEAR(AudioSmoothingCoefficient(0.75f, 2.0f), 0.5f, 0.01f);
    for (float x : {-3.5f, -1.0f, 0.0f, 0.25f, 1.0f, 7.3f})
        EXPECT_NEAR(FastExp2(x), std::exp2(x), std::exp2(x) * 0.005f) << x;
    for (float x : {0.01f, 0.5f, 1.0f, 3.0f, 1000.0f})
        EXPECT_NEAR(FastLog2(x), std::log2(x), 0.01f) << x;
    EXPECT_EQ(FastExp2(-500.0f), FastExp2(-127.0f));
}
} // namespace audiomanagertests

namespace audiomanagertests
{
TEST_F(AudioManagerTest, GlobalReverbUnitMovesIntoTheMasterChain)
{
    Start();
    FMOD::System* system = manager->GetFMODSystem();
    FMOD_DSP_DESCRIPTION description = {};
    std::strcpy(description.name, "SFX Reverb");
    description.read = [](FMOD_DSP_STATE*, float*, float* out, unsigned int length, int, int outChannels) -> FMOD_RESULT {
        for (unsigned int i = 0; i < length * unsigned(outChannels); ++i)
            out[i] = 0.125f;
        return FMOD_OK;
    };
    FMOD::DSP* reverb = nullptr;
    ASSERT_EQ(system->createDSP(&description, &reverb), FMOD_OK);
    FMOD::DSP* masterHead = nullptr;
    manager->GetMasterChannelGroup()->getDSPHead(&masterHead);
    FMOD::DSP* output = nullptr;
    ASSERT_EQ(masterHead->getOutput(0, &output, nullptr), FMOD_OK);
    ASSERT_EQ(output->addInput(reverb, nullptr), FMOD_OK);
    int outputInputs = 0;
    output->getNumInputs(&outputInputs);
    EXPECT_EQ(outputInputs, 2);

    manager->RouteGlobalReverb();
    output->getNumInputs(&outputInputs);
    EXPECT_EQ(outputInputs, 1);
    FMOD::DSP* reverbOutput = nullptr;
    ASSERT_EQ(reverb->getOutput(0, &reverbOutput, nullptr), FMOD_OK);
    // The unit now feeds the first unit below the master group's own unit, inside the chain the
    // master DSP processes.
    FMOD::DSP* masterUnit = nullptr;
    masterHead->getInput(0, &masterUnit, nullptr);
    FMOD::DSP* target = nullptr;
    masterUnit->getInput(0, &target, nullptr);
    EXPECT_EQ(reverbOutput, target);
    // Its output is mixed in under the master chain: the clock-keeping unit passes it on.
    uint64_t before = GetAudioHostClock().dspTick;
    std::vector<float> out = Render(256);
    EXPECT_EQ(out[0], 0.125f);
    EXPECT_EQ(out[511], 0.125f);
    EXPECT_EQ(GetAudioHostClock().dspTick - before, 256u);
}
} // namespace audiomanagertests
