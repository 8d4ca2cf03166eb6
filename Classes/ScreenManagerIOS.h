#pragma once
// The platform's screen manager. The view layer reports the drawable size and the interface
// orientation; the engine's requests (a resolution, an orientation) are kept in ScreenState,
// which the view layer reads back when it lays out and rotates. Main thread only.
#include "engine/graphics/settings/ScreenManager.h"

#include <cstdint>

// Orientation codes: 0 unknown, 1 portrait, 2 portrait upside down, 3 landscape left,
// 4 landscape right, 5 automatic rotation.
struct ScreenState
{
    int32_t viewWidth = 0;
    int32_t viewHeight = 0;
    int32_t currentWidth = 0;
    int32_t currentHeight = 0;
    int32_t currentOrientation = 0;
    int32_t requestedWidth = 0; // 0 or less: none
    int32_t requestedHeight = 0;
    int32_t requestedOrientation = 0;
    bool orientationRequested = false;
    bool autorotationRequested = false;
};
ScreenState& GetScreenState();

class ScreenManagerIPhone : public ScreenManager
{
public:
    ~ScreenManagerIPhone() override;
    void RequestResolution(int32_t width, int32_t height, int32_t fullscreen, int32_t refreshRate) override;
    bool SetResolutionImmediate(int32_t width, int32_t height, int32_t fullscreen, int32_t refreshRate) override;
    ScreenResolution GetCurrentResolution() override;
    int32_t GetSleepTimeout() override;
    void SetSleepTimeout(int32_t value) override;
    int32_t GetWidth() override;
    int32_t GetHeight() override;
    float GetDPI() override;
    void RequestOrientation(int32_t orientation) override;
    int32_t GetScreenOrientation() override;
    void SetScreenOrientation(int32_t orientation) override;
};

// When both requested sizes are positive, swaps them so that portrait codes (1, 2) request the
// taller shape and landscape codes (3, 4) the wider.
void MatchRequestedSizeToOrientation(int32_t orientation);
// The view reports its drawable size and orientation; returns the corrected orientation.
// Negative sizes count as 0.
int32_t ScreenSizeChanged(int32_t viewWidth, int32_t viewHeight, int32_t orientation);
// Current size <- the values (negative counts as 0); the camera manager is told when present.
void SetScreenSize(int32_t width, int32_t height);
// The requested orientation once one was requested, else the current one.
int32_t GetEffectiveOrientation();

// Installs the factory CreateScreenManager uses.
void InstallScreenManagerIPhone();
// Clears the screen state (tests).
void ResetScreenStateForTests();
