#pragma once
// What the player services reach in modules that are wired in later (game objects, build
// settings, audio, video, playables, VR, the screen manager, the input manager, the player
// settings). Each module fills its own hook from its set-up and clears it at shutdown; a null
// hook means the module is absent. Main thread only.
#include <cstdint>

class MessageIdentifier;
struct MessageData;

struct PlayerServiceHooks
{
    // Sends a message to every active GameObject (the object model's
    // BroadcastMessageToAllGameObjects). Null: there are no GameObjects to reach.
    void (*broadcastMessageToAllGameObjects)(const MessageIdentifier& message, MessageData& data) = nullptr;
    // Whether the BuildSettings manager exists. Null counts as not loaded.
    bool (*buildSettingsLoaded)() = nullptr;
    // The player settings' run-in-background value (GetPlayerRunInBackground). Null: no settings.
    bool (*playerRunInBackground)() = nullptr;
    // The input manager's ResetInputAxes; empty on this platform.
    void (*resetInputAxes)() = nullptr;
    // Modules that stop with the game, told in this order.
    void (*setAudioPaused)(bool paused) = nullptr;
    void (*setVideoPaused)(bool paused) = nullptr;
    void (*setPlayableGraphsPaused)(bool paused) = nullptr;
    // The screen manager's cursor reset on a full pause: the setter after its flag query with
    // false, then its cursor flag cleared, which sets the lock state to 0 (not locked).
    void (*resetScreenCursorForPause)() = nullptr;
    // The platform's resume hook; empty on this platform.
    void (*platformResume)() = nullptr;
    // The VR device. Both null when there is none.
    bool (*vrRequestPause)(int32_t state) = nullptr;  // false: the device refuses
    void (*vrPauseChanged)(bool paused) = nullptr;
    // The engine language number of the device (the platform layer's ComputeSystemLanguage).
    int32_t (*systemLanguage)() = nullptr;
};

PlayerServiceHooks& GetPlayerServiceHooks();
