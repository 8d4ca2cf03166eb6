#include "bridge/AudioGvoice.h"
#include "bridge/LocalVoiceKit.h"
#include "bridge/VelmoraIOS.h"
#include "platform/pal/testing/RecordingLog.h"
#include "platform/pal/testing/TestApplication.h"
#include "tests/bridge/BridgeTestSupport.h"
#include "tests/bridge/ScriptedAudioService.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace audiogvoicetests
{
using bridgetest::PlistEntry;
using bridgetest::PlistXml;

struct Heard
{
    std::vector<std::string> events;
};

void OnRecorder(void* context, const char* fileID, const char* text)
{
    static_cast<Heard*>(context)->events.push_back(std::string("recorder:") + fileID + "|" + text);
}
void OnPlayer(void* context) { static_cast<Heard*>(context)->events.push_back("player"); }
void OnError(void* context, const char* code, const char* message)
{
    static_cast<Heard*>(context)->events.push_back(std::string("error:") + code + "|" + message);
}

class AudioGvoiceTest : public ::testing::Test
{
protected:
    void SetUp() override { velmoraios::AudioGvoice::ResetForTesting(); }
    void TearDown() override
    {
        velmoraios::AudioGvoice::ResetForTesting();
        kit.reset();
        velmoraios::SetVoiceKit(nullptr);
    }
    void MakeKit(const std::string& kitConfig)
    {
        bundle.Write("channel_info.plist", PlistXml(PlistEntry("gvoice_appid", "app-42") + PlistEntry("gvoice_appkey", "k")));
        bundle.Write("LocalVoiceKit.plist", PlistXml(kitConfig));
        kit = std::make_unique<velmoraios::LocalVoiceKit>();
        velmoraios::SetVoiceKit(kit.get());
    }
    // One poll of the kit through the run loop's 1/15 s timer.
    void Poll() { app.Advance(1.0 / 15.0); }
    void InitReady()
    {
        VelmoraIOS_AudioGvoice_setListener(OnRecorder, &heard, OnPlayer, &heard, OnError, &heard);
        velmoraios::AudioGvoice::initGvoice();
        EXPECT_FALSE(VelmoraIOS_AudioGvoice_getInitResult()); // the key answer comes at the next poll
        Poll();
        ASSERT_TRUE(VelmoraIOS_AudioGvoice_getInitResult());
    }
    std::string SoundFolder() { return *bundle.folders.Path(pal::Folder::kDocuments) + "/sound"; }
    int Count(const pal::RecordingLog& log, const std::string& prefix)
    {
        int n = 0;
        for (const auto& l : log.Lines())
            n += l.message.rfind(prefix, 0) == 0;
        return n;
    }

    bridgetest::TestBundle bundle;
    pal::TestApplication app;
    bridgetest::ScriptedAudioService audio;
    std::unique_ptr<velmoraios::LocalVoiceKit> kit;
    Heard heard;
};

TEST_F(AudioGvoiceTest, NotReadyBeforeInitAndTheKeyAnswer)
{
    MakeKit("");
    pal::RecordingLog log;
    EXPECT_FALSE(VelmoraIOS_AudioGvoice_getInitResult());
    VelmoraIOS_AudioGvoice_startRecorder();
    EXPECT_EQ(1, Count(log, "AudioGvoice startPlay error"));
    EXPECT_EQ(0u, audio.OpenCaptures());
    // Initialised but without a listener: still not ready.
    velmoraios::AudioGvoice::initGvoice();
    Poll();
    EXPECT_FALSE(VelmoraIOS_AudioGvoice_getInitResult());
    EXPECT_EQ(1, Count(log, "AudioGvoice initGvoice appid app-42"));
}

TEST_F(AudioGvoiceTest, NoSoundFolderLeavesTheWrapperNotReady)
{
    MakeKit("");
    bundle.folders.SetAbsent(pal::Folder::kDocuments, true);
    pal::RecordingLog log;
    VelmoraIOS_AudioGvoice_setListener(OnRecorder, &heard, OnPlayer, &heard, OnError, &heard);
    velmoraios::AudioGvoice::initGvoice();
    Poll();
    EXPECT_FALSE(VelmoraIOS_AudioGvoice_getInitResult());
    EXPECT_EQ(1, Count(log, "initGvoice createDirectoryAtPath  error "));
}

TEST_F(AudioGvoiceTest, RecordUploadTranscribeDownloadAndPlay)
{
    MakeKit(PlistEntry("Transcription", "hello there"));
    InitReady();
    VelmoraIOS_AudioGvoice_startRecorder();
    ASSERT_EQ(1u, audio.OpenCaptures());
    audio.Capture(bridgetest::Tone(4000));
    VelmoraIOS_AudioGvoice_stopRecorder();
    EXPECT_EQ(0u, audio.OpenCaptures());
    struct stat st;
    ASSERT_EQ(0, ::stat((SoundFolder() + "/voice.dat").c_str(), &st));
    Poll(); // upload answer: asks for the transcription
    Poll(); // transcription
    ASSERT_EQ(1u, heard.events.size());
    std::string event = heard.events[0];
    ASSERT_EQ(0u, event.rfind("recorder:", 0));
    std::string fileID = event.substr(9, event.find('|') - 9);
    EXPECT_FALSE(fileID.empty());
    EXPECT_EQ("|hello there", event.substr(event.find('|')));

    // Not in the sound folder yet: downloaded, then played.
    pal::RecordingLog log;
    VelmoraIOS_AudioGvoice_startPlay(fileID.c_str());
    EXPECT_EQ(1, Count(log, "AudioGvoice startPlay downPath " + SoundFolder() + "/" + fileID + ".dat"));
    EXPECT_EQ(0, audio.started);
    Poll();
    ASSERT_EQ(1, audio.started);
    audio.Finish(audio.lastSound);
    Poll();
    EXPECT_EQ("player", heard.events.back());

    // Now on disk: played at once, without the store.
    ASSERT_EQ(0, ::unlink((kit->StoreFolder() + "/" + fileID + ".dat").c_str()));
    VelmoraIOS_AudioGvoice_startPlay(fileID.c_str());
    EXPECT_EQ(2, audio.started);
    // stopPlay stops the playback itself.
    VelmoraIOS_AudioGvoice_stopPlay();
    EXPECT_FALSE(audio.Playing(audio.lastSound));
}

TEST_F(AudioGvoiceTest, DownloadForAnEarlierIdIsLoggedNotPlayed)
{
    MakeKit("");
    InitReady();
    // Two messages in the store under made-up ids.
    std::string amr = "#!AMR\n" + std::string(1, char(7 << 3 | 4)) + std::string(31, '\x55');
    ::mkdir(kit->StoreFolder().c_str(), 0700);
    bridgetest::WriteFile(kit->StoreFolder() + "/m1.dat", amr);
    bridgetest::WriteFile(kit->StoreFolder() + "/m2.dat", amr);
    pal::RecordingLog log;
    VelmoraIOS_AudioGvoice_startPlay("m1");
    VelmoraIOS_AudioGvoice_startPlay("m2");
    Poll();
    EXPECT_EQ(1, audio.started);
    EXPECT_EQ(1, Count(log, "AudioGvoice onDownloadFile code 13 downPath " + SoundFolder() + "/m1.dat"));
}

TEST_F(AudioGvoiceTest, FileIdsThatWouldLeaveTheSoundFolderAreRefused)
{
    MakeKit("");
    InitReady();
    pal::RecordingLog log;
    for (const char* id : {"../escape", "a/b", "a\\b", ".."})
        VelmoraIOS_AudioGvoice_startPlay(id);
    Poll();
    EXPECT_EQ(4, Count(log, "AudioGvoice startPlay refused file id"));
    EXPECT_EQ(0, Count(log, "AudioGvoice startPlay downPath"));
    EXPECT_EQ(0, Count(log, "AudioGvoice onDownloadFile"));
}

TEST_F(AudioGvoiceTest, UploadFailureReportsAnErrorAndAllowsANewRecording)
{
    MakeKit("<key>UploadCode</key><integer>7</integer>");
    InitReady();
    VelmoraIOS_AudioGvoice_startRecorder();
    audio.Capture(bridgetest::Tone(2000));
    VelmoraIOS_AudioGvoice_stopRecorder();
    Poll();
    ASSERT_EQ(1u, heard.events.size());
    EXPECT_EQ("error:-1|upload error", heard.events[0]);
    VelmoraIOS_AudioGvoice_startRecorder();
    EXPECT_EQ(1u, audio.OpenCaptures());
    VelmoraIOS_AudioGvoice_stopRecorder();
}
} // namespace audiogvoicetests
