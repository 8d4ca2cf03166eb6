// The bridge as the game's scripts call it: dialogs asked for in the orders scripts make them,
// and the voice-message wrapper's record and stop calls, with real content (Debian's installed
// pictures and sounds). The reference is the answer a script expects: each callback exactly
// once, on the main thread, in the order asked.
#include "bridge/AudioGvoice.h"
#include "bridge/AudioRecorder.h"
#include "bridge/DialogManager.h"
#include "bridge/ImagePicker.h"
#include "bridge/LocalVoiceKit.h"
#include "bridge/VelmoraIOS.h"
#include "bridge/VoiceConverters.h"
#include "platform/pal/AlertController.h"
#include "platform/pal/Application.h"
#include "platform/pal/Presentation.h"
#include "platform/pal/Window.h"
#include "platform/pal/testing/RecordingAlertPresenter.h"
#include "platform/pal/testing/RecordingLog.h"
#include "platform/pal/testing/ScriptedImagePicker.h"
#include "platform/pal/testing/TestApplication.h"
#include "tests/bridge/BridgeTestSupport.h"
#include "tests/bridge/ScriptedAudioService.h"
#include "tests/support/ProcessRun.h"
#include "tests/support/ReferenceSound.h"
#include "tests/support/ResidentMemory.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

namespace bridgewalktests
{
// ---- dialogs ----

std::vector<std::string> g_Calls;
int g_OffMainThread = 0;
void Heard(const char* what)
{
    g_Calls.push_back(what);
    g_OffMainThread += pal::IsMainThread() ? 0 : 1;
}
void OnFirst() { Heard("first"); }
void OnSecond() { Heard("second"); }
void OnThird() { Heard("third"); }
void OnConfirm() { Heard("confirm"); }
void OnCancel() { Heard("cancel"); }
void OnBurst() { Heard("burst"); }
// A listener that calls back into the bridge: it asks for another dialog.
void OnFirstThenAsks()
{
    Heard("first");
    VelmoraIOS_DialogManager_ShowMessage("Asked from a listener", "", "OK", &OnThird);
}
std::vector<std::string> g_Picked;
void OnPicked(const char* big, const char* small)
{
    g_Picked.push_back(std::string(big) + "|" + small);
}

struct DialogGameWindow
{
    DialogGameWindow() : window(pal::MakeRect(0, 0, 667, 375)), view(pal::MakeRect(0, 0, 667, 375))
    {
        root.SetView(&view);
        window.SetRootViewController(&root);
        window.MakeKeyAndVisible();
    }
    pal::Window window;
    pal::ViewController root;
    pal::View view;
};

enum class Step
{
    kMessageFirst,
    kMessageFirstThenAsks,
    kMessageSecond,
    kMessageThird,
    kConfirm,
    kBurst40,      // 40 messages in one frame (a script's error path in a loop)
    kPickPhoto,    // the avatar picker over the game
    kCancelPick,
    kPickRealPicture,
    kTap0,         // the user taps the first button of the alert on top
    kTap1,
    kTapAll,       // the user answers every alert that comes, first button
};

struct DialogRow
{
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> calls; // the listeners heard, in order
    size_t picks = 0;
};

void PrintTo(const DialogRow& row, std::ostream* out)
{
    *out << row.name;
}

class BridgeWalkDialogs : public ::testing::TestWithParam<DialogRow>
{
protected:
    void SetUp() override
    {
        g_Calls.clear();
        g_Picked.clear();
        g_OffMainThread = 0;
        velmoraios::DialogManager::ResetForTesting();
        temp = bundle.folders.Root() + "/tmp/";
        ::mkdir(temp.c_str(), 0700);
        velmoraios::SetTemporaryFolderForTesting(temp);
    }
    void TearDown() override
    {
        if (velmoraios::ImagePicker::instance().isPicking() && !picker.Shown().empty())
            picker.Cancel();
        velmoraios::DialogManager::ResetForTesting();
        velmoraios::SetTemporaryFolderForTesting("");
    }
    pal::AlertController* Top() { return dynamic_cast<pal::AlertController*>(game.root.PresentedViewController()); }

    pal::TestApplication app;
    bridgetest::TestBundle bundle;
    pal::RecordingAlertPresenter presenter;
    pal::ScriptedImagePicker picker;
    pal::RecordingLog log;
    DialogGameWindow game;
    std::string temp;
};

TEST_P(BridgeWalkDialogs, EachListenerRunsOnceInTheOrderAsked)
{
    const DialogRow& row = GetParam();
    const std::string picture = "/usr/share/icons/Adwaita/256x256/places/user-trash.png";
    for (Step step : row.steps)
    {
        switch (step)
        {
        case Step::kMessageFirst: VelmoraIOS_DialogManager_ShowMessage("First", "Lost connection", "OK", &OnFirst); break;
        case Step::kMessageFirstThenAsks:
            VelmoraIOS_DialogManager_ShowMessage("First", "", "OK", &OnFirstThenAsks);
            break;
        case Step::kMessageSecond:
            VelmoraIOS_DialogManager_ShowMessage("Zweite Meldung", "\xe6\x96\xad\xe5\xbc\x80\xe8\xbf\x9e\xe6\x8e\xa5",
                                                 "\xe7\xa1\xae\xe5\xae\x9a", &OnSecond);
            break;
        case Step::kMessageThird:
            VelmoraIOS_DialogManager_ShowMessage(std::string(5000, 'x').c_str(), nullptr, "", &OnThird);
            break;
        case Step::kConfirm:
            VelmoraIOS_DialogManager_ShowConfirm("Quit?", "Really", "Yes", &OnConfirm, "No", &OnCancel);
            break;
        case Step::kBurst40:
            for (int i = 0; i < 40; ++i)
                VelmoraIOS_DialogManager_ShowMessage("Burst", std::to_string(i).c_str(), "OK", &OnBurst);
            break;
        case Step::kPickPhoto: VelmoraIOS_ImagePicker_PickFromPhoto(1, 100, &OnPicked); break;
        case Step::kCancelPick:
            ASSERT_TRUE(velmoraios::ImagePicker::instance().isPicking() && !picker.Shown().empty())
                << row.name << ": no picker is up to cancel";
            picker.Cancel();
            break;
        case Step::kPickRealPicture:
        {
            struct stat st;
            if (::stat(picture.c_str(), &st) != 0)
                GTEST_SKIP() << picture << " is not installed (adwaita-icon-theme)";
            ASSERT_TRUE(velmoraios::ImagePicker::instance().isPicking() && !picker.Shown().empty())
                << row.name << ": no picker is up to pick from";
            picker.Pick(picture);
            break;
        }
        case Step::kTap0:
        case Step::kTap1:
        {
            pal::AlertController* top = Top();
            ASSERT_NE(nullptr, top) << row.name << ": no alert is up to tap";
            EXPECT_TRUE(top->Tap(step == Step::kTap0 ? 0 : 1));
            break;
        }
        case Step::kTapAll:
            for (int guard = 0; guard < 100 && Top(); ++guard)
                Top()->Tap(0);
            break;
        }
    }
    EXPECT_EQ(row.calls, g_Calls) << row.name;
    EXPECT_EQ(0, g_OffMainThread);
    EXPECT_EQ(row.picks, g_Picked.size()) << row.name;
    for (const std::string& picked : g_Picked)
    {
        EXPECT_EQ(temp + "avatar_big.jpg|" + temp + "avatar_small.jpg", picked);
    }
    // Nothing is left up once every alert was answered, and no pick is held under way.
    EXPECT_EQ(nullptr, game.root.PresentedViewController()) << row.name;
    EXPECT_EQ(0u, pal::ModallyPresentedCount()) << row.name;
    EXPECT_FALSE(velmoraios::ImagePicker::instance().isPicking()) << row.name;
}

INSTANTIATE_TEST_SUITE_P(
    Orders, BridgeWalkDialogs,
    ::testing::Values(
        // A dialog or a pick asked for while one is up is not shown, as on the device (the
        // script binding's actions are the latest ask's, which the tap of the one up runs).
        DialogRow{"one message, nothing up", {Step::kMessageFirst, Step::kTap0}, {"first"}},
        DialogRow{"a message while a message is up", {Step::kMessageFirst, Step::kMessageSecond, Step::kTap0},
                  {"first"}},
        DialogRow{"a confirm while a message is up", {Step::kMessageFirst, Step::kConfirm, Step::kTap0}, {"first"}},
        DialogRow{"three in one frame (long and non-ASCII texts), then a confirm once they are answered",
                  {Step::kMessageFirst, Step::kMessageSecond, Step::kMessageThird, Step::kTap0, Step::kConfirm,
                   Step::kTap1},
                  {"first", "confirm"}},
        DialogRow{"a listener asks for a dialog after a second was refused: the listener's is shown",
                  {Step::kMessageFirstThenAsks, Step::kMessageSecond, Step::kTap0, Step::kTap0},
                  {"first", "third"}},
        DialogRow{"a message over the picker, the pick cancelled", {Step::kPickPhoto, Step::kMessageFirst, Step::kCancelPick},
                  {}},
        DialogRow{"a message over the picker, a real picture picked",
                  {Step::kPickPhoto, Step::kMessageFirst, Step::kPickRealPicture},
                  {},
                  1},
        DialogRow{"a pick asked for while a message is up, then once it is answered: a real picture picked",
                  {Step::kMessageFirst, Step::kPickPhoto, Step::kTap0, Step::kPickPhoto, Step::kPickRealPicture},
                  {"first"},
                  1},
        DialogRow{"a pick and a message asked for while a message is up, then a message",
                  {Step::kMessageFirst, Step::kPickPhoto, Step::kMessageSecond, Step::kTap0, Step::kMessageSecond,
                   Step::kTap0},
                  {"first", "second"}},
        // Hostile: a script asking every frame.
        DialogRow{"forty messages while one is up", {Step::kMessageFirst, Step::kBurst40, Step::kTapAll}, {"first"}}),
    [](const ::testing::TestParamInfo<DialogRow>& info) { return "Row" + std::to_string(info.index); });

// The real presenter (its boxes answered by a script of the user's answers): a box that cannot
// be shown answers no listener and leaves nothing up, so the dialog asked for next is shown.
struct BoxAnswer
{
    bool shown;
    int chosen; // -1: the box closed without a button
};

struct BoxRow
{
    const char* name;
    std::vector<BoxAnswer> answers; // for the message, the confirm and the message, in turn
    std::vector<std::string> calls;
};

void PrintTo(const BoxRow& row, std::ostream* out)
{
    *out << row.name;
}

class BridgeWalkDialogBoxes : public ::testing::TestWithParam<BoxRow>
{
protected:
    void SetUp() override
    {
        g_Calls.clear();
        velmoraios::DialogManager::ResetForTesting();
    }
    void TearDown() override { velmoraios::DialogManager::ResetForTesting(); }
    pal::TestApplication app;
    pal::RecordingLog log;
    DialogGameWindow game;
};

TEST_P(BridgeWalkDialogBoxes, ABoxThatCannotBeShownLetsTheNextCome)
{
    const BoxRow& row = GetParam();
    size_t box = 0;
    pal::SdlAlertPresenter sdl([&](const pal::MessageBoxRequest&, int* chosen) {
        EXPECT_TRUE(pal::IsMainThread());
        if (box >= row.answers.size())
            return false;
        BoxAnswer answer = row.answers[box++];
        *chosen = answer.chosen;
        return answer.shown;
    });
    pal::SetAlertPresenter(&sdl);
    // One after the other, a few frames apart: each box is answered (or found unshowable)
    // before the next dialog is asked for.
    VelmoraIOS_DialogManager_ShowMessage("First", "", "OK", &OnFirst);
    for (int frame = 0; frame < 4; ++frame)
        app.Step();
    VelmoraIOS_DialogManager_ShowConfirm("Quit?", "Really", "Yes", &OnConfirm, "No", &OnCancel);
    for (int frame = 0; frame < 4; ++frame)
        app.Step();
    VelmoraIOS_DialogManager_ShowMessage("Third", "", "OK", &OnThird);
    for (int frame = 0; frame < 4; ++frame)
        app.Step();
    pal::SetAlertPresenter(nullptr);
    EXPECT_EQ(row.answers.size(), box) << row.name << ": every dialog reached the presenter";
    EXPECT_EQ(row.calls, g_Calls) << row.name;
    EXPECT_EQ(nullptr, game.root.PresentedViewController()) << row.name;
    EXPECT_EQ(0u, pal::ModallyPresentedCount()) << row.name;
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, BridgeWalkDialogBoxes,
    ::testing::Values(BoxRow{"every box shown and answered", {{true, 0}, {true, 1}, {true, 0}}, {"first", "confirm", "third"}},
                      BoxRow{"the first box cannot be shown", {{false, 0}, {true, 1}, {true, 0}}, {"confirm", "third"}},
                      BoxRow{"the confirm's box cannot be shown", {{true, 0}, {false, 0}, {true, 0}}, {"first", "third"}},
                      BoxRow{"no box can be shown", {{false, 0}, {false, 0}, {false, 0}}, {}},
                      BoxRow{"the confirm's box closed without a button (its cancel)",
                             {{true, 0}, {true, -1}, {true, 0}},
                             {"first", "cancel", "third"}}),
    [](const ::testing::TestParamInfo<BoxRow>& info) { return "Row" + std::to_string(info.index); });

// ---- voice messages: record and stop in the orders scripts make them ----

struct Events
{
    std::vector<std::string> all;
};
void OnRecorder(void* context, const char* fileID, const char* text)
{
    static_cast<Events*>(context)->all.push_back(std::string("recorder:") + fileID + "|" + text);
}
void OnPlayer(void* context) { static_cast<Events*>(context)->all.push_back("player"); }
void OnError(void* context, const char* code, const char* message)
{
    static_cast<Events*>(context)->all.push_back(std::string("error:") + code + "|" + message);
}

// A Debian sound as 8 kHz mono 16-bit samples, decoded by sox (the reference decoder); empty
// when sox or the file is missing.
std::vector<int16_t> RealSound(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return {};
    testsupport::ProcessResult r =
        testsupport::RunProcess("sox -q '" + path + "' -t raw -r 8000 -c 1 -b 16 -e signed-integer -L - 2>/dev/null");
    if (r.status != 0)
        return {};
    std::vector<int16_t> samples(r.output.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(uint16_t(uint8_t(r.output[2 * i]) | uint8_t(r.output[2 * i + 1]) << 8));
    return samples;
}

enum class Voice
{
    kStart,
    kCaptureBell,   // the microphone hears a real sound
    kStop,
    kPoll,          // a tick of the kit's 1/15 s timer
    kPollUntilQuiet,
};

struct VoiceRow
{
    const char* name;
    const char* kitConfig;
    std::vector<Voice> steps;
    int recorderAnswers; // one per recording
    int errorAnswers;
    int storedMessages;  // uploads the kit kept
};

void PrintTo(const VoiceRow& row, std::ostream* out)
{
    *out << row.name;
}

class BridgeWalkVoice : public ::testing::TestWithParam<VoiceRow>
{
protected:
    void SetUp() override { velmoraios::AudioGvoice::ResetForTesting(); }
    void TearDown() override
    {
        velmoraios::AudioGvoice::ResetForTesting();
        kit.reset();
        velmoraios::SetVoiceKit(nullptr);
    }
    int StoredMessages()
    {
        int n = 0;
        if (DIR* dir = ::opendir(kit->StoreFolder().c_str()))
        {
            while (dirent* e = ::readdir(dir))
                n += std::string(e->d_name).find(".dat") != std::string::npos;
            ::closedir(dir);
        }
        return n;
    }

    bridgetest::TestBundle bundle;
    pal::TestApplication app;
    bridgetest::ScriptedAudioService audio;
    std::unique_ptr<velmoraios::LocalVoiceKit> kit;
    Events events;
};

TEST_P(BridgeWalkVoice, EachRecordingAnswersOnce)
{
    const VoiceRow& row = GetParam();
    REFERENCE_TOOLS_OR_SKIP("sox");
    std::vector<int16_t> bell = RealSound("/usr/share/sounds/freedesktop/stereo/bell.oga");
    if (bell.empty())
        GTEST_SKIP() << "sound-theme-freedesktop is not installed";
    bundle.Write("channel_info.plist", bridgetest::PlistXml(bridgetest::PlistEntry("gvoice_appid", "app-1") +
                                                            bridgetest::PlistEntry("gvoice_appkey", "k")));
    bundle.Write("LocalVoiceKit.plist",
                 bridgetest::PlistXml(bridgetest::PlistEntry("Transcription", "\xe4\xbd\xa0\xe5\xa5\xbd") + row.kitConfig));
    kit = std::make_unique<velmoraios::LocalVoiceKit>();
    velmoraios::SetVoiceKit(kit.get());
    VelmoraIOS_AudioGvoice_setListener(OnRecorder, &events, OnPlayer, &events, OnError, &events);
    velmoraios::AudioGvoice::initGvoice();
    app.Advance(1.0 / 15.0);
    ASSERT_TRUE(VelmoraIOS_AudioGvoice_getInitResult());

    std::string soundFolder = *bundle.folders.Path(pal::Folder::kDocuments) + "/sound";
    for (Voice step : row.steps)
    {
        switch (step)
        {
        case Voice::kStart: VelmoraIOS_AudioGvoice_startRecorder(); break;
        case Voice::kCaptureBell: audio.Capture(bell); break;
        case Voice::kStop: VelmoraIOS_AudioGvoice_stopRecorder(); break;
        case Voice::kPoll: app.Advance(1.0 / 15.0); break;
        case Voice::kPollUntilQuiet:
            for (int i = 0; i < 10; ++i)
                app.Advance(1.0 / 15.0);
            break;
        }
    }
    int recorder = 0, error = 0;
    for (const std::string& e : events.all)
    {
        recorder += e.rfind("recorder:", 0) == 0;
        error += e.rfind("error:", 0) == 0;
    }
    EXPECT_EQ(row.recorderAnswers, recorder) << row.name;
    EXPECT_EQ(row.errorAnswers, error) << row.name;
    EXPECT_EQ(row.storedMessages, StoredMessages()) << row.name;
    // The recording of the bell, decoded again: its length within one 20 ms frame of what sox gave.
    if (row.storedMessages > 0)
    {
        std::string amr = bridgetest::ReadFile(soundFolder + "/voice.dat");
        std::string wave;
        ASSERT_TRUE(velmoraios::AmrToWave(reinterpret_cast<const uint8_t*>(amr.data()), amr.size(), &wave));
        size_t decoded = (wave.size() - 44) / 2;
        EXPECT_NEAR(double(bell.size()), double(decoded), 160.0) << row.name;
    }
    // And the wrapper is ready for the next recording.
    events.all.clear();
    VelmoraIOS_AudioGvoice_startRecorder();
    audio.Capture(bell);
    VelmoraIOS_AudioGvoice_stopRecorder();
    for (int i = 0; i < 4; ++i)
        app.Advance(1.0 / 15.0);
    EXPECT_EQ(1u, events.all.size()) << row.name;
}

const char* const kUploadFails = "<key>UploadCode</key><integer>7</integer>";

INSTANTIATE_TEST_SUITE_P(
    Orders, BridgeWalkVoice,
    ::testing::Values(
        VoiceRow{"start, stop", "", {Voice::kStart, Voice::kCaptureBell, Voice::kStop, Voice::kPollUntilQuiet}, 1, 0, 1},
        VoiceRow{"start, stop twice",
                 "",
                 {Voice::kStart, Voice::kCaptureBell, Voice::kStop, Voice::kStop, Voice::kPollUntilQuiet},
                 1, 0, 1},
        VoiceRow{"start, stop three times",
                 "",
                 {Voice::kStart, Voice::kCaptureBell, Voice::kStop, Voice::kStop, Voice::kStop, Voice::kPollUntilQuiet},
                 1, 0, 1},
        VoiceRow{"a stop while the transcription is awaited",
                 "",
                 {Voice::kStart, Voice::kCaptureBell, Voice::kStop, Voice::kPoll, Voice::kStop, Voice::kPollUntilQuiet},
                 1, 0, 1},
        VoiceRow{"a start refused during the upload, then its stop",
                 "",
                 {Voice::kStart, Voice::kCaptureBell, Voice::kStop, Voice::kStart, Voice::kStop, Voice::kPollUntilQuiet},
                 1, 0, 1},
        VoiceRow{"two recordings, each answered before the next",
                 "",
                 {Voice::kStart, Voice::kCaptureBell, Voice::kStop, Voice::kPollUntilQuiet, Voice::kStart,
                  Voice::kCaptureBell, Voice::kStop, Voice::kPollUntilQuiet},
                 2, 0, 2},
        VoiceRow{"a stop without a start", "", {Voice::kStop, Voice::kStop, Voice::kPollUntilQuiet}, 0, 0, 0},
        VoiceRow{"an upload that fails, stopped twice",
                 kUploadFails,
                 {Voice::kStart, Voice::kCaptureBell, Voice::kStop, Voice::kStop, Voice::kPollUntilQuiet},
                 0, 1, 1}), // the kit kept the file and answered the failure code
    [](const ::testing::TestParamInfo<VoiceRow>& info) { return "Row" + std::to_string(info.index); });
} // namespace bridgewalktests

// ---- recordings of every length: the recorder and the voice kit keep a bounded capture ----

namespace bridgewalkrecording
{
struct LengthRow
{
    const char* name;
    double seconds;   // how long the microphone runs before the stop
    bool wholeKept;   // real-sized: every sample kept
};

void PrintTo(const LengthRow& row, std::ostream* out)
{
    *out << row.name;
}

class BridgeWalkRecordingLength : public ::testing::TestWithParam<LengthRow>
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
        std::free(VelmoraIOS_AudioRecorder_Stop());
        velmoraios::SetTemporaryFolderForTesting("");
    }
    bridgetest::TestBundle bundle;
    bridgetest::ScriptedAudioService audio;
    std::string temp;
};

// The microphone hears the bell over and over, a minute at a time, while the resident set is
// watched.
size_t FeedBell(bridgetest::ScriptedAudioService& audio, const std::vector<int16_t>& bell, double seconds,
                size_t* peakGrowth)
{
    std::vector<int16_t> minute;
    while (minute.size() < 8000 * 60)
        minute.insert(minute.end(), bell.begin(), bell.end());
    minute.resize(8000 * 60);
    size_t total = size_t(seconds * 8000);
    size_t fed = 0;
    size_t before = testsupport::ResidentBytes();
    *peakGrowth = 0;
    std::vector<int16_t> chunk;
    while (fed < total)
    {
        size_t n = std::min(minute.size(), total - fed);
        if (n == minute.size())
            audio.Capture(minute);
        else
        {
            chunk.assign(minute.begin(), minute.begin() + long(n));
            audio.Capture(chunk);
        }
        fed += n;
        size_t now = testsupport::ResidentBytes();
        *peakGrowth = std::max(*peakGrowth, now > before ? now - before : 0);
    }
    return fed;
}

// Freed blocks the address checker holds back count in its resident set (an unbounded three-hour
// capture grows by some 190 MB, far past this).
constexpr size_t kQuarantineSlack = testsupport::kResidentFallsBackAfterChurn ? 0 : (32u << 20);

TEST_P(BridgeWalkRecordingLength, TheRecorderKeepsABoundedCapture)
{
    const LengthRow& row = GetParam();
    REFERENCE_TOOLS_OR_SKIP("sox");
    std::vector<int16_t> bell = bridgewalktests::RealSound("/usr/share/sounds/freedesktop/stereo/bell.oga");
    if (bell.empty())
        GTEST_SKIP() << "sound-theme-freedesktop is not installed";
    ASSERT_TRUE(VelmoraIOS_AudioRecorder_Start());
    size_t growth = 0;
    size_t fed = FeedBell(audio, bell, row.seconds, &growth);
    // What was kept is the recording's file, written at the stop.
    char* path = VelmoraIOS_AudioRecorder_Stop();
    ASSERT_NE(nullptr, path);
    std::string amr = bridgetest::ReadFile(path);
    std::free(path);
    std::string caf = bridgetest::ReadFile(temp + "record.caf");
    ASSERT_GT(caf.size(), 80u);
    size_t data = caf.find("data");
    ASSERT_NE(std::string::npos, data);
    size_t kept = (caf.size() - (data + 16)) / 2; // after the chunk's size and edit count
    size_t expected = row.wholeKept ? fed : velmoraios::kMaxRecordedSamples;
    EXPECT_EQ(expected, kept) << row.name;
    EXPECT_FALSE(amr.empty()) << row.name;
    if (testsupport::kResidentIsTheProgramsOwn)
    {
        // Two bytes a kept sample and the buffer's growth by half; an unbounded capture of an
        // hour holds 58 MB. The address checker's quarantine keeps what the feeding freed.
        EXPECT_LT(growth, velmoraios::kMaxRecordedSamples * 2 * 2 + (8u << 20) + kQuarantineSlack) << row.name;
    }
}

TEST_P(BridgeWalkRecordingLength, TheVoiceKitKeepsABoundedCapture)
{
    const LengthRow& row = GetParam();
    REFERENCE_TOOLS_OR_SKIP("sox");
    std::vector<int16_t> bell = bridgewalktests::RealSound("/usr/share/sounds/freedesktop/stereo/bell.oga");
    if (bell.empty())
        GTEST_SKIP() << "sound-theme-freedesktop is not installed";
    velmoraios::LocalVoiceKit kit;
    std::string file = temp + "voice.dat";
    kit.startRecording(file.c_str());
    size_t growth = 0;
    size_t fed = FeedBell(audio, bell, row.seconds, &growth);
    kit.stopRecording();
    std::string amr = bridgetest::ReadFile(file), wave;
    ASSERT_TRUE(velmoraios::AmrToWave(reinterpret_cast<const uint8_t*>(amr.data()), amr.size(), &wave));
    size_t decoded = (wave.size() - 44) / 2;
    size_t expected = row.wholeKept ? fed : velmoraios::kMaxRecordedSamples;
    EXPECT_NEAR(double(expected), double(decoded), 160.0) << row.name;
    if (testsupport::kResidentIsTheProgramsOwn)
    {
        EXPECT_LT(growth, velmoraios::kMaxRecordedSamples * 2 * 2 + (8u << 20) + kQuarantineSlack) << row.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, BridgeWalkRecordingLength,
                         ::testing::Values(LengthRow{"a two-second message", 2.0, true},
                                           LengthRow{"a minute's message", 60.0, true},
                                           LengthRow{"just under the bound", 299.5, true},
                                           // Hostile: a capture nobody stopped.
                                           LengthRow{"three hours left running", 3 * 3600.0, false}),
                         [](const ::testing::TestParamInfo<LengthRow>& info) {
                             return "Row" + std::to_string(info.index);
                         });
} // namespace bridgewalkrecording

// ---- calls during the client's end ----

namespace bridgewalkend
{
enum class Before
{
    kIdle,
    kRecorderRecording,
    kPlayerPlaying,
    kVoiceRecording,
    kVoiceRecordingMinute,      // a voice message of a minute under way
    kVoiceRecordingFiveMinutes, // at the bound of what a recording keeps
    kVoiceUploadPending, // stopped, the kit's answer not yet polled
    kVoicePlaying,
    kDialogWaiting, // a dialog up and another asked for while it is up
};
enum class After
{
    kNothing,
    kRecorderStart,
    kPlayerPlay,
    kVoiceStartRecorder,
    kVoiceStartPlay,
    kDialog,
    kPick,
};

struct EndRow
{
    const char* name;
    Before before;
    After after;
};

void PrintTo(const EndRow& row, std::ostream* out)
{
    *out << row.name;
}

int g_PlayerDone = 0;
void OnPlayerDone() { ++g_PlayerDone; }
int g_DialogAnswers = 0;
void OnDialog() { ++g_DialogAnswers; }
int g_Picks = 0;
void OnPick(const char*, const char*) { ++g_Picks; }

class BridgeWalkEnd : public ::testing::TestWithParam<EndRow>
{
protected:
    void SetUp() override
    {
        g_PlayerDone = 0;
        g_DialogAnswers = 0;
        g_Picks = 0;
        velmoraios::DialogManager::ResetForTesting();
        velmoraios::AudioGvoice::ResetForTesting();
        temp = bundle.folders.Root() + "/tmp/";
        ::mkdir(temp.c_str(), 0700);
        velmoraios::SetTemporaryFolderForTesting(temp);
    }
    void TearDown() override
    {
        std::free(VelmoraIOS_AudioRecorder_Stop());
        VelmoraIOS_AudioPlayer_Stop();
        velmoraios::AudioRecorder::ResetEndForTesting();
        velmoraios::AudioPlayer::getAudioPlayer().ResetEndForTesting();
        velmoraios::AudioGvoice::ResetForTesting();
        velmoraios::DialogManager::ResetForTesting();
        if (velmoraios::ImagePicker::instance().isPicking() && !picker.Shown().empty())
            picker.Cancel();
        velmoraios::SetVoiceKit(nullptr);
        velmoraios::SetTemporaryFolderForTesting("");
    }
    size_t SoundsPlaying()
    {
        std::lock_guard<std::mutex> lock(audio.mutex);
        return audio.sounds.size();
    }

    bridgetest::TestBundle bundle;
    pal::TestApplication app;
    bridgetest::ScriptedAudioService audio;
    bridgewalktests::Events events;
    std::string temp;
    pal::RecordingAlertPresenter presenter;
    pal::ScriptedImagePicker picker;
    bridgewalktests::DialogGameWindow game;
};

TEST_P(BridgeWalkEnd, NothingRecordsPlaysOrAnswersAfterTheEnd)
{
    const EndRow& row = GetParam();
    REFERENCE_TOOLS_OR_SKIP("sox");
    std::vector<int16_t> bell = bridgewalktests::RealSound("/usr/share/sounds/freedesktop/stereo/bell.oga");
    if (bell.empty())
        GTEST_SKIP() << "sound-theme-freedesktop is not installed";
    // The bell as a received voice message, and in the kit's sound folder under an id.
    std::string caf = velmoraios::MakeCafFile(bell), amr;
    ASSERT_TRUE(velmoraios::CafToAmr(reinterpret_cast<const uint8_t*>(caf.data()), caf.size(), &amr));
    std::string message = temp + "message.arm";
    bridgetest::WriteFile(message, amr);
    bundle.Write("channel_info.plist", bridgetest::PlistXml(bridgetest::PlistEntry("gvoice_appid", "app-1")));
    velmoraios::LocalVoiceKit kit;
    velmoraios::SetVoiceKit(&kit);
    VelmoraIOS_AudioGvoice_setListener(bridgewalktests::OnRecorder, &events, bridgewalktests::OnPlayer, &events,
                                       bridgewalktests::OnError, &events);
    velmoraios::AudioGvoice::initGvoice();
    app.Advance(1.0 / 15.0);
    ASSERT_TRUE(VelmoraIOS_AudioGvoice_getInitResult());
    std::string soundFolder = *bundle.folders.Path(pal::Folder::kDocuments) + "/sound";
    bridgetest::WriteFile(soundFolder + "/m1.dat", amr);

    switch (row.before)
    {
    case Before::kIdle: break;
    case Before::kRecorderRecording:
        ASSERT_TRUE(VelmoraIOS_AudioRecorder_Start());
        audio.Capture(bell);
        break;
    case Before::kPlayerPlaying: ASSERT_TRUE(VelmoraIOS_AudioPlayer_Play(message.c_str(), &OnPlayerDone)); break;
    case Before::kVoiceRecording:
        VelmoraIOS_AudioGvoice_startRecorder();
        audio.Capture(bell);
        break;
    case Before::kVoiceRecordingMinute:
    case Before::kVoiceRecordingFiveMinutes:
    {
        VelmoraIOS_AudioGvoice_startRecorder();
        std::vector<int16_t> minute;
        while (minute.size() < 8000 * 60)
            minute.insert(minute.end(), bell.begin(), bell.end());
        minute.resize(8000 * 60);
        for (int i = 0; i < (row.before == Before::kVoiceRecordingMinute ? 1 : 5); ++i)
            audio.Capture(minute);
        break;
    }
    case Before::kVoiceUploadPending:
        VelmoraIOS_AudioGvoice_startRecorder();
        audio.Capture(bell);
        VelmoraIOS_AudioGvoice_stopRecorder();
        break;
    case Before::kVoicePlaying:
        VelmoraIOS_AudioGvoice_startPlay("m1");
        ASSERT_EQ(1u, SoundsPlaying());
        break;
    case Before::kDialogWaiting:
        VelmoraIOS_DialogManager_ShowMessage("Up", "", "OK", &OnDialog);
        VelmoraIOS_DialogManager_ShowConfirm("Waiting", "", "Yes", &OnDialog, "No", &OnDialog);
        ASSERT_EQ(1u, presenter.Shown().size());
        break;
    }
    events.all.clear();

    // The client's end in its order: the presented views first, then the bridge. It is the
    // client's second at most, so the bridge's part does no conversion: its processor time on
    // this thread (not the wall clock, which the machine's load lengthens) is a few milliseconds.
    timespec cpuBefore{}, cpuAfter{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuBefore);
    pal::DismissAllModally();
    VelmoraIOS_EndForExit();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuAfter);
    const double endSeconds =
        double(cpuAfter.tv_sec - cpuBefore.tv_sec) + double(cpuAfter.tv_nsec - cpuBefore.tv_nsec) * 1e-9;
    EXPECT_LT(endSeconds, 0.1) << row.name << ": the bridge's end took " << endSeconds << " s of processor time";
    EXPECT_EQ(0u, audio.OpenCaptures()) << row.name << ": a capture outlived the end";
    EXPECT_EQ(0u, SoundsPlaying()) << row.name << ": a sound outlived the end";

    // A script's end asks for more.
    bool refused = true;
    switch (row.after)
    {
    case After::kNothing: break;
    case After::kRecorderStart: refused = !VelmoraIOS_AudioRecorder_Start(); break;
    case After::kPlayerPlay: refused = !VelmoraIOS_AudioPlayer_Play(message.c_str(), &OnPlayerDone); break;
    case After::kVoiceStartRecorder: VelmoraIOS_AudioGvoice_startRecorder(); break;
    case After::kVoiceStartPlay: VelmoraIOS_AudioGvoice_startPlay("m1"); break;
    case After::kDialog: VelmoraIOS_DialogManager_ShowMessage("Goodbye", "", "OK", &OnDialog); break;
    case After::kPick: VelmoraIOS_ImagePicker_PickFromPhoto(1, 1, &OnPick); break;
    }
    audio.Capture(bell);
    for (int i = 0; i < 6; ++i)
        app.Advance(1.0 / 15.0);
    EXPECT_TRUE(refused) << row.name;
    EXPECT_EQ(0u, audio.OpenCaptures()) << row.name;
    EXPECT_EQ(0u, SoundsPlaying()) << row.name;
    EXPECT_EQ(std::vector<std::string>{}, events.all) << row.name << ": the listener heard the kit after the end";
    EXPECT_EQ(0, g_PlayerDone) << row.name;
    // No view is presented after the end, none waits, and no dialog or pick answers.
    EXPECT_EQ(nullptr, game.root.PresentedViewController()) << row.name << ": a view was presented after the end";
    EXPECT_EQ(0u, pal::ModallyPresentedCount()) << row.name;
    EXPECT_EQ(0, g_DialogAnswers) << row.name;
    EXPECT_EQ(0, g_Picks) << row.name;
}

INSTANTIATE_TEST_SUITE_P(
    Orders, BridgeWalkEnd,
    ::testing::Values(EndRow{"idle, nothing after", Before::kIdle, After::kNothing},
                      EndRow{"the recorder recording", Before::kRecorderRecording, After::kNothing},
                      EndRow{"the player playing", Before::kPlayerPlaying, After::kNothing},
                      EndRow{"the voice kit recording", Before::kVoiceRecording, After::kNothing},
                      EndRow{"a voice message's upload awaited", Before::kVoiceUploadPending, After::kNothing},
                      EndRow{"a voice message playing", Before::kVoicePlaying, After::kNothing},
                      EndRow{"a recording asked for after the end", Before::kIdle, After::kRecorderStart},
                      EndRow{"a play asked for after the end", Before::kPlayerPlaying, After::kPlayerPlay},
                      EndRow{"a voice recording asked for after the end", Before::kIdle, After::kVoiceStartRecorder},
                      EndRow{"a voice message played after the end", Before::kIdle, After::kVoiceStartPlay},
                      EndRow{"a dialog up and one asked for over it at the end", Before::kDialogWaiting, After::kNothing},
                      EndRow{"a dialog asked for after the end", Before::kIdle, After::kDialog},
                      EndRow{"a pick asked for after the end", Before::kIdle, After::kPick},
                      EndRow{"a voice message of a minute under way", Before::kVoiceRecordingMinute, After::kNothing},
                      EndRow{"a voice message at the five-minute bound under way", Before::kVoiceRecordingFiveMinutes,
                             After::kNothing}),
    [](const ::testing::TestParamInfo<EndRow>& info) { return "Row" + std::to_string(info.index); });
} // namespace bridgewalkend

// ---- the voice player in the orders scripts make, held against ffmpeg's decode ----

namespace bridgewalkplayer
{
std::vector<std::string> g_Heard;
std::string g_Next; // what the chaining completion plays next
void OnA() { g_Heard.push_back("a"); }
void OnB() { g_Heard.push_back("b"); }
void OnAThenPlaysB()
{
    g_Heard.push_back("a");
    EXPECT_TRUE(VelmoraIOS_AudioPlayer_Play(g_Next.c_str(), &OnB));
}
void OnAThenStops()
{
    g_Heard.push_back("a");
    VelmoraIOS_AudioPlayer_Stop();
}

enum class P
{
    kPlayA,
    kPlayAThenB,   // its completion plays the next message
    kPlayAThenStop, // its completion stops the player
    kPlayB,
    kPlayMissingA, // a file that is not there: false, the completion kept
    kStop,
    kFinish,       // the sound on the device plays out
};

struct PlayerRow
{
    const char* name;
    std::vector<P> steps;
    std::vector<std::string> heard;
    size_t playing; // sounds on the device at the end
};

void PrintTo(const PlayerRow& row, std::ostream* out)
{
    *out << row.name;
}

class BridgeWalkPlayer : public ::testing::TestWithParam<PlayerRow>
{
protected:
    void SetUp() override
    {
        g_Heard.clear();
        velmoraios::SetTemporaryFolderForTesting(temp.Path() + "/");
    }
    void TearDown() override
    {
        VelmoraIOS_AudioPlayer_Stop();
        velmoraios::SetTemporaryFolderForTesting("");
    }
    size_t Playing()
    {
        std::lock_guard<std::mutex> lock(audio.mutex);
        return audio.sounds.size();
    }
    referencesound::TempFolder temp;
    bridgetest::ScriptedAudioService audio;
};

TEST_P(BridgeWalkPlayer, EachCompletionRunsOnceAndTheSoundIsTheReferenceDecode)
{
    const PlayerRow& row = GetParam();
    REFERENCE_TOOLS_OR_SKIP("sox", "ffmpeg");
    std::vector<int16_t> bell = bridgewalktests::RealSound("/usr/share/sounds/freedesktop/stereo/bell.oga");
    if (bell.empty())
        GTEST_SKIP() << "sound-theme-freedesktop is not installed";
    std::string caf = velmoraios::MakeCafFile(bell), amr;
    ASSERT_TRUE(velmoraios::CafToAmr(reinterpret_cast<const uint8_t*>(caf.data()), caf.size(), &amr));
    std::string a = temp.File("a.arm"), b = temp.File("b.arm");
    bridgetest::WriteFile(a, amr);
    bridgetest::WriteFile(b, amr);
    g_Next = b;
    // The reference: ffmpeg's own AMR-NB decode of the same file.
    testsupport::ProcessResult reference =
        testsupport::RunProcess("ffmpeg -v quiet -f amr -i '" + a + "' -f s16le -ac 1 -ar 8000 -");
    ASSERT_EQ(0, reference.status);
    std::vector<int16_t> expected(reference.output.size() / 2);
    std::memcpy(expected.data(), reference.output.data(), expected.size() * 2);

    for (P step : row.steps)
    {
        switch (step)
        {
        case P::kPlayA: EXPECT_TRUE(VelmoraIOS_AudioPlayer_Play(a.c_str(), &OnA)); break;
        case P::kPlayAThenB: EXPECT_TRUE(VelmoraIOS_AudioPlayer_Play(a.c_str(), &OnAThenPlaysB)); break;
        case P::kPlayAThenStop: EXPECT_TRUE(VelmoraIOS_AudioPlayer_Play(a.c_str(), &OnAThenStops)); break;
        case P::kPlayB: EXPECT_TRUE(VelmoraIOS_AudioPlayer_Play(b.c_str(), &OnB)); break;
        case P::kPlayMissingA: EXPECT_FALSE(VelmoraIOS_AudioPlayer_Play(temp.File("gone.arm").c_str(), &OnA)); break;
        case P::kStop: VelmoraIOS_AudioPlayer_Stop(); break;
        case P::kFinish:
        {
            // What the device was handed is the reference decode of the file.
            {
                std::lock_guard<std::mutex> lock(audio.mutex);
                auto it = audio.sounds.find(audio.lastSound);
                if (it == audio.sounds.end())
                    break; // stopped before: its late end is the device's own matter
                EXPECT_EQ(8000, it->second.rate);
                const std::vector<int16_t>& got = it->second.samples;
                ASSERT_EQ(expected.size(), got.size()) << row.name;
                double err = 0, sig = 0;
                for (size_t i = 0; i < got.size(); ++i)
                {
                    err += (double(got[i]) - expected[i]) * (double(got[i]) - expected[i]);
                    sig += double(expected[i]) * expected[i];
                }
                // The two decoders are not bit-exact (29 to 32 dB apart on the bell); a shifted,
                // swapped or misread decode is near 0 dB.
                EXPECT_GT(10 * std::log10(sig / std::max(err, 1.0)), 25.0) << row.name << ": not the reference decode";
            }
            audio.Finish(audio.lastSound);
            break;
        }
        }
    }
    EXPECT_EQ(row.heard, g_Heard) << row.name;
    EXPECT_EQ(row.playing, Playing()) << row.name;
}

INSTANTIATE_TEST_SUITE_P(
    Orders, BridgeWalkPlayer,
    ::testing::Values(PlayerRow{"played out", {P::kPlayA, P::kFinish}, {"a"}, 0},
                      PlayerRow{"stopped twice", {P::kPlayA, P::kStop, P::kStop}, {"a"}, 0},
                      PlayerRow{"stopped, then its end event", {P::kPlayA, P::kStop, P::kFinish}, {"a"}, 0},
                      PlayerRow{"played twice before the first ends", {P::kPlayA, P::kPlayB, P::kFinish}, {"b"}, 0},
                      PlayerRow{"its completion plays the next", {P::kPlayAThenB, P::kFinish, P::kFinish}, {"a", "b"}, 0},
                      PlayerRow{"its completion stops the player", {P::kPlayAThenStop, P::kFinish}, {"a"}, 0},
                      PlayerRow{"a missing file, then a stop", {P::kPlayMissingA, P::kStop, P::kStop}, {"a"}, 0},
                      PlayerRow{"a missing file, then a play", {P::kPlayMissingA, P::kPlayB, P::kFinish}, {"b"}, 0}),
    [](const ::testing::TestParamInfo<PlayerRow>& info) { return "Row" + std::to_string(info.index); });
} // namespace bridgewalkplayer
