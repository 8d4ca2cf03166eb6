#include "engine/startup/FrameRendering.h"
#include <atomic>
#include "engine/core/log/Log.h"
#include "engine/core/utility/CommandLine.h"
#include "engine/core/utility/EndRequest.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/player/PlayerLoop.h"
#include "engine/startup/CoreFrameSteps.h"

namespace framerendering_detail
{
FrameRenderingHooks g_Hooks;
std::atomic<uint32_t> g_DynamicVBOFrame{0};

void SetBackBufferActive()
{
    if (g_Hooks.setBackBufferActive != nullptr)
        g_Hooks.setBackBufferActive();
    else if (GetGfxModuleHooks().setActiveRenderTexture != nullptr)
        GetGfxModuleHooks().setActiveRenderTexture(nullptr, 0, -1, 0, 0);
}

void SetCurrentDisplay(int32_t index)
{
    if (g_Hooks.setCurrentDisplay != nullptr)
        g_Hooks.setCurrentDisplay(index);
}

bool IsDisplayActive(int32_t index)
{
    return g_Hooks.isDisplayActive != nullptr ? g_Hooks.isDisplayActive(index) : index == 0;
}

// sRGB writes stay off while the overlay (GUI and screen blits) draws.
void RenderDisplayOverlay(GfxDevice& device, int32_t index)
{
    const bool srgb = device.GetSRGBWrite();
    device.SetSRGBWrite(false);
    CallPlayerLoopDisplaySlot(kGUIRenderDisplay, index);
    if (g_Hooks.drawPendingScreenBlits != nullptr)
        g_Hooks.drawPendingScreenBlits();
    device.SetSRGBWrite(srgb);
}

uint32_t NextDynamicVBOFrame()
{
    const GfxModuleHooks& hooks = GetGfxModuleHooks();
    if (hooks.advanceDynamicVBOFrame != nullptr)
        return hooks.advanceDynamicVBOFrame();
    return g_DynamicVBOFrame.fetch_add(1);
}

// Ends the device frame when one is open, then presents by the present mode; the request
// from the screen manager is used up either way.
void EndFrameAndPresent(GfxDevice& device)
{
    const int32_t mode = GetGfxDevicePresentMode();
    if (device.GetState().insideFrame)
        device.EndFrame();
    if (mode == 1 || (mode == 0 && IsPresentRequested()))
        PlayerPresentFrame();
    SetPresentRequested(false);
}
} // namespace framerendering_detail

void SetFrameRenderingHooks(const FrameRenderingHooks& hooks)
{
    framerendering_detail::g_Hooks = hooks;
}

const FrameRenderingHooks& GetFrameRenderingHooks()
{
    return framerendering_detail::g_Hooks;
}

int32_t GetGfxDevicePresentMode()
{
    if (framerendering_detail::g_Hooks.getPresentMode != nullptr)
        return framerendering_detail::g_Hooks.getPresentMode();
    return IsGfxDevice() ? 1 : -1;
}

void PlayerRenderFrame(bool present)
{
    if (!IsGfxDevice())
        return;
    GfxDevice& device = *GetGfxDevice();
    const FrameRenderingHooks& h = framerendering_detail::g_Hooks;
    while (!device.IsValidState())
    {
        if (!device.HandleInvalidState())
        {
            WriteLogEntry("Skipped rendering frame because GfxDevice is in invalid state (device lost)", 0, __FILE__,
                          __LINE__, kLogModeLog, 0);
            return;
        }
    }

    // An end asked for (EndRequest.h) leaves the frame's remaining drawing: the frame is never
    // presented, and its draws (a changed quality's new programs are compiled at their first
    // draw) would hold the main thread past the end's answer. The frame itself is closed as ever.
    if (h.renderOffscreenCameras != nullptr && !EndIsRequested())
        h.renderOffscreenCameras();
    framerendering_detail::SetBackBufferActive();
    if (!device.GetState().insideFrame)
        device.BeginFrame();

    const int32_t displayCount = h.getDisplayCount != nullptr ? h.getDisplayCount() : 1;
    for (int32_t index = 0; index < displayCount && !EndIsRequested(); ++index)
    {
        if (!framerendering_detail::IsDisplayActive(index))
            continue;
        framerendering_detail::SetCurrentDisplay(index);
        device.SetActiveDisplay(index);
        if (h.renderDisplayCameras != nullptr)
            h.renderDisplayCameras(index);
        if (EndIsRequested())
            break;
        CallPlayerLoopDisplaySlot(kCanvasRenderDisplay, index);
        framerendering_detail::RenderDisplayOverlay(device, index);
        if (h.isStereoRenderingActive != nullptr && h.isStereoRenderingActive())
        {
            device.SetStereoEyeIndex(1);
            framerendering_detail::RenderDisplayOverlay(device, index);
            device.SetStereoEyeIndex(0);
        }
    }
    if (h.drawFrameOverlay != nullptr && !EndIsRequested())
    {
        framerendering_detail::SetBackBufferActive();
        h.drawFrameOverlay();
    }

    // Frame rendering is done: dynamic geometry moves to the next frame (after the device's
    // pending jobs when it renders on its own thread).
    if (device.ManagesOwnFrameEnd())
    {
        if (device.HasSeparateRenderThread())
            device.SyncGraphicsJobs();
        device.SignalDynamicVBOFrame(framerendering_detail::NextDynamicVBOFrame());
    }
    framerendering_detail::SetBackBufferActive();
    SetFramePendingPresent(true);
    if (present)
        framerendering_detail::EndFrameAndPresent(device);
    framerendering_detail::SetCurrentDisplay(0);
}

void PlayerPresentFrame()
{
    const FrameRenderingHooks& h = framerendering_detail::g_Hooks;
    if (h.vrPresentFrame != nullptr && h.vrPresentFrame())
        return;
    if (IsGfxDevice())
    {
        GfxDevice& device = *GetGfxDevice();
        device.SetInvertProjectionMatrix(false);
        device.PresentFrame();
    }
    SetFramePendingPresent(false);
}

void PresentBeforeFrame()
{
    if (IsBatchmode() || !IsGfxDevice())
        return;
    if (GetGfxDevicePresentMode() == 0 && IsFramePendingPresent())
        PlayerPresentFrame();
}

void ResetFrameStatsBeforeFrame()
{
    if (IsGfxDevice() && GetGfxDevicePresentMode() == 0)
        GetGfxDevice()->ResetFrameStats();
}

void CoreRenderFrame()
{
    if (IsPlayerRenderingEnabled() && !IsBatchmode())
        PlayerRenderFrame(false);
}

void UpdateCamerasWithoutRendering()
{
    if (IsPlayerRenderingEnabled() && IsBatchmode() &&
        framerendering_detail::g_Hooks.updateCamerasWithoutRendering != nullptr)
        framerendering_detail::g_Hooks.updateCamerasWithoutRendering();
}

void CoreEndFrameAndPresent()
{
    if (!IsPlayerRenderingEnabled() || IsBatchmode())
        return;
    if (IsGfxDevice())
        framerendering_detail::EndFrameAndPresent(*GetGfxDevice());
    else
        SetPresentRequested(false);
}

void ResetFrameStatsAfterFrame()
{
    if (IsGfxDevice() && GetGfxDevicePresentMode() == 1)
        GetGfxDevice()->ResetFrameStats();
}
