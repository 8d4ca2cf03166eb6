#pragma once
// The player's pause state and application focus. The platform layer pauses the player when
// the application goes to the background and resumes it on return; the player's own pausing
// passes through kPlayerPausing. Main thread only.
#include <cstdint>

enum PlayerPauseState : int32_t
{
    kPlayerRunning = 0,
    kPlayerPausing = 1,
    kPlayerPaused = 2,
};

// Position of the player-pause list in EngineCallbacks; invoked with (bool paused).
enum
{
    kPlayerPauseCallbacks = 29
};

void SetPlayerPause(PlayerPauseState state, bool invokeCallbacks = true);
PlayerPauseState GetPlayerPause();
// Stores the state without telling anyone: the player's quit writes it directly.
void StorePlayerPauseWithoutNotification(PlayerPauseState state);

// Does nothing until the build settings are loaded; otherwise stores the flag, resets the
// input axes on loss and broadcasts "OnApplicationFocus".
void SetApplicationFocus(bool focused);
