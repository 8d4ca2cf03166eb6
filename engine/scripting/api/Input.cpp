#include "engine/scripting/api/Input.h"
#include <mutex>
#include "engine/scripting/api/EngineRecords.h"
#include "engine/scripting/api/NativeEntryPoints.h"
#include "engine/scripting/api/ScriptingApiSupport.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
bool Input::GetKey(managed::String* name)
{
    static managed::InternalCall<bool (*)(managed::String*)> call("QuarnEngine.Input::GetKeyString");
    return call(name);
}

bool Input::GetKeyDown(managed::String* name)
{
    static managed::InternalCall<bool (*)(managed::String*)> call("QuarnEngine.Input::GetKeyDownString");
    return call(name);
}

bool Input::GetKeyUp(managed::String* name)
{
    static managed::InternalCall<bool (*)(managed::String*)> call("QuarnEngine.Input::GetKeyUpString");
    return call(name);
}

bool Input::GetMouseButton(int32_t button)
{
    static managed::InternalCall<bool (*)(int32_t)> call("QuarnEngine.Input::GetMouseButton");
    return call(button);
}

bool Input::GetMouseButtonDown(int32_t button)
{
    static managed::InternalCall<bool (*)(int32_t)> call("QuarnEngine.Input::GetMouseButtonDown");
    return call(button);
}

bool Input::GetMouseButtonUp(int32_t button)
{
    static managed::InternalCall<bool (*)(int32_t)> call("QuarnEngine.Input::GetMouseButtonUp");
    return call(button);
}

float Input::GetAxis(managed::String* name)
{
    static managed::InternalCall<float (*)(managed::String*)> call("QuarnEngine.Input::GetAxis");
    return call(name);
}

float Input::GetAxisRaw(managed::String* name)
{
    static managed::InternalCall<float (*)(managed::String*)> call("QuarnEngine.Input::GetAxisRaw");
    return call(name);
}

bool Input::GetButton(managed::String* name)
{
    static managed::InternalCall<bool (*)(managed::String*)> call("QuarnEngine.Input::GetButton");
    return call(name);
}

bool Input::GetButtonDown(managed::String* name)
{
    static managed::InternalCall<bool (*)(managed::String*)> call("QuarnEngine.Input::GetButtonDown");
    return call(name);
}

bool Input::GetButtonUp(managed::String* name)
{
    static managed::InternalCall<bool (*)(managed::String*)> call("QuarnEngine.Input::GetButtonUp");
    return call(name);
}

managed::Array* Input::GetJoystickNames()
{
    static managed::InternalCall<managed::Array* (*)()> call("QuarnEngine.Input::GetJoystickNames");
    return call();
}

void Input::ResetInputAxes()
{
    static managed::InternalCall<void (*)()> call("QuarnEngine.Input::ResetInputAxes");
    return call();
}

Vector3 Input::get_mousePosition()
{
    static managed::InternalCall<void (*)(Vector3*)> call("QuarnEngine.Input::INTERNAL_get_mousePosition");
    Vector3 value{};
    call(&value);
    return value;
}

Vector2 Input::get_mouseScrollDelta()
{
    static managed::InternalCall<void (*)(Vector2*)> call("QuarnEngine.Input::INTERNAL_get_mouseScrollDelta");
    Vector2 value{};
    call(&value);
    return value;
}

bool Input::get_mousePresent()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.Input::get_mousePresent");
    return call();
}

bool Input::get_simulateMouseWithTouches()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.Input::get_simulateMouseWithTouches");
    return call();
}

void Input::set_simulateMouseWithTouches(bool value)
{
    static managed::InternalCall<void (*)(bool)> call("QuarnEngine.Input::set_simulateMouseWithTouches");
    return call(value);
}

bool Input::get_anyKey()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.Input::get_anyKey");
    return call();
}

bool Input::get_anyKeyDown()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.Input::get_anyKeyDown");
    return call();
}

managed::String* Input::get_inputString()
{
    static managed::InternalCall<managed::String* (*)()> call("QuarnEngine.Input::get_inputString");
    return call();
}

bool Input::get_compensateSensors()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.Input::get_compensateSensors");
    return call();
}

void Input::set_compensateSensors(bool value)
{
    static managed::InternalCall<void (*)(bool)> call("QuarnEngine.Input::set_compensateSensors");
    return call(value);
}

Vector3 Input::get_acceleration()
{
    static managed::InternalCall<void (*)(Vector3*)> call("QuarnEngine.Input::INTERNAL_get_acceleration");
    Vector3 value{};
    call(&value);
    return value;
}

int32_t Input::get_accelerationEventCount()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.Input::get_accelerationEventCount");
    return call();
}

AccelerationEvent Input::GetAccelerationEvent(int32_t index)
{
    static managed::InternalCall<void (*)(int32_t, AccelerationEvent*)> call("QuarnEngine.Input::INTERNAL_CALL_GetAccelerationEvent");
    AccelerationEvent value{};
    call(index, &value);
    return value;
}

bool Input::get_touchPressureSupported()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.Input::get_touchPressureSupported");
    return call();
}

bool Input::get_stylusTouchSupported()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.Input::get_stylusTouchSupported");
    return call();
}

bool Input::get_touchSupported()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.Input::get_touchSupported");
    return call();
}

bool Input::get_multiTouchEnabled()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.Input::get_multiTouchEnabled");
    return call();
}

void Input::set_multiTouchEnabled(bool value)
{
    static managed::InternalCall<void (*)(bool)> call("QuarnEngine.Input::set_multiTouchEnabled");
    return call(value);
}

int32_t Input::get_deviceOrientation()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.Input::get_deviceOrientation");
    return call();
}

int32_t Input::get_imeCompositionMode()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.Input::get_imeCompositionMode");
    return call();
}

void Input::set_imeCompositionMode(int32_t value)
{
    static managed::InternalCall<void (*)(int32_t)> call("QuarnEngine.Input::set_imeCompositionMode");
    return call(value);
}

managed::String* Input::get_compositionString()
{
    static managed::InternalCall<managed::String* (*)()> call("QuarnEngine.Input::get_compositionString");
    return call();
}

bool Input::get_imeIsSelected()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.Input::get_imeIsSelected");
    return call();
}

Vector2 Input::get_compositionCursorPos()
{
    static managed::InternalCall<void (*)(Vector2*)> call("QuarnEngine.Input::INTERNAL_get_compositionCursorPos");
    Vector2 value{};
    call(&value);
    return value;
}

void Input::set_compositionCursorPos(Vector2 position)
{
    static managed::InternalCall<void (*)(const Vector2*)> call("QuarnEngine.Input::INTERNAL_set_compositionCursorPos");
    return call(&position);
}

bool Input::get_backButtonLeavesApp()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.Input::get_backButtonLeavesApp");
    return call();
}

void Input::set_backButtonLeavesApp(bool value)
{
    static managed::InternalCall<void (*)(bool)> call("QuarnEngine.Input::set_backButtonLeavesApp");
    return call(value);
}

managed::Array* Screen::get_resolutions()
{
    static managed::InternalCall<managed::Array* (*)()> call("QuarnEngine.Screen::get_resolutions");
    return call();
}

Resolution Screen::get_currentResolution()
{
    static managed::InternalCall<void (*)(Resolution*)> call("QuarnEngine.Screen::INTERNAL_get_currentResolution");
    Resolution value{};
    call(&value);
    return value;
}

void Screen::SetResolution(int32_t width, int32_t height, bool fullscreen, int32_t preferredRefreshRate)
{
    static managed::InternalCall<void (*)(int32_t, int32_t, bool, int32_t)> call("QuarnEngine.Screen::SetResolution");
    return call(width, height, fullscreen, preferredRefreshRate);
}

int32_t Screen::get_width()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.Screen::get_width");
    return call();
}

int32_t Screen::get_height()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.Screen::get_height");
    return call();
}

float Screen::get_dpi()
{
    static managed::InternalCall<float (*)()> call("QuarnEngine.Screen::get_dpi");
    return call();
}

bool Screen::get_fullScreen()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.Screen::get_fullScreen");
    return call();
}

void Screen::set_fullScreen(bool value)
{
    static managed::InternalCall<void (*)(bool)> call("QuarnEngine.Screen::set_fullScreen");
    return call(value);
}

bool Screen::get_autorotateToPortrait()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.Screen::get_autorotateToPortrait");
    return call();
}

void Screen::set_autorotateToPortrait(bool value)
{
    static managed::InternalCall<void (*)(bool)> call("QuarnEngine.Screen::set_autorotateToPortrait");
    return call(value);
}

bool Screen::get_autorotateToPortraitUpsideDown()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.Screen::get_autorotateToPortraitUpsideDown");
    return call();
}

void Screen::set_autorotateToPortraitUpsideDown(bool value)
{
    static managed::InternalCall<void (*)(bool)> call("QuarnEngine.Screen::set_autorotateToPortraitUpsideDown");
    return call(value);
}

bool Screen::get_autorotateToLandscapeLeft()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.Screen::get_autorotateToLandscapeLeft");
    return call();
}

void Screen::set_autorotateToLandscapeLeft(bool value)
{
    static managed::InternalCall<void (*)(bool)> call("QuarnEngine.Screen::set_autorotateToLandscapeLeft");
    return call(value);
}

bool Screen::get_autorotateToLandscapeRight()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.Screen::get_autorotateToLandscapeRight");
    return call();
}

void Screen::set_autorotateToLandscapeRight(bool value)
{
    static managed::InternalCall<void (*)(bool)> call("QuarnEngine.Screen::set_autorotateToLandscapeRight");
    return call(value);
}

int32_t Screen::get_orientation()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.Screen::get_orientation");
    return call();
}

void Screen::set_orientation(int32_t value)
{
    static managed::InternalCall<void (*)(int32_t)> call("QuarnEngine.Screen::set_orientation");
    return call(value);
}

int32_t Screen::get_sleepTimeout()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.Screen::get_sleepTimeout");
    return call();
}

void Screen::set_sleepTimeout(int32_t value)
{
    static managed::InternalCall<void (*)(int32_t)> call("QuarnEngine.Screen::set_sleepTimeout");
    return call(value);
}

void Display::GetSystemExtImpl(intptr_t nativeDisplay, int32_t* width, int32_t* height)
{
    static managed::InternalCall<void (*)(intptr_t, int32_t*, int32_t*)> call("QuarnEngine.Display::GetSystemExtImpl");
    return call(nativeDisplay, width, height);
}

void Display::GetRenderingExtImpl(intptr_t nativeDisplay, int32_t* width, int32_t* height)
{
    static managed::InternalCall<void (*)(intptr_t, int32_t*, int32_t*)> call("QuarnEngine.Display::GetRenderingExtImpl");
    return call(nativeDisplay, width, height);
}

int32_t Display::RelativeMouseAtImpl(int32_t x, int32_t y, int32_t* rx, int32_t* ry)
{
    static managed::InternalCall<int32_t (*)(int32_t, int32_t, int32_t*, int32_t*)> call("QuarnEngine.Display::RelativeMouseAtImpl");
    return call(x, y, rx, ry);
}

int32_t Cursor::get_lockState()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.Cursor::get_lockState");
    return call();
}

float SystemInfo::get_batteryLevel()
{
    static managed::InternalCall<float (*)()> call("QuarnEngine.SystemInfo::get_batteryLevel");
    return call();
}

int32_t SystemInfo::get_batteryStatus()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.SystemInfo::get_batteryStatus");
    return call();
}

managed::String* SystemInfo::get_operatingSystem()
{
    static managed::InternalCall<managed::String* (*)()> call("QuarnEngine.SystemInfo::get_operatingSystem");
    return call();
}

int32_t SystemInfo::get_operatingSystemFamily()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.SystemInfo::get_operatingSystemFamily");
    return call();
}

managed::String* SystemInfo::get_processorType()
{
    static managed::InternalCall<managed::String* (*)()> call("QuarnEngine.SystemInfo::get_processorType");
    return call();
}

int32_t SystemInfo::get_processorFrequency()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.SystemInfo::get_processorFrequency");
    return call();
}

int32_t SystemInfo::get_processorCount()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.SystemInfo::get_processorCount");
    return call();
}

int32_t SystemInfo::get_systemMemorySize()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.SystemInfo::get_systemMemorySize");
    return call();
}

int32_t SystemInfo::get_graphicsMemorySize()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.SystemInfo::get_graphicsMemorySize");
    return call();
}

managed::String* SystemInfo::get_graphicsDeviceName()
{
    static managed::InternalCall<managed::String* (*)()> call("QuarnEngine.SystemInfo::get_graphicsDeviceName");
    return call();
}

managed::String* SystemInfo::get_graphicsDeviceVendor()
{
    static managed::InternalCall<managed::String* (*)()> call("QuarnEngine.SystemInfo::get_graphicsDeviceVendor");
    return call();
}

int32_t SystemInfo::get_graphicsDeviceID()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.SystemInfo::get_graphicsDeviceID");
    return call();
}

int32_t SystemInfo::get_graphicsDeviceVendorID()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.SystemInfo::get_graphicsDeviceVendorID");
    return call();
}

int32_t SystemInfo::get_graphicsDeviceType()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.SystemInfo::get_graphicsDeviceType");
    return call();
}

bool SystemInfo::get_graphicsUVStartsAtTop()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.SystemInfo::get_graphicsUVStartsAtTop");
    return call();
}

managed::String* SystemInfo::get_graphicsDeviceVersion()
{
    static managed::InternalCall<managed::String* (*)()> call("QuarnEngine.SystemInfo::get_graphicsDeviceVersion");
    return call();
}

int32_t SystemInfo::get_graphicsShaderLevel()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.SystemInfo::get_graphicsShaderLevel");
    return call();
}

bool SystemInfo::get_graphicsMultiThreaded()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.SystemInfo::get_graphicsMultiThreaded");
    return call();
}

bool SystemInfo::get_supportsShadows()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.SystemInfo::get_supportsShadows");
    return call();
}

bool SystemInfo::get_supportsRawShadowDepthSampling()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.SystemInfo::get_supportsRawShadowDepthSampling");
    return call();
}

bool SystemInfo::get_supportsMotionVectors()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.SystemInfo::get_supportsMotionVectors");
    return call();
}

bool SystemInfo::get_supportsRenderToCubemap()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.SystemInfo::get_supportsRenderToCubemap");
    return call();
}

bool SystemInfo::get_supportsImageEffects()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.SystemInfo::get_supportsImageEffects");
    return call();
}

bool SystemInfo::get_supports3DTextures()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.SystemInfo::get_supports3DTextures");
    return call();
}

bool SystemInfo::get_supports2DArrayTextures()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.SystemInfo::get_supports2DArrayTextures");
    return call();
}

bool SystemInfo::get_supports3DRenderTextures()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.SystemInfo::get_supports3DRenderTextures");
    return call();
}

bool SystemInfo::get_supportsCubemapArrayTextures()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.SystemInfo::get_supportsCubemapArrayTextures");
    return call();
}

int32_t SystemInfo::get_copyTextureSupport()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.SystemInfo::get_copyTextureSupport");
    return call();
}

bool SystemInfo::get_supportsComputeShaders()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.SystemInfo::get_supportsComputeShaders");
    return call();
}

bool SystemInfo::get_supportsInstancing()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.SystemInfo::get_supportsInstancing");
    return call();
}

bool SystemInfo::get_supportsSparseTextures()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.SystemInfo::get_supportsSparseTextures");
    return call();
}

int32_t SystemInfo::get_supportedRenderTargetCount()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.SystemInfo::get_supportedRenderTargetCount");
    return call();
}

bool SystemInfo::get_usesReversedZBuffer()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.SystemInfo::get_usesReversedZBuffer");
    return call();
}

int32_t SystemInfo::get_npotSupport()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.SystemInfo::get_npotSupport");
    return call();
}

managed::String* SystemInfo::get_deviceUniqueIdentifier()
{
    static managed::InternalCall<managed::String* (*)()> call("QuarnEngine.SystemInfo::get_deviceUniqueIdentifier");
    return call();
}

managed::String* SystemInfo::get_deviceName()
{
    static managed::InternalCall<managed::String* (*)()> call("QuarnEngine.SystemInfo::get_deviceName");
    return call();
}

managed::String* SystemInfo::get_deviceModel()
{
    static managed::InternalCall<managed::String* (*)()> call("QuarnEngine.SystemInfo::get_deviceModel");
    return call();
}

bool SystemInfo::get_supportsAccelerometer()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.SystemInfo::get_supportsAccelerometer");
    return call();
}

bool SystemInfo::get_supportsGyroscope()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.SystemInfo::get_supportsGyroscope");
    return call();
}

bool SystemInfo::get_supportsLocationService()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.SystemInfo::get_supportsLocationService");
    return call();
}

bool SystemInfo::get_supportsVibration()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.SystemInfo::get_supportsVibration");
    return call();
}

bool SystemInfo::get_supportsAudio()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.SystemInfo::get_supportsAudio");
    return call();
}

int32_t SystemInfo::get_deviceType()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.SystemInfo::get_deviceType");
    return call();
}

int32_t SystemInfo::get_maxTextureSize()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.SystemInfo::get_maxTextureSize");
    return call();
}

int32_t SystemInfo::get_maxCubemapSize()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.SystemInfo::get_maxCubemapSize");
    return call();
}

bool SystemInfo::SupportsRenderTextureFormat(int32_t format)
{
    static managed::InternalCall<bool (*)(int32_t)> call("QuarnEngine.SystemInfo::SupportsRenderTextureFormat");
    return call(format);
}

bool SystemInfo::SupportsTextureFormat(int32_t format)
{
    static managed::InternalCall<bool (*)(int32_t)> call("QuarnEngine.SystemInfo::SupportsTextureFormat");
    return call(format);
}

managed::Ref<TouchScreenKeyboard> TouchScreenKeyboard::Open(managed::String* text, int32_t keyboardType,
                                                            bool autocorrection, bool multiline, bool secure,
                                                            bool alert, managed::String* placeholder)
{
    static managed::InternalCall<void (*)(managed::Object*, TouchScreenKeyboard_InternalConstructorHelperArguments*,
                                          managed::String*, managed::String*)>
        call("QuarnEngine.TouchScreenKeyboard::TouchScreenKeyboard_InternalConstructorHelper");
    managed::Ref<TouchScreenKeyboard> keyboard = managed::New<TouchScreenKeyboard>();
    TouchScreenKeyboard_InternalConstructorHelperArguments arguments{keyboardType, autocorrection ? 1 : 0,
                                                                     multiline ? 1 : 0, secure ? 1 : 0, alert ? 1 : 0};
    call(keyboard.Get(), &arguments, text, placeholder);
    return keyboard;
}

TouchScreenKeyboard::~TouchScreenKeyboard()
{
    // A finaliser never lets a managed exception out (the call may be missing in a test).
    if (m_Ptr == 0)
        return;
    try
    {
        Destroy();
    }
    catch (const managed::ManagedExceptionThrow&)
    {
    }
}

void TouchScreenKeyboard::Destroy()
{
    static managed::InternalCall<void (*)(managed::Object*)> call("QuarnEngine.TouchScreenKeyboard::Destroy");
    call(this);
}

managed::String* TouchScreenKeyboard::get_text()
{
    static managed::InternalCall<managed::String* (*)(managed::Object*)> call("QuarnEngine.TouchScreenKeyboard::get_text");
    return call(this);
}

void TouchScreenKeyboard::set_text(managed::String* value)
{
    static managed::InternalCall<void (*)(managed::Object*, managed::String*)> call(
        "QuarnEngine.TouchScreenKeyboard::set_text");
    call(this, value);
}

bool TouchScreenKeyboard::get_active()
{
    static managed::InternalCall<bool (*)(managed::Object*)> call("QuarnEngine.TouchScreenKeyboard::get_active");
    return call(this);
}

void TouchScreenKeyboard::set_active(bool value)
{
    static managed::InternalCall<void (*)(managed::Object*, bool)> call("QuarnEngine.TouchScreenKeyboard::set_active");
    call(this, value);
}

bool TouchScreenKeyboard::get_done()
{
    static managed::InternalCall<bool (*)(managed::Object*)> call("QuarnEngine.TouchScreenKeyboard::get_done");
    return call(this);
}

bool TouchScreenKeyboard::get_wasCanceled()
{
    static managed::InternalCall<bool (*)(managed::Object*)> call("QuarnEngine.TouchScreenKeyboard::get_wasCanceled");
    return call(this);
}

bool TouchScreenKeyboard::get_canGetSelection()
{
    static managed::InternalCall<bool (*)(managed::Object*)> call(
        "QuarnEngine.TouchScreenKeyboard::get_canGetSelection");
    return call(this);
}

Vector2 TouchScreenKeyboard::GetSelection()
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t*, int32_t*)> call(
        "QuarnEngine.TouchScreenKeyboard::GetSelectionInternal");
    int32_t start = 0, length = 0;
    call(this, &start, &length);
    return Vector2(float(start), float(length));
}

void TouchScreenKeyboard::set_hideInput(bool value)
{
    static managed::InternalCall<void (*)(bool)> call("QuarnEngine.TouchScreenKeyboard::set_hideInput");
    call(value);
}

void RegisterInputApiClasses()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.dll");
                       managed::ClassBuilder<Touch>(image, "QuarnEngine", "Touch");
                       managed::ClassBuilder<AccelerationEvent>(image, "QuarnEngine", "AccelerationEvent");
                       managed::ClassBuilder<TouchPhase>(image, "QuarnEngine", "TouchPhase");
                       managed::ClassBuilder<TouchType>(image, "QuarnEngine", "TouchType");
                       managed::ClassBuilder<TouchScreenKeyboard>(image, "QuarnEngine", "TouchScreenKeyboard");
                       MakeStaticClass(image, "QuarnEngine", "Screen");
                       MakeStaticClass(image, "QuarnEngine", "Cursor");
                       MakeStaticClass(image, "QuarnEngine", "SystemInfo");
                   });
}
} // namespace QuarnEngine

namespace QuarnEngine
{
int32_t Display::get_systemWidth() const
{
    int32_t width = 0, height = 0;
    GetSystemExtImpl(m_NativeDisplay, &width, &height);
    return width;
}

int32_t Display::get_systemHeight() const
{
    int32_t width = 0, height = 0;
    GetSystemExtImpl(m_NativeDisplay, &width, &height);
    return height;
}

int32_t Display::get_renderingWidth() const
{
    int32_t width = 0, height = 0;
    GetRenderingExtImpl(m_NativeDisplay, &width, &height);
    return width;
}

int32_t Display::get_renderingHeight() const
{
    int32_t width = 0, height = 0;
    GetRenderingExtImpl(m_NativeDisplay, &width, &height);
    return height;
}

Vector3 Display::RelativeMouseAt(Vector3 inputMouseCoordinates)
{
    int32_t rx = 0, ry = 0;
    int32_t display = RelativeMouseAtImpl(int32_t(inputMouseCoordinates.x), int32_t(inputMouseCoordinates.y), &rx, &ry);
    return Vector3(float(rx), float(ry), float(display));
}
} // namespace QuarnEngine
