#include "bridge/AudioRecorder.h"
#include "bridge/VelmoraIOS.h"
#include "bridge/VoiceConverters.h"
#include "platform/pal/AudioOutputNotice.h"
#include "platform/pal/testing/RecordingLog.h"
#include "tests/bridge/BridgeTestSupport.h"
#include "tests/bridge/ScriptedAudioService.h"
#include "tests/support/ThreadNames.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace audiorecordertests
{
class AudioRecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        temp = bundle.Root() + "/tmp/";
        ::mkdir(temp.c_str(), 0700);
        velmoraios::SetTemporaryFolderForTesting(temp);
    }
    void TearDown() override
    {
        char* rest = VelmoraIOS_AudioRecorder_Stop();
        std::free(rest);
        VelmoraIOS_AudioPlayer_Stop();
        velmoraios::SetTemporaryFolderForTesting("");
    }
    std::string StopText()
    {
        char* text = VelmoraIOS_AudioRecorder_Stop();
        EXPECT_NE(nullptr, text);
        std::string s = text ? text : "";
        std::free(text);
        return s;
    }
    // An AMR file of n frames of tone.
    std::string WriteAmr(const std::string& name, size_t frames)
    {
        std::string caf = velmoraios::MakeCafFile(bridgetest::Tone(frames * 160 - 2)), amr;
        EXPECT_TRUE(velmoraios::CafToAmr(reinterpret_cast<const uint8_t*>(caf.data()), caf.size(), &amr));
        bridgetest::WriteFile(temp + name, amr);
        return temp + name;
    }

    bridgetest::TestBundle bundle;
    bridgetest::ScriptedAudioService audio;
    std::string temp;
};

TEST_F(AudioRecorderTest, RecordsCafAndReturnsTheAmrPath)
{
    EXPECT_EQ("", StopText()); // nothing recorded yet
    ASSERT_TRUE(VelmoraIOS_AudioRecorder_Start());
    EXPECT_EQ(velmoraios::AudioSessionCategory::kPlayAndRecord, audio.category);
    EXPECT_FALSE(VelmoraIOS_AudioRecorder_Start()); // one at a time
    audio.Capture(bridgetest::Tone(1600));
    audio.Capture(bridgetest::Tone(1600));
    pal::RecordingLog log;
    std::string path = StopText();
    EXPECT_EQ(temp + "record.arm", path);
    EXPECT_EQ(velmoraios::AudioSessionCategory::kAmbient, audio.category);
    EXPECT_EQ(0u, audio.OpenCaptures());

    std::string caf = bridgetest::ReadFile(temp + "record.caf");
    size_t head = velmoraios::CalcCaffHeadSize(reinterpret_cast<const uint8_t*>(caf.data()), caf.size());
    ASSERT_GT(head, 0u);
    EXPECT_EQ(3200u * 2 + 4, caf.size() - head);
    // 3202 samples with the edit count: 20 whole frames.
    EXPECT_EQ(6u + 20 * 32, bridgetest::ReadFile(path).size());
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_EQ(path, log.Lines().back().message);
    EXPECT_EQ("", StopText()); // idle again
}

TEST_F(AudioRecorderTest, FailuresAtStartAndStop)
{
    audio.categoryFails = true;
    EXPECT_FALSE(VelmoraIOS_AudioRecorder_Start());
    audio.categoryFails = false;

    // Capture that never starts: the recorder is held but not recording; stop releases it.
    audio.captureFails = true;
    EXPECT_TRUE(VelmoraIOS_AudioRecorder_Start());
    EXPECT_EQ("", StopText());
    EXPECT_FALSE(velmoraios::AudioRecorder::isRecordingForTesting());
    audio.captureFails = false;

    // A failed write still releases the recorder and restores the ambient category.
    ASSERT_TRUE(VelmoraIOS_AudioRecorder_Start());
    audio.Capture(bridgetest::Tone(800));
    ::mkdir((temp + "record.arm").c_str(), 0700); // the AMR file cannot be written over a folder
    EXPECT_EQ("", StopText());
    EXPECT_EQ(velmoraios::AudioSessionCategory::kAmbient, audio.category);
    EXPECT_TRUE(VelmoraIOS_AudioRecorder_Start());
}

int g_Completed = 0;
void OnComplete() { ++g_Completed; }
int g_SecondCompleted = 0;
void OnSecondComplete() { ++g_SecondCompleted; }

TEST_F(AudioRecorderTest, PlayerCompletionRules)
{
    std::string amr = WriteAmr("a.amr", 5);
    g_Completed = 0;
    ASSERT_TRUE(VelmoraIOS_AudioPlayer_Play(amr.c_str(), OnComplete));
    velmoraios::AudioStreamId first = audio.lastSound;
    {
        std::lock_guard<std::mutex> lock(audio.mutex);
        EXPECT_EQ(5u * 160, audio.sounds[first].samples.size());
        EXPECT_EQ(8000, audio.sounds[first].rate);
    }
    // Stop runs the callback once; the end event of that sound does not run it again.
    VelmoraIOS_AudioPlayer_Stop();
    EXPECT_EQ(1, g_Completed);
    audio.Finish(first);
    VelmoraIOS_AudioPlayer_Stop();
    EXPECT_EQ(1, g_Completed);

    // A second play replaces the first: the first sound ends, its callback never runs.
    g_Completed = g_SecondCompleted = 0;
    ASSERT_TRUE(VelmoraIOS_AudioPlayer_Play(amr.c_str(), OnComplete));
    first = audio.lastSound;
    ASSERT_TRUE(VelmoraIOS_AudioPlayer_Play(amr.c_str(), OnSecondComplete));
    velmoraios::AudioStreamId second = audio.lastSound;
    EXPECT_FALSE(audio.Playing(first));
    audio.Finish(second);
    EXPECT_EQ(0, g_Completed);
    EXPECT_EQ(1, g_SecondCompleted);
    VelmoraIOS_AudioPlayer_Stop();
    EXPECT_EQ(1, g_SecondCompleted);
}

TEST_F(AudioRecorderTest, PlayOfAMissingOrNonAmrFileFailsAndKeepsTheCallback)
{
    pal::RecordingLog log;
    g_Completed = 0;
    EXPECT_FALSE(VelmoraIOS_AudioPlayer_Play((temp + "missing.amr").c_str(), OnComplete));
    bridgetest::WriteFile(temp + "not.amr", "RIFF....");
    EXPECT_FALSE(VelmoraIOS_AudioPlayer_Play((temp + "not.amr").c_str(), OnComplete));
    int playLines = 0;
    for (const auto& line : log.Lines())
        playLines += line.message.rfind("AudioPlayer play ", 0) == 0;
    EXPECT_EQ(2, playLines);
    EXPECT_EQ(0, audio.started);
    VelmoraIOS_AudioPlayer_Stop();
    EXPECT_EQ(1, g_Completed);
}

// SDL's dummy driver: a real device path without sound hardware.
TEST(AudioServiceSdl, DummyDriverPlaysOutAndEnds)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    velmoraios::AudioService& sdl = velmoraios::GetAudioService();
    ASSERT_TRUE(sdl.SetSessionActive(true));
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    velmoraios::AudioStreamId id = sdl.StartPlayback(bridgetest::Tone(800), 8000, [&] {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        done.notify_all();
    });
    ASSERT_NE(0u, id);
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return finished; }));
    lock.unlock();
    // A sound stopped early never reports its end.
    bool stoppedFinished = false;
    velmoraios::AudioStreamId stopped = sdl.StartPlayback(bridgetest::Tone(80000), 8000, [&] { stoppedFinished = true; });
    ASSERT_NE(0u, stopped);
    sdl.StopPlayback(stopped);
    EXPECT_FALSE(stoppedFinished);

    // Capture: the dummy driver delivers silence at the device's pace until stopped.
    size_t captured = 0;
    velmoraios::AudioStreamId capture = sdl.StartCapture([&](const int16_t*, size_t n) {
        std::lock_guard<std::mutex> captureLock(mutex);
        captured += n;
        done.notify_all();
    });
    ASSERT_NE(0u, capture);
    lock.lock();
    EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return captured >= 256; }));
    lock.unlock();
    sdl.StopCapture(capture);
    lock.lock();
    size_t atStop = captured;
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    lock.lock();
    EXPECT_EQ(atStop, captured); // nothing arrives after StopCapture returned
}

// SDL's audio is held by each open stream only: a session made active, a stream whose device did
// not open and one stopped leave no SDL thread running (ALSA's hot-plug thread lists the cards
// every 5 s). SDL reads its driver at each start of its audio: the rows set theirs in turn.
TEST(AudioServiceSdl, NoSDLThreadIsLeftWithNoStreamOpen)
{
    velmoraios::AudioService& sdl = velmoraios::GetAudioService();
    struct Row
    {
        const char* what;
        const char* driver;
        std::function<velmoraios::AudioStreamId()> start;
        std::function<void(velmoraios::AudioStreamId)> stop;
        bool opens;
    };
    auto capture = [&] { return sdl.StartCapture([](const int16_t*, size_t) {}); };
    auto playback = [&] { return sdl.StartPlayback(bridgetest::Tone(80000), 8000, [] {}); };
    auto stopCapture = [&](velmoraios::AudioStreamId id) { sdl.StopCapture(id); };
    auto stopPlayback = [&](velmoraios::AudioStreamId id) { sdl.StopPlayback(id); };
    const Row rows[] = {
        // No such ALSA device (as on a machine without a sound card).
        {"a capture on ALSA with no device to open", "alsa", capture, stopCapture, false},
        {"a playback on ALSA with no device to open", "alsa", playback, stopPlayback, false},
        {"the session made active on ALSA", "alsa",
         [&] {
             EXPECT_TRUE(sdl.SetSessionActive(true));
             return velmoraios::AudioStreamId(0);
         },
         stopPlayback, false},
        {"a capture on the dummy device, stopped", "dummy", capture, stopCapture, true},
        {"a playback on the dummy device, stopped", "dummy", playback, stopPlayback, true},
    };
    ASSERT_EQ(setenv("AUDIODEV", "quarn-no-such-device", 1), 0);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(setenv("SDL_AUDIODRIVER", row.driver, 1), 0);
        const velmoraios::AudioStreamId id = row.start();
        EXPECT_EQ(id != 0, row.opens);
        if (id != 0)
        {
            EXPECT_EQ(pal::SDLAudioHolds(), 1);
            row.stop(id);
        }
        EXPECT_EQ(pal::SDLAudioHolds(), 0);
        const std::vector<std::string> left = testsupport::ThreadsNamedAfter("SDL", std::chrono::seconds(10));
        EXPECT_TRUE(left.empty()) << "SDL's " << left.front() << " runs on with no stream open";
    }
    ASSERT_EQ(setenv("SDL_AUDIODRIVER", "dummy", 1), 0);
}
} // namespace audiorecordertests
