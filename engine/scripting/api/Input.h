#pragma once
// QuarnEngine.Input, Screen, Display, Cursor, TouchScreenKeyboard and SystemInfo: the managed
// forwarders of the screen, input and system internal calls (registered by the platform layer),
// and the value records they copy out (Touch, AccelerationEvent; Resolution is EngineRecords.h's).
// Display's three calls are members of the Display class (NativeEntryPoints.h). Every member
// resolves its internal call once by name; arguments are checked on the native side.
#include <cstdint>
#include "platform/managed/Object.h"
#include "platform/managed/Runtime.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"

namespace managed
{
class Array;
class Image;
class String;
} // namespace managed

namespace QuarnEngine
{
class GyroscopeHandle;
struct Resolution;

enum class TouchPhase : int32_t
{
    Began = 0,
    Moved = 1,
    Stationary = 2,
    Ended = 3,
    Canceled = 4,
};

enum class TouchType : int32_t
{
    Direct = 0,
    Indirect = 1,
    Stylus = 2,
};

// The 68-byte touch value, field for field as the platform fills it.
struct Touch
{
    int32_t m_FingerId;
    Vector2 m_Position;
    Vector2 m_RawPosition;
    Vector2 m_PositionDelta;
    float m_TimeDelta;
    int32_t m_TapCount;
    int32_t m_Phase;
    int32_t m_Type;
    float m_Pressure;
    float m_maximumPossiblePressure;
    float m_Radius;
    float m_RadiusVariance;
    float m_AltitudeAngle;
    float m_AzimuthAngle;
};
static_assert(sizeof(Touch) == 68, "the touch value is 68 bytes");

// 16 bytes: the acceleration and the time since the previous sample.
struct AccelerationEvent
{
    Vector3 m_Acceleration;
    float m_TimeDelta;
};
static_assert(sizeof(AccelerationEvent) == 16, "the acceleration sample is 16 bytes");

struct Input
{
    // The cached main gyroscope holder, made on first request.
    static managed::Ref<GyroscopeHandle> GetMainGyro();
    // The class initialiser: the cached holder is set to null.
    static void ResetMainGyro();

    static bool GetKey(int32_t key);
    static bool GetKeyDown(int32_t key);
    static bool GetKeyUp(int32_t key);
    static bool GetKey(managed::String* name);
    static bool GetKeyDown(managed::String* name);
    static bool GetKeyUp(managed::String* name);
    static bool GetMouseButton(int32_t button);
    static bool GetMouseButtonDown(int32_t button);
    static bool GetMouseButtonUp(int32_t button);
    static float GetAxis(managed::String* name);
    static float GetAxisRaw(managed::String* name);
    static bool GetButton(managed::String* name);
    static bool GetButtonDown(managed::String* name);
    static bool GetButtonUp(managed::String* name);
    static managed::Array* GetJoystickNames();
    static void ResetInputAxes();
    static Vector3 get_mousePosition();
    static Vector2 get_mouseScrollDelta();
    static bool get_mousePresent();
    static bool get_simulateMouseWithTouches();
    static void set_simulateMouseWithTouches(bool value);
    static bool get_anyKey();
    static bool get_anyKeyDown();
    static managed::String* get_inputString();
    static bool get_compensateSensors();
    static void set_compensateSensors(bool value);
    static Vector3 get_acceleration();
    static int32_t get_accelerationEventCount();
    static AccelerationEvent GetAccelerationEvent(int32_t index);
    static int32_t get_touchCount();
    static Touch GetTouch(int32_t index);
    static bool get_touchPressureSupported();
    static bool get_stylusTouchSupported();
    static bool get_touchSupported();
    static bool get_multiTouchEnabled();
    static void set_multiTouchEnabled(bool value);
    static int32_t get_deviceOrientation();
    static int32_t get_imeCompositionMode();
    static void set_imeCompositionMode(int32_t mode);
    static managed::String* get_compositionString();
    static bool get_imeIsSelected();
    static Vector2 get_compositionCursorPos();
    static void set_compositionCursorPos(Vector2 position);
    static bool get_backButtonLeavesApp();
    static void set_backButtonLeavesApp(bool value);
};

struct Screen
{
    static managed::Array* get_resolutions();
    static Resolution get_currentResolution();
    static void SetResolution(int32_t width, int32_t height, bool fullscreen, int32_t preferredRefreshRate);
    static int32_t get_width();
    static int32_t get_height();
    static float get_dpi();
    static bool get_fullScreen();
    static void set_fullScreen(bool value);
    static bool get_autorotateToPortrait();
    static void set_autorotateToPortrait(bool value);
    static bool get_autorotateToPortraitUpsideDown();
    static void set_autorotateToPortraitUpsideDown(bool value);
    static bool get_autorotateToLandscapeLeft();
    static void set_autorotateToLandscapeLeft(bool value);
    static bool get_autorotateToLandscapeRight();
    static void set_autorotateToLandscapeRight(bool value);
    static int32_t get_orientation();
    static void set_orientation(int32_t value);
    static int32_t get_sleepTimeout();
    static void set_sleepTimeout(int32_t value);
};

struct Cursor
{
    static int32_t get_lockState();
};

// The managed keyboard object: its native keyboard record in the first field (byte 16).
class TouchScreenKeyboard : public managed::Object
{
    MANAGED_OBJECT(TouchScreenKeyboard)
public:
    intptr_t m_Ptr = 0;

    // The native keyboard lives on the main thread: so does the last release.
    TouchScreenKeyboard() { SetFlags(kFlagReleaseOnMainThread); }
    // Shows the platform keyboard with the text and switches (keyboard type 0 .. 10).
    static managed::Ref<TouchScreenKeyboard> Open(managed::String* text, int32_t keyboardType, bool autocorrection,
                                                  bool multiline, bool secure, bool alert,
                                                  managed::String* placeholder);
    // The native keyboard is freed with the object.
    ~TouchScreenKeyboard() override;
    void Destroy();
    managed::String* get_text();
    void set_text(managed::String* value);
    bool get_active();
    void set_active(bool value);
    bool get_done();
    bool get_wasCanceled();
    bool get_canGetSelection();
    // (start, length) of the selection.
    Vector2 GetSelection();
    static void set_hideInput(bool value);
    // Whether this platform edits text through the on-screen keyboard (defined with the UI input
    // field, which answers the same question).
    static bool get_isSupported();
};

// The per-frame queries scripts make most, inline: one load of the resolved call and the call.
namespace inputapi_detail
{
inline managed::InternalCall<bool (*)(int32_t)> g_GetKeyInt("QuarnEngine.Input::GetKeyInt");
inline managed::InternalCall<bool (*)(int32_t)> g_GetKeyDownInt("QuarnEngine.Input::GetKeyDownInt");
inline managed::InternalCall<bool (*)(int32_t)> g_GetKeyUpInt("QuarnEngine.Input::GetKeyUpInt");
inline managed::InternalCall<int32_t (*)()> g_TouchCount("QuarnEngine.Input::get_touchCount");
inline managed::InternalCall<void (*)(int32_t, Touch*)> g_GetTouch("QuarnEngine.Input::INTERNAL_CALL_GetTouch");
} // namespace inputapi_detail

inline bool Input::GetKey(int32_t key)
{
    return inputapi_detail::g_GetKeyInt(key);
}
inline bool Input::GetKeyDown(int32_t key)
{
    return inputapi_detail::g_GetKeyDownInt(key);
}
inline bool Input::GetKeyUp(int32_t key)
{
    return inputapi_detail::g_GetKeyUpInt(key);
}
inline int32_t Input::get_touchCount()
{
    return inputapi_detail::g_TouchCount();
}
inline Touch Input::GetTouch(int32_t index)
{
    Touch value;
    inputapi_detail::g_GetTouch(index, &value);
    return value;
}

// The five switches of the keyboard constructor, as the native call reads them.
struct TouchScreenKeyboard_InternalConstructorHelperArguments
{
    int32_t keyboardType;
    int32_t autocorrection;
    int32_t multiline;
    int32_t secure;
    int32_t alert;
};

struct SystemInfo
{
    static float get_batteryLevel();
    static int32_t get_batteryStatus();
    static managed::String* get_operatingSystem();
    static int32_t get_operatingSystemFamily();
    static managed::String* get_processorType();
    static int32_t get_processorFrequency();
    static int32_t get_processorCount();
    static int32_t get_systemMemorySize();
    static int32_t get_graphicsMemorySize();
    static managed::String* get_graphicsDeviceName();
    static managed::String* get_graphicsDeviceVendor();
    static int32_t get_graphicsDeviceID();
    static int32_t get_graphicsDeviceVendorID();
    static int32_t get_graphicsDeviceType();
    static bool get_graphicsUVStartsAtTop();
    static managed::String* get_graphicsDeviceVersion();
    static int32_t get_graphicsShaderLevel();
    static bool get_graphicsMultiThreaded();
    static bool get_supportsShadows();
    static bool get_supportsRawShadowDepthSampling();
    static bool get_supportsMotionVectors();
    static bool get_supportsRenderToCubemap();
    static bool get_supportsImageEffects();
    static bool get_supports3DTextures();
    static bool get_supports2DArrayTextures();
    static bool get_supports3DRenderTextures();
    static bool get_supportsCubemapArrayTextures();
    static int32_t get_copyTextureSupport();
    static bool get_supportsComputeShaders();
    static bool get_supportsInstancing();
    static bool get_supportsSparseTextures();
    static int32_t get_supportedRenderTargetCount();
    static bool get_usesReversedZBuffer();
    static bool SupportsRenderTextureFormat(int32_t format);
    static bool SupportsTextureFormat(int32_t format);
    static int32_t get_npotSupport();
    static managed::String* get_deviceUniqueIdentifier();
    static managed::String* get_deviceName();
    static managed::String* get_deviceModel();
    static bool get_supportsAccelerometer();
    static bool get_supportsGyroscope();
    static bool get_supportsLocationService();
    static bool get_supportsVibration();
    static bool get_supportsAudio();
    static int32_t get_deviceType();
    static int32_t get_maxTextureSize();
    static int32_t get_maxCubemapSize();
};

// The value records, Screen, Cursor, TouchScreenKeyboard and SystemInfo in "QuarnEngine.dll"
// (once); Input is registered with the module classes, Display with the native entry points.
void RegisterInputApiClasses();
} // namespace QuarnEngine
