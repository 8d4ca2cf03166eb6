#pragma once
// The frame steps that render or present: rendering every active display (slot 94), updating
// the cameras without rendering in batch mode (slot 95), ending the device frame and
// presenting (slots 17 and 98), resetting the device's frame statistics by present mode
// (slots 18 and 110), and PlayerPresentFrame. The camera manager, the screen manager's display
// selection, the platform's display list, the texture system's screen blits and the VR device
// are reached through FrameRenderingHooks; a null hook takes the absent path written next to it.
#include <cstdint>

struct FrameRenderingHooks
{
    // Camera manager (null: no cameras).
    void (*renderOffscreenCameras)() = nullptr;
    void (*renderDisplayCameras)(int32_t displayIndex) = nullptr;
    void (*updateCamerasWithoutRendering)() = nullptr;
    // Render textures: makes the back buffer (render texture none, mip 0, face -1) active.
    // Null: the device layer's setActiveRenderTexture hook, when that is set.
    void (*setBackBufferActive)() = nullptr;
    // The platform's display list (null: one display) and its active predicate (null: display
    // 0 only).
    int32_t (*getDisplayCount)() = nullptr;
    bool (*isDisplayActive)(int32_t displayIndex) = nullptr;
    // Screen manager: the current display and whether stereo rendering is active.
    void (*setCurrentDisplay)(int32_t displayIndex) = nullptr;
    bool (*isStereoRenderingActive)() = nullptr;
    // Texture system: pending screen blits of the display's overlay.
    void (*drawPendingScreenBlits)() = nullptr;
    // VR device: true when it presented the frame itself (null: no VR device).
    bool (*vrPresentFrame)() = nullptr;
    // Drawn over the frame right after its scene rendering: the start-up splash and the
    // development watermark (null: nothing).
    void (*drawFrameOverlay)() = nullptr;
    // The device's present mode (null: the device answers, see GetGfxDevicePresentMode).
    int32_t (*getPresentMode)() = nullptr;
};

void SetFrameRenderingHooks(const FrameRenderingHooks& hooks);
const FrameRenderingHooks& GetFrameRenderingHooks();

// 0: a rendered frame is presented at the start of the next frame; 1: at the end of the frame
// that rendered it; other values: never. Every device of this program answers 1 (the OpenGL ES
// device's answer); -1 without a device.
int32_t GetGfxDevicePresentMode();

// Renders the frame without presenting unless `present`; marks the frame pending present.
void PlayerRenderFrame(bool present);
// Offers the frame to the VR device, else presents it on the graphics device; clears the
// frame-pending-present flag.
void PlayerPresentFrame();

// The slot functions (filled with the other core slots).
void PresentBeforeFrame();
void ResetFrameStatsBeforeFrame();
void CoreRenderFrame();
void UpdateCamerasWithoutRendering();
void CoreEndFrameAndPresent();
void ResetFrameStatsAfterFrame();
