#include "Classes/ScreenInputBindings.h"
#include <cstring>
#include <mutex>
#include "Classes/GameControllers.h"
#include "Classes/MotionSensors.h"
#include "Classes/Quarn/DisplayManager.h"
#include "Classes/TouchInput.h"
#include "Classes/UI/KeyboardOnScreen.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/player/input/InputManager.h"
#include "engine/player/input/JoystickRegistry.h"
#include "engine/player/input/KeyNames.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/EngineRecords.h"
#include "engine/scripting/api/Input.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

namespace screeninputbindings_detail
{
typedef managed::String MString;

// ---- Screen, Display, Cursor -----------------------------------------------------------------
managed::Array* GetResolutions()
{
    dynamic_array<ScreenResolution> list(kMemTempAlloc);
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->GetResolutions(list);
    managed::Class* element = managed::ClassOf<QuarnEngine::Resolution>();
    managed::Array* array = ScriptingArrayNew(element, int(sizeof(QuarnEngine::Resolution)), list.size());
    for (size_t i = 0; i < list.size(); ++i)
    {
        QuarnEngine::Resolution r;
        r.m_Width = list[i].width;
        r.m_Height = list[i].height;
        r.m_RefreshRate = list[i].refreshRate;
        std::memcpy(ScriptingArrayElementAddress(array, int32_t(i), int(sizeof(r))), &r, sizeof(r));
    }
    return array;
}
void GetCurrentResolution(QuarnEngine::Resolution* out)
{
    ScreenResolution r;
    if (ScreenManager* screen = GetScreenManagerPtr())
        r = screen->GetCurrentResolution();
    out->m_Width = r.width;
    out->m_Height = r.height;
    out->m_RefreshRate = r.refreshRate;
}
void SetResolution(int32_t width, int32_t height, bool fullscreen, int32_t refreshRate)
{
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->RequestResolution(width, height, fullscreen ? 1 : 0, refreshRate);
}
int32_t ScreenWidth()
{
    ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? screen->GetWidth() : 0;
}
int32_t ScreenHeight()
{
    ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? screen->GetHeight() : 0;
}
float ScreenDPI()
{
    ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? screen->GetDPI() : 0.0f;
}
bool GetFullScreen()
{
    ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr && screen->GetIsFullscreen();
}
// Recorded as pending only when it differs from the pending request, or from the current
// state when nothing is pending.
void SetFullScreen(bool fullscreen)
{
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->SetFullscreenProperty(fullscreen);
}
template <int32_t Bit>
bool GetAutorotate()
{
    ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr && screen->GetAllowedAutorotation(Bit);
}
template <int32_t Bit>
void SetAutorotate(bool enabled)
{
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->SetAllowedAutorotation(Bit, enabled);
}
int32_t GetOrientation()
{
    ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? screen->GetScreenOrientation() : 0;
}
void SetOrientation(int32_t orientation)
{
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->RequestOrientation(orientation);
}
int32_t GetSleepTimeout()
{
    ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? screen->GetSleepTimeout() : 0;
}
void SetSleepTimeout(int32_t value)
{
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->SetSleepTimeout(value);
}
int32_t CursorLockState()
{
    ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? screen->GetCursorLockState() : 0;
}
void DisplaySystemExt(intptr_t display, int32_t* width, int32_t* height)
{
    GetDisplaySystemResolution(reinterpret_cast<void*>(display), width, height);
}
void DisplayRenderingExt(intptr_t display, int32_t* width, int32_t* height)
{
    GetDisplayRenderingResolution(reinterpret_cast<void*>(display), width, height);
}
int32_t RelativeMouseAt(int32_t, int32_t, int32_t* rx, int32_t* ry)
{
    if (rx != nullptr)
        *rx = 0;
    if (ry != nullptr)
        *ry = 0;
    return 0;
}

// ---- Input -------------------------------------------------------------------------------------
enum KeyQuery
{
    kHeld,
    kDown,
    kUp
};

// `key` is within 1 ... 569 here.
template <KeyQuery Query>
bool QueryKey(int32_t key)
{
    const InputManager* input = GetInputManagerPtr();
    if (input == nullptr)
        return false;
    if constexpr (Query == kHeld)
        return input->IsKeyHeldOrDownChecked(key);
    else if constexpr (Query == kDown)
        return input->GetKeyDownChecked(key);
    else
        return input->GetKeyUpChecked(key);
}

// Code 0 is no key and answers false; the checks run before any state is read.
template <KeyQuery Query>
bool KeyByCode(int32_t key)
{
    if (uint32_t(key) - 1u >= uint32_t(kKeyCodeCount - 1))
    {
        if (key == 0)
            return false;
        RaiseArgumentException("Invalid KeyCode enum.");
    }
    return QueryKey<Query>(key);
}
template <KeyQuery Query>
bool KeyByName(MString* name)
{
    core::string text = name != nullptr ? ScriptingStringToCoreString(name) : core::string();
    int32_t key = KeyNameToCode(text);
    if (key == 0)
        RaiseArgumentException("Input Key named: %s is unknown", text.c_str());
    return QueryKey<Query>(key);
}
template <KeyQuery Query>
bool MouseButton(int32_t button)
{
    if (button < 0 || button > 6)
        RaiseArgumentException("Invalid mouse button index.");
    return QueryKey<Query>(kMouseButtonKeyCode0 + button);
}

core::string AxisName(MString* name)
{
    return name != nullptr ? ScriptingStringToCoreString(name) : core::string();
}
float GetAxis(MString* name)
{
    const InputManager* input = GetInputManagerPtr();
    return input != nullptr ? input->GetAxis(AxisName(name).c_str()) : 0.0f;
}
float GetAxisRaw(MString* name)
{
    const InputManager* input = GetInputManagerPtr();
    return input != nullptr ? input->GetAxisRaw(AxisName(name).c_str()) : 0.0f;
}
bool GetButton(MString* name)
{
    const InputManager* input = GetInputManagerPtr();
    return input != nullptr && input->GetButton(AxisName(name).c_str());
}
bool GetButtonDown(MString* name)
{
    const InputManager* input = GetInputManagerPtr();
    return input != nullptr && input->GetButtonDown(AxisName(name).c_str());
}
bool GetButtonUp(MString* name)
{
    const InputManager* input = GetInputManagerPtr();
    return input != nullptr && input->GetButtonUp(AxisName(name).c_str());
}

managed::Array* StringArray(const dynamic_array<core::string>& names)
{
    managed::Array* array = ScriptingArrayNew(managed::Corlib().string, int(sizeof(void*)), names.size());
    for (size_t i = 0; i < names.size(); ++i)
        ScriptingArraySetRef(array, int32_t(i),
                             ScriptingStringNewLength(names[i].c_str(), int(names[i].size())));
    return array;
}
// The connected controllers' names, then the registered joystick slots in slot order.
managed::Array* GetJoystickNames()
{
    dynamic_array<core::string> names(kMemTempAlloc);
    GetJoystickRegistry().GetJoystickNames(names);
    return StringArray(names);
}

void ResetInputAxes()
{
    if (InputManager* input = GetInputManagerPtr())
        input->ResetInputAxes();
}
void MousePosition(QuarnEngine::Vector3* out)
{
    const InputManager* input = GetInputManagerPtr();
    *out = input != nullptr ? QuarnEngine::Vector3(input->GetMousePositionX(), input->GetMousePositionY(), 0.0f)
                            : QuarnEngine::Vector3(0.0f, 0.0f, 0.0f);
}
void MouseScrollDelta(QuarnEngine::Vector2* out)
{
    const InputManager* input = GetInputManagerPtr();
    *out = input != nullptr ? QuarnEngine::Vector2(input->GetScrollDeltaX(), input->GetScrollDeltaY())
                            : QuarnEngine::Vector2(0.0f, 0.0f);
}
bool AnswerFalse()
{
    return false;
}
bool AnswerTrue()
{
    return true;
}
void IgnoreBool(bool) {}
bool GetSimulateMouse()
{
    const InputManager* input = GetInputManagerPtr();
    return input != nullptr && input->GetSimulateMouseWithTouches();
}
void SetSimulateMouse(bool value)
{
    if (InputManager* input = GetInputManagerPtr())
        input->SetSimulateMouseWithTouches(value);
}
bool AnyKey()
{
    const InputManager* input = GetInputManagerPtr();
    return input != nullptr && input->GetAnyKey();
}
bool AnyKeyDown()
{
    const InputManager* input = GetInputManagerPtr();
    return input != nullptr && input->GetAnyKeyDown();
}
MString* InputString()
{
    const InputManager* input = GetInputManagerPtr();
    if (input == nullptr)
        return ScriptingStringNew("");
    const core::string& text = input->GetInputString();
    return ScriptingStringNewLength(text.c_str(), int(text.size()));
}
void Acceleration(QuarnEngine::Vector3* out)
{
    Vector3f a = GetCurrentAcceleration();
    *out = QuarnEngine::Vector3(a.x, a.y, a.z);
}
int32_t AccelerationEventCount()
{
    return GetAccelerationEventCount();
}
// The index check and the copy share one hold of the sample buffer's lock (inside
// GetAccelerationEvent): samples consumed by the sensor side after a script read the count
// give "Index out of bounds." instead of a read past the queue.
void AccelerationEventAt(int32_t index, QuarnEngine::AccelerationEvent* out)
{
    AccelerationSample sample;
    if (!GetAccelerationEvent(index, sample))
        RaiseArgumentException("Index out of bounds.");
    out->m_Acceleration = QuarnEngine::Vector3(sample.x, sample.y, sample.z);
    out->m_TimeDelta = sample.timeDelta;
}
int32_t TouchCount()
{
    return int32_t(GetTouchCount());
}
// The platform copies the record straight into the script's value; it refuses an index outside
// the published count before reading anything, which is the bounds error here.
void TouchAt(int32_t index, QuarnEngine::Touch* out)
{
    static_assert(sizeof(::Touch) == sizeof(QuarnEngine::Touch), "the touch record and the managed touch share 68 bytes");
    if (GetTouch(index, *reinterpret_cast<::Touch*>(out)))
        return;
    if (index < 0 || uint32_t(index) >= GetTouchCount())
        RaiseArgumentException("Index out of bounds.");
    RaiseQuarnException("Internal error.");
}
bool TouchPressureSupported()
{
    static const bool supported = IsTouchPressureSupported();
    return supported;
}
bool StylusTouchSupported()
{
    static const bool supported = IsStylusTouchSupported();
    return supported;
}
bool MultiTouchEnabled()
{
    return IsMultiTouchEnabled();
}
void SetMultiTouch(bool enabled)
{
    SetMultiTouchEnabled(enabled);
}
int32_t DeviceOrientation()
{
    return GetDeviceOrientation();
}
int32_t MainGyroIndex()
{
    return 0;
}
int32_t IMECompositionMode()
{
    const InputManager* input = GetInputManagerPtr();
    return input != nullptr ? input->GetIMECompositionMode() : 0;
}
void SetIMECompositionMode(int32_t mode)
{
    if (InputManager* input = GetInputManagerPtr())
        input->SetIMECompositionMode(mode);
}
MString* CompositionString()
{
    const InputManager* input = GetInputManagerPtr();
    if (input == nullptr)
        return ScriptingStringNew("");
    const core::string& text = input->GetCompositionString();
    return ScriptingStringNewLength(text.c_str(), int(text.size()));
}
bool IMEIsSelected()
{
    const InputManager* input = GetInputManagerPtr();
    return input != nullptr && input->GetIMEIsSelected();
}
void CompositionCursorPos(QuarnEngine::Vector2* out)
{
    const InputManager* input = GetInputManagerPtr();
    *out = input != nullptr ? QuarnEngine::Vector2(input->GetCompositionCursorPosX(), input->GetCompositionCursorPosY())
                            : QuarnEngine::Vector2(0.0f, 0.0f);
}
void SetCompositionCursorPos(const QuarnEngine::Vector2* position)
{
    if (InputManager* input = GetInputManagerPtr())
        input->SetCompositionCursorPos(position->x, position->y);
}

// ---- TouchScreenKeyboard -------------------------------------------------------------------
// The keyboard object's first field holds its native record (0 once destroyed).
// The keyboard text last read by a script and its string (main thread only, as the keyboard).
// Never destroyed: the string must not be released after the runtime has gone at exit.
struct KeyboardTextRead
{
    const KeyboardOnScreen* keyboard = nullptr;
    core::string text;
    managed::Ref<managed::String> string;
};
KeyboardTextRead& LastKeyboardTextRead()
{
    static KeyboardTextRead* read = new KeyboardTextRead();
    return *read;
}
intptr_t& KeyboardSlot(managed::Object* self)
{
    QuarnEngine::TouchScreenKeyboard* keyboard = dynamic_cast<QuarnEngine::TouchScreenKeyboard*>(self);
    if (keyboard == nullptr)
        RaiseNullReferenceException();
    return keyboard->m_Ptr;
}
KeyboardOnScreen* KeyboardOf(managed::Object* self)
{
    return reinterpret_cast<KeyboardOnScreen*>(KeyboardSlot(self));
}
void DestroyKeyboard(managed::Object* self)
{
    intptr_t& slot = KeyboardSlot(self);
    if (slot == 0)
        return;
    KeyboardOnScreen* keyboard = reinterpret_cast<KeyboardOnScreen*>(slot);
    slot = 0;
    KeyboardTextRead& read = LastKeyboardTextRead();
    if (read.keyboard == keyboard)
        read = KeyboardTextRead();
    QUARN_DELETE(keyboard, kMemDefault);
}
void ConstructKeyboard(managed::Object* self, QuarnEngine::TouchScreenKeyboard_InternalConstructorHelperArguments* args,
                       MString* text, MString* placeholder)
{
    intptr_t& slot = KeyboardSlot(self);
    if (args == nullptr)
        RaiseNullReferenceException();
    // A second construction on one object replaces its keyboard instead of leaking the first.
    if (slot != 0)
        DestroyKeyboard(self);
    core::string content = text != nullptr ? ScriptingStringToCoreString(text) : core::string();
    core::string hint = placeholder != nullptr ? ScriptingStringToCoreString(placeholder) : core::string();
    KeyboardOnScreen* keyboard = QUARN_NEW(KeyboardOnScreen, kMemDefault)(
        content, args->keyboardType, args->autocorrection != 0, args->multiline != 0, args->secure != 0,
        args->alert != 0, hint);
    slot = reinterpret_cast<intptr_t>(keyboard);
}
MString* KeyboardText(managed::Object* self)
{
    KeyboardOnScreen* keyboard = KeyboardOf(self);
    if (keyboard == nullptr)
        return ScriptingStringNew("");
    // While the text is unchanged the string handed out last is handed out again: a focused
    // field reads its keyboard every frame, and a new string each time cost the whole value.
    KeyboardTextRead& read = LastKeyboardTextRead();
    core::string text = keyboard->GetText();
    if (read.keyboard != keyboard || !read.string || text != read.text)
    {
        read.string = managed::String::NewUTF8(text.c_str(), text.size());
        read.text = std::move(text);
        read.keyboard = keyboard;
    }
    return managed::KeepLocal(read.string);
}
void SetKeyboardText(managed::Object* self, MString* text)
{
    if (KeyboardOnScreen* keyboard = KeyboardOf(self))
        keyboard->SetText(text != nullptr ? ScriptingStringToCoreString(text) : core::string());
}
void SetHideInput(bool hidden)
{
    KeyboardOnScreen::SetInputHidden(hidden);
}
bool KeyboardActive(managed::Object* self)
{
    KeyboardOnScreen* keyboard = KeyboardOf(self);
    return keyboard != nullptr && keyboard->IsActive();
}
void SetKeyboardActive(managed::Object* self, bool active)
{
    if (KeyboardOnScreen* keyboard = KeyboardOf(self))
        keyboard->SetActive(active);
}
bool KeyboardDone(managed::Object* self)
{
    KeyboardOnScreen* keyboard = KeyboardOf(self);
    return keyboard != nullptr && keyboard->IsDone();
}
bool KeyboardWasCanceled(managed::Object* self)
{
    KeyboardOnScreen* keyboard = KeyboardOf(self);
    return keyboard != nullptr && keyboard->WasCanceled();
}
bool KeyboardCanGetSelection(managed::Object* self)
{
    KeyboardOnScreen* keyboard = KeyboardOf(self);
    return keyboard != nullptr && keyboard->CanGetSelection();
}
void KeyboardSelection(managed::Object* self, int32_t* start, int32_t* length)
{
    int32_t s = 0, n = 0;
    if (KeyboardOnScreen* keyboard = KeyboardOf(self))
        keyboard->GetSelection(s, n);
    if (start != nullptr)
        *start = s;
    if (length != nullptr)
        *length = n;
}

void RegisterOnOpen(managed::Image&)
{
    RegisterScreenBindings();
    RegisterInputBindings();
    RegisterSystemInfoBindings();
}
} // namespace screeninputbindings_detail

void RegisterScreenBindings()
{
    namespace d = screeninputbindings_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.Screen::get_resolutions", &d::GetResolutions);
    RegisterTypedInternalCall("QuarnEngine.Screen::INTERNAL_get_currentResolution", &d::GetCurrentResolution);
    RegisterTypedInternalCall("QuarnEngine.Screen::SetResolution", &d::SetResolution);
    RegisterTypedInternalCall("QuarnEngine.Screen::get_width", &d::ScreenWidth);
    RegisterTypedInternalCall("QuarnEngine.Screen::get_height", &d::ScreenHeight);
    RegisterTypedInternalCall("QuarnEngine.Screen::get_dpi", &d::ScreenDPI);
    RegisterTypedInternalCall("QuarnEngine.Screen::get_fullScreen", &d::GetFullScreen);
    RegisterTypedInternalCall("QuarnEngine.Screen::set_fullScreen", &d::SetFullScreen);
    RegisterTypedInternalCall("QuarnEngine.Screen::get_autorotateToPortrait", &d::GetAutorotate<kAutorotatePortrait>);
    RegisterTypedInternalCall("QuarnEngine.Screen::set_autorotateToPortrait", &d::SetAutorotate<kAutorotatePortrait>);
    RegisterTypedInternalCall("QuarnEngine.Screen::get_autorotateToPortraitUpsideDown",
                              &d::GetAutorotate<kAutorotatePortraitUpsideDown>);
    RegisterTypedInternalCall("QuarnEngine.Screen::set_autorotateToPortraitUpsideDown",
                              &d::SetAutorotate<kAutorotatePortraitUpsideDown>);
    RegisterTypedInternalCall("QuarnEngine.Screen::get_autorotateToLandscapeLeft",
                              &d::GetAutorotate<kAutorotateLandscapeLeft>);
    RegisterTypedInternalCall("QuarnEngine.Screen::set_autorotateToLandscapeLeft",
                              &d::SetAutorotate<kAutorotateLandscapeLeft>);
    RegisterTypedInternalCall("QuarnEngine.Screen::get_autorotateToLandscapeRight",
                              &d::GetAutorotate<kAutorotateLandscapeRight>);
    RegisterTypedInternalCall("QuarnEngine.Screen::set_autorotateToLandscapeRight",
                              &d::SetAutorotate<kAutorotateLandscapeRight>);
    RegisterTypedInternalCall("QuarnEngine.Screen::get_orientation", &d::GetOrientation);
    RegisterTypedInternalCall("QuarnEngine.Screen::set_orientation", &d::SetOrientation);
    RegisterTypedInternalCall("QuarnEngine.Screen::get_sleepTimeout", &d::GetSleepTimeout);
    RegisterTypedInternalCall("QuarnEngine.Screen::set_sleepTimeout", &d::SetSleepTimeout);

    RegisterTypedInternalCall("QuarnEngine.Display::GetSystemExtImpl", &d::DisplaySystemExt);
    RegisterTypedInternalCall("QuarnEngine.Display::GetRenderingExtImpl", &d::DisplayRenderingExt);
    RegisterTypedInternalCall("QuarnEngine.Display::RelativeMouseAtImpl", &d::RelativeMouseAt);

    RegisterTypedInternalCall("QuarnEngine.Cursor::get_lockState", &d::CursorLockState);
}

void RegisterInputBindings()
{
    namespace d = screeninputbindings_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.Input::mainGyroIndex_Internal", &d::MainGyroIndex);
    RegisterTypedInternalCall("QuarnEngine.Input::GetKeyInt", &d::KeyByCode<d::kHeld>);
    RegisterTypedInternalCall("QuarnEngine.Input::GetKeyString", &d::KeyByName<d::kHeld>);
    RegisterTypedInternalCall("QuarnEngine.Input::GetKeyUpInt", &d::KeyByCode<d::kUp>);
    RegisterTypedInternalCall("QuarnEngine.Input::GetKeyUpString", &d::KeyByName<d::kUp>);
    RegisterTypedInternalCall("QuarnEngine.Input::GetKeyDownInt", &d::KeyByCode<d::kDown>);
    RegisterTypedInternalCall("QuarnEngine.Input::GetKeyDownString", &d::KeyByName<d::kDown>);
    RegisterTypedInternalCall("QuarnEngine.Input::GetAxis", &d::GetAxis);
    RegisterTypedInternalCall("QuarnEngine.Input::GetAxisRaw", &d::GetAxisRaw);
    RegisterTypedInternalCall("QuarnEngine.Input::GetButton", &d::GetButton);
    RegisterTypedInternalCall("QuarnEngine.Input::get_compensateSensors", &GetCompensateSensors);
    RegisterTypedInternalCall("QuarnEngine.Input::set_compensateSensors", &SetCompensateSensors);
    RegisterTypedInternalCall("QuarnEngine.Input::GetButtonDown", &d::GetButtonDown);
    RegisterTypedInternalCall("QuarnEngine.Input::GetButtonUp", &d::GetButtonUp);
    RegisterTypedInternalCall("QuarnEngine.Input::GetJoystickNames", &d::GetJoystickNames);
    RegisterTypedInternalCall("QuarnEngine.Input::GetMouseButton", &d::MouseButton<d::kHeld>);
    RegisterTypedInternalCall("QuarnEngine.Input::GetMouseButtonDown", &d::MouseButton<d::kDown>);
    RegisterTypedInternalCall("QuarnEngine.Input::GetMouseButtonUp", &d::MouseButton<d::kUp>);
    RegisterTypedInternalCall("QuarnEngine.Input::ResetInputAxes", &d::ResetInputAxes);
    RegisterTypedInternalCall("QuarnEngine.Input::INTERNAL_get_mousePosition", &d::MousePosition);
    RegisterTypedInternalCall("QuarnEngine.Input::INTERNAL_get_mouseScrollDelta", &d::MouseScrollDelta);
    RegisterTypedInternalCall("QuarnEngine.Input::get_mousePresent", &d::AnswerFalse);
    RegisterTypedInternalCall("QuarnEngine.Input::get_simulateMouseWithTouches", &d::GetSimulateMouse);
    RegisterTypedInternalCall("QuarnEngine.Input::set_simulateMouseWithTouches", &d::SetSimulateMouse);
    RegisterTypedInternalCall("QuarnEngine.Input::get_anyKey", &d::AnyKey);
    RegisterTypedInternalCall("QuarnEngine.Input::get_anyKeyDown", &d::AnyKeyDown);
    RegisterTypedInternalCall("QuarnEngine.Input::get_inputString", &d::InputString);
    RegisterTypedInternalCall("QuarnEngine.Input::INTERNAL_get_acceleration", &d::Acceleration);
    RegisterTypedInternalCall("QuarnEngine.Input::INTERNAL_CALL_GetAccelerationEvent", &d::AccelerationEventAt);
    RegisterTypedInternalCall("QuarnEngine.Input::get_accelerationEventCount", &d::AccelerationEventCount);
    RegisterTypedInternalCall("QuarnEngine.Input::INTERNAL_CALL_GetTouch", &d::TouchAt);
    RegisterTypedInternalCall("QuarnEngine.Input::get_touchCount", &d::TouchCount);
    RegisterTypedInternalCall("QuarnEngine.Input::get_touchPressureSupported", &d::TouchPressureSupported);
    RegisterTypedInternalCall("QuarnEngine.Input::get_stylusTouchSupported", &d::StylusTouchSupported);
    RegisterTypedInternalCall("QuarnEngine.Input::get_touchSupported", &d::AnswerTrue);
    RegisterTypedInternalCall("QuarnEngine.Input::get_multiTouchEnabled", &d::MultiTouchEnabled);
    RegisterTypedInternalCall("QuarnEngine.Input::set_multiTouchEnabled", &d::SetMultiTouch);
    RegisterTypedInternalCall("QuarnEngine.Input::get_deviceOrientation", &d::DeviceOrientation);
    RegisterTypedInternalCall("QuarnEngine.Input::get_imeCompositionMode", &d::IMECompositionMode);
    RegisterTypedInternalCall("QuarnEngine.Input::set_imeCompositionMode", &d::SetIMECompositionMode);
    RegisterTypedInternalCall("QuarnEngine.Input::get_compositionString", &d::CompositionString);
    RegisterTypedInternalCall("QuarnEngine.Input::get_imeIsSelected", &d::IMEIsSelected);
    RegisterTypedInternalCall("QuarnEngine.Input::INTERNAL_get_compositionCursorPos", &d::CompositionCursorPos);
    RegisterTypedInternalCall("QuarnEngine.Input::INTERNAL_set_compositionCursorPos", &d::SetCompositionCursorPos);
    RegisterTypedInternalCall("QuarnEngine.Input::get_backButtonLeavesApp", &d::AnswerFalse);
    RegisterTypedInternalCall("QuarnEngine.Input::set_backButtonLeavesApp", &d::IgnoreBool);

    RegisterTypedInternalCall("QuarnEngine.TouchScreenKeyboard::Destroy", &d::DestroyKeyboard);
    RegisterTypedInternalCall("QuarnEngine.TouchScreenKeyboard::TouchScreenKeyboard_InternalConstructorHelper",
                              &d::ConstructKeyboard);
    RegisterTypedInternalCall("QuarnEngine.TouchScreenKeyboard::get_text", &d::KeyboardText);
    RegisterTypedInternalCall("QuarnEngine.TouchScreenKeyboard::set_text", &d::SetKeyboardText);
    RegisterTypedInternalCall("QuarnEngine.TouchScreenKeyboard::set_hideInput", &d::SetHideInput);
    RegisterTypedInternalCall("QuarnEngine.TouchScreenKeyboard::get_active", &d::KeyboardActive);
    RegisterTypedInternalCall("QuarnEngine.TouchScreenKeyboard::set_active", &d::SetKeyboardActive);
    RegisterTypedInternalCall("QuarnEngine.TouchScreenKeyboard::get_done", &d::KeyboardDone);
    RegisterTypedInternalCall("QuarnEngine.TouchScreenKeyboard::get_wasCanceled", &d::KeyboardWasCanceled);
    RegisterTypedInternalCall("QuarnEngine.TouchScreenKeyboard::get_canGetSelection", &d::KeyboardCanGetSelection);
    RegisterTypedInternalCall("QuarnEngine.TouchScreenKeyboard::GetSelectionInternal", &d::KeyboardSelection);
}

void AddScreenInputBindingsRegistration()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       // The joystick names list the platform's controllers first.
                       JoystickRegistry::SetControllerNamesQuery(&GetControllerNames);
                       managed::AddAssemblyRegistration("QuarnEngine.dll", &screeninputbindings_detail::RegisterOnOpen);
                   });
}
