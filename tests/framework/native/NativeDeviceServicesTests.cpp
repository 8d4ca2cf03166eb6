#include <gtest/gtest.h>
#include <string>
#include <thread>
#include "engine/scripting/api/Rect.h"
#include "framework/native/NativeDeviceServices.h"
#include "framework/native/NativeTypes.h"
#include "framework/scheduling/Scheduler.h"
#include "tests/framework/native/NativeTestSupport.h"
#include "tests/framework/native/double/BridgeDouble.h"
#include "tests/framework/support/FoundationTestSupport.h"

namespace nativedeviceservicestests
{
using VelmoraNative::NativeActionClass;
using VelmoraNative::NativeAudioPlayer;
using VelmoraNative::NativeAudioRecorder;
using VelmoraNative::NativeBoolActionClass;
using VelmoraNative::NativeDevice;
using VelmoraNative::NativeDialogManager;
using VelmoraNative::NativeImagePicker;
using VelmoraNative::NativePickedActionClass;
using VelmoraNative::NativeTextActionClass;
using VelmoraNative::NativeWebView;
using VelmoraNative::kNativeAssembly;
using VelmoraNative::kNativeNamespace;
using VelmoraNative::ResetNativeDeviceServicesForTests;
using VelmoraNative::NativeDialogCachedActionsMadeForTests;
using VelmoraRuntime::Scheduler;

int g_QuitCalls = 0;
void FakeQuit()
{
    ++g_QuitCalls;
}

class DeviceServicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        nativetest::Start();
        bridgedouble::Reset();
        ResetNativeDeviceServicesForTests();
        managed::RegisterTypedInternalCall("QuarnEngine.Application::Quit", &FakeQuit);
    }
    void TearDown() override
    {
        ResetNativeDeviceServicesForTests();
        Scheduler::ClearAll();
    }
    static managed::Ref<managed::Delegate> Action(const char* name, bool throws = false)
    {
        return nativetest::Handler(NativeActionClass(), name, throws);
    }
    static bool Logged(const std::string& part)
    {
        for (const fwtest::EngineLogEntry& e : fwtest::EngineLog())
            if (e.text.find(part) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(DeviceServicesTest, PlayKeepsTheLatestCompletionWhichRunsOnEveryEndOfPlayback)
{
    bridgedouble::SetPlayResult(true);
    EXPECT_TRUE(NativeAudioPlayer::Play(nativetest::Str("/tmp/v.amr").Get(), Action("first").Get()));
    bridgedouble::SetPlayResult(false);
    // A failed start still stores the (here absent) completion.
    EXPECT_FALSE(NativeAudioPlayer::Play(nullptr, nullptr));
    std::vector<bridgedouble::Call> calls = bridgedouble::Calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("/tmp/v.amr", *calls[0].texts[0]);
    EXPECT_EQ(std::optional<std::string>(""), calls[1].texts[0]);
    EXPECT_EQ(reinterpret_cast<const void*>(&NativeAudioPlayer::PlayFinishedCallback),
              bridgedouble::CallbackAddress("finished"));
    // The first playback's end arrives: no action is current any more.
    std::thread([] { bridgedouble::FireVoid("finished"); }).join();
    Scheduler::Drain();
    EXPECT_EQ("", nativetest::JoinedNotes());

    NativeAudioPlayer::Play(nativetest::Str("b.amr").Get(), Action("second").Get());
    NativeAudioPlayer::Stop();
    EXPECT_EQ("AudioPlayer_Stop", bridgedouble::Calls().back().name);
    // Stopping reports the end once; the completion stays current afterwards.
    bridgedouble::FireVoid("finished");
    EXPECT_EQ("", nativetest::JoinedNotes());
    Scheduler::Drain();
    EXPECT_EQ("second", nativetest::JoinedNotes());
    bridgedouble::FireVoid("finished");
    Scheduler::Drain();
    EXPECT_EQ("second second", nativetest::JoinedNotes());
}

TEST_F(DeviceServicesTest, RecorderAnswersTheBridgesResults)
{
    bridgedouble::SetRecorderStartResult(false);
    EXPECT_FALSE(NativeAudioRecorder::Start());
    bridgedouble::SetRecorderStartResult(true);
    EXPECT_TRUE(NativeAudioRecorder::Start());
    bridgedouble::SetTextResult("AudioRecorder_Stop", std::string("file:///tmp/rec.amr"));
    EXPECT_EQ("file:///tmp/rec.amr", nativetest::Utf8(NativeAudioRecorder::Stop().Get()));
    bridgedouble::SetTextResult("AudioRecorder_Stop", std::string(""));
    EXPECT_EQ("", nativetest::Utf8(NativeAudioRecorder::Stop().Get()));
}

TEST_F(DeviceServicesTest, OnlyTheLatestDialogsActionsAreKept)
{
    NativeDialogManager::ShowMessage(nativetest::Str("T").Get(), nativetest::Str("M").Get(), nativetest::Str("OK").Get(),
                                     Action("message-ok").Get());
    NativeDialogManager::ShowConfirm(nativetest::Str("T2").Get(), nullptr, nativetest::Str("Yes").Get(),
                                     Action("yes").Get(), nativetest::Str("No").Get(), Action("no").Get());
    std::vector<bridgedouble::Call> calls = bridgedouble::Calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ((std::vector<std::optional<std::string>>{"T", "M", "OK"}), calls[0].texts);
    EXPECT_EQ((std::vector<std::optional<std::string>>{"T2", "", "Yes", "No"}), calls[1].texts);
    EXPECT_EQ(reinterpret_cast<const void*>(&NativeDialogManager::ConfirmCallback),
              bridgedouble::CallbackAddress("confirm"));
    EXPECT_EQ(reinterpret_cast<const void*>(&NativeDialogManager::CancelCallback),
              bridgedouble::CallbackAddress("cancel"));
    // The message's button is tapped: the latest dialog's confirm action runs.
    std::thread([] { NativeDialogManager::ConfirmCallback(); }).join();
    Scheduler::Drain();
    EXPECT_EQ("yes", nativetest::JoinedNotes());
    NativeDialogManager::CancelCallback();
    Scheduler::Drain();
    EXPECT_EQ("yes no", nativetest::JoinedNotes());

    // A message dialog clears the cancel action.
    NativeDialogManager::ShowMessage(nullptr, nullptr, nullptr, Action("ok").Get());
    NativeDialogManager::CancelCallback();
    NativeDialogManager::ConfirmCallback();
    Scheduler::Drain();
    EXPECT_EQ("yes no ok", nativetest::JoinedNotes());
    EXPECT_TRUE(NativeDialogCachedActionsMadeForTests());
}

TEST_F(DeviceServicesTest, ADialogShownWithoutAnActionRaisesWhenTappedAndTheNextActionStillRuns)
{
    fwtest::EngineLog().clear();
    NativeDialogManager::ShowConfirm(nullptr, nullptr, nullptr, nullptr, nullptr, Action("cancelled").Get());
    NativeDialogManager::ConfirmCallback();
    NativeDialogManager::CancelCallback();
    Scheduler::Drain();
    EXPECT_EQ("cancelled", nativetest::JoinedNotes());
    ASSERT_FALSE(fwtest::EngineLog().empty());
    EXPECT_TRUE(Logged("NullReferenceException")) << fwtest::EngineLog().back().text;
    // Before any dialog: nothing is current and a tap does nothing.
    ResetNativeDeviceServicesForTests();
    fwtest::EngineLog().clear();
    NativeDialogManager::ConfirmCallback();
    Scheduler::Drain();
    EXPECT_TRUE(fwtest::EngineLog().empty());
}

TEST_F(DeviceServicesTest, PickedImagesArriveIntactOnTheMainThreadForTheLatestPicker)
{
    NativeImagePicker::PickFromCamera(2, 256, nativetest::Handler(NativePickedActionClass(), "camera").Get());
    NativeImagePicker::PickFromPhoto(3, 128, nativetest::Handler(NativePickedActionClass(), "photo").Get());
    std::vector<bridgedouble::Call> calls = bridgedouble::Calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("PickFromCamera", calls[0].name);
    EXPECT_EQ(2, calls[0].first);
    EXPECT_EQ(256, calls[0].second);
    EXPECT_EQ("PickFromPhoto", calls[1].name);
    EXPECT_EQ(3, calls[1].first);
    EXPECT_EQ(128, calls[1].second);
    EXPECT_EQ(reinterpret_cast<const void*>(&NativeImagePicker::PickedCallback), bridgedouble::CallbackAddress("picked"));
    std::thread([] {
        bridgedouble::FirePicked("file:///tmp/avatar_big.jpg", "file:///tmp/avatar_small.jpg");
        bridgedouble::FirePicked(nullptr, "");
    }).join();
    Scheduler::Drain();
    EXPECT_EQ("photo:file:///tmp/avatar_big.jpg|file:///tmp/avatar_small.jpg photo:<null>|",
              nativetest::JoinedNotes());

    // A picker opened without an action raises when the pick arrives; the dispatcher logs it.
    fwtest::EngineLog().clear();
    NativeImagePicker::PickFromPhoto(0, 0, nullptr);
    bridgedouble::FirePicked("a", "b");
    Scheduler::Drain();
    EXPECT_FALSE(fwtest::EngineLog().empty());
}

TEST_F(DeviceServicesTest, WebViewAndDeviceFacts)
{
    NativeWebView::Open(nativetest::Str("https://example.org/a?b=c").Get());
    NativeWebView::Open(nullptr);
    bridgedouble::SetTextResult("GetDeviceID", std::string("id-1"));
    bridgedouble::SetTextResult("GetVersion", std::nullopt);
    EXPECT_EQ("id-1", nativetest::Utf8(NativeDevice::GetDeviceID().Get()));
    EXPECT_FALSE(NativeDevice::GetVersion());
    std::vector<bridgedouble::Call> calls = bridgedouble::Calls();
    EXPECT_EQ("https://example.org/a?b=c", *calls[0].texts[0]);
    EXPECT_EQ(std::optional<std::string>(""), calls[1].texts[0]);

    bridgedouble::SetSafeArea(10.5f, 20.25f, 300.75f, 400.125f, 1334, 751);
    int32_t pixelWidth = 0, pixelHeight = 0;
    QuarnEngine::Rect area = NativeDevice::GetSafeArea(pixelWidth, pixelHeight);
    EXPECT_EQ(10.5f, area.m_XMin);
    EXPECT_EQ(20.25f, area.m_YMin);
    EXPECT_EQ(300.75f, area.m_Width);
    EXPECT_EQ(400.125f, area.m_Height);
    EXPECT_EQ(1334, pixelWidth);
    EXPECT_EQ(751, pixelHeight);

    EXPECT_EQ(1.0f, NativeDevice::GetUnitValueA());
    EXPECT_EQ(1.0f, NativeDevice::GetUnitValueB());
    NativeDevice::SetUnusedValue(7.0f);
    EXPECT_EQ(1.0f, NativeDevice::GetUnitValueA());

    g_QuitCalls = 0;
    NativeDevice::Quit();
    EXPECT_EQ(1, g_QuitCalls);
}

TEST_F(DeviceServicesTest, TheClassesAreRegisteredWithTheirDelegateParameters)
{
    managed::Image* image = managed::GetOrCreateImage(kNativeAssembly);
    for (const char* name : {"NativeAudioPlayer", "NativeAudioRecorder", "NativeDialogManager", "NativeImagePicker",
                             "NativeWebView", "NativeDevice", "NativeChannelAgent", "NativeNotifications"})
        EXPECT_NE(nullptr, image->FindClass(kNativeNamespace, name)) << name;
    managed::Class* dialogs = image->FindClass(kNativeNamespace, "NativeDialogManager");
    managed::Method* confirm = managed::FindMethod(dialogs, "ShowConfirm", 6);
    ASSERT_NE(nullptr, confirm);
    EXPECT_EQ(NativeActionClass(), confirm->parameters[3]);
    EXPECT_EQ(NativeActionClass(), confirm->parameters[5]);
    managed::Method* pick = managed::FindMethod(image->FindClass(kNativeNamespace, "NativeImagePicker"), "PickFromCamera", 3);
    ASSERT_NE(nullptr, pick);
    EXPECT_EQ(NativePickedActionClass(), pick->parameters[2]);
    managed::Method* safeArea = managed::FindMethod(image->FindClass(kNativeNamespace, "NativeDevice"), "GetSafeArea", 2);
    ASSERT_NE(nullptr, safeArea);
    EXPECT_EQ(3u, safeArea->byRefParameters);
    managed::Class* agent = image->FindClass(kNativeNamespace, "NativeChannelAgent");
    EXPECT_EQ(NativeBoolActionClass(), managed::FindMethod(agent, "add_OnInit", 1)->parameters[0]);
    EXPECT_EQ(NativeTextActionClass(), managed::FindMethod(agent, "remove_OnReserve", 1)->parameters[0]);
    EXPECT_EQ(NativeActionClass(), managed::FindMethod(agent, "add_OnExit", 1)->parameters[0]);
}
} // namespace nativedeviceservicestests
