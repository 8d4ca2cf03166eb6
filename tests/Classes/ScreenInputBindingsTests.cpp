// The screen, input, keyboard and system-information calls driven through the managed API's
// forwarders (QuarnEngine::Input, Screen, Display, Cursor, TouchScreenKeyboard, SystemInfo),
// which resolve each call by name and signature as scripts do.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Classes/AppDelegateAccess.h"
#include "Classes/DeferredPlatformEvents.h"
#include "Classes/GameControllers.h"
#include "Classes/MotionSensors.h"
#include "Classes/ScreenInputBindings.h"
#include "Classes/ScreenManagerIOS.h"
#include "Classes/TouchInput.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/object/GameManager.h"
#include "engine/player/input/InputManager.h"
#include "engine/player/input/JoystickRegistry.h"
#include "engine/player/input/KeyNames.h"
#include "engine/player/input/MouseEmulation.h"
#include "engine/scripting/api/EngineRecords.h"
#include "engine/scripting/api/Input.h"
#include "engine/scripting/api/NativeEntryPoints.h"
#include "platform/managed/Runtime.h"
#include "platform/pal/TextInput.h"
#include "platform/pal/Touches.h"
#include "platform/pal/View.h"
#include "platform/pal/Window.h"
#include "platform/pal/testing/ScriptedGameControllers.h"
#include "tests/Classes/PlatformScriptingTestSupport.h"

namespace screeninputbindingstests
{
using platformscriptingtest::RaisedBy;
using platformscriptingtest::Utf8;
using QuarnEngine::Input;
using QuarnEngine::Screen;
using QuarnEngine::SystemInfo;

managed::Ref<managed::String> Str(const char* text)
{
    return managed::String::NewUTF8(text);
}

class TestAppDelegate : public QuarnAppDelegate
{
public:
    explicit TestAppDelegate(pal::View* view) : m_View(view) {}
    pal::View* MainView() const override { return m_View; }

private:
    pal::View* m_View;
};

class ScreenInputBindingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platformscriptingtest::StartScripting();
        QuarnEngine::RegisterInputApiClasses();
        RegisterScreenBindings();
        RegisterInputBindings();
        RegisterSystemInfoBindings();
        SetManagerPtr(kInputManagerSlot, &input);
        ClearAccelerationEvents();
    }
    void TearDown() override
    {
        SetManagerPtr(kInputManagerSlot, nullptr);
        ClearAccelerationEvents();
        managed::CollectGarbage();
    }
    InputManager input{kMemDefault};
};

struct KeyCase
{
    int32_t key;
    bool raises;
};

TEST_F(ScreenInputBindingsTest, KeyCodesAreCheckedBeforeTheStateIsRead)
{
    const KeyCase cases[] = {{0, false}, {1, false}, {569, false}, {570, true}, {-1, true}, {100000, true}};
    for (const KeyCase& c : cases)
    {
        typedef bool (*ByCode)(int32_t);
        const ByCode queries[] = {&Input::GetKey, &Input::GetKeyDown, &Input::GetKeyUp};
        for (ByCode query : queries)
        {
            platformscriptingtest::Raised r = RaisedBy([&] { (void)query(c.key); });
            EXPECT_EQ(r.any, c.raises) << c.key;
            if (c.raises)
            {
                EXPECT_EQ(r.name, "ArgumentException");
                EXPECT_EQ(r.message, "Invalid KeyCode enum.");
            }
        }
    }
}

TEST_F(ScreenInputBindingsTest, KeyStateByCodeAndByNameFollowsTheFrame)
{
    const int32_t space = KeyNameToCode("space");
    ASSERT_NE(space, 0);
    input.SetKeyState(space, true);
    EXPECT_TRUE(Input::GetKey(space));
    EXPECT_TRUE(Input::GetKeyDown(space));
    EXPECT_FALSE(Input::GetKeyUp(space));
    EXPECT_TRUE(Input::GetKeyDown(Str("space").Get()));
    EXPECT_TRUE(Input::get_anyKey());
    EXPECT_TRUE(Input::get_anyKeyDown());
    input.NewInputFrame();
    EXPECT_TRUE(Input::GetKey(Str("space").Get()));
    EXPECT_FALSE(Input::GetKeyDown(space));
    EXPECT_FALSE(Input::get_anyKeyDown());
    input.SetKeyState(space, false);
    EXPECT_TRUE(Input::GetKeyUp(Str("space").Get()));
    EXPECT_FALSE(Input::GetKey(space));

    platformscriptingtest::Raised r = RaisedBy([] { Input::GetKey(Str("no such key").Get()); });
    EXPECT_EQ(r.name, "ArgumentException");
    EXPECT_EQ(r.message, "Input Key named: no such key is unknown");
    r = RaisedBy([] { Input::GetKeyUp(static_cast<managed::String*>(nullptr)); });
    EXPECT_EQ(r.message, "Input Key named:  is unknown");
}

TEST_F(ScreenInputBindingsTest, MouseButtonsAreKeysFrom323)
{
    for (int32_t button : {-1, 7})
    {
        platformscriptingtest::Raised r = RaisedBy([&] { Input::GetMouseButtonDown(button); });
        EXPECT_EQ(r.name, "ArgumentException") << button;
        EXPECT_EQ(r.message, "Invalid mouse button index.") << button;
    }
    input.SetKeyState(329, true);
    EXPECT_TRUE(Input::GetMouseButtonDown(6));
    EXPECT_TRUE(Input::GetMouseButton(6));
    EXPECT_FALSE(Input::GetMouseButtonDown(5));
    input.SetMousePosition(12.0f, 34.0f);
    QuarnEngine::Vector3 p = Input::get_mousePosition();
    EXPECT_EQ(p.x, 12.0f);
    EXPECT_EQ(p.y, 34.0f);
    EXPECT_EQ(p.z, 0.0f);
    EXPECT_FALSE(Input::get_mousePresent());
}

TEST_F(ScreenInputBindingsTest, AccelerationSamplesAndTheirIndexCheck)
{
    AddAccelerationSample(Vector3f(1.0f, 2.0f, 3.0f), 0.5);
    AddAccelerationSample(Vector3f(-1.0f, 0.0f, 0.25f), 0.6);
    ASSERT_EQ(Input::get_accelerationEventCount(), 2);
    QuarnEngine::AccelerationEvent second = Input::GetAccelerationEvent(1);
    EXPECT_EQ(second.m_Acceleration.x, -1.0f);
    EXPECT_EQ(second.m_Acceleration.z, 0.25f);
    for (int32_t index : {-1, 2})
    {
        platformscriptingtest::Raised r = RaisedBy([&] { Input::GetAccelerationEvent(index); });
        EXPECT_EQ(r.name, "ArgumentException");
        EXPECT_EQ(r.message, "Index out of bounds.");
    }
    // A count read before the queue was consumed no longer admits its last index.
    int32_t count = Input::get_accelerationEventCount();
    ClearAccelerationEvents();
    EXPECT_EQ(RaisedBy([&] { Input::GetAccelerationEvent(count - 1); }).message, "Index out of bounds.");
}

// The sensor thread appends and clears while a script reads count and samples: every read is
// either a whole sample or the bounds error, never memory past the queue.
TEST_F(ScreenInputBindingsTest, SamplesAppendedFromTheSensorThreadWhileScriptsRead)
{
    std::atomic<bool> stop{false};
    std::thread sensor([&] {
        for (int i = 0; !stop.load(); ++i)
        {
            AddAccelerationSample(Vector3f(float(i), 1.0f, 2.0f), i * 0.01);
            if (i % 50 == 49)
                ClearAccelerationEvents();
        }
    });
    int whole = 0, refused = 0;
    for (long i = 0; whole + refused < 2000 && i < 50000000; ++i)
    {
        int32_t count = Input::get_accelerationEventCount();
        if (count == 0)
            continue;
        try
        {
            QuarnEngine::AccelerationEvent e = Input::GetAccelerationEvent(count - 1);
            EXPECT_EQ(e.m_Acceleration.y, 1.0f);
            ++whole;
        }
        catch (const managed::ManagedExceptionThrow&)
        {
            ++refused;
        }
    }
    stop = true;
    sensor.join();
    EXPECT_GT(whole + refused, 0);
}

// A 400x300-point window whose main view takes the touches.
class TouchBindingsTest : public ScreenInputBindingsTest
{
protected:
    void SetUp() override
    {
        ScreenInputBindingsTest::SetUp();
        window.AddSubview(&mainView);
        SetQuarnAppDelegate(&delegate);
        ResetScreenStateForTests();
        SetScreenSize(800, 600);
        TouchInputHooks& hooks = GetTouchInputHooks();
        hooks.simulateMouse = [] {};
        hooks.pollGameControllers = [] {};
        hooks.clearAccelerationBuffer = [] {};
        InstallTouchHandler();
        StartTouchInput();
    }
    void TearDown() override
    {
        pal::GetTouchTracker().CancelAll(0.0);
        pal::SetTouchHandler(nullptr);
        ResetTouchInput();
        ResetTouchInputHooks();
        SetQuarnAppDelegate(nullptr);
        ResetScreenStateForTests();
        ScreenInputBindingsTest::TearDown();
    }
    pal::Window window{pal::MakeRect(0, 0, 400, 300)};
    pal::View mainView{pal::MakeRect(0, 0, 400, 300)};
    TestAppDelegate delegate{&mainView};
};

TEST_F(TouchBindingsTest, TouchesAreCopiedWholeAndTheCountBoundsTheIndex)
{
    EXPECT_EQ(Input::get_touchCount(), 0);
    EXPECT_EQ(RaisedBy([] { Input::GetTouch(0); }).message, "Index out of bounds.");
    pal::GetTouchTracker().FingerDown(7, window, pal::Point{100, 100}, 0.5, 1.0);
    UpdateTouchesForFrame();
    ASSERT_EQ(Input::get_touchCount(), 1);
    ::Touch native;
    ASSERT_TRUE(GetTouch(0, native));
    QuarnEngine::Touch t = Input::GetTouch(0);
    EXPECT_EQ(0, std::memcmp(&t, &native, sizeof(t)));
    EXPECT_EQ(t.m_Phase, int32_t(QuarnEngine::TouchPhase::Began));
    platformscriptingtest::Raised r = RaisedBy([] { Input::GetTouch(1); });
    EXPECT_EQ(r.name, "ArgumentException");
    EXPECT_EQ(r.message, "Index out of bounds.");
    EXPECT_TRUE(Input::get_touchSupported());
}

// The whole path a script sees: a finger through the touch tracker and the frame's touch update
// into the emulated mouse, read back through the scripting API, while the script switches
// `simulateMouseWithTouches` off mid-touch. The button goes up when the finger lifts or the
// window loses the focus (the tracker cancels the touch), and "Fire1" (mouse 0) with it.
TEST_F(TouchBindingsTest, AMouseButtonAFingerHeldGoesUpWhenItEndsThoughTheScriptSwitchedTheEmulationOff)
{
    const MouseEmulationHooks saved = GetMouseEmulationHooks();
    InstallTouchMouseEmulationHooks();
    GetTouchInputHooks().simulateMouse = [] { GetInputManager().SimulateMouseWithTouches(0); };
    const struct Row
    {
        const char* label;
        bool cancelled; // the focus goes; otherwise the finger lifts
    } kRows[] = {{"the finger lifts", false}, {"the window loses the focus", true}};
    double now = 10.0;
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.label);
        ResetMouseEmulationState();
        input.ResetInput();
        Input::set_simulateMouseWithTouches(true);
        auto frame = [&] {
            input.NewInputFrame();
            now += 1.0 / 60.0;
            UpdateTouchesForFrame();
        };
        pal::GetTouchTracker().FingerDown(3, window, pal::Point{120, 80}, 1.0, now);
        frame();
        EXPECT_TRUE(Input::GetMouseButton(0));
        EXPECT_TRUE(Input::GetButton(Str("Fire1").Get()));
        Input::set_simulateMouseWithTouches(false);
        pal::GetTouchTracker().FingerMoved(3, pal::Point{130, 90}, 1.0, now);
        frame();
        EXPECT_TRUE(Input::GetMouseButton(0)) << "the emulation leaves the key as it was";
        if (row.cancelled)
            pal::GetTouchTracker().CancelAll(now);
        else
            pal::GetTouchTracker().FingerUp(3, pal::Point{130, 90}, now);
        frame();
        frame();
        EXPECT_FALSE(Input::GetMouseButton(0));
        EXPECT_FALSE(Input::GetButton(Str("Fire1").Get()));
        EXPECT_FALSE(Input::get_anyKey());
    }
    Input::set_simulateMouseWithTouches(true);
    ResetMouseEmulationState();
    SetMouseEmulationHooks(saved);
}

class ScreenBindingsTest : public ScreenInputBindingsTest
{
protected:
    void SetUp() override
    {
        ScreenInputBindingsTest::SetUp();
        ResetScreenStateForTests();
        InstallScreenManagerIPhone();
        CreateScreenManager();
    }
    void TearDown() override
    {
        DestroyScreenManager();
        GetScreenManagerHooks() = ScreenManagerHooks();
        ResetScreenStateForTests();
        ScreenInputBindingsTest::TearDown();
    }
};

TEST_F(ScreenBindingsTest, FullScreenRequestIsRecordedOnlyWhenItDiffers)
{
    ScreenManager& screen = GetScreenManager();
    ASSERT_FALSE(Screen::get_fullScreen());
    Screen::set_fullScreen(false); // equal to the current state: nothing pending
    EXPECT_EQ(screen.GetPendingFullscreen(), -1);
    Screen::set_fullScreen(true);
    EXPECT_EQ(screen.GetPendingFullscreen(), 1);
    Screen::set_fullScreen(true); // equal to the pending request
    EXPECT_EQ(screen.GetPendingFullscreen(), 1);
    Screen::set_fullScreen(false);
    EXPECT_EQ(screen.GetPendingFullscreen(), 0);
}

TEST_F(ScreenBindingsTest, SizesOrientationBitsAndDisplays)
{
    SetScreenSize(640, 480);
    EXPECT_EQ(Screen::get_width(), 640);
    EXPECT_EQ(Screen::get_height(), 480);
    Screen::set_autorotateToLandscapeLeft(true);
    EXPECT_TRUE(Screen::get_autorotateToLandscapeLeft());
    EXPECT_EQ(GetScreenManager().GetAllowedAutorotationMask() & 4, 4);
    EXPECT_FALSE(Screen::get_autorotateToPortraitUpsideDown());
    Screen::set_autorotateToLandscapeLeft(false);
    EXPECT_FALSE(Screen::get_autorotateToLandscapeLeft());
    QuarnEngine::Resolution current = Screen::get_currentResolution();
    ScreenResolution native = GetScreenManager().GetCurrentResolution();
    EXPECT_EQ(current.m_Width, native.width);
    EXPECT_EQ(current.m_Height, native.height);
    EXPECT_EQ(QuarnEngine::Cursor::get_lockState(), 0);

    int32_t rx = 5, ry = 5;
    EXPECT_EQ(QuarnEngine::Display::RelativeMouseAtImpl(10, 20, &rx, &ry), 0);
    EXPECT_EQ(rx, 0);
    EXPECT_EQ(ry, 0);
}

TEST_F(ScreenInputBindingsTest, JoystickNamesListControllersThenSlots)
{
    pal::ScriptedGameControllers pads;
    pal::GameControllerState pad;
    pad.info.vendorName = "Pad One";
    pad.info.extended = true;
    pads.pads.push_back(pad);
    pal::SetGameControllerService(&pads);
    ResetGameControllersForTests();
    JoystickRegistry::SetControllerNamesQuery(&GetControllerNames);
    GetJoystickRegistry().FindOrAdd("tracked stick", true);
    GetJoystickRegistry().FindOrAdd("gone stick", true);
    GetJoystickRegistry().SetConnected("gone stick", false);

    dynamic_array<core::string> controllers(kMemTempAlloc);
    GetControllerNames(controllers);
    managed::Array* names = Input::GetJoystickNames();
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(names->GetLength(), uint64_t(controllers.size() + GetJoystickRegistry().GetEntryCount()));
    ASSERT_GE(controllers.size(), 1u);
    EXPECT_EQ(Utf8(static_cast<managed::String*>(names->GetRef(0))), controllers[0].c_str());
    const size_t slots = controllers.size() + size_t(GetJoystickRegistry().GetEntryCount());
    EXPECT_EQ(Utf8(static_cast<managed::String*>(names->GetRef(int64_t(slots - 1)))), "");
    GetJoystickRegistry().SetConnected("gone stick", true);
    pal::SetGameControllerService(nullptr);
    ResetGameControllersForTests();
}

// A keyboard whose native record is gone answers false and empty text instead of raising.
class KeyboardBindingsTest : public ScreenInputBindingsTest
{
protected:
    void SetUp() override
    {
        ScreenInputBindingsTest::SetUp();
        window.AddSubview(&mainView);
        SetQuarnAppDelegate(&delegate);
        pal::SetKeyboardReferenceView(&mainView);
    }
    void TearDown() override
    {
        pal::SetKeyboardReferenceView(nullptr);
        SetQuarnAppDelegate(nullptr);
        ScreenInputBindingsTest::TearDown();
    }
    pal::Window window{pal::MakeRect(0, 0, 375, 667)};
    pal::View mainView{pal::MakeRect(0, 0, 375, 667)};
    TestAppDelegate delegate{&mainView};
};

TEST_F(KeyboardBindingsTest, DestroyedKeyboardAnswersFalseAndEmptyText)
{
    managed::Ref<QuarnEngine::TouchScreenKeyboard> keyboard = QuarnEngine::TouchScreenKeyboard::Open(
        Str("hello").Get(), 0, true, false, false, false, Str("hint").Get());
    ASSERT_NE(keyboard->m_Ptr, 0);
    keyboard->Destroy();
    EXPECT_EQ(keyboard->m_Ptr, 0);
    EXPECT_EQ(Utf8(keyboard->get_text()), "");
    EXPECT_FALSE(keyboard->get_active());
    EXPECT_FALSE(keyboard->get_done());
    EXPECT_FALSE(keyboard->get_wasCanceled());
    keyboard->set_text(Str("ignored").Get());
    keyboard->set_active(true);
    keyboard->Destroy(); // a second destroy does nothing
    QuarnEngine::Vector2 selection = keyboard->GetSelection();
    EXPECT_EQ(selection.x, 0.0f);
    EXPECT_EQ(selection.y, 0.0f);
}

// A field polls its keyboard's text every frame: while the text is unchanged each read hands
// back the string of the read before, and a change is read as a new string of the new text.
TEST_F(KeyboardBindingsTest, UnchangedTextIsHandedBackAsTheSameString)
{
    managed::Ref<QuarnEngine::TouchScreenKeyboard> keyboard = QuarnEngine::TouchScreenKeyboard::Open(
        Str("hello").Get(), 0, true, false, false, false, Str("hint").Get());
    ProcessKeyboardShowRequest();
    managed::Ref<managed::String> first = keyboard->get_text();
    ASSERT_TRUE(first);
    EXPECT_EQ(Utf8(first.Get()), "hello");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(keyboard->get_text(), first.Get()) << "read " << i;
    keyboard->set_text(Str("hello world").Get());
    managed::Ref<managed::String> changed = keyboard->get_text();
    EXPECT_NE(changed.Get(), first.Get());
    EXPECT_EQ(Utf8(changed.Get()), "hello world");
    EXPECT_EQ(keyboard->get_text(), changed.Get());
    EXPECT_EQ(Utf8(first.Get()), "hello") << "a string handed out is never changed";
    keyboard->Destroy();
    EXPECT_EQ(Utf8(keyboard->get_text()), "");
}

// SystemInfo on a capability record the test fills.
class SystemInfoBindingsTest : public ScreenInputBindingsTest
{
protected:
    void SetUp() override
    {
        ScreenInputBindingsTest::SetUp();
        GetGraphicsCaps().ResetToDefaults();
        GetSystemInfoHooks() = SystemInfoHooks();
        m_Mode = GetGfxThreadingMode();
    }
    void TearDown() override
    {
        GetGraphicsCaps().ResetToDefaults();
        GetSystemInfoHooks() = SystemInfoHooks();
        SetGfxThreadingMode(m_Mode);
        ScreenInputBindingsTest::TearDown();
    }
    GfxThreadingMode m_Mode = kGfxThreadingModeDirect;
};

TEST_F(SystemInfoBindingsTest, FormatIndicesAreCheckedAndReadFromTheirTables)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.supportsTextureFormat[63] = true;
    caps.supportsRenderTextureFormat[25] = true;
    EXPECT_TRUE(SystemInfo::SupportsTextureFormat(63));
    EXPECT_FALSE(SystemInfo::SupportsTextureFormat(62));
    EXPECT_TRUE(SystemInfo::SupportsRenderTextureFormat(25));
    EXPECT_FALSE(SystemInfo::SupportsRenderTextureFormat(0));
    for (int32_t format : {0, 64, -1})
    {
        platformscriptingtest::Raised r = RaisedBy([&] { SystemInfo::SupportsTextureFormat(format); });
        EXPECT_EQ(r.name, "ArgumentException");
        EXPECT_EQ(r.message, "Failed SupportsTextureFormat; format is not a valid TextureFormat") << format;
    }
    for (int32_t format : {26, -1})
    {
        platformscriptingtest::Raised r = RaisedBy([&] { SystemInfo::SupportsRenderTextureFormat(format); });
        EXPECT_EQ(r.message, "Failed SupportsRenderTextureFormat; format is not a valid RenderTextureFormat")
            << format;
    }
}

TEST_F(SystemInfoBindingsTest, FeatureBitsThreadingModeAndDeviceTexts)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.shaderCaps = (1u << 10) | (1u << 14);
    caps.rendererString = "Test Renderer";
    caps.vendorString = "Test Vendor";
    caps.maxTextureSize = 4096;
    EXPECT_TRUE(SystemInfo::get_supports2DArrayTextures());
    EXPECT_FALSE(SystemInfo::get_supportsInstancing());
    EXPECT_FALSE(SystemInfo::get_supportsCubemapArrayTextures());
    EXPECT_TRUE(SystemInfo::get_supportsComputeShaders());
    caps.shaderCaps = (1u << 11) | (1u << 13);
    EXPECT_TRUE(SystemInfo::get_supportsInstancing());
    EXPECT_TRUE(SystemInfo::get_supportsCubemapArrayTextures());
    EXPECT_EQ(Utf8(SystemInfo::get_graphicsDeviceName()), "Test Renderer");
    EXPECT_EQ(Utf8(SystemInfo::get_graphicsDeviceVendor()), "Test Vendor");
    EXPECT_EQ(SystemInfo::get_maxTextureSize(), 4096);

    SetGfxThreadingMode(kGfxThreadingModeMultiThreaded);
    EXPECT_TRUE(SystemInfo::get_graphicsMultiThreaded());
    SetGfxThreadingMode(kGfxThreadingModeSingleThreaded);
    EXPECT_FALSE(SystemInfo::get_graphicsMultiThreaded());

    EXPECT_EQ(SystemInfo::get_deviceType(), 1);
    EXPECT_EQ(SystemInfo::get_operatingSystemFamily(), 0);
    EXPECT_TRUE(SystemInfo::get_supportsAccelerometer());
    EXPECT_TRUE(SystemInfo::get_supportsAudio());
    EXPECT_FALSE(Utf8(SystemInfo::get_processorType()).empty());
    EXPECT_GT(SystemInfo::get_processorCount(), 0);
}

TEST_F(SystemInfoBindingsTest, MotionVectorsNeedTheSettingsHookAndFormat13)
{
    GetGraphicsCaps().supportsRenderTextureFormat[13] = true;
    EXPECT_FALSE(SystemInfo::get_supportsMotionVectors()); // no graphics settings yet
    GetSystemInfoHooks().motionVectorShaderSupported = [] { return true; };
    EXPECT_TRUE(SystemInfo::get_supportsMotionVectors());
    GetGraphicsCaps().supportsRenderTextureFormat[13] = false;
    EXPECT_FALSE(SystemInfo::get_supportsMotionVectors());
    // No build settings: no shadows, whatever the device offers.
    EXPECT_FALSE(SystemInfo::get_supportsShadows());
    EXPECT_FALSE(SystemInfo::get_supportsRawShadowDepthSampling());
}

// Every forwarder resolves its call by name and by the exact function type; a member whose
// type differs from the registered call's raises MissingMethodException here.
TEST_F(ScreenBindingsTest, EveryForwarderReachesItsCallWithTheSameType)
{
    using namespace QuarnEngine;
    managed::Ref<managed::String> axis = Str("Horizontal");
    platformscriptingtest::Raised r = RaisedBy([&] {
        (void)Screen::get_resolutions(), (void)Screen::get_currentResolution(), (void)Screen::get_dpi();
        Screen::SetResolution(320, 240, false, 60);
        Screen::set_autorotateToPortrait(Screen::get_autorotateToPortrait());
        Screen::set_autorotateToPortraitUpsideDown(Screen::get_autorotateToPortraitUpsideDown());
        Screen::set_autorotateToLandscapeRight(Screen::get_autorotateToLandscapeRight());
        Screen::set_orientation(Screen::get_orientation());
        Screen::set_sleepTimeout(Screen::get_sleepTimeout());
        (void)Input::GetAxis(axis.Get()), (void)Input::GetAxisRaw(axis.Get());
        (void)Input::GetButton(axis.Get()), (void)Input::GetButtonDown(axis.Get()), (void)Input::GetButtonUp(axis.Get());
        (void)Input::GetMouseButtonUp(0), (void)Input::get_mouseScrollDelta(), (void)Input::get_inputString();
        Input::ResetInputAxes();
        Input::set_simulateMouseWithTouches(Input::get_simulateMouseWithTouches());
        Input::set_compensateSensors(Input::get_compensateSensors());
        (void)Input::get_acceleration(), (void)Input::get_touchPressureSupported(), (void)Input::get_stylusTouchSupported();
        Input::set_multiTouchEnabled(Input::get_multiTouchEnabled());
        (void)Input::get_deviceOrientation();
        Input::set_imeCompositionMode(Input::get_imeCompositionMode());
        (void)Input::get_compositionString(), (void)Input::get_imeIsSelected();
        Input::set_compositionCursorPos(Input::get_compositionCursorPos());
        Input::set_backButtonLeavesApp(Input::get_backButtonLeavesApp());
        TouchScreenKeyboard::set_hideInput(false);
        (void)SystemInfo::get_batteryLevel(), (void)SystemInfo::get_batteryStatus(), (void)SystemInfo::get_operatingSystem();
        (void)SystemInfo::get_processorFrequency(), (void)SystemInfo::get_systemMemorySize();
        (void)SystemInfo::get_graphicsMemorySize(), (void)SystemInfo::get_graphicsDeviceID();
        (void)SystemInfo::get_graphicsDeviceVendorID(), (void)SystemInfo::get_graphicsDeviceType();
        (void)SystemInfo::get_graphicsUVStartsAtTop(), (void)SystemInfo::get_graphicsDeviceVersion();
        (void)SystemInfo::get_graphicsShaderLevel(), (void)SystemInfo::get_supportsRenderToCubemap();
        (void)SystemInfo::get_supportsImageEffects(), (void)SystemInfo::get_supports3DTextures();
        (void)SystemInfo::get_supports3DRenderTextures(), (void)SystemInfo::get_copyTextureSupport();
        (void)SystemInfo::get_supportsSparseTextures(), (void)SystemInfo::get_supportedRenderTargetCount();
        (void)SystemInfo::get_usesReversedZBuffer(), (void)SystemInfo::get_npotSupport();
        (void)SystemInfo::get_deviceUniqueIdentifier(), (void)SystemInfo::get_deviceName();
        (void)SystemInfo::get_deviceModel(), (void)SystemInfo::get_supportsGyroscope();
        (void)SystemInfo::get_supportsLocationService(), (void)SystemInfo::get_supportsVibration();
        (void)SystemInfo::get_maxCubemapSize();
    });
    EXPECT_FALSE(r.any) << r.nameSpace << "." << r.name << ": " << r.message;
    // The requested resolution went to the screen manager as a pending request.
    EXPECT_EQ(GetScreenManager().GetPendingWidth(), 320);
    EXPECT_EQ(GetScreenManager().GetPendingHeight(), 240);
}
} // namespace screeninputbindingstests
