#include "framework/native/NativeDeviceServices.h"

#include "bridge/VelmoraIOS.h"
#include "engine/scripting/api/Rect.h"
#include "framework/native/NativeInterop.h"
#include "framework/native/NativeTypes.h"
#include "framework/scheduling/Scheduler.h"
#include "platform/managed/ClassBuilder.h"

namespace VelmoraNative
{
namespace deviceservices_detail
{
void RunCompletion();
void RunConfirm();
void RunCancel();

// A script action captured by a dialog or the picker: present even when the action it
// captured is absent (running it then raises NullReferenceException).
struct Wrapper
{
    bool set = false;
    managed::Ref<managed::Delegate> captured;

    void Capture(managed::Delegate* action)
    {
        set = true;
        captured = managed::Ref<managed::Delegate>(action);
    }
    void Clear()
    {
        set = false;
        captured = nullptr;
    }
    void Run(void** args) const
    {
        if (!set)
            return;
        // Held for the call: the action may replace the wrapper (a dialog showing another).
        managed::Ref<managed::Delegate> action = captured;
        action->Call(args);
    }
};

// Process-wide, never freed: callbacks may come until the process ends. The current actions
// are read and written on the main thread only.
struct State
{
    managed::Ref<managed::Delegate> completion;
    Wrapper confirm;
    Wrapper cancel;
    Wrapper picked;
    CachedMainThreadAction completionAction{"RunPlayFinished", &RunCompletion};
    CachedMainThreadAction confirmAction{"RunConfirm", &RunConfirm};
    CachedMainThreadAction cancelAction{"RunCancel", &RunCancel};
};
State& GetState()
{
    static State* state = new State();
    return *state;
}

void RunCompletion()
{
    managed::Ref<managed::Delegate> completion = GetState().completion;
    if (completion)
        completion->Call(nullptr);
}
void RunConfirm()
{
    GetState().confirm.Run(nullptr);
}
void RunCancel()
{
    GetState().cancel.Run(nullptr);
}

void Pick(void (*export_)(int, int, VelmoraIOS_PickedImagesCallback), int32_t scale, int32_t size,
          managed::Delegate* picked)
{
    GetState().picked.Capture(picked);
    export_(scale, size, &NativeImagePicker::PickedCallback);
}
} // namespace deviceservices_detail

// ---- audio ----------------------------------------------------------------------------------
bool NativeAudioPlayer::Play(managed::String* path, managed::Delegate* completion)
{
    deviceservices_detail::GetState().completion = managed::Ref<managed::Delegate>(completion);
    bool started;
    {
        NativeTextArgs args;
        started = VelmoraIOS_AudioPlayer_Play(args.Add(path), &NativeAudioPlayer::PlayFinishedCallback);
    }
    return started;
}

void NativeAudioPlayer::Stop()
{
    VelmoraIOS_AudioPlayer_Stop();
}

void NativeAudioPlayer::PlayFinishedCallback()
{
    NativeCallbackScope scope;
    PostCachedAction(deviceservices_detail::GetState().completionAction);
}

bool NativeAudioRecorder::Start()
{
    return VelmoraIOS_AudioRecorder_Start();
}

managed::Ref<managed::String> NativeAudioRecorder::Stop()
{
    return NativeInterop::TakeResult(VelmoraIOS_AudioRecorder_Stop());
}

// ---- dialogs --------------------------------------------------------------------------------
void NativeDialogManager::ShowMessage(managed::String* title, managed::String* message, managed::String* button,
                                      managed::Delegate* action)
{
    deviceservices_detail::State& s = deviceservices_detail::GetState();
    s.confirm.Capture(action);
    s.cancel.Clear();
    NativeTextArgs args;
    const char* t = args.Add(title);
    const char* m = args.Add(message);
    const char* b = args.Add(button);
    VelmoraIOS_DialogManager_ShowMessage(t, m, b, &NativeDialogManager::ConfirmCallback);
}

void NativeDialogManager::ShowConfirm(managed::String* title, managed::String* message, managed::String* confirmLabel,
                                      managed::Delegate* confirm, managed::String* cancelLabel,
                                      managed::Delegate* cancel)
{
    deviceservices_detail::State& s = deviceservices_detail::GetState();
    s.confirm.Capture(confirm);
    s.cancel.Capture(cancel);
    NativeTextArgs args;
    const char* t = args.Add(title);
    const char* m = args.Add(message);
    const char* c = args.Add(confirmLabel);
    const char* x = args.Add(cancelLabel);
    VelmoraIOS_DialogManager_ShowConfirm(t, m, c, &NativeDialogManager::ConfirmCallback, x,
                                         &NativeDialogManager::CancelCallback);
}

void NativeDialogManager::ConfirmCallback()
{
    NativeCallbackScope scope;
    PostCachedAction(deviceservices_detail::GetState().confirmAction);
}

void NativeDialogManager::CancelCallback()
{
    NativeCallbackScope scope;
    PostCachedAction(deviceservices_detail::GetState().cancelAction);
}

// ---- image picker ---------------------------------------------------------------------------
void NativeImagePicker::PickFromCamera(int32_t scale, int32_t size, managed::Delegate* picked)
{
    deviceservices_detail::Pick(&VelmoraIOS_ImagePicker_PickFromCamera, scale, size, picked);
}

void NativeImagePicker::PickFromPhoto(int32_t scale, int32_t size, managed::Delegate* picked)
{
    deviceservices_detail::Pick(&VelmoraIOS_ImagePicker_PickFromPhoto, scale, size, picked);
}

void NativeImagePicker::PickedCallback(const char* large, const char* small)
{
    NativeCallbackScope scope;
    managed::Ref<managed::String> largeCopy = NativeInterop::CopyBorrowed(large);
    managed::Ref<managed::String> smallCopy = NativeInterop::CopyBorrowed(small);
    VelmoraRuntime::Scheduler::PostToMainThread([largeCopy = std::move(largeCopy), smallCopy = std::move(smallCopy)]() {
        void* args[2] = {largeCopy.Get(), smallCopy.Get()};
        deviceservices_detail::GetState().picked.Run(args);
    });
}

// ---- web view and device --------------------------------------------------------------------
void NativeWebView::Open(managed::String* url)
{
    NativeTextArgs args;
    VelmoraIOS_WebView_Open(args.Add(url));
}

managed::Ref<managed::String> NativeDevice::GetDeviceID()
{
    return NativeInterop::TakeResult(VelmoraIOS_GetDeviceID());
}

managed::Ref<managed::String> NativeDevice::GetVersion()
{
    return NativeInterop::TakeResult(VelmoraIOS_GetVersion());
}

void NativeDevice::Quit()
{
    static managed::InternalCall<void (*)()> quit("QuarnEngine.Application::Quit");
    quit();
}

QuarnEngine::Rect NativeDevice::GetSafeArea(int32_t& pixelWidth, int32_t& pixelHeight)
{
    float x = 0, y = 0, width = 0, height = 0;
    int pw = 0, ph = 0;
    VelmoraIOS_ViewControllerFinder_GetSafeAreaImpl(&x, &y, &width, &height, &pw, &ph);
    pixelWidth = pw;
    pixelHeight = ph;
    return QuarnEngine::Rect(x, y, width, height);
}

float NativeDevice::GetUnitValueA()
{
    return 1.0f;
}

float NativeDevice::GetUnitValueB()
{
    return 1.0f;
}

void NativeDevice::SetUnusedValue(float)
{
}

void ResetNativeDeviceServicesForTests()
{
    deviceservices_detail::State& s = deviceservices_detail::GetState();
    s.completion = nullptr;
    s.confirm.Clear();
    s.cancel.Clear();
    s.picked.Clear();
}

bool NativeDialogCachedActionsMadeForTests()
{
    deviceservices_detail::State& s = deviceservices_detail::GetState();
    return s.confirmAction.IsMade() && s.cancelAction.IsMade();
}

void RegisterNativeDeviceServiceClasses()
{
    static bool done = [] {
        managed::Image* image = managed::GetOrCreateImage(kNativeAssembly);
        auto staticClass = [image](const char* name) {
            managed::Class* k = image->FindClass(kNativeNamespace, name);
            if (k == nullptr)
                k = managed::CreateClass(image, kNativeNamespace, name);
            k->flags |= managed::kClassSealed | managed::kClassAbstract;
            return k;
        };
        managed::Class* player = staticClass("NativeAudioPlayer");
        managed::AddMethod(player, "Play", &NativeAudioPlayer::Play)->parameters[1] = NativeActionClass();
        managed::AddMethod(player, "Stop", &NativeAudioPlayer::Stop);

        managed::Class* recorder = staticClass("NativeAudioRecorder");
        managed::AddMethod(recorder, "Start", &NativeAudioRecorder::Start);
        managed::AddMethod(recorder, "Stop", &NativeAudioRecorder::Stop);

        managed::Class* dialogs = staticClass("NativeDialogManager");
        managed::AddMethod(dialogs, "ShowMessage", &NativeDialogManager::ShowMessage)->parameters[3] =
            NativeActionClass();
        managed::Method* confirm = managed::AddMethod(dialogs, "ShowConfirm", &NativeDialogManager::ShowConfirm);
        confirm->parameters[3] = NativeActionClass();
        confirm->parameters[5] = NativeActionClass();

        managed::Class* picker = staticClass("NativeImagePicker");
        managed::AddMethod(picker, "PickFromCamera", &NativeImagePicker::PickFromCamera)->parameters[2] =
            NativePickedActionClass();
        managed::AddMethod(picker, "PickFromPhoto", &NativeImagePicker::PickFromPhoto)->parameters[2] =
            NativePickedActionClass();

        managed::Class* webView = staticClass("NativeWebView");
        managed::AddMethod(webView, "Open", &NativeWebView::Open);

        managed::Class* device = staticClass("NativeDevice");
        managed::AddMethod(device, "GetDeviceID", &NativeDevice::GetDeviceID);
        managed::AddMethod(device, "GetVersion", &NativeDevice::GetVersion);
        managed::AddMethod(device, "Quit", &NativeDevice::Quit);
        managed::AddMethod(device, "GetSafeArea", &NativeDevice::GetSafeArea);
        managed::AddMethod(device, "GetUnitValueA", &NativeDevice::GetUnitValueA);
        managed::AddMethod(device, "GetUnitValueB", &NativeDevice::GetUnitValueB);
        managed::AddMethod(device, "SetUnusedValue", &NativeDevice::SetUnusedValue);

        deviceservices_detail::State& s = deviceservices_detail::GetState();
        s.completionAction.Prepare();
        s.confirmAction.Prepare();
        s.cancelAction.Prepare();
        return true;
    }();
    (void)done;
}
} // namespace VelmoraNative
