#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/InputManager.h"
#include "engine/player/input/TimeManager.h"
#include "tests/engine/player/PlayerTestSupport.h"

namespace input_manager_tests_ns {

namespace
{
const int32_t kRight = 275, kLeft = 276, kLeftCtrl = 306, kSpace = 32;

class InputManagerTest : public ::testing::Test
{
protected:
    void Frame(float dt)
    {
        input.ProcessInputWithDeltaTime(dt);
        input.NewInputFrame();
    }
    const InputAxis& Axis(size_t i) const { return input.GetAxes()[i]; }
    InputManager input{kMemDefault};
};

TEST_F(InputManagerTest, DefaultAxes)
{
    const struct
    {
        const char* name;
        int32_t type, positive, altPositive, negative, altNegative;
        float gravity, dead, sensitivity;
        bool snap, invert;
        int32_t axis;
    } kExpected[] = {
        {"Horizontal", 0, 275, 100, 276, 97, 3, 0.001f, 3, true, false, 0},
        {"Vertical", 0, 273, 119, 274, 115, 3, 0.001f, 3, true, false, 0},
        {"Fire1", 0, 306, 323, 0, 0, 1000, 0.001f, 1000, false, false, 0},
        {"Fire2", 0, 308, 324, 0, 0, 1000, 0.001f, 1000, false, false, 0},
        {"Fire3", 0, 304, 325, 0, 0, 1000, 0.001f, 1000, false, false, 0},
        {"Jump", 0, 32, 0, 0, 0, 1000, 0.001f, 1000, false, false, 0},
        {"Mouse X", 1, 0, 0, 0, 0, 0, 0, 0.1f, false, false, 0},
        {"Mouse Y", 1, 0, 0, 0, 0, 0, 0, 0.1f, false, false, 1},
        {"Mouse ScrollWheel", 1, 0, 0, 0, 0, 0, 0, 0.1f, false, false, 2},
        {"Horizontal", 2, 0, 0, 0, 0, 0, 0.19f, 1, false, false, 0},
        {"Vertical", 2, 0, 0, 0, 0, 0, 0.19f, 1, false, true, 1},
        {"Fire1", 0, 330, 0, 0, 0, 1000, 0.001f, 1000, false, false, 0},
        {"Fire2", 0, 331, 0, 0, 0, 1000, 0.001f, 1000, false, false, 0},
        {"Fire3", 0, 332, 0, 0, 0, 1000, 0.001f, 1000, false, false, 0},
        {"Jump", 0, 333, 0, 0, 0, 1000, 0.001f, 1000, false, false, 0},
        {"Submit", 0, 13, 330, 0, 0, 1000, 0.001f, 1000, false, false, 0},
        {"Submit", 0, 271, 32, 0, 0, 1000, 0.001f, 1000, false, false, 0},
        {"Cancel", 0, 27, 331, 0, 0, 1000, 0.001f, 1000, false, false, 0},
    };
    ASSERT_EQ(input.GetAxes().size(), 18u);
    for (size_t i = 0; i < 18; ++i)
    {
        const auto& e = kExpected[i];
        const InputAxis& a = Axis(i);
        SCOPED_TRACE(i);
        EXPECT_STREQ(a.m_Name.c_str(), e.name);
        EXPECT_EQ(a.GetNameHash(), InputAxisNameHash(e.name, std::strlen(e.name)));
        EXPECT_TRUE(a.descriptiveName.empty());
        EXPECT_EQ(a.type, e.type);
        EXPECT_EQ(a.m_PositiveKey, e.positive);
        EXPECT_EQ(a.m_AltPositiveKey, e.altPositive);
        EXPECT_EQ(a.m_NegativeKey, e.negative);
        EXPECT_EQ(a.m_AltNegativeKey, e.altNegative);
        EXPECT_EQ(a.gravity, e.gravity);
        EXPECT_EQ(a.dead, e.dead);
        EXPECT_EQ(a.sensitivity, e.sensitivity);
        EXPECT_EQ(a.snap, e.snap);
        EXPECT_EQ(a.invert, e.invert);
        EXPECT_EQ(a.axis, e.axis);
        EXPECT_EQ(a.joyNum, 0);
    }
    EXPECT_TRUE(input.GetSimulateMouseWithTouches());
    EXPECT_FALSE(input.GetQuitRequested());
}

TEST(InputAxisHash, Fnv1a)
{
    // Published FNV-1a 32-bit values.
    EXPECT_EQ(InputAxisNameHash("", 0), 0x811c9dc5u);
    EXPECT_EQ(InputAxisNameHash("a", 1), 0xe40c292cu);
    EXPECT_EQ(InputAxisNameHash("foobar", 6), 0xbf9cf968u);
}

TEST_F(InputManagerTest, ResetRestoresDefaultsAndEmptiesComposition)
{
    input.GetAxes().clear();
    input.GetAxes().emplace_back("Custom");
    input.SetCompositionString("ka");
    input.Reset();
    EXPECT_TRUE(input.GetCompositionString().empty());
    InputManager fresh(kMemDefault);
    ASSERT_EQ(input.GetAxes().size(), fresh.GetAxes().size());
    for (size_t i = 0; i < fresh.GetAxes().size(); ++i)
    {
        EXPECT_EQ(input.GetAxes()[i].m_Name, fresh.GetAxes()[i].m_Name);
        EXPECT_EQ(input.GetAxes()[i].m_PositiveKey, fresh.GetAxes()[i].m_PositiveKey);
    }
}

TEST_F(InputManagerTest, StoredVersionOneGainsSubmitAndCancel)
{
    input.GetAxes().resize(15); // as read: the fifteen older axes only
    input.OnReadStoredVersion(2);
    EXPECT_EQ(input.GetAxes().size(), 15u);
    input.OnReadStoredVersion(1);
    ASSERT_EQ(input.GetAxes().size(), 18u);
    EXPECT_STREQ(Axis(15).m_Name.c_str(), "Submit");
    EXPECT_STREQ(Axis(16).m_Name.c_str(), "Submit");
    EXPECT_STREQ(Axis(17).m_Name.c_str(), "Cancel");
    EXPECT_EQ(Axis(16).m_PositiveKey, 271);
    input.OnReadStoredVersion(0);
    EXPECT_EQ(input.GetAxes().size(), 21u);
}

TEST_F(InputManagerTest, KeyEdgesAndPressReleaseInsideOneFrame)
{
    input.SetKeyState(kLeftCtrl, true);
    input.SetKeyState(kLeftCtrl, false);
    EXPECT_TRUE(input.GetKeyDown(kLeftCtrl));
    EXPECT_TRUE(input.GetKeyUp(kLeftCtrl));
    EXPECT_TRUE(input.GetKey(kLeftCtrl));
    EXPECT_TRUE(input.GetAnyKey());
    EXPECT_TRUE(input.GetAnyKeyDown());
    EXPECT_TRUE(input.GetButton("Fire1"));
    EXPECT_TRUE(input.GetButtonDown("Fire1"));
    EXPECT_TRUE(input.GetButtonUp("Fire1"));
    input.ProcessInputWithDeltaTime(0.0005f);
    EXPECT_FLOAT_EQ(input.GetAxis("Fire1"), 0.5f); // moved toward 1 for that frame
    input.NewInputFrame();
    EXPECT_FALSE(input.GetKey(kLeftCtrl));
    EXPECT_FALSE(input.GetKeyDown(kLeftCtrl));
    EXPECT_FALSE(input.GetKeyUp(kLeftCtrl));
    EXPECT_FALSE(input.GetAnyKey());

    // Held across frames: down only in the first, up only after release.
    input.SetKeyState(kSpace, true);
    EXPECT_TRUE(input.GetKeyDown(kSpace));
    input.NewInputFrame();
    input.SetKeyState(kSpace, true);
    EXPECT_FALSE(input.GetKeyDown(kSpace));
    EXPECT_TRUE(input.GetKey(kSpace));
    EXPECT_TRUE(input.GetAnyKey());
    EXPECT_FALSE(input.GetAnyKeyDown());
    input.SetKeyState(kSpace, false);
    EXPECT_TRUE(input.GetKeyUp(kSpace));
    EXPECT_FALSE(input.GetKeyUp(kSpace + 1));

    // Mouse button b is key 323 + b; key 0 and codes outside the table read false.
    input.SetKeyState(324, true);
    EXPECT_TRUE(input.GetMouseButton(1));
    EXPECT_TRUE(input.GetMouseButtonDown(1));
    EXPECT_FALSE(input.GetMouseButton(7));
    EXPECT_FALSE(input.GetKey(0));
    EXPECT_FALSE(input.GetKey(570));
    EXPECT_FALSE(input.GetKey(-1));
}

TEST_F(InputManagerTest, KeyCodesOutsideTheTableAreRefused)
{
    LogCapture log;
    input.SetKeyState(570, true);
    input.SetKeyState(-1, true);
    input.SetKeyState(100000, false);
    ASSERT_EQ(log.entries.size(), 3u);
    EXPECT_EQ(log.entries[0].message, "Key code 570 is out of range; key state not changed.");
    EXPECT_EQ(log.entries[0].type, LogType_Error);
    EXPECT_FALSE(input.GetAnyKey());
    EXPECT_FALSE(input.GetAnyKeyDown());
    input.SetKeyState(569, true);
    EXPECT_TRUE(input.GetKey(569));
}

TEST_F(InputManagerTest, HorizontalRampsFallsAndSnaps)
{
    const float dt = 0.05f;
    input.SetKeyState(kRight, true);
    float expected = 0.0f;
    for (int frame = 0; frame < 6; ++frame)
    {
        Frame(dt);
        expected = std::fmin(expected + 3.0f * dt, 1.0f);
        EXPECT_NEAR(input.GetAxis("Horizontal"), expected, 1e-6) << frame;
        EXPECT_EQ(input.GetAxisRaw("Horizontal"), 1.0f);
    }
    Frame(dt); // 0.35 s in: capped
    EXPECT_EQ(input.GetAxis("Horizontal"), 1.0f);

    input.SetKeyState(kRight, false);
    Frame(dt);
    EXPECT_NEAR(input.GetAxis("Horizontal"), 1.0f - 3.0f * dt, 1e-6);
    EXPECT_EQ(input.GetAxisRaw("Horizontal"), 0.0f);
    Frame(dt);
    EXPECT_NEAR(input.GetAxis("Horizontal"), 1.0f - 6.0f * dt, 1e-6);

    // Opposite direction while positive: snaps to 0 in that frame.
    input.SetKeyState(kLeft, true);
    Frame(dt);
    EXPECT_EQ(input.GetAxis("Horizontal"), 0.0f);
    EXPECT_EQ(input.GetAxisRaw("Horizontal"), -1.0f);
    Frame(dt);
    EXPECT_NEAR(input.GetAxis("Horizontal"), -3.0f * dt, 1e-6);

    // Both held: frozen, raw 0.
    input.SetKeyState(kRight, true);
    Frame(dt);
    Frame(dt);
    EXPECT_NEAR(input.GetAxis("Horizontal"), -3.0f * dt, 1e-6);
    EXPECT_EQ(input.GetAxisRaw("Horizontal"), 0.0f);

    // Released: gravity brings it to exactly 0 without crossing.
    input.SetKeyState(kRight, false);
    input.SetKeyState(kLeft, false);
    Frame(1.0f);
    EXPECT_EQ(input.GetAxis("Horizontal"), 0.0f);
}

TEST_F(InputManagerTest, KeyAxisWithoutSnapAddsGravityWhileOnTheOtherSide)
{
    InputAxis& a = input.GetAxes()[0];
    a.snap = false;
    a.m_Value = -0.5f;
    input.SetKeyState(kRight, true);
    Frame(0.05f);
    // -0.5 + 0.15 = -0.35, still below 0: + 0.15 gravity.
    EXPECT_NEAR(a.m_Value, -0.2f, 1e-6);
}

TEST_F(InputManagerTest, InvertedKeyAxisKeepsItsStateAcrossFrames)
{
    InputAxis& a = input.GetAxes()[0];
    a.invert = true;
    input.SetKeyState(kRight, true);
    Frame(0.1f);
    EXPECT_NEAR(input.GetAxis("Horizontal"), -0.3f, 1e-6);
    EXPECT_EQ(input.GetAxisRaw("Horizontal"), -1.0f);
    Frame(0.1f);
    EXPECT_NEAR(input.GetAxis("Horizontal"), -0.6f, 1e-6);
}

TEST_F(InputManagerTest, JoystickAxesDeadZoneClampInvertAndMerge)
{
    const struct
    {
        float stick;
        float horizontal;
    } kCases[] = {
        {0.1f, 0.0f}, {-0.18f, 0.0f}, {1.5f, 1.0f}, {-1.5f, -1.0f}, {0.5f, (0.5f - 0.19f) / (1.0f - 0.19f)},
        {-0.5f, -(0.5f - 0.19f) / (1.0f - 0.19f)},
    };
    for (const auto& c : kCases)
    {
        input.SetJoystickAxis(3, 0, c.stick);
        input.ProcessInputWithDeltaTime(0.02f);
        EXPECT_NEAR(Axis(9).m_Value, c.horizontal, 1e-6) << c.stick;
        EXPECT_EQ(Axis(9).m_RawValue, c.stick);
        EXPECT_EQ(input.GetJoystickAxis(0, 0), c.stick); // merged row
    }
    // Vertical is inverted: stick -0.5 gives +0.3827.
    input.SetJoystickAxis(3, 1, -0.5f);
    input.ProcessInputWithDeltaTime(0.02f);
    EXPECT_NEAR(input.GetAxis("Vertical"), 0.3827f, 1e-4);
    EXPECT_EQ(input.GetAxisRaw("Vertical"), Axis(10).m_Value); // joystick axes: raw query reads the value

    // Row 0 takes the largest magnitude of rows 1 to 11; first of equals wins.
    input.SetJoystickAxis(3, 0, 0.4f);
    input.SetJoystickAxis(5, 0, -0.7f);
    input.SetJoystickAxis(7, 0, 0.7f);
    input.ProcessInputWithDeltaTime(0.02f);
    EXPECT_EQ(input.GetJoystickAxis(0, 0), -0.7f);

    // GetAxis: the keyboard axis or the joystick axis, whichever is larger.
    input.SetJoystickAxis(5, 0, 0.0f);
    input.SetJoystickAxis(7, 0, 0.0f);
    input.SetJoystickAxis(3, 0, -0.9f);
    input.SetKeyState(kRight, true);
    input.ProcessInputWithDeltaTime(0.05f);
    EXPECT_NEAR(input.GetAxis("Horizontal"), Axis(9).m_Value, 1e-6);
    input.SetJoystickAxis(3, 0, 0.0f);
    input.ProcessInputWithDeltaTime(0.05f);
    EXPECT_NEAR(input.GetAxis("Horizontal"), 0.3f, 1e-6);

    // Out of range: ignored and read as 0.
    input.SetJoystickAxis(12, 0, 1.0f);
    input.SetJoystickAxis(1, 28, 1.0f);
    input.SetJoystickAxis(-1, 0, 1.0f);
    EXPECT_EQ(input.GetJoystickAxis(12, 0), 0.0f);
    EXPECT_EQ(input.GetJoystickAxis(1, 28), 0.0f);
    EXPECT_EQ(input.GetJoystickAxis(-1, -1), 0.0f);
}

TEST_F(InputManagerTest, MouseAxesScaleTheirSource)
{
    InputAxis& scroll = input.GetAxes()[8];
    input.SetMouseDelta(10.0f, -4.0f);
    input.SetScrollDelta(2.0f, 3.0f);
    input.ProcessInputWithDeltaTime(0.02f);
    EXPECT_FLOAT_EQ(input.GetAxis("Mouse X"), 1.0f);
    EXPECT_FLOAT_EQ(input.GetAxis("Mouse Y"), -0.4f);
    EXPECT_FLOAT_EQ(input.GetAxis("Mouse ScrollWheel"), 0.3f); // axis 2 reads scroll y
    EXPECT_FLOAT_EQ(input.GetAxisRaw("Mouse X"), 1.0f);      // non-key axes: value
    scroll.axis = 3;
    input.ProcessInputWithDeltaTime(0.02f);
    EXPECT_FLOAT_EQ(scroll.m_Value, 0.2f);
    EXPECT_EQ(scroll.m_RawValue, 2.0f);
    input.NewInputFrame();
    EXPECT_EQ(input.GetMouseDeltaX(), 0.0f);
    EXPECT_EQ(input.GetScrollDeltaY(), 0.0f);
}

TEST_F(InputManagerTest, UnknownNamesAreSilent)
{
    LogCapture log;
    EXPECT_EQ(input.GetAxis("Nope"), 0.0f);
    EXPECT_EQ(input.GetAxisRaw("horizontal"), 0.0f);
    EXPECT_FALSE(input.GetButton("Fire4"));
    EXPECT_FALSE(input.GetButtonDown(nullptr));
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(InputManagerTest, ButtonDownIgnoresNonKeyAxesButButtonDoesNot)
{
    InputAxis& joystick = input.GetAxes()[9];
    joystick.m_PositiveKey = kSpace;
    input.SetKeyState(kSpace, true);
    EXPECT_TRUE(input.GetButton("Horizontal"));
    EXPECT_FALSE(input.GetButtonDown("Horizontal"));
    EXPECT_TRUE(input.GetButtonDown("Jump"));
}

TEST_F(InputManagerTest, ResetInputClearsState)
{
    input.SetKeyState(kRight, true);
    input.SetJoystickAxis(2, 3, 0.5f);
    input.SetMouseDelta(1.0f, 2.0f);
    input.ProcessInputWithDeltaTime(0.1f);
    input.CheckConsistency();
    EXPECT_FALSE(input.GetAnyKey());
    EXPECT_EQ(input.GetJoystickAxis(2, 3), 0.0f);
    EXPECT_EQ(input.GetMouseDeltaY(), 0.0f);
    for (const InputAxis& a : input.GetAxes())
    {
        EXPECT_EQ(a.m_Value, 0.0f);
        EXPECT_EQ(a.m_RawValue, 0.0f);
    }
}

TEST_F(InputManagerTest, QuitAndUnloadRequests)
{
    input.RequestUnload();
    EXPECT_TRUE(input.GetEngineStopRequested());
    EXPECT_FALSE(input.GetQuitRequested());
    input.RequestQuit();
    EXPECT_TRUE(input.GetQuitRequested());
    input.CancelQuit();
    EXPECT_FALSE(input.GetEngineStopRequested());
    EXPECT_FALSE(input.GetQuitRequested());
}

// Records the fields a transfer visits; reads back what it was given.
struct FieldRecorder
{
    bool reading = false;
    std::vector<std::string> visited;
    std::vector<std::string> strings;
    size_t nextString = 0;
    bool IsReading() const { return reading; }
    void SetVersion(int) {}
    bool IsVersionAtMost(int) const { return false; }
    void Align() { visited.push_back("<align>"); }
    void Transfer(core::string& value, const char* name)
    {
        visited.push_back(name);
        if (reading)
            value = strings[nextString++].c_str();
        else
            strings.push_back(value.c_str());
    }
    template <class T>
    void Transfer(T&, const char* name)
    {
        visited.push_back(name);
    }
};

TEST_F(InputManagerTest, AxisTransferOrderAndKeyNames)
{
    InputAxis source = Axis(0);
    source.m_AltNegativeKey = 9999; // outside the table: written as ""
    FieldRecorder writer;
    source.Transfer(writer);
    const std::vector<std::string> kOrder = {"m_Name", "descriptiveName", "descriptiveNegativeName", "negativeButton",
                                             "positiveButton", "altNegativeButton", "altPositiveButton", "gravity",
                                             "dead", "sensitivity", "snap", "invert", "<align>", "type", "axis",
                                             "joyNum"};
    EXPECT_EQ(writer.visited, kOrder);
    EXPECT_EQ(writer.strings, (std::vector<std::string>{"Horizontal", "", "", "left", "right", "", "d"}));

    FieldRecorder reader;
    reader.reading = true;
    reader.strings = {"Jump", "", "", "Space", "space", "", "joystick 2 button 4"};
    InputAxis target;
    target.Transfer(reader);
    EXPECT_STREQ(target.m_Name.c_str(), "Jump");
    EXPECT_EQ(target.GetNameHash(), InputAxisNameHash("Jump", 4));
    EXPECT_EQ(target.m_NegativeKey, 0);
    EXPECT_EQ(target.m_PositiveKey, kSpace);
    EXPECT_EQ(target.m_AltNegativeKey, 0);
    EXPECT_EQ(target.m_AltPositiveKey, 350 + 20 + 4);
}

// The player loop's input steps.
class InputLoopSlotsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved = PlayerLoopCallbacks;
        RegisterInputPlayerLoopSlots();
        SetManagerPtr(kInputManagerSlot, &input);
    }
    void TearDown() override
    {
        SetManagerPtr(kInputManagerSlot, nullptr);
        PlayerLoopCallbacks = saved;
    }
    PlayerLoopCallbacksRecord saved;
    InputManager input{kMemDefault};
};

TEST_F(InputLoopSlotsTest, SlotsAreFilledAndEndTheFrame)
{
    EXPECT_NE(PlayerLoopCallbacks[kUpdateInput], nullptr);
    EXPECT_NE(PlayerLoopCallbacks[kLatchInputState], nullptr);
    EXPECT_NE(PlayerLoopCallbacks[kInputEndFrame], nullptr);
    EXPECT_NE(PlayerLoopCallbacks[kInputResetIfChanged], nullptr);

    input.SetKeyState(kSpace, true);
    input.SetMouseDelta(3.0f, 4.0f);
    PlayerLoopCallbacks[kInputEndFrame]();
    EXPECT_FALSE(input.GetKeyDown(kSpace));
    EXPECT_TRUE(input.GetKey(kSpace));
    EXPECT_EQ(input.GetMouseDeltaX(), 0.0f);
}

TEST_F(InputLoopSlotsTest, TextFieldFocusTakenDuringTheFrameResetsInput)
{
    input.SetKeyState(kSpace, true);
    PlayerLoopCallbacks[kLatchInputState]();
    input.SetTextFieldInput(true);
    PlayerLoopCallbacks[kInputResetIfChanged]();
    EXPECT_FALSE(input.GetKey(kSpace));

    // Focus already held when latched: no reset.
    input.SetKeyState(kSpace, true);
    PlayerLoopCallbacks[kLatchInputState]();
    PlayerLoopCallbacks[kInputResetIfChanged]();
    EXPECT_TRUE(input.GetKey(kSpace));
}

TEST_F(InputLoopSlotsTest, ProcessInputReadsTheTimeManagersDeltaTime)
{
    TimeManager time(kMemDefault);
    time.Reset();
    time.ResetTime(true);
    time.SetTimeScale(1.0f);
    time.SetCaptureFramerate(10);
    time.Update();
    ASSERT_NEAR(time.GetDeltaTime(), 0.1f, 1e-6);
    SetManagerPtr(kTimeManagerSlot, &time);
    input.SetKeyState(kRight, true);
    input.ProcessInput();
    SetManagerPtr(kTimeManagerSlot, nullptr);
    EXPECT_NEAR(input.GetAxis("Horizontal"), 0.3f, 1e-5);
}
} // namespace

}  // namespace input_manager_tests_ns
