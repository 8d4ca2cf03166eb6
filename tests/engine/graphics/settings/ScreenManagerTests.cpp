#include "engine/graphics/settings/ScreenManager.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/GameManager.h"
#include "engine/player/services/PlayerServiceHooks.h"
#include "engine/player/settings/PlayerSettings.h"

#include <gtest/gtest.h>
#include <vector>

namespace screenmanagertests_detail
{
struct Call
{
    int32_t w, h, fs, rr;
};

// A platform screen manager that records what the base asks of it.
class RecordingScreenManager : public ScreenManager
{
public:
    int32_t GetWidth() override { return width; }
    int32_t GetHeight() override { return height; }
    bool GetIsFullscreen() override { return fullscreen; }
    ScreenResolution GetCurrentResolution() override { return {width, height, 50}; }
    bool SetResolutionImmediate(int32_t w, int32_t h, int32_t fs, int32_t rr) override
    {
        applied.push_back({w, h, fs, rr});
        return true;
    }
    bool GetAllowCursorLock() override { return allowLock; }
    int32_t GetCursorLockState() override { return lockState; }
    void ApplyCursorState(bool state) override
    {
        cursorStates.push_back(state);
        m_CursorStateFlag = 0; // the base restores it
    }
    void ApplyCursorFlag(bool flag) override { cursorFlags.push_back(flag); }
    void RequestResolution(int32_t w, int32_t h, int32_t fs, int32_t rr) override
    {
        ++requests;
        ScreenManager::RequestResolution(w, h, fs, rr);
    }
    void RequestOrientation(int32_t o) override
    {
        requested.push_back(o);
        ScreenManager::RequestOrientation(o);
    }
    uint8_t FirstFlag() const { return m_CursorStateFlag; }

    int32_t width = 800, height = 600;
    bool fullscreen = false, allowLock = true;
    int32_t lockState = 0;
    int requests = 0; // RequestResolution calls
    std::vector<Call> applied;
    std::vector<bool> cursorStates, cursorFlags;
    std::vector<int32_t> requested;
};

int g_Refreshes = 0;
} // namespace screenmanagertests_detail

using screenmanagertests_detail::RecordingScreenManager;

TEST(ScreenManagerBase, ConstructionDefaults)
{
    RecordingScreenManager m;
    EXPECT_EQ(m.GetPendingWidth(), -1);
    EXPECT_EQ(m.GetPendingFullscreen(), -1);
    EXPECT_EQ(m.GetScreenOrientation(), 1);
    EXPECT_EQ(m.GetRequestedOrientation(), 0);
    EXPECT_EQ(m.GetAllowedAutorotationMask(), 0);
    EXPECT_FALSE(m.GetIsFocused());
    EXPECT_TRUE(m.GetCursorFlag());
    EXPECT_EQ(m.GetSleepTimeout(), -1);
    EXPECT_EQ(m.ScreenManager::GetDPI(), 0.0f);
    EXPECT_EQ(m.ScreenManager::GetCurrentResolution().refreshRate, 0);
    EXPECT_EQ(m.ScreenManager::GetCurrentResolution().width, 800);
    dynamic_array<ScreenResolution> list;
    list.push_back({1, 2, 3});
    m.GetResolutions(list);
    EXPECT_EQ(list.size(), 0u);
}

TEST(ScreenManagerBase, PendingResolutionAppliedOnce)
{
    RecordingScreenManager m;
    EXPECT_FALSE(m.ApplyPendingResolution()); // nothing pending: no change
    EXPECT_TRUE(m.applied.empty());

    // Two requests before the apply step give one change with the later values.
    m.RequestResolution(1024, 768, 1, 30);
    m.RequestResolution(1280, 720, 0, 60);
    EXPECT_TRUE(m.ApplyPendingResolution());
    ASSERT_EQ(m.applied.size(), 1u);
    EXPECT_EQ(m.applied[0].w, 1280);
    EXPECT_EQ(m.applied[0].h, 720);
    EXPECT_EQ(m.applied[0].fs, 0);
    EXPECT_EQ(m.applied[0].rr, 60);
    EXPECT_EQ(m.GetPendingWidth(), -1);
    EXPECT_EQ(m.GetPendingRefreshRate(), -1);
    EXPECT_FALSE(m.ApplyPendingResolution());
    EXPECT_EQ(m.applied.size(), 1u);
}

TEST(ScreenManagerBase, FullscreenOnlyKeepsCurrentSizeAndRate)
{
    RecordingScreenManager m;
    m.SetFullscreenProperty(true);
    EXPECT_EQ(m.GetPendingFullscreen(), 1);
    EXPECT_EQ(m.GetPendingWidth(), -1);
    EXPECT_TRUE(m.ApplyPendingResolution());
    ASSERT_EQ(m.applied.size(), 1u);
    EXPECT_EQ(m.applied[0].w, 800);
    EXPECT_EQ(m.applied[0].h, 600);
    EXPECT_EQ(m.applied[0].fs, 1);
    EXPECT_EQ(m.applied[0].rr, 50);

    // Writing the value it already has stores nothing.
    m.fullscreen = true;
    m.SetFullscreenProperty(true);
    EXPECT_EQ(m.GetPendingFullscreen(), -1);
    m.SetFullscreenProperty(false);
    m.SetFullscreenProperty(true); // differs from the pending 0
    EXPECT_EQ(m.GetPendingFullscreen(), 1);
}

TEST(ScreenManagerBase, FocusDrivesCursorStateAndKeepsFirstFlag)
{
    struct Case
    {
        bool allow;
        int32_t lock;
        bool expected;
    } cases[] = {{true, 0, true}, {true, 1, false}, {true, 2, true}, {false, 0, false}};
    for (const Case& c : cases)
    {
        RecordingScreenManager m;
        m.allowLock = c.allow;
        m.lockState = c.lock;
        m.SetIsFocused(true);
        EXPECT_TRUE(m.GetIsFocused());
        ASSERT_EQ(m.cursorStates.size(), 1u);
        EXPECT_EQ(m.cursorStates[0], c.expected) << c.allow << " " << c.lock;
        EXPECT_EQ(m.FirstFlag(), 1);
    }
}

TEST(ScreenManagerBase, CursorFlagAndPause)
{
    RecordingScreenManager m;
    m.SetCursorFlag(true);
    EXPECT_TRUE(m.cursorFlags.empty());
    m.SetCursorFlag(false);
    ASSERT_EQ(m.cursorFlags.size(), 1u);
    EXPECT_FALSE(m.GetCursorFlag());

    RecordingScreenManager p;
    p.SetIsFocused(true);
    p.ResetCursorForPause();
    EXPECT_FALSE(p.GetIsFocused());
    EXPECT_EQ(p.cursorFlags.size(), 2u);  // ApplyCursorFlag, then through SetCursorFlag
    EXPECT_EQ(p.cursorStates.size(), 2u); // the focus step re-applies the cursor state
}

// A quality change reapplies the resolution; the window may be resized before the request
// applies (and again after it). What applies is the window's size at the apply step, merged with
// what a script requested explicitly; nothing reaches the platform's RequestResolution (the
// phone's manager keeps a requested size there, which it would draw at, stretched, in a window
// of another size).
TEST(ScreenManagerBase, ReapplyAppliesTheSizeOfTheMomentItApplies)
{
    struct Size
    {
        int32_t w, h;
    };
    struct Case
    {
        const char* what;
        int32_t requestedHeight; // -1: no explicit request
        std::vector<Size> windowAtEachReapply;
        Size windowAtApply;
        screenmanagertests_detail::Call expected;
    } cases[] = {
        {"reapply, then a resize", -1, {{1334, 750}}, {960, 540}, {960, 540, 0, 50}},
        {"two reapplies across resizes", -1, {{1334, 750}, {960, 540}}, {320, 480}, {320, 480, 0, 50}},
        {"a portrait visit between", -1, {{320, 480}}, {1334, 750}, {1334, 750, 0, 50}},
        {"an explicit height kept", 500, {{1334, 750}}, {960, 540}, {960, 500, 0, 50}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        RecordingScreenManager m;
        if (c.requestedHeight != -1)
            m.RequestResolution(-1, c.requestedHeight, -1, -1);
        const int requestsBefore = m.requests;
        for (const Size& s : c.windowAtEachReapply)
        {
            m.width = s.w;
            m.height = s.h;
            m.ReapplyResolution();
            EXPECT_TRUE(m.GetReapplyPending());
            EXPECT_EQ(m.GetPendingWidth(), -1) << "no size kept from the moment of the reapply";
        }
        EXPECT_EQ(m.requests, requestsBefore);
        m.width = c.windowAtApply.w;
        m.height = c.windowAtApply.h;
        EXPECT_TRUE(m.ApplyPendingResolution());
        ASSERT_EQ(m.applied.size(), 1u);
        EXPECT_EQ(m.applied[0].w, c.expected.w);
        EXPECT_EQ(m.applied[0].h, c.expected.h);
        EXPECT_EQ(m.applied[0].fs, c.expected.fs);
        EXPECT_EQ(m.applied[0].rr, c.expected.rr);
        EXPECT_FALSE(m.GetReapplyPending());
        EXPECT_FALSE(m.ApplyPendingResolution()) << "applied once";
    }
}

TEST(ScreenManagerBase, AutorotationMaskAndRefreshHook)
{
    screenmanagertests_detail::g_Refreshes = 0;
    GetScreenManagerHooks().refreshAllowedOrientations = [] { ++screenmanagertests_detail::g_Refreshes; };
    RecordingScreenManager m;
    m.SetAllowedAutorotation(kAutorotateLandscapeLeft, true);
    m.SetAllowedAutorotation(kAutorotatePortrait, true);
    m.SetAllowedAutorotation(kAutorotateLandscapeLeft, false);
    EXPECT_EQ(m.GetAllowedAutorotationMask(), 1);
    EXPECT_TRUE(m.GetAllowedAutorotation(kAutorotatePortrait));
    EXPECT_EQ(screenmanagertests_detail::g_Refreshes, 3);
    GetScreenManagerHooks().refreshAllowedOrientations = nullptr;
    m.SetAllowedAutorotation(kAutorotateLandscapeRight, true); // absent hook: only the mask
    EXPECT_EQ(m.GetAllowedAutorotationMask(), 9);
}

TEST(ScreenManagerBase, DefaultOrientationTable)
{
    RecordingScreenManager m;
    for (int32_t v : {0, 1, 2, 3, 4, -1, 100})
        m.ApplyDefaultOrientation(v);
    EXPECT_EQ(m.requested, (std::vector<int32_t>{1, 2, 4, 3}));
    EXPECT_EQ(m.GetRequestedOrientation(), 3);
    m.ApplyPlayerAutorotation(); // no player settings: nothing
    EXPECT_EQ(m.GetAllowedAutorotationMask(), 0);
}

TEST(ScreenManagerBase, CreateThroughPlatformFactory)
{
    GetScreenManagerHooks().createPlatformScreenManager = nullptr;
    CreateScreenManager(); // logs, leaves none
    EXPECT_EQ(GetScreenManagerPtr(), nullptr);
    GetScreenManagerHooks().createPlatformScreenManager = []
    { return static_cast<ScreenManager*>(QUARN_NEW(RecordingScreenManager, kMemDefault)()); };
    CreateScreenManager();
    ASSERT_NE(GetScreenManagerPtr(), nullptr);
    EXPECT_EQ(GetScreenManager().GetWidth(), 800);
    ASSERT_NE(GetPlayerServiceHooks().resetScreenCursorForPause, nullptr);
    GetScreenManager().SetIsFocused(true);
    GetPlayerServiceHooks().resetScreenCursorForPause();
    EXPECT_FALSE(GetScreenManager().GetIsFocused());
    DestroyScreenManager();
    EXPECT_EQ(GetScreenManagerPtr(), nullptr);
    EXPECT_EQ(GetPlayerServiceHooks().resetScreenCursorForPause, nullptr);
    GetScreenManagerHooks().createPlatformScreenManager = nullptr;
}

TEST(ScreenManagerBase, AutorotationFromPlayerSettings)
{
    PlayerSettings settings(kMemBaseObject);
    settings.allowedAutorotateToPortrait = true;
    settings.allowedAutorotateToPortraitUpsideDown = false;
    settings.allowedAutorotateToLandscapeRight = true;
    settings.allowedAutorotateToLandscapeLeft = false;
    SetManagerPtr(kPlayerSettingsSlot, &settings);
    RecordingScreenManager m;
    m.SetAllowedAutorotation(kAutorotatePortraitUpsideDown, true); // cleared by the settings
    m.ApplyPlayerAutorotation();
    EXPECT_EQ(m.GetAllowedAutorotationMask(), kAutorotatePortrait | kAutorotateLandscapeRight);
    settings.allowedAutorotateToLandscapeRight = false;
    settings.allowedAutorotateToLandscapeLeft = true;
    m.ApplyPlayerAutorotation();
    EXPECT_EQ(m.GetAllowedAutorotationMask(), kAutorotatePortrait | kAutorotateLandscapeLeft);
    SetManagerPtr(kPlayerSettingsSlot, nullptr);
}
