#include <gtest/gtest.h>
#include <atomic>
#include <string>
#include <thread>
#include <vector>
#include "engine/core/utility/CommandLine.h"
#include "engine/object/GameManager.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/ScriptPlayerLoopSlots.h"
#include "engine/player/input/InputManager.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/startup/CoreFrameSteps.h"
#include "platform/managed/Object.h"

namespace coreframesteps_tests
{
std::vector<std::string> g_Calls;
bool g_ScreenChanged = false;
int g_InsideAnswers = 0;
bool g_LastInside = false;

void Note(const char* what)
{
    g_Calls.push_back(what);
}

class CoreFrameStepsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved = PlayerLoopCallbacks;
        PlayerLoopCallbacks = PlayerLoopCallbacksRecord{};
        g_Calls.clear();
        g_ScreenChanged = false;
        g_InsideAnswers = 0;
        SetFramePendingPresent(false);
        SetPresentRequested(false);
        SetPlayerLoopFixedStepQuery([] { return false; });
        wasRendering = IsPlayerRenderingEnabled();
    }
    void TearDown() override
    {
        SetCoreFrameHooks(CoreFrameHooks());
        SetManagerPtr(kInputManagerSlot, nullptr);
        SetPlayerRenderingEnabled(wasRendering);
        SetIsBatchmode(false);
        PlayerLoopCallbacks = saved;
    }
    static CoreFrameHooks RecordingHooks()
    {
        CoreFrameHooks h;
        h.applyRendererSceneChanges = [] { Note("rendererScene"); };
        h.releaseUnusedTempRenderTextures = [](int32_t frames) { Note(frames == 15 ? "releaseRT15" : "releaseRT?"); };
        h.updateProceduralMaterials = [] { Note("procedural"); };
        h.updateTextureStreaming = [] { Note("streaming"); };
        h.updateCameraManager = [] { Note("cameras"); };
        h.finishRendererScene = [] { Note("finishScene"); };
        h.guiEndFrame = [] { Note("gui"); };
        h.applyMaterialPropertyChanges = [] { Note("materials"); };
        h.processDeferredPlatformEvents = [] { Note("platformEvents"); };
        h.processSendMessageQueue = [] { Note("messages"); };
        h.networkManagerUpdate = [] { Note("network"); };
        h.masterServerUpdate = [] { Note("masterServer"); };
        h.screenManagerEndFrame = [] { return g_ScreenChanged; };
        return h;
    }
    PlayerLoopCallbacksRecord saved;
    bool wasRendering = false;
};

TEST_F(CoreFrameStepsTest, RegistrationFillsCoreSlotsOnlyAndLeavesOthersSlots)
{
    RegisterInputPlayerLoopSlots();
    RegisterScriptPlayerLoopSlots();
    const PlayerLoopCallbacksRecord before = PlayerLoopCallbacks;
    RegisterCorePlayerLoopSlots();
    for (int32_t slot : {0,  1,  8,  13, 14, 16, 17, 18, 19, 22,  23,  31,  37,  48,  55,  68, 69,
                         74, 76, 83, 84, 85, 88, 93, 94, 95, 98, 99, 101, 103, 104, 108, 110, 111})
        EXPECT_NE(PlayerLoopCallbacks[slot], nullptr) << slot;
    // Input and script slots are not the core's.
    for (int32_t slot : {21, 26, 29, 40, 47, 53, 60, 62, 73, 80, 96, 102, 105})
        EXPECT_EQ(PlayerLoopCallbacks[slot], before.slots[slot]) << slot;

    UnregisterCorePlayerLoopSlots();
    for (int32_t slot = 0; slot < kPlayerLoopSlotCount; ++slot)
        EXPECT_EQ(PlayerLoopCallbacks[slot], before.slots[slot]) << slot;
}

TEST_F(CoreFrameStepsTest, FrameCallsHooksInLoopOrderAndRenderingGatesItsSteps)
{
    SetCoreFrameHooks(RecordingHooks());
    RegisterCorePlayerLoopSlots();
    PlayerLoopCallbacks[kUpdateFontTextures] = [] { Note("fonts"); };
    PlayerLoopCallbacks[kVRBeforeRender] = [] { Note("121"); };
    PlayerLoopCallbacks[kSpareSlot123] = [] { Note("123"); };
    PlayerLoopCallbacks[kInvokeOnBeforeRender] = [] { Note("124"); };
    PlayerLoopCallbacks[kCanvasWillRenderCanvases] = [] { Note("115"); };
    PlayerLoopCallbacks[kCanvasBatchUpdate] = [] { Note("116"); };
    PlayerLoopCallbacks[kCanvasRenderOverlays2] = [] { Note("118"); };
    PlayerLoopCallbacks[kCanvasRenderOverlays1] = [] { Note("117"); };
    PlayerLoopCallbacks[kVRPostPresentHook] = [] { Note("100"); };

    SetPlayerRenderingEnabled(false);
    PlayerLoop();
    const std::vector<std::string> withoutRendering = {
        "releaseRT15", "fonts",    "platformEvents", "network", "masterServer", "121", "123", "124",
        "115",         "116",      "procedural",     "cameras", "messages",     "118", "117", "finishScene",
        "gui",         "materials"};
    EXPECT_EQ(g_Calls, withoutRendering);

    g_Calls.clear();
    SetPlayerRenderingEnabled(true);
    PlayerLoop();
    const std::vector<std::string> withRendering = {"rendererScene", "releaseRT15",  "fonts",    "platformEvents",
                                                    "network",       "masterServer", "121",      "123",
                                                    "124",           "115",          "116",      "procedural",
                                                    "streaming",     "cameras",      "messages", "118",
                                                    "117",           "finishScene",  "100",      "gui",
                                                    "materials"};
    EXPECT_EQ(g_Calls, withRendering);

    // A device in an invalid state gets no texture streaming.
    CoreFrameHooks h = RecordingHooks();
    h.isGfxDeviceValid = [] { return false; };
    SetCoreFrameHooks(h);
    g_Calls.clear();
    CoreUpdateTextureStreaming();
    EXPECT_TRUE(g_Calls.empty());
}

// An object that must be released on the main thread, which counts its release.
class MainThreadReleased : public managed::Object
{
    MANAGED_OBJECT(MainThreadReleased)
public:
    static inline std::atomic<int> released{0};
    MainThreadReleased() { SetFlags(kFlagReleaseOnMainThread); }
    ~MainThreadReleased() override { ++released; }
};

// Objects other threads let go of (a worker's wrappers, a loader's async operations) are released
// by the next frame on the main thread: they waited for a collection, which a game may never ask
// for, and piled up with what they hold. Three frames of a hundred each are released frame by
// frame; none on the thread that dropped them.
TEST_F(CoreFrameStepsTest, ObjectsOtherThreadsDroppedAreReleasedByTheNextFrame)
{
    RegisterCorePlayerLoopSlots();
    const int before = MainThreadReleased::released;
    for (int frame = 1; frame <= 3; ++frame)
    {
        std::thread([] {
            for (int i = 0; i < 100; ++i)
                managed::New<MainThreadReleased>();
        }).join();
        EXPECT_EQ(MainThreadReleased::released, before + (frame - 1) * 100) << "released on the worker";
        EXPECT_EQ(managed::GetPendingMainThreadReleaseCount(), 100u);
        PlayerLoop();
        EXPECT_EQ(managed::GetPendingMainThreadReleaseCount(), 0u) << "frame " << frame;
        EXPECT_EQ(MainThreadReleased::released, before + frame * 100);
    }
}

TEST_F(CoreFrameStepsTest, ScreenChangeRequestsAPresentAndDropsThePendingFrame)
{
    SetCoreFrameHooks(RecordingHooks());
    SetFramePendingPresent(true);
    CoreUpdateScreenManager();
    EXPECT_TRUE(IsFramePendingPresent());
    EXPECT_FALSE(IsPresentRequested());
    g_ScreenChanged = true;
    CoreUpdateScreenManager();
    EXPECT_FALSE(IsFramePendingPresent());
    EXPECT_TRUE(IsPresentRequested());
}

TEST_F(CoreFrameStepsTest, MouseInsideScreenEdgesAndBatchMode)
{
    InputManager input{kMemDefault};
    SetManagerPtr(kInputManagerSlot, &input);
    CoreFrameHooks h;
    h.getScreenSize = [](int32_t* w, int32_t* hgt)
    {
        *w = 100;
        *hgt = 50;
        return true;
    };
    h.setMouseInsideScreen = [](bool inside)
    {
        ++g_InsideAnswers;
        g_LastInside = inside;
    };
    SetCoreFrameHooks(h);
    struct Case
    {
        float x, y;
        bool inside;
    };
    const Case cases[] = {{0, 0, true},    {100, 50, true},     {-0.5f, 10, false},
                          {10, -1, false}, {100.5f, 10, false}, {10, 50.5f, false}};
    for (const Case& c : cases)
    {
        input.SetMousePosition(c.x, c.y);
        CoreUpdateMouseInsideScreen();
        EXPECT_EQ(g_LastInside, c.inside) << c.x << "," << c.y;
    }
    EXPECT_EQ(g_InsideAnswers, 6);
    SetIsBatchmode(true);
    CoreUpdateMouseInsideScreen();
    EXPECT_EQ(g_InsideAnswers, 6);
}

TEST_F(CoreFrameStepsTest, MouseEventsNeedTheBuildSettingsFlag)
{
    // No build settings: the dispatcher is not called even while the world plays.
    CoreFrameHooks h;
    h.sendMouseEvents = [](int32_t mode) { Note(mode == 1 ? "mouse1" : "mouse?"); };
    SetCoreFrameHooks(h);
    RegisterCorePlayerLoopSlots();
    PlayerLoop();
    EXPECT_TRUE(g_Calls.empty());

    BuildSettings build{kMemDefault};
    SetManagerPtr(kBuildSettingsSlot, &build);
    build.usesOnMouseEvents = false;
    PlayerLoop();
    EXPECT_TRUE(g_Calls.empty());
    build.usesOnMouseEvents = true;
    PlayerLoop();
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"mouse1"}));
    SetManagerPtr(kBuildSettingsSlot, nullptr);
}
} // namespace coreframesteps_tests
