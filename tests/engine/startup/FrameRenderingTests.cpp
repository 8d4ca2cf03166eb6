#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/CommandLine.h"
#include "engine/core/utility/EndRequest.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/TextureIdMap.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/player/PlayerLoop.h"
#include "engine/startup/CoreFrameSteps.h"
#include "engine/startup/FrameRendering.h"

namespace framerendering_tests
{
std::vector<std::string> g_Events;
int g_PresentMode = 1;
bool g_DeviceValid = true;
int g_HandleAnswers = 0; // HandleInvalidState answers true this many times, then false
bool g_ScreenChanged = false;
std::vector<std::string> g_Logged;
// The end asked for once this event has been noted (empty: never).
std::string g_EndAfter;
bool EndAskedAfterTheEvent()
{
    for (const std::string& e : g_Events)
        if (!g_EndAfter.empty() && e == g_EndAfter)
            return true;
    return false;
}

void Note(const std::string& what)
{
    g_Events.push_back(what);
}

// The recording device with a valid-state answer tests can take away.
class LosableDevice : public RecordingGfxDevice
{
public:
    LosableDevice() : RecordingGfxDevice(kGfxRendererGLES3) {}
    bool IsValidState() override
    {
        RecordingGfxDevice::IsValidState();
        return g_DeviceValid;
    }
    bool HandleInvalidState() override
    {
        RecordingGfxDevice::HandleInvalidState();
        if (g_HandleAnswers <= 0)
            return false;
        --g_HandleAnswers;
        g_DeviceValid = true;
        return true;
    }
};

class FrameRenderingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved = PlayerLoopCallbacks;
        PlayerLoopCallbacks = PlayerLoopCallbacksRecord{};
        RegisterCorePlayerLoopSlots();
        SetPlayerLoopDisplaySlot(kCanvasRenderDisplay, [](int32_t i) { Note("canvas" + std::to_string(i)); });
        SetPlayerLoopDisplaySlot(kGUIRenderDisplay,
                                 [](int32_t i)
                                 {
                                     Note("gui" + std::to_string(i) + " eye" +
                                          std::to_string(GetGfxDevice()->GetState().stereoEyeIndex) +
                                          (GetGfxDevice()->GetSRGBWrite() ? " srgb" : ""));
                                 });
        SetPlayerLoopFixedStepQuery([] { return false; });
        g_Events.clear();
        g_Logged.clear();
        g_PresentMode = 1;
        g_DeviceValid = true;
        g_HandleAnswers = 0;
        g_ScreenChanged = false;
        SetFramePendingPresent(false);
        SetPresentRequested(false);
        wasRendering = IsPlayerRenderingEnabled();
        SetPlayerRenderingEnabled(true);
        SetIsBatchmode(false);

        FrameRenderingHooks hooks;
        hooks.renderOffscreenCameras = [] { Note("offscreen"); };
        hooks.renderDisplayCameras = [](int32_t i) { Note("cameras" + std::to_string(i)); };
        hooks.updateCamerasWithoutRendering = [] { Note("updateCameras"); };
        hooks.setBackBufferActive = [] { Note("backBuffer"); };
        hooks.setCurrentDisplay = [](int32_t i) { Note("display" + std::to_string(i)); };
        hooks.getPresentMode = [] { return int32_t(g_PresentMode); };
        SetFrameRenderingHooks(hooks);
        CoreFrameHooks core;
        core.screenManagerEndFrame = [] { return g_ScreenChanged; };
        SetCoreFrameHooks(core);
        EngineCallbacks::Get().logEntry().Register(&OnLog);

        // Created the way the platform creates it: the selected API's factory.
        GfxPlatformFunctions platform;
        platform.getSelectedRenderingAPI = [] { return int32_t(3); };
        SetGfxPlatformFunctions(platform);
        RegisterGLESDeviceFactory([](int32_t) -> GfxDevice* { return QUARN_NEW(LosableDevice, kMemGfxDevice)(); });
        ASSERT_NE(InitializeGfxDevice(0), nullptr);
        device = static_cast<RecordingGfxDevice*>(GetGfxDevice());
    }
    void TearDown() override
    {
        EngineCallbacks::Get().logEntry().Unregister(&OnLog);
        DestroyGfxDevice();
        ResetGfxDeviceGlobalsForTests();
        SetGfxPlatformFunctions(GfxPlatformFunctions());
        RegisterGLESDeviceFactory(nullptr);
        GetGraphicsCaps().ResetToDefaults();
        SetFrameRenderingHooks(FrameRenderingHooks());
        SetCoreFrameHooks(CoreFrameHooks());
        SetPlayerRenderingEnabled(wasRendering);
        SetIsBatchmode(false);
        SetFramePendingPresent(false);
        SetPresentRequested(false);
        PlayerLoopCallbacks = saved;
    }
    static void OnLog(const LogEntry& entry, LogType, bool) { g_Logged.push_back(entry.message.c_str()); }

    // The device operations of the frame, in order, that these tests look at.
    std::vector<std::string> FrameCalls() const
    {
        static const char* const kNames[] = {"BeginFrame", "EndFrame", "PresentFrame", "ResetFrameStats",
                                             "SetInvertProjectionMatrix", "SetActiveDisplay", "SignalDynamicVBOFrame"};
        std::vector<std::string> out;
        for (size_t i = 0; i < device->GetCallCount(); ++i)
        {
            const std::string call = device->GetCall(i).c_str();
            for (const char* name : kNames)
                if (call.compare(0, std::strlen(name) + 1, std::string(name) + "(") == 0)
                    out.push_back(call.substr(0, call.find('(')) == "SignalDynamicVBOFrame" ? "SignalDynamicVBOFrame"
                                                                                            : call);
        }
        return out;
    }
    int Count(const std::string& event) const
    {
        int n = 0;
        for (const std::string& e : g_Events)
            n += e == event;
        return n;
    }

    PlayerLoopCallbacksRecord saved;
    bool wasRendering = false;
    RecordingGfxDevice* device = nullptr;
};

TEST_F(FrameRenderingTest, PresentModeOneRendersAndPresentsInTheSameFrameAndResetsStatsAfterIt)
{
    device->ClearCalls();
    PlayerLoop();
    EXPECT_EQ(FrameCalls(),
              (std::vector<std::string>{"BeginFrame()", "SetActiveDisplay(0)", "SignalDynamicVBOFrame", "EndFrame()",
                                        "SetInvertProjectionMatrix(false)", "PresentFrame()", "ResetFrameStats()"}));
    EXPECT_EQ(g_Events, (std::vector<std::string>{"offscreen", "backBuffer", "display0", "cameras0", "canvas0",
                                                  "gui0 eye0", "backBuffer", "display0"}));
    EXPECT_FALSE(IsFramePendingPresent());
    EXPECT_FALSE(device->GetState().insideFrame);

    for (int frame = 0; frame < 4; ++frame)
        PlayerLoop();
    EXPECT_EQ(Count("cameras0"), 5);
    EXPECT_EQ(device->CountCalls("PresentFrame"), 5);
    EXPECT_EQ(device->CountCalls("ResetFrameStats"), 5);
}

TEST_F(FrameRenderingTest, PresentModeZeroPresentsAtTheNextFrameStartOrWhenTheScreenAsks)
{
    g_PresentMode = 0;
    device->ClearCalls();
    PlayerLoop();
    // Rendered, frame ended, not presented: still pending. Statistics reset before the frame.
    EXPECT_EQ(FrameCalls(), (std::vector<std::string>{"ResetFrameStats()", "BeginFrame()", "SetActiveDisplay(0)",
                                                      "SignalDynamicVBOFrame", "EndFrame()"}));
    EXPECT_TRUE(IsFramePendingPresent());

    device->ClearCalls();
    PlayerLoop();
    // Slot 17 presents the pending frame before the statistics are reset and the next renders.
    EXPECT_EQ(FrameCalls(),
              (std::vector<std::string>{"SetInvertProjectionMatrix(false)", "PresentFrame()", "ResetFrameStats()",
                                        "BeginFrame()", "SetActiveDisplay(0)", "SignalDynamicVBOFrame", "EndFrame()"}));
    EXPECT_TRUE(IsFramePendingPresent());

    // The screen manager reports a change at the end of this frame: pending is dropped and a
    // present is requested, which slot 98 of the next frame honours and clears.
    g_ScreenChanged = true;
    device->ClearCalls();
    PlayerLoop();
    EXPECT_EQ(device->CountCalls("PresentFrame"), 1); // the pending one, in slot 17
    EXPECT_FALSE(IsFramePendingPresent());
    EXPECT_TRUE(IsPresentRequested());
    g_ScreenChanged = false;
    device->ClearCalls();
    PlayerLoop();
    EXPECT_EQ(FrameCalls(), (std::vector<std::string>{"ResetFrameStats()", "BeginFrame()", "SetActiveDisplay(0)",
                                                      "SignalDynamicVBOFrame", "EndFrame()",
                                                      "SetInvertProjectionMatrix(false)", "PresentFrame()"}));
    EXPECT_FALSE(IsPresentRequested());
    EXPECT_FALSE(IsFramePendingPresent());
}

TEST_F(FrameRenderingTest, OtherPresentModesNeverPresentButStillClearTheRequest)
{
    g_PresentMode = 2;
    SetPresentRequested(true);
    device->ClearCalls();
    PlayerLoop();
    PlayerLoop();
    EXPECT_EQ(device->CountCalls("PresentFrame"), 0);
    EXPECT_EQ(device->CountCalls("ResetFrameStats"), 0);
    EXPECT_EQ(device->CountCalls("BeginFrame"), 2);
    EXPECT_FALSE(IsPresentRequested());
}

TEST_F(FrameRenderingTest, BatchModeUpdatesCamerasWithoutRenderingAndNeverPresents)
{
    for (int mode : {0, 1})
    {
        SCOPED_TRACE(mode);
        g_PresentMode = mode;
        g_Events.clear();
        SetIsBatchmode(true);
        SetFramePendingPresent(true);
        SetPresentRequested(true);
        device->ClearCalls();
        PlayerLoop();
        PlayerLoop();
        EXPECT_EQ(g_Events, (std::vector<std::string>{"updateCameras", "updateCameras"}));
        EXPECT_EQ(device->CountCalls("PresentFrame"), 0);
        EXPECT_EQ(device->CountCalls("BeginFrame"), 0);
    }

    // Rendering disabled: neither rendering nor the camera update, nor a present.
    SetPlayerRenderingEnabled(false);
    for (bool batch : {false, true})
    {
        SetIsBatchmode(batch);
        g_Events.clear();
        device->ClearCalls();
        PlayerLoop();
        EXPECT_TRUE(g_Events.empty()) << batch;
        EXPECT_EQ(device->CountCalls("BeginFrame") + device->CountCalls("PresentFrame"), 0) << batch;
    }
}

TEST_F(FrameRenderingTest, ALostDeviceSkipsTheRenderWithItsMessageAndTheNextFrameTriesAgain)
{
    g_DeviceValid = false;
    device->ClearCalls();
    PlayerLoop();
    EXPECT_EQ(Count("cameras0"), 0);
    EXPECT_EQ(device->CountCalls("BeginFrame"), 0);
    ASSERT_EQ(g_Logged.size(), 1u);
    EXPECT_EQ(g_Logged[0], "Skipped rendering frame because GfxDevice is in invalid state (device lost)");
    EXPECT_FALSE(IsFramePendingPresent());

    // The device recovers while handling its state: the frame renders.
    g_HandleAnswers = 1;
    PlayerLoop();
    EXPECT_EQ(Count("cameras0"), 1);
    EXPECT_EQ(g_Logged.size(), 1u);
    EXPECT_EQ(device->CountCalls("HandleInvalidState"), 2);
}

TEST_F(FrameRenderingTest, EveryActiveDisplayRendersAndStereoDrawsTheOverlayTwiceWithSRGBOff)
{
    FrameRenderingHooks hooks = GetFrameRenderingHooks();
    hooks.getDisplayCount = [] { return int32_t(3); };
    hooks.isDisplayActive = [](int32_t i) { return i != 1; };
    hooks.isStereoRenderingActive = [] { return true; };
    hooks.drawPendingScreenBlits = [] { Note(std::string("blits") + (GetGfxDevice()->GetSRGBWrite() ? " srgb" : "")); };
    SetFrameRenderingHooks(hooks);
    device->SetSRGBWrite(true);
    device->ClearCalls();
    PlayerRenderFrame(false);
    EXPECT_EQ(g_Events,
              (std::vector<std::string>{"offscreen", "backBuffer", "display0", "cameras0", "canvas0", "gui0 eye0",
                                        "blits", "gui0 eye1", "blits", "display2", "cameras2", "canvas2", "gui2 eye0",
                                        "blits", "gui2 eye1", "blits", "backBuffer", "display0"}));
    EXPECT_TRUE(device->GetSRGBWrite());
    EXPECT_EQ(device->GetState().stereoEyeIndex, 0);
    EXPECT_EQ(device->CountCalls("SetActiveDisplay"), 2);
    EXPECT_EQ(device->LastCallOf("SetActiveDisplay"), "SetActiveDisplay(2)");
    EXPECT_TRUE(device->GetState().insideFrame);
    EXPECT_TRUE(IsFramePendingPresent());
    EXPECT_EQ(device->CountCalls("PresentFrame"), 0);

    // Asked to present: the open frame ends and is presented.
    PlayerRenderFrame(true);
    EXPECT_EQ(device->CountCalls("BeginFrame"), 1); // the frame was still open
    EXPECT_EQ(device->CountCalls("EndFrame"), 1);
    EXPECT_EQ(device->CountCalls("PresentFrame"), 1);
    EXPECT_FALSE(IsFramePendingPresent());
}

// The end asked for (EndRequest.h) during the frame's drawing: what is under way finishes, the
// rest of the frame's drawing (later displays, their canvases and overlays, the frame's overlay)
// is left, and the frame is closed as ever (the back buffer set back, the present pending).
TEST_F(FrameRenderingTest, AnEndAskedForLeavesTheRestOfTheFramesDrawing)
{
    FrameRenderingHooks hooks = GetFrameRenderingHooks();
    hooks.getDisplayCount = [] { return int32_t(2); };
    hooks.isDisplayActive = [](int32_t) { return true; };
    hooks.drawFrameOverlay = [] { Note("frameOverlay"); };
    SetFrameRenderingHooks(hooks);
    SetEndRequestQuery(&framerendering_tests::EndAskedAfterTheEvent);
    struct Case
    {
        std::string after;
        std::vector<std::string> events;
    } cases[] = {
        {"never", {"offscreen", "backBuffer", "display0", "cameras0", "canvas0", "gui0 eye0", "display1", "cameras1",
                   "canvas1", "gui1 eye0", "backBuffer", "frameOverlay", "backBuffer", "display0"}},
        {"backBuffer", {"backBuffer", "backBuffer", "backBuffer", "display0"}},
        {"cameras0", {"offscreen", "backBuffer", "display0", "cameras0", "backBuffer", "display0"}},
        {"gui0 eye0", {"offscreen", "backBuffer", "display0", "cameras0", "canvas0", "gui0 eye0", "backBuffer", "display0"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.after);
        framerendering_tests::g_Events.clear();
        framerendering_tests::g_EndAfter = c.after;
        // Asked before the frame: the first note is the back buffer's.
        if (c.after == "backBuffer")
            framerendering_tests::g_Events.push_back("backBuffer");
        device->ClearCalls();
        PlayerRenderFrame(false);
        EXPECT_EQ(framerendering_tests::g_Events, c.events);
        EXPECT_TRUE(device->GetState().insideFrame);
        EXPECT_TRUE(IsFramePendingPresent());
    }
    framerendering_tests::g_EndAfter.clear();
    SetEndRequestQuery(nullptr);
}

TEST_F(FrameRenderingTest, AVRDeviceThatPresentsTakesTheFrameFromTheGraphicsDevice)
{
    FrameRenderingHooks hooks = GetFrameRenderingHooks();
    hooks.vrPresentFrame = [] { return true; };
    SetFrameRenderingHooks(hooks);
    SetFramePendingPresent(true);
    PlayerPresentFrame();
    EXPECT_EQ(device->CountCalls("PresentFrame"), 0);
    EXPECT_TRUE(IsFramePendingPresent());

    hooks.vrPresentFrame = [] { return false; };
    SetFrameRenderingHooks(hooks);
    PlayerPresentFrame();
    EXPECT_EQ(device->CountCalls("PresentFrame"), 1);
    EXPECT_FALSE(IsFramePendingPresent());
}

TEST_F(FrameRenderingTest, WithoutADeviceNothingRendersOrPresentsAndThePresentModeIsNone)
{
    DestroyGfxDevice();
    SetFrameRenderingHooks(FrameRenderingHooks());
    EXPECT_EQ(GetGfxDevicePresentMode(), -1);
    SetFramePendingPresent(true);
    SetPresentRequested(true);
    PlayerLoop();
    EXPECT_FALSE(IsPresentRequested()); // slot 98 uses the request up even without a device
    PlayerRenderFrame(true);
    EXPECT_TRUE(IsFramePendingPresent());
    PlayerPresentFrame();
    EXPECT_FALSE(IsFramePendingPresent());
}
} // namespace framerendering_tests
