#include "engine/graphics/settings/ScreenManager.h"

#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/player/services/PlayerServiceHooks.h"
#include "engine/player/settings/PlayerSettings.h"

namespace screenmanager_detail
{
ScreenManager* g_ScreenManager = nullptr;
ScreenManagerHooks g_Hooks;

void ResetCursorForPauseHook()
{
    if (g_ScreenManager != nullptr)
        g_ScreenManager->ResetCursorForPause();
}
} // namespace screenmanager_detail

ScreenManagerHooks& GetScreenManagerHooks()
{
    return screenmanager_detail::g_Hooks;
}

const DisplayInfo* GetDisplayInfo(int32_t displayIndex)
{
    if (screenmanager_detail::g_Hooks.getDisplayInfo == nullptr)
        return nullptr;
    return screenmanager_detail::g_Hooks.getDisplayInfo(displayIndex);
}

ScreenManager::ScreenManager() = default;
ScreenManager::~ScreenManager() = default;

void ScreenManager::RequestResolution(int32_t width, int32_t height, int32_t fullscreen, int32_t refreshRate)
{
    m_PendingWidth = width;
    m_PendingHeight = height;
    m_PendingFullscreen = fullscreen;
    m_PendingRefreshRate = refreshRate;
}

void ScreenManager::ResolvePendingResolution(int32_t& width, int32_t& height, int32_t& fullscreen, int32_t& refreshRate)
{
    width = m_PendingWidth != -1 ? m_PendingWidth : GetWidth();
    height = m_PendingHeight != -1 ? m_PendingHeight : GetHeight();
    fullscreen = m_PendingFullscreen != -1 ? m_PendingFullscreen : (GetIsFullscreen() ? 1 : 0);
    refreshRate = m_PendingRefreshRate != -1 ? m_PendingRefreshRate : GetCurrentResolution().refreshRate;
}

bool ScreenManager::ApplyPendingResolution()
{
    if (m_PendingWidth == -1 && m_PendingHeight == -1 && m_PendingFullscreen == -1 && m_PendingRefreshRate == -1 &&
        !m_ReapplyPending)
        return false;
    int32_t width, height, fullscreen, refreshRate;
    ResolvePendingResolution(width, height, fullscreen, refreshRate);
    SetResolutionImmediate(width, height, fullscreen, refreshRate);
    m_PendingWidth = m_PendingHeight = m_PendingFullscreen = m_PendingRefreshRate = -1;
    m_ReapplyPending = false;
    return true;
}

bool ScreenManager::SetResolutionImmediate(int32_t, int32_t, int32_t, int32_t)
{
    return false;
}

void ScreenManager::GetResolutions(dynamic_array<ScreenResolution>& out)
{
    out.clear();
}

ScreenResolution ScreenManager::GetCurrentResolutionPacked()
{
    return GetCurrentResolution();
}

ScreenResolution ScreenManager::GetCurrentResolution()
{
    ScreenResolution r;
    r.width = GetWidth();
    r.height = GetHeight();
    r.refreshRate = 0;
    return r;
}

void ScreenManager::SetIsFocused(bool focused)
{
    uint8_t keptFlag = m_CursorStateFlag;
    m_Focused = focused ? 1 : 0;
    if (GetAllowCursorLock())
        ApplyCursorState(GetCursorLockState() != 1);
    else
        ApplyCursorState(false);
    m_CursorStateFlag = keptFlag;
}

void ScreenManager::ReapplyResolution()
{
    // No size is stored here: the window may be resized before the request applies, and a size
    // kept from now would then be drawn stretched over the new window. What is not pending is
    // read when the request applies.
    m_ReapplyPending = true;
}

void ScreenManager::SetAllowedAutorotation(int32_t bit, bool enabled)
{
    if (enabled)
        m_AllowedAutorotation |= bit;
    else
        m_AllowedAutorotation &= ~bit;
    if (screenmanager_detail::g_Hooks.refreshAllowedOrientations != nullptr)
        screenmanager_detail::g_Hooks.refreshAllowedOrientations();
}

void ScreenManager::SetCursorFlag(bool flag)
{
    m_CursorFlag = flag ? 1 : 0;
    if (!flag)
        ApplyCursorFlag(false);
}

void ScreenManager::ResetCursorForPause()
{
    SetIsFocused(false);
    ApplyCursorFlag(false);
    SetCursorFlag(false);
}

void ScreenManager::ApplyPlayerAutorotation()
{
    PlayerSettings* settings = GetPlayerSettingsPtr();
    if (settings == nullptr)
        return;
    SetAllowedAutorotation(kAutorotatePortrait, settings->GetAutorotationAllowed(0));
    SetAllowedAutorotation(kAutorotatePortraitUpsideDown, settings->GetAutorotationAllowed(1));
    SetAllowedAutorotation(kAutorotateLandscapeRight, settings->GetAutorotationAllowed(2));
    SetAllowedAutorotation(kAutorotateLandscapeLeft, settings->GetAutorotationAllowed(3));
}

void ScreenManager::ApplyDefaultOrientation(int32_t defaultOrientation)
{
    static const int32_t kRequested[4] = {1, 2, 4, 3};
    if (defaultOrientation < 0 || defaultOrientation > 3)
        return;
    RequestOrientation(kRequested[defaultOrientation]);
}

void ScreenManager::SetFullscreenProperty(bool fullscreen)
{
    bool current = m_PendingFullscreen != -1 ? m_PendingFullscreen != 0 : GetIsFullscreen();
    if (current != fullscreen)
        m_PendingFullscreen = fullscreen ? 1 : 0;
}

Rectf ScreenManager::GetDisplayRect(int32_t displayIndex)
{
    if (displayIndex != 0)
    {
        if (const DisplayInfo* display = GetDisplayInfo(displayIndex))
            return Rectf(0.0f, 0.0f, float(display->renderingWidth), float(display->renderingHeight));
    }
    return Rectf(0.0f, 0.0f, float(GetWidth()), float(GetHeight()));
}

void CreateScreenManager()
{
    if (screenmanager_detail::g_ScreenManager != nullptr)
        return;
    if (screenmanager_detail::g_Hooks.createPlatformScreenManager == nullptr)
    {
        WriteLogEntry("No platform screen manager is installed", 0, __FILE__, __LINE__, kLogModeError, 0);
        return;
    }
    screenmanager_detail::g_ScreenManager = screenmanager_detail::g_Hooks.createPlatformScreenManager();
    if (screenmanager_detail::g_ScreenManager != nullptr)
        GetPlayerServiceHooks().resetScreenCursorForPause = &screenmanager_detail::ResetCursorForPauseHook;
}

void DestroyScreenManager()
{
    if (screenmanager_detail::g_ScreenManager == nullptr)
        return;
    GetPlayerServiceHooks().resetScreenCursorForPause = nullptr;
    QUARN_DELETE(screenmanager_detail::g_ScreenManager, kMemDefault);
}

ScreenManager& GetScreenManager()
{
    return *screenmanager_detail::g_ScreenManager;
}

ScreenManager* GetScreenManagerPtr()
{
    return screenmanager_detail::g_ScreenManager;
}
