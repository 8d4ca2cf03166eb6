#pragma once
// The engine's view of the screen: size and resolution, full-screen state, refresh rate,
// orientation and allowed auto-rotations, sleep timeout and cursor state. The platform layer
// derives its screen manager from this class and installs a factory in ScreenManagerHooks;
// resolution requests are stored as pending and applied in one step so that several writes in
// a frame give one change. Main thread only.
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Rectf.h"

#include <cstdint>

struct ScreenResolution
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t refreshRate = 0;
};

// Auto-rotation bits of the allowed mask.
enum ScreenAutorotationBit : int32_t
{
    kAutorotatePortrait = 1,
    kAutorotatePortraitUpsideDown = 2,
    kAutorotateLandscapeLeft = 4,
    kAutorotateLandscapeRight = 8,
};

class ScreenManager
{
public:
    ScreenManager();
    virtual ~ScreenManager();
    ScreenManager(const ScreenManager&) = delete;
    ScreenManager& operator=(const ScreenManager&) = delete;

    // Virtual operations in slot order.
    virtual void RequestResolution(int32_t width, int32_t height, int32_t fullscreen, int32_t refreshRate);
    virtual bool ApplyPendingResolution();
    virtual bool SetResolutionImmediate(int32_t width, int32_t height, int32_t fullscreen, int32_t refreshRate);
    virtual void ResolutionHook() {}
    virtual void GetResolutions(dynamic_array<ScreenResolution>& out);
    virtual ScreenResolution GetCurrentResolutionPacked();
    virtual ScreenResolution GetCurrentResolution();
    // Whether the cursor state may follow the focus (see SetIsFocused).
    virtual bool GetAllowCursorLock() { return true; }
    virtual void ApplyCursorState(bool) {}
    virtual int32_t GetCursorLockState() { return 0; }
    virtual void ApplyCursorFlag(bool) {}
    virtual bool GetAllowCursorHide() { return true; }
    virtual void CursorHook() {}
    virtual int32_t GetSleepTimeout() { return -1; }
    virtual void SetSleepTimeout(int32_t) {}
    virtual bool GetAllowSleepTimeout() { return true; }
    virtual void SleepHook() {}
    virtual bool GetIsFocused() { return m_Focused != 0; }
    virtual void SetIsFocused(bool focused);
    virtual int32_t GetWidth() = 0;
    virtual int32_t GetHeight() = 0;
    // The current resolution applied again (a quality change that needs a new back buffer): at
    // the next ApplyPendingResolution, with the sizes of that moment where nothing is pending.
    virtual void ReapplyResolution();
    virtual float GetDPI() { return 0.0f; }
    virtual bool GetIsFullscreen() { return m_Fullscreen != 0; }
    virtual int32_t GetReservedQueryA() { return 0; }
    virtual int32_t GetReservedQueryB() { return 0; }
    virtual void RequestOrientation(int32_t orientation) { m_RequestedOrientation = orientation; }
    virtual int32_t GetScreenOrientation() { return m_ScreenOrientation; }
    virtual void SetScreenOrientation(int32_t orientation) { m_ScreenOrientation = orientation; }
    virtual void SetAllowedAutorotation(int32_t bit, bool enabled);
    virtual void OrientationHook() {}

    // Non-virtual operations.
    void SetCursorFlag(bool flag);
    // The pause handling: SetIsFocused, ApplyCursorFlag and SetCursorFlag, each with false.
    void ResetCursorForPause();
    // Start-up from the player settings (absent settings: nothing).
    void ApplyPlayerAutorotation();
    // Default orientation 0..3 requests 1, 2, 4, 3; other values request nothing.
    void ApplyDefaultOrientation(int32_t defaultOrientation);
    // The script property fullScreen, written.
    void SetFullscreenProperty(bool fullscreen);
    bool GetAllowedAutorotation(int32_t bit) const { return (m_AllowedAutorotation & bit) != 0; }
    // The rectangle (0, 0, width, height) of a display: display 0 from the width and height
    // queries, another display from the rendering size of its record (GetDisplayInfo). An
    // index that names no display answers the main display's rectangle.
    Rectf GetDisplayRect(int32_t displayIndex);

    int32_t GetAllowedAutorotationMask() const { return m_AllowedAutorotation; }
    int32_t GetRequestedOrientation() const { return m_RequestedOrientation; }
    int32_t GetPendingWidth() const { return m_PendingWidth; }
    int32_t GetPendingHeight() const { return m_PendingHeight; }
    int32_t GetPendingFullscreen() const { return m_PendingFullscreen; }
    int32_t GetPendingRefreshRate() const { return m_PendingRefreshRate; }
    bool GetReapplyPending() const { return m_ReapplyPending; }
    bool GetCursorFlag() const { return m_CursorFlag != 0; }

protected:
    // Pending width, height, full-screen and refresh rate (-1: nothing pending) filled with the
    // current values where nothing is pending.
    void ResolvePendingResolution(int32_t& width, int32_t& height, int32_t& fullscreen, int32_t& refreshRate);

    int32_t m_PendingWidth = -1;
    int32_t m_PendingHeight = -1;
    int32_t m_PendingFullscreen = -1;
    int32_t m_PendingRefreshRate = -1;
    bool m_ReapplyPending = false; // ReapplyResolution: apply the sizes of the moment it applies
    uint8_t m_CursorStateFlag = 1; // the first flag byte: kept across SetIsFocused
    uint8_t m_SecondFlag = 1;
    uint8_t m_CursorFlag = 1; // written by SetCursorFlag
    uint8_t m_Focused = 0;
    uint8_t m_Fullscreen = 0;
    int32_t m_AllowedAutorotation = 0;
    int32_t m_ScreenOrientation = 1;
    int32_t m_RequestedOrientation = 0;
    void* m_LowerResBlitTexture = nullptr; // created by the textures module
    uint64_t m_Reserved = 0;
};

// The platform's record of one display (filled once from its display manager).
struct DisplayInfo
{
    int32_t renderingWidth;
    int32_t renderingHeight;
};

// What the screen manager reaches in the platform layer and in modules built later. Null hooks
// take the absent path.
struct ScreenManagerHooks
{
    // Makes the platform's screen manager (memory label kMemDefault). Null: CreateScreenManager
    // logs and leaves no screen manager.
    ScreenManager* (*createPlatformScreenManager)() = nullptr;
    // Refreshes the orientations the platform's view controller allows.
    void (*refreshAllowedOrientations)() = nullptr;
    // The camera manager's screen-size-changed notice; null while there are no cameras.
    void (*cameraScreenSizeChanged)() = nullptr;
    // The record of a display; null when the index is out of range or the display is unused.
    // Null hook: no display records, only the main display (answered by the screen manager).
    const DisplayInfo* (*getDisplayInfo)(int32_t displayIndex) = nullptr;
};
ScreenManagerHooks& GetScreenManagerHooks();
// The platform's display record through the hook; null without one.
const DisplayInfo* GetDisplayInfo(int32_t displayIndex);

void CreateScreenManager();
void DestroyScreenManager();
ScreenManager& GetScreenManager();
ScreenManager* GetScreenManagerPtr();
