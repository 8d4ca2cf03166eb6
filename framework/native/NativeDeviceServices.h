#pragma once
// The device services of VelmoraIOS for scripts: audio player and recorder, dialogs, the image
// picker, the web view and device facts. Operations and actions run on the main thread; the
// fixed callback entries (any thread) only copy and post with Scheduler.PostToMainThread. The
// current actions stay until the next call of the same class replaces them.
#include <cstdint>
#include "framework/native/NativeDelegateTypes.h"
#include "platform/managed/Object.h"

namespace managed
{
class Class;
class Delegate;
class String;
} // namespace managed

namespace QuarnEngine
{
struct Rect;
}

namespace VelmoraNative
{
class NativeAudioPlayer
{
public:
    // Stores the completion (also an absent one, also when playback then fails), then plays
    // the AMR file; true when the bridge started playback.
    static bool Play(managed::String* path, managed::Delegate* completion);
    static void Stop();
    // Entry handed with every Play: posts the cached action that runs the current completion.
    static void PlayFinishedCallback();
};

class NativeAudioRecorder
{
public:
    static bool Start();
    // The bridge's location of the converted recording.
    static managed::Ref<managed::String> Stop();
};

class NativeDialogManager
{
public:
    // Only the latest dialog's actions are kept: a button of an earlier alert runs the latest
    // alert's action of its kind. A wrapper of an absent action raises NullReferenceException
    // when it runs (the dispatcher logs it).
    static void ShowMessage(managed::String* title, managed::String* message, managed::String* button,
                            managed::Delegate* action);
    static void ShowConfirm(managed::String* title, managed::String* message, managed::String* confirmLabel,
                            managed::Delegate* confirm, managed::String* cancelLabel, managed::Delegate* cancel);
    static void ConfirmCallback();
    static void CancelCallback();
};

class NativeImagePicker
{
public:
    // The two integers go to the bridge unchanged; the action gets the large image's path
    // first, the small one's second.
    static void PickFromCamera(int32_t scale, int32_t size, managed::Delegate* picked);
    static void PickFromPhoto(int32_t scale, int32_t size, managed::Delegate* picked);
    static void PickedCallback(const char* large, const char* small);
};

class NativeWebView
{
public:
    static void Open(managed::String* url);
};

class NativeDevice
{
public:
    static managed::Ref<managed::String> GetDeviceID();
    static managed::Ref<managed::String> GetVersion();
    // Application.Quit.
    static void Quit();
    // The rectangle and the pixel sizes exactly as the bridge wrote them.
    static QuarnEngine::Rect GetSafeArea(int32_t& pixelWidth, int32_t& pixelHeight);
    // Placeholders: fixed at 1.0; the value set is not kept.
    static float GetUnitValueA();
    static float GetUnitValueB();
    static void SetUnusedValue(float value);
};

// Tests: forgets the current actions of the player, the dialogs and the picker.
void ResetNativeDeviceServicesForTests();
// Tests: whether the cached actions of the dialogs were made.
bool NativeDialogCachedActionsMadeForTests();

void RegisterNativeDeviceServiceClasses();
} // namespace VelmoraNative
