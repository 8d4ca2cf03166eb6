// The kit on a real SDL output device (SDL's dummy driver: no sound card, its callback paced as a
// device's): started, switched, closed and started again while a voice plays. SDL holds the
// device's own lock around the device's callback, and the callback takes the system's lock, so
// the kit unpauses and closes the device only while the calling thread holds no hold of that
// lock. The thread sanitizer build reports the other order as a potential deadlock
// (lock-order inversion); the device-call observer shows it in every build.
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include "platform/audiokit/fmod.h"
#include "platform/audiokit/fmod_loopback.h"
#include "platform/pal/AudioOutputNotice.h"
#include "tests/platform/audiokit/AudioKitTestSupport.h"
#include "tests/support/ReferenceSound.h"
#include "tests/support/ThreadNames.h"

namespace audiokitoutputdevicetests
{
using namespace audiokittest;

// Every test of this program that reaches SDL's audio gets SDL's dummy driver: set before main, as
// SDL reads it once a process, when its audio first starts (a run of the whole program under the
// emulator reaches SDL from other tests first).
const bool g_DummyAudioDriver = [] { return setenv("SDL_AUDIODRIVER", "dummy", 1) == 0; }();

// Blocks the master group's unit passed with the voice in them: the device's callback renders
// them on SDL's audio thread.
struct Blocks
{
    std::mutex mutex;
    std::condition_variable grown;
    int audible = 0;
};

FMOD_RESULT PassAndCountAudible(FMOD_DSP_STATE* state, float* in, float* out, unsigned int length, int inchannels,
                                int)
{
    void* userData = nullptr;
    reinterpret_cast<FMOD::DSP*>(state->instance)->getUserData(&userData);
    float peak = 0.0f;
    for (unsigned int i = 0; i < length * unsigned(inchannels); ++i)
    {
        out[i] = in[i];
        peak = std::max(peak, std::fabs(in[i]));
    }
    if (peak > 0.1f)
    {
        Blocks* blocks = static_cast<Blocks*>(userData);
        std::lock_guard guard(blocks->mutex);
        ++blocks->audible;
        blocks->grown.notify_all();
    }
    return FMOD_OK;
}

struct DeviceCall
{
    std::string call;
    int holds;
};
std::mutex g_CallsLock;
std::vector<DeviceCall> g_Calls;
void NoteDeviceCall(const char* call, int holds)
{
    std::lock_guard guard(g_CallsLock);
    g_Calls.push_back({call, holds});
}

std::vector<std::string> g_ScopeReports;
void NoteScopeReport(const char* call)
{
    g_ScopeReports.push_back(call);
}

class AudioKitOutputDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(g_DummyAudioDriver);
        FMOD::TestDriver drivers[2] = {};
        std::strcpy(drivers[0].name, "First");
        std::strcpy(drivers[1].name, "Second");
        drivers[0].guid.Data1 = 1;
        drivers[1].guid.Data1 = 2;
        drivers[0].speakerMode = drivers[1].speakerMode = FMOD_SPEAKERMODE_STEREO;
        FMOD::SetTestDrivers(drivers, 2);
        FMOD::SetForcedOutputType(-1);
        {
            std::lock_guard guard(g_CallsLock);
            g_Calls.clear();
        }
        FMOD::SetOutputDeviceCallObserver(&NoteDeviceCall);
    }
    void TearDown() override
    {
        if (system != nullptr)
            system->release();
        FMOD::SetOutputDeviceCallObserver(nullptr);
        FMOD::SetCallScopeReport(nullptr);
        FMOD::ClearTestDrivers();
    }

    // Starts the system on the device with the counting unit on its master group.
    void Start()
    {
        if (system == nullptr)
        {
            ASSERT_EQ(FMOD::System_Create(&system), FMOD_OK);
        }
        ASSERT_EQ(system->init(32, 0, nullptr), FMOD_OK);
        FMOD_OUTPUTTYPE output = FMOD_OUTPUTTYPE_NOSOUND;
        ASSERT_EQ(system->getOutput(&output), FMOD_OK);
        ASSERT_EQ(output, FMOD_OUTPUTTYPE_AUTODETECT) << "the device output, not the null one";
        FMOD_DSP_DESCRIPTION description = {};
        std::strcpy(description.name, "Count");
        description.read = PassAndCountAudible;
        description.userdata = &blocks;
        FMOD::DSP* unit = nullptr;
        ASSERT_EQ(system->createDSP(&description, &unit), FMOD_OK);
        FMOD::ChannelGroup* master = nullptr;
        ASSERT_EQ(system->getMasterChannelGroup(&master), FMOD_OK);
        ASSERT_EQ(master->addDSP(unit, nullptr), FMOD_OK);
    }
    void Play()
    {
        FMOD::Sound* sound =
            SoundFromBytes(system, MakeWav(Sine(48000, 48000, 440.0f, 0.5f), 1, 48000, true), FMOD_LOOP_NORMAL);
        ASSERT_NE(sound, nullptr);
        ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, nullptr), FMOD_OK);
    }
    // Waits until the device has rendered three more blocks carrying the voice. The bound only
    // ends a test that would otherwise hang: the dummy device renders a block every 21 ms.
    void Hear(const char* after)
    {
        std::unique_lock guard(blocks.mutex);
        const int wanted = blocks.audible + 3;
        EXPECT_TRUE(blocks.grown.wait_for(guard, std::chrono::seconds(60), [&] { return blocks.audible >= wanted; }))
            << "the device rendered " << blocks.audible << " audible blocks of " << wanted << " after " << after;
    }
    // Every unpause and close since the last look was made with no hold of the system's lock,
    // every device opened was unpaused and, once the system is closed, closed.
    void ExpectDeviceCallsOutsideTheLock(bool closed)
    {
        std::lock_guard guard(g_CallsLock);
        int opened = 0, unpaused = 0, closes = 0;
        for (const DeviceCall& c : g_Calls)
        {
            opened += c.call == "open";
            unpaused += c.call == "unpause";
            closes += c.call == "close";
            if (c.call != "open")
            {
                EXPECT_EQ(c.holds, 0) << c.call << " made holding the system's lock";
            }
        }
        EXPECT_GT(opened, 0);
        EXPECT_EQ(unpaused, opened);
        EXPECT_EQ(closes, closed ? opened : opened - 1);
        g_Calls.clear();
    }

    FMOD::System* system = nullptr;
    Blocks blocks;
};

enum class Step
{
    Start,
    Play,
    Hear,
    ChooseSecond, // before the start
    SwitchToSecond,
    SwitchToFirst,
    Close,
    Release,
};

// Each row run three times on one process's SDL: the device opened, unpaused, switched and closed
// again and again with a voice playing, every step heard on the device.
TEST_F(AudioKitOutputDevice, StartedSwitchedAndClosedAgainWhilePlayingWithNoDeviceCallUnderTheLock)
{
    struct Row
    {
        const char* name;
        std::vector<Step> steps;
    } rows[] = {
        {"switched there and back, closed, released",
         {Step::Start, Step::Play, Step::Hear, Step::SwitchToSecond, Step::Hear, Step::SwitchToFirst, Step::Hear,
          Step::Close, Step::Release}},
        {"released while playing", {Step::Start, Step::Play, Step::Hear, Step::Release}},
        {"closed and started again on the same system",
         {Step::Start, Step::Play, Step::Hear, Step::Close, Step::Start, Step::Play, Step::Hear,
          Step::SwitchToSecond, Step::Hear, Step::Release}},
        {"the second driver chosen before the start",
         {Step::ChooseSecond, Step::Start, Step::Play, Step::Hear, Step::SwitchToFirst, Step::Hear, Step::Release}},
    };
    for (int pass = 0; pass < 3; ++pass)
        for (const Row& row : rows)
        {
            SCOPED_TRACE(std::string(row.name) + ", pass " + std::to_string(pass));
            for (Step step : row.steps)
            {
                switch (step)
                {
                case Step::Start:
                    ASSERT_NO_FATAL_FAILURE(Start());
                    break;
                case Step::Play:
                    ASSERT_NO_FATAL_FAILURE(Play());
                    break;
                case Step::Hear:
                    Hear(row.name);
                    break;
                case Step::ChooseSecond:
                    if (system == nullptr)
                    {
                        ASSERT_EQ(FMOD::System_Create(&system), FMOD_OK);
                    }
                    ASSERT_EQ(system->setDriver(1), FMOD_OK);
                    break;
                case Step::SwitchToSecond:
                case Step::SwitchToFirst: {
                    const int driver = step == Step::SwitchToSecond ? 1 : 0;
                    ASSERT_EQ(system->setDriver(driver), FMOD_OK);
                    int now = -1;
                    EXPECT_EQ(system->getDriver(&now), FMOD_OK);
                    EXPECT_EQ(now, driver);
                    break;
                }
                case Step::Close:
                    ASSERT_EQ(system->close(), FMOD_OK);
                    break;
                case Step::Release:
                    ASSERT_EQ(system->release(), FMOD_OK);
                    system = nullptr;
                    break;
                }
            }
            ExpectDeviceCallsOutsideTheLock(true);
        }
}

// Starting the device inside a call scope would unpause it holding the lock: refused and reported
// (as the calls that wait for another kit thread are), the system left unstarted; outside the
// scope the same start plays. A start on the non-real-time output opens no device and goes on
// inside a scope.
TEST_F(AudioKitOutputDevice, AStartOnTheDeviceInsideACallScopeIsRefusedAndOutsideItPlays)
{
    FMOD::SetCallScopeReport(&NoteScopeReport);
    g_ScopeReports.clear();
    ASSERT_EQ(FMOD::System_Create(&system), FMOD_OK);
    {
        FMOD::SystemCallScope scope(system);
        EXPECT_EQ(system->init(32, 0, nullptr), FMOD_ERR_NOTREADY);
    }
    EXPECT_EQ(g_ScopeReports, std::vector<std::string>{"System::init starting the output device"});
    FMOD::Sound* sound = nullptr;
    EXPECT_EQ(system->createSound("missing.wav", FMOD_DEFAULT, nullptr, &sound), FMOD_ERR_UNINITIALIZED)
        << "the refused start left the system unstarted";
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Play());
    Hear("the start outside the scope");
    ExpectDeviceCallsOutsideTheLock(false);

    FMOD::System* manual = nullptr;
    ASSERT_EQ(FMOD::System_Create(&manual), FMOD_OK);
    ASSERT_EQ(manual->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT), FMOD_OK);
    {
        FMOD::SystemCallScope scope(manual);
        EXPECT_EQ(manual->init(32, 0, nullptr), FMOD_OK);
    }
    EXPECT_EQ(g_ScopeReports.size(), 1u);
    EXPECT_EQ(Render(manual, 256).size(), 512u);
    EXPECT_EQ(manual->release(), FMOD_OK);
}
// The driver queries and System::update read SDL's device list without the system's lock; an
// update does not inside a call scope, whose hold it cannot let go (the next update outside one
// reads it). SDL's own list here (the dummy driver's), not the test list, which SDL does not hold.
TEST_F(AudioKitOutputDevice, DriverQueriesAndUpdatesReadTheDeviceListWithoutTheSystemsLock)
{
    FMOD::ClearTestDrivers();
    ASSERT_EQ(FMOD::System_Create(&system), FMOD_OK);
    ASSERT_EQ(system->init(32, 0, nullptr), FMOD_OK);
    auto lists = [] {
        std::lock_guard guard(g_CallsLock);
        std::vector<int> holds;
        for (const DeviceCall& c : g_Calls)
            if (c.call == "list")
                holds.push_back(c.holds);
        g_Calls.clear();
        return holds;
    };
    lists();
    {
        FMOD::SystemCallScope scope(system);
        EXPECT_EQ(system->update(), FMOD_OK);
    }
    EXPECT_EQ(lists(), std::vector<int>{}) << "an update read it inside a call scope";
    int count = 0;
    char name[64] = {};
    FMOD_GUID guid = {};
    FMOD_SPEAKERMODE mode = FMOD_SPEAKERMODE_RAW;
    struct Row
    {
        const char* name;
        std::function<FMOD_RESULT()> call;
    } rows[] = {
        {"the update outside the scope", [&] { return system->update(); }},
        {"getNumDrivers", [&] { return system->getNumDrivers(&count); }},
        {"getDriverInfo", [&] { return system->getDriverInfo(0, name, int(sizeof(name)), &guid); }},
        {"getDriverCaps", [&] { return system->getDriverCaps(0, nullptr, nullptr, &mode); }},
        {"setDriver to the driver in use", [&] { return system->setDriver(0); }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(), FMOD_OK);
        EXPECT_EQ(lists(), std::vector<int>{0}) << "read once, with no hold of the lock";
    }
    EXPECT_GT(count, 0);
    EXPECT_NE(name[0], '\0');
    EXPECT_EQ(mode, FMOD_SPEAKERMODE_STEREO);
}

// What a system's device gets (the kit's block observer, on SDL's audio thread): once armed, the
// next `wanted` frames in a row.
struct Tap
{
    std::mutex mutex;
    std::condition_variable filled;
    size_t wanted = 0; // frames still to take (0: not armed)
    int channels = 0;
    std::vector<float> samples;
    // A call a test makes from the device's thread, inside the kit's own callback (null: none).
    std::function<void()> inside;
};

std::mutex g_TapsLock;
std::vector<std::pair<FMOD::System*, Tap*>> g_Taps;

void TapDeviceBlock(FMOD::System* system, const float* samples, unsigned int frames, int channels)
{
    std::lock_guard taps(g_TapsLock);
    for (auto& [owner, tap] : g_Taps)
    {
        if (owner != system)
            continue;
        std::lock_guard guard(tap->mutex);
        if (tap->wanted == 0)
            continue;
        const size_t take = std::min<size_t>(tap->wanted, frames);
        tap->channels = channels;
        tap->samples.insert(tap->samples.end(), samples, samples + take * size_t(channels));
        tap->wanted -= take;
        if (tap->wanted == 0)
            tap->filled.notify_all();
    }
}

// A unit's read on the master group: passes the mix on, and makes the test's call from inside
// the kit's callback.
FMOD_RESULT PassAndCallInside(FMOD_DSP_STATE* state, float* in, float* out, unsigned int length, int inchannels, int)
{
    void* userData = nullptr;
    reinterpret_cast<FMOD::DSP*>(state->instance)->getUserData(&userData);
    Tap* tap = static_cast<Tap*>(userData);
    std::copy(in, in + size_t(length) * size_t(inchannels), out);
    std::function<void()> inside;
    {
        std::lock_guard guard(tap->mutex);
        inside = std::exchange(tap->inside, nullptr);
    }
    if (inside)
    {
        inside();
        std::lock_guard guard(tap->mutex);
        tap->filled.notify_all();
    }
    return FMOD_OK;
}

// Whole cycles in the 8192 frames looked at and in the looped second of the voice at 48 kHz.
constexpr float kFirstTone = 375.0f;
constexpr float kSecondTone = 750.0f;
constexpr size_t kLookedAt = 8192;

class AudioKitDeviceSound : public AudioKitOutputDevice
{
protected:
    void SetUp() override
    {
        AudioKitOutputDevice::SetUp();
        FMOD::SetOutputDeviceBlockObserver(&TapDeviceBlock);
    }
    void TearDown() override
    {
        FMOD::SetOutputDeviceBlockObserver(nullptr);
        AudioKitOutputDevice::TearDown();
    }
    struct Played
    {
        FMOD::System* system = nullptr;
        Tap tap;
        ~Played()
        {
            std::lock_guard taps(g_TapsLock);
            std::erase_if(g_Taps, [this](const auto& entry) { return entry.second == &tap; });
        }
    };
    // A system on the device, its tap on the master group, playing `hz` looped.
    void StartPlaying(Played& played, float hz)
    {
        if (played.system == nullptr)
        {
            ASSERT_EQ(FMOD::System_Create(&played.system), FMOD_OK);
        }
        {
            std::lock_guard taps(g_TapsLock);
            std::erase_if(g_Taps, [&](const auto& entry) { return entry.second == &played.tap; });
            g_Taps.emplace_back(played.system, &played.tap);
        }
        ASSERT_EQ(played.system->init(32, 0, nullptr), FMOD_OK);
        FMOD_DSP_DESCRIPTION description = {};
        std::strcpy(description.name, "Inside");
        description.read = PassAndCallInside;
        description.userdata = &played.tap;
        FMOD::DSP* unit = nullptr;
        ASSERT_EQ(played.system->createDSP(&description, &unit), FMOD_OK);
        FMOD::ChannelGroup* master = nullptr;
        ASSERT_EQ(played.system->getMasterChannelGroup(&master), FMOD_OK);
        ASSERT_EQ(master->addDSP(unit, nullptr), FMOD_OK);
        FMOD::Sound* sound =
            SoundFromBytes(played.system, MakeWav(Sine(48000, 48000, hz, 0.5f), 1, 48000, true), FMOD_LOOP_NORMAL);
        ASSERT_NE(sound, nullptr);
        ASSERT_EQ(played.system->playSound(FMOD_CHANNEL_FREE, sound, false, nullptr), FMOD_OK);
    }
    // The next frames the device renders after `skip` frames (the voice's start, or the switch's
    // first block, is not looked at). The bound only ends a test that would otherwise hang.
    static std::vector<float> Take(Tap& tap, size_t skip)
    {
        std::unique_lock guard(tap.mutex);
        tap.samples.clear();
        tap.wanted = skip + kLookedAt;
        EXPECT_TRUE(tap.filled.wait_for(guard, std::chrono::seconds(60), [&] { return tap.wanted == 0; }))
            << "the device rendered " << tap.samples.size() << " samples";
        if (tap.samples.size() < (skip + kLookedAt) * size_t(tap.channels) || tap.channels != 2)
            return {};
        return std::vector<float>(tap.samples.begin() + std::ptrdiff_t(skip * size_t(tap.channels)), tap.samples.end());
    }
    // The played tone on both sides at the level a manual system of the kit renders it, nothing of
    // the other tone, and no step between two frames a tone of that pitch cannot make (a lost,
    // repeated or silent block).
    static void ExpectTone(const std::vector<float>& heard, float hz, float other, double level)
    {
        ASSERT_EQ(heard.size(), kLookedAt * 2);
        for (int c = 0; c < 2; ++c)
        {
            const double at = referencesound::ToneAmplitude(heard, 2, c, 0, kLookedAt, hz, 48000.0);
            const double off = referencesound::ToneAmplitude(heard, 2, c, 0, kLookedAt, other, 48000.0);
            EXPECT_NEAR(20.0 * std::log10(std::max(at, 1e-9) / level), 0.0, 0.5)
                << "channel " << c << ": the tone at " << at << ", the manual system's " << level;
            EXPECT_LT(off, level * 0.01) << "channel " << c << " carries the other tone";
        }
        const double step = 2.0 * 3.14159265358979 * hz / 48000.0 * level * 1.5;
        size_t worst = 0;
        double worstStep = 0.0;
        for (size_t i = 2; i < heard.size(); ++i)
        {
            const double d = std::fabs(double(heard[i]) - double(heard[i - 2]));
            if (d > worstStep)
                worstStep = d, worst = i / 2;
        }
        EXPECT_LE(worstStep, step) << "a step of " << worstStep << " at frame " << worst;
    }
    // The level the kit's manual output renders the same voice at (its own mix, no device).
    static double ManualLevel(float hz)
    {
        FMOD::System* manual = CreateManualSystem();
        if (manual == nullptr)
            return 0.0;
        FMOD::Sound* sound = SoundFromBytes(manual, MakeWav(Sine(48000, 48000, hz, 0.5f), 1, 48000, true), FMOD_LOOP_NORMAL);
        double level = 0.0;
        if (sound != nullptr && manual->playSound(FMOD_CHANNEL_FREE, sound, false, nullptr) == FMOD_OK)
        {
            Render(manual, 4096);
            level = referencesound::ToneAmplitude(Render(manual, unsigned(kLookedAt)), 2, 0, 0, kLookedAt, hz, 48000.0);
        }
        manual->release();
        return level;
    }
};

enum class SoundStep
{
    Switch,        // the first system to the other driver
    Restart,       // the first system closed and started again, playing its tone anew
    SecondRefused, // a second system started while the first holds SDL's one dummy device
    HandOver,      // the first closed, the second started and heard, closed, the first started
};

// Each row: the first system heard after every step, its samples the tone it plays. SDL's dummy
// driver has one output device: a second system's start while the first holds it fails as an
// output's start does, and leaves the first playing.
TEST_F(AudioKitDeviceSound, AfterASwitchOrARestartTheDevicesSamplesAreThePlayedTone)
{
    const double firstLevel = ManualLevel(kFirstTone), secondLevel = ManualLevel(kSecondTone);
    ASSERT_GT(firstLevel, 0.1);
    ASSERT_GT(secondLevel, 0.1);
    struct Row
    {
        const char* name;
        std::vector<SoundStep> steps;
    } rows[] = {
        {"switched there and back", {SoundStep::Switch, SoundStep::Switch}},
        {"restarted, then switched", {SoundStep::Restart, SoundStep::Switch, SoundStep::Restart}},
        {"a second system refused, the first switched", {SoundStep::SecondRefused, SoundStep::Switch,
                                                         SoundStep::SecondRefused, SoundStep::Switch}},
        {"the device handed to a second system and back", {SoundStep::Switch, SoundStep::HandOver,
                                                           SoundStep::Switch, SoundStep::HandOver}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Played first, second;
        ASSERT_EQ(FMOD::System_Create(&second.system), FMOD_OK);
        ASSERT_NO_FATAL_FAILURE(StartPlaying(first, kFirstTone));
        int driver = 0;
        auto hear = [&](const char* after) {
            SCOPED_TRACE(after);
            ExpectTone(Take(first.tap, 4096), kFirstTone, kSecondTone, firstLevel);
        };
        hear("the start");
        for (SoundStep step : row.steps)
        {
            switch (step)
            {
            case SoundStep::Switch:
                driver = 1 - driver;
                ASSERT_EQ(first.system->setDriver(driver), FMOD_OK);
                hear("a switch");
                break;
            case SoundStep::Restart:
                ASSERT_EQ(first.system->close(), FMOD_OK);
                ASSERT_NO_FATAL_FAILURE(StartPlaying(first, kFirstTone));
                hear("a restart");
                break;
            case SoundStep::SecondRefused:
                EXPECT_EQ(second.system->init(32, 0, nullptr), FMOD_ERR_OUTPUT_INIT);
                hear("the second system's refused start");
                break;
            case SoundStep::HandOver:
                ASSERT_EQ(first.system->close(), FMOD_OK);
                ASSERT_NO_FATAL_FAILURE(StartPlaying(second, kSecondTone));
                {
                    SCOPED_TRACE("the second system");
                    ExpectTone(Take(second.tap, 4096), kSecondTone, kFirstTone, secondLevel);
                }
                ASSERT_EQ(second.system->close(), FMOD_OK);
                ASSERT_NO_FATAL_FAILURE(StartPlaying(first, kFirstTone));
                hear("the device handed back");
                break;
            }
        }
        EXPECT_EQ(first.system->release(), FMOD_OK);
        EXPECT_EQ(second.system->release(), FMOD_OK);
    }
    // Every unpause and close made without the lock (a refused open is neither unpaused nor closed).
    std::lock_guard guard(g_CallsLock);
    for (const DeviceCall& c : g_Calls)
        if (c.call != "open")
        {
            EXPECT_EQ(c.holds, 0) << c.call << " made holding the system's lock";
        }
}

// A call into the kit from inside the kit's own callback on the device's thread (a unit's read,
// which runs holding the system's lock): a call that would wait for that thread, or start or stop
// its device, is refused and reported at once (no hang), and the device plays on; a call of
// another system's is not this lock's.
TEST_F(AudioKitDeviceSound, CallsFromTheDevicesOwnCallbackIntoItsSystemAreRefusedAndItPlaysOn)
{
    FMOD::SetCallScopeReport(&NoteScopeReport);
    const double level = ManualLevel(kFirstTone);
    struct Row
    {
        const char* name;
        std::function<FMOD_RESULT(FMOD::System*)> call;
        FMOD_RESULT wanted;
        const char* report; // null: none
    } rows[] = {
        {"setDriver to the other driver", [](FMOD::System* s) { return s->setDriver(1); }, FMOD_ERR_NOTREADY,
         "System::setDriver switching the driver"},
        {"setDriver to the driver in use", [](FMOD::System* s) { return s->setDriver(0); }, FMOD_OK, nullptr},
        {"close", [](FMOD::System* s) { return s->close(); }, FMOD_ERR_NOTREADY, "System::close"},
        {"release", [](FMOD::System* s) { return s->release(); }, FMOD_ERR_NOTREADY, "System::release"},
        {"init again", [](FMOD::System* s) { return s->init(32, 0, nullptr); }, FMOD_ERR_INITIALIZED, nullptr},
        {"update", [](FMOD::System* s) { return s->update(); }, FMOD_OK, nullptr},
        {"getNumDrivers", [](FMOD::System* s) { int n = 0; return s->getNumDrivers(&n); }, FMOD_OK, nullptr},
    };
    Played played;
    ASSERT_NO_FATAL_FAILURE(StartPlaying(played, kFirstTone));
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        g_ScopeReports.clear();
        bool done = false;
        FMOD_RESULT result = FMOD_OK;
        {
            std::unique_lock guard(played.tap.mutex);
            played.tap.inside = [&] {
                FMOD_RESULT r = row.call(played.system);
                std::lock_guard inner(played.tap.mutex);
                result = r;
                done = true;
            };
            EXPECT_TRUE(played.tap.filled.wait_for(guard, std::chrono::seconds(60), [&] { return done; }))
                << "the call from the callback never returned";
        }
        EXPECT_EQ(result, row.wanted);
        EXPECT_EQ(g_ScopeReports, row.report != nullptr ? std::vector<std::string>{row.report} : std::vector<std::string>{});
        int driver = -1;
        EXPECT_EQ(played.system->getDriver(&driver), FMOD_OK);
        EXPECT_EQ(driver, 0);
        ExpectTone(Take(played.tap, 2048), kFirstTone, kSecondTone, level);
    }
    EXPECT_EQ(played.system->release(), FMOD_OK);
}

// Run once, at the next opening of a device the kit makes (on the opening thread; null: none).
std::function<void()> g_AtNextOpen;
void NoteAndRunAtOpen(const char* call, int holds)
{
    NoteDeviceCall(call, holds);
    std::function<void()> hook;
    if (std::strcmp(call, "open") == 0)
        hook = std::exchange(g_AtNextOpen, nullptr);
    if (hook)
        hook();
}

// A switch whose device another system takes meanwhile (SDL's dummy driver has one) fails, and
// so does its way back: the system is left without a device. The next driver call starts it
// again, and says so when it cannot, rather than answering OK and staying silent.
TEST_F(AudioKitDeviceSound, AfterASwitchLostTheDeviceTheNextDriverCallStartsItAgain)
{
    const double level = ManualLevel(kFirstTone);
    struct Row
    {
        const char* name;
        int next; // the driver the next call asks for
    } rows[] = {
        {"the driver the failed switch went back to", 0},
        {"the driver the failed switch asked for", 1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Played played, taker;
        ASSERT_EQ(FMOD::System_Create(&taker.system), FMOD_OK);
        ASSERT_NO_FATAL_FAILURE(StartPlaying(played, kFirstTone));
        ExpectTone(Take(played.tap, 4096), kFirstTone, kSecondTone, level);
        FMOD_RESULT taken = FMOD_ERR_INTERNAL;
        FMOD::SetOutputDeviceCallObserver(&NoteAndRunAtOpen);
        g_AtNextOpen = [&] { taken = taker.system->init(32, 0, nullptr); };
        EXPECT_EQ(played.system->setDriver(1), FMOD_ERR_OUTPUT_INIT);
        FMOD::SetOutputDeviceCallObserver(&NoteDeviceCall);
        ASSERT_EQ(taken, FMOD_OK) << "the other system took the device within the switch";
        // While the other system holds it, the driver call cannot start the device and says so.
        EXPECT_EQ(played.system->setDriver(row.next), FMOD_ERR_OUTPUT_INIT);
        ASSERT_EQ(taker.system->release(), FMOD_OK);
        taker.system = nullptr;
        EXPECT_EQ(played.system->setDriver(row.next), FMOD_OK);
        int driver = -1;
        EXPECT_EQ(played.system->getDriver(&driver), FMOD_OK);
        EXPECT_EQ(driver, row.next);
        ExpectTone(Take(played.tap, 4096), kFirstTone, kSecondTone, level);
        EXPECT_EQ(played.system->release(), FMOD_OK);
    }
    std::lock_guard guard(g_CallsLock);
    for (const DeviceCall& c : g_Calls)
        if (c.call != "open")
        {
            EXPECT_EQ(c.holds, 0) << c.call << " made holding the system's lock";
        }
}

// Another thread's close, switch or release made while init (or a switch) has opened the device
// (paused) and not yet unpaused it waits for the start to end: the device is unpaused before it
// is closed, every call answers as it would alone, and a switch is heard on the new driver.
TEST_F(AudioKitDeviceSound, ACallFromAnotherThreadDuringTheStartWaitsForItsUnpause)
{
    const double level = ManualLevel(kFirstTone);
    struct Row
    {
        const char* name;
        bool duringSwitch; // the start is a switch to the second driver (else init)
        std::function<FMOD_RESULT(FMOD::System*)> call;
        std::vector<std::string> calls; // the device calls from the start on
        bool plays;                     // the system plays after both calls
    } rows[] = {
        {"close", false, [](FMOD::System* s) { return s->close(); }, {"open", "unpause", "close"}, false},
        {"setDriver", false, [](FMOD::System* s) { return s->setDriver(1); },
         {"open", "unpause", "close", "open", "unpause"}, true},
        {"release", false, [](FMOD::System* s) { return s->release(); }, {"open", "unpause", "close"}, false},
        {"close during a switch", true, [](FMOD::System* s) { return s->close(); },
         {"close", "open", "unpause", "close"}, false},
        {"setDriver back during a switch", true, [](FMOD::System* s) { return s->setDriver(0); },
         {"close", "open", "unpause", "close", "open", "unpause"}, true},
        {"release during a switch", true, [](FMOD::System* s) { return s->release(); },
         {"close", "open", "unpause", "close"}, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Played played;
        ASSERT_EQ(FMOD::System_Create(&played.system), FMOD_OK);
        {
            std::lock_guard taps(g_TapsLock);
            g_Taps.emplace_back(played.system, &played.tap);
        }
        {
            std::lock_guard guard(g_CallsLock);
            g_Calls.clear();
        }
        if (row.duringSwitch)
        {
            ASSERT_EQ(played.system->init(32, 0, nullptr), FMOD_OK);
            std::lock_guard guard(g_CallsLock);
            g_Calls.clear();
        }
        FMOD_RESULT other = FMOD_ERR_INTERNAL;
        std::thread caller;
        FMOD::SetOutputDeviceCallObserver(&NoteAndRunAtOpen);
        g_AtNextOpen = [&] { caller = std::thread([&] { other = row.call(played.system); }); };
        const FMOD_RESULT started = row.duringSwitch ? played.system->setDriver(1) : played.system->init(32, 0, nullptr);
        ASSERT_TRUE(caller.joinable());
        caller.join();
        FMOD::SetOutputDeviceCallObserver(&NoteDeviceCall);
        EXPECT_EQ(started, FMOD_OK);
        EXPECT_EQ(other, FMOD_OK);
        {
            std::lock_guard guard(g_CallsLock);
            std::vector<std::string> calls;
            for (const DeviceCall& c : g_Calls)
                if (c.call != "list")
                {
                    calls.push_back(c.call);
                    if (c.call != "open")
                    {
                        EXPECT_EQ(c.holds, 0) << c.call << " made holding the system's lock";
                    }
                }
            EXPECT_EQ(calls, row.calls);
            g_Calls.clear();
        }
        if (row.plays)
        {
            FMOD::Sound* sound = SoundFromBytes(played.system, MakeWav(Sine(48000, 48000, kFirstTone, 0.5f), 1, 48000, true),
                                                FMOD_LOOP_NORMAL);
            ASSERT_NE(sound, nullptr);
            ASSERT_EQ(played.system->playSound(FMOD_CHANNEL_FREE, sound, false, nullptr), FMOD_OK);
            ExpectTone(Take(played.tap, 4096), kFirstTone, kSecondTone, level);
        }
        if (std::string(row.name).rfind("release", 0) != 0)
        {
            EXPECT_EQ(played.system->release(), FMOD_OK);
        }
        played.system = nullptr;
    }
}
// SDL's audio is held while a system holds a device and let go once none does: after an open
// that failed, with the null output (asked for, or the fallback a failed open takes) and once the
// system is closed, no SDL thread is left (ALSA's hot-plug thread lists the cards every 5 s,
// loading its plug-ins each time). SDL reads its driver at each start of its audio: the rows
// set theirs in turn in one process.
TEST_F(AudioKitOutputDevice, WithNoDeviceHeldSDLsAudioIsLetGoAndNoThreadOfItIsLeft)
{
    struct Row
    {
        const char* what;
        const char* driver;
        FMOD_OUTPUTTYPE output;
        FMOD_RESULT init;
        int heldWhileStarted;
        bool sdlList; // SDL's own device list, not the test list (whose open names no device)
    };
    const Row rows[] = {
        // No such ALSA device (as on a machine without a sound card); the manager's fallback
        // follows: the null output.
        {"ALSA, the device does not open", "alsa", FMOD_OUTPUTTYPE_AUTODETECT, FMOD_ERR_OUTPUT_INIT, 0, false},
        {"the dummy device", "dummy", FMOD_OUTPUTTYPE_AUTODETECT, FMOD_OK, 1, true},
        {"the null output after a driver query", "dummy", FMOD_OUTPUTTYPE_NOSOUND, FMOD_OK, 0, true},
        {"the null output of no real time", "dummy", FMOD_OUTPUTTYPE_NOSOUND_NRT, FMOD_OK, 0, true},
    };
    ASSERT_EQ(setenv("AUDIODEV", "quarn-no-such-device", 1), 0);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(setenv("SDL_AUDIODRIVER", row.driver, 1), 0);
        if (row.sdlList)
            FMOD::ClearTestDrivers();
        ASSERT_EQ(FMOD::System_Create(&system), FMOD_OK);
        // A driver query on SDL's list takes SDL's audio to list.
        ASSERT_EQ(system->getDriverCaps(0, nullptr, nullptr, nullptr), FMOD_OK);
        EXPECT_EQ(pal::SDLAudioHolds(), row.sdlList ? 1 : 0);
        ASSERT_EQ(system->setOutput(row.output), FMOD_OK);
        EXPECT_EQ(system->init(32, 0, nullptr), row.init);
        if (row.init != FMOD_OK)
        {
            EXPECT_EQ(pal::SDLAudioHolds(), 0);
            EXPECT_EQ(system->setOutput(FMOD_OUTPUTTYPE_NOSOUND), FMOD_OK);
            EXPECT_EQ(system->init(32, 0, nullptr), FMOD_OK);
        }
        EXPECT_EQ(pal::SDLAudioHolds(), row.heldWhileStarted);
        if (row.heldWhileStarted == 0)
        {
            const std::vector<std::string> left = testsupport::ThreadsNamedAfter("SDL", std::chrono::seconds(10));
            EXPECT_TRUE(left.empty()) << "SDL's " << left.front() << " runs on with no device held";
        }
        EXPECT_EQ(system->close(), FMOD_OK);
        EXPECT_EQ(pal::SDLAudioHolds(), 0);
        EXPECT_TRUE(testsupport::ThreadsNamedAfter("SDL", std::chrono::seconds(10)).empty());
        EXPECT_EQ(system->release(), FMOD_OK);
        system = nullptr;
    }
    ASSERT_EQ(setenv("SDL_AUDIODRIVER", "dummy", 1), 0);
}
} // namespace audiokitoutputdevicetests
