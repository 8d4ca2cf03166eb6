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
#include <vector>
#include "platform/audiokit/fmod.h"
#include "platform/audiokit/fmod_loopback.h"
#include "tests/platform/audiokit/AudioKitTestSupport.h"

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
            ASSERT_EQ(FMOD::System_Create(&system), FMOD_OK);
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
                EXPECT_EQ(c.holds, 0) << c.call << " made holding the system's lock";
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
                        ASSERT_EQ(FMOD::System_Create(&system), FMOD_OK);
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
} // namespace audiokitoutputdevicetests
