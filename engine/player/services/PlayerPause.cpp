#include "engine/player/services/PlayerPause.h"

#include "engine/core/log/CallbackArray.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/services/ApplicationMessages.h"
#include "engine/player/services/PlayerServiceHooks.h"

namespace
{
PlayerPauseState s_PlayerPause = kPlayerRunning;
bool s_ApplicationFocus = false;

bool BuildSettingsLoaded()
{
    PlayerServiceHooks& hooks = GetPlayerServiceHooks();
    return hooks.buildSettingsLoaded != nullptr && hooks.buildSettingsLoaded();
}

// Calls the entries as they were when delivery began, so that a callback which registers or
// unregisters callbacks neither skips a neighbour nor calls a newcomer in this pass.
void InvokePauseCallbacksFromCopy(bool paused)
{
    const CallbackArray& list = EngineCallbacks::Get()[kPlayerPauseCallbacks];
    CallbackArray::Entry copy[CallbackArray::kMaxCallback];
    const uint32_t count = list.GetCount();
    for (uint32_t i = 0; i < count; ++i)
        copy[i] = list.GetEntry(i);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (copy[i].hasUserData)
            reinterpret_cast<void (*)(void*, bool)>(copy[i].function)(copy[i].userData, paused);
        else
            reinterpret_cast<void (*)(bool)>(copy[i].function)(paused);
    }
}
} // namespace

void SetPlayerPause(PlayerPauseState state, bool invokeCallbacks)
{
    if (state == s_PlayerPause || (state == kPlayerPausing && s_PlayerPause == kPlayerPaused) ||
        !BuildSettingsLoaded())
        return;

    PlayerServiceHooks& hooks = GetPlayerServiceHooks();
    if (hooks.vrRequestPause != nullptr && !hooks.vrRequestPause(state))
        return;

    const bool paused = state != kPlayerRunning;
    if (hooks.setAudioPaused != nullptr)
        hooks.setAudioPaused(paused);
    if (hooks.setVideoPaused != nullptr)
        hooks.setVideoPaused(paused);
    if (hooks.setPlayableGraphsPaused != nullptr)
        hooks.setPlayableGraphsPaused(paused);

    if (TimeManager* time = GetTimeManagerPtr())
        time->NotifyPauseChanged(state == kPlayerPaused);

    if (state == kPlayerPaused)
    {
        if (hooks.resetScreenCursorForPause != nullptr)
            hooks.resetScreenCursorForPause();
    }
    else if (state == kPlayerRunning)
    {
        if (hooks.platformResume != nullptr)
            hooks.platformResume();
    }

    s_PlayerPause = state;

    if (state == kPlayerPausing)
        return;
    if (invokeCallbacks)
        InvokePauseCallbacksFromCopy(state == kPlayerPaused);
    if (hooks.vrPauseChanged != nullptr)
        hooks.vrPauseChanged(state == kPlayerPaused);
}

PlayerPauseState GetPlayerPause()
{
    return s_PlayerPause;
}

void StorePlayerPauseWithoutNotification(PlayerPauseState state)
{
    s_PlayerPause = state;
}

void SetApplicationFocus(bool focused)
{
    if (!BuildSettingsLoaded())
        return;
    s_ApplicationFocus = focused;
    PlayerServiceHooks& hooks = GetPlayerServiceHooks();
    if (!focused && hooks.resetInputAxes != nullptr)
        hooks.resetInputAxes();
    BroadcastApplicationFocus(focused);
}

bool GetApplicationFocus()
{
    return s_ApplicationFocus;
}
