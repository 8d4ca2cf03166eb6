#include "Classes/GameControllers.h"
#include "engine/object/GameManager.h"
#include "engine/player/input/InputManager.h"
#include "engine/player/input/KeyNames.h"
#include "platform/pal/HardwareKeys.h"
#include "platform/pal/testing/ScriptedGameControllers.h"
#include "tests/engine/player/PlayerTestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace gamecontrollerstests_detail
{
class GameControllersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pal::SetGameControllerService(&pads);
        ResetGameControllersForTests();
        SetManagerPtr(kInputManagerSlot, &input);
    }
    void TearDown() override
    {
        SetManagerPtr(kInputManagerSlot, nullptr);
        ResetGameControllersForTests();
        pal::SetGameControllerService(nullptr);
    }
    static pal::GameControllerState Pad(const char* vendor, bool extended)
    {
        pal::GameControllerState p;
        p.info.vendorName = vendor;
        p.info.extended = extended;
        p.info.basic = true;
        return p;
    }
    // One frame: the key edges of the last frame are forgotten, then the pads are read.
    void Frame()
    {
        input.NewInputFrame();
        PollGameControllers();
    }
    bool Held(const char* name) { return input.GetKey(KeyNameToCode(name)); }

    pal::ScriptedGameControllers pads;
    InputManager input{kMemDefault};
};
} // namespace gamecontrollerstests_detail

using gamecontrollerstests_detail::GameControllersTest;

TEST_F(GameControllersTest, ExtendedSticksAndButtons)
{
    pads.pads.push_back(Pad("Pad One", true));
    pads.pads.push_back(Pad("Pad Two", true));
    pads.pads[0].leftStick[1] = 1.0f; // pushed fully up
    pads.pads[0].rightStick[0] = 0.5f;
    pads.pads[0].rightStick[1] = -0.25f;
    pads.pads[0].buttons[pal::kPadRightTrigger] = {true, 0.75f};
    pads.pads[1].buttons[pal::kPadButtonA] = {true, 1.0f};
    Frame();
    EXPECT_FLOAT_EQ(input.GetJoystickAxis(1, 1), -1.0f);
    EXPECT_FLOAT_EQ(input.GetJoystickAxis(1, 2), 0.5f);
    EXPECT_FLOAT_EQ(input.GetJoystickAxis(1, 3), 0.25f);
    EXPECT_FLOAT_EQ(input.GetJoystickAxis(1, 11), 0.75f); // analog value as axis = button number
    EXPECT_TRUE(Held("joystick 1 button 11"));
    EXPECT_TRUE(Held("joystick 2 button 14"));
    EXPECT_TRUE(Held("joystick button 14"));
    EXPECT_TRUE(Held("joystick button 11"));
    EXPECT_FALSE(Held("joystick 1 button 14"));

    // Released on both pads: the any-joystick key goes up too.
    pads.pads[1].buttons[pal::kPadButtonA] = {};
    Frame();
    EXPECT_FALSE(Held("joystick 2 button 14"));
    EXPECT_FALSE(Held("joystick button 14"));
}

TEST_F(GameControllersTest, BasicPadUsesDpadAndNoTriggers)
{
    pads.pads.push_back(Pad("Small", false));
    pads.pads[0].dpad[0] = -1.0f;
    pads.pads[0].dpad[1] = 1.0f;
    pads.pads[0].leftStick[0] = 0.9f; // a basic pad has no sticks
    pads.pads[0].buttons[pal::kPadLeftTrigger] = {true, 1.0f};
    pads.pads[0].buttons[pal::kPadDpadUp] = {true, 1.0f};
    Frame();
    EXPECT_FLOAT_EQ(input.GetJoystickAxis(1, 0), -1.0f);
    EXPECT_FLOAT_EQ(input.GetJoystickAxis(1, 1), -1.0f);
    EXPECT_TRUE(Held("joystick 1 button 4"));
    EXPECT_FALSE(Held("joystick 1 button 10"));
    EXPECT_FLOAT_EQ(input.GetJoystickAxis(1, 10), 0.0f);
}

TEST_F(GameControllersTest, PauseHeldForOneFrame)
{
    pads.pads.push_back(Pad("P", true));
    pads.pads[0].pausePresses = 1;
    Frame();
    EXPECT_TRUE(Held("joystick 1 button 0"));
    EXPECT_TRUE(Held("joystick button 0"));
    Frame();
    EXPECT_FALSE(Held("joystick 1 button 0"));
    EXPECT_FALSE(Held("joystick button 0"));
    // Two presses in one frame toggle twice: nothing.
    pads.pads[0].pausePresses = 2;
    Frame();
    EXPECT_FALSE(Held("joystick 1 button 0"));
    // A fifth pad has no pause flag.
    for (int i = 0; i < 4; ++i)
        pads.pads.push_back(Pad("P", true));
    pads.pads[4].pausePresses = 1;
    Frame();
    EXPECT_FALSE(Held("joystick 5 button 0"));
    EXPECT_FALSE(Held("joystick button 0"));
}

TEST_F(GameControllersTest, TwelfthPadWritesNothing)
{
    for (int i = 0; i < 12; ++i)
        pads.pads.push_back(Pad("P", true));
    pads.pads[11].leftStick[0] = 1.0f;
    pads.pads[11].buttons[pal::kPadButtonX] = {true, 1.0f};
    int32_t noneBefore = input.GetKey(0);
    Frame();
    for (int j = 0; j < InputManager::kJoystickRows; ++j)
        EXPECT_FLOAT_EQ(input.GetJoystickAxis(j, 0), 0.0f) << j;
    EXPECT_EQ(input.GetKey(0), noneBefore);
    // It still counts for the aggregated key.
    EXPECT_TRUE(Held("joystick button 15"));
    EXPECT_EQ(GetControllerCount(), 12);
}

TEST_F(GameControllersTest, UnavailableOnlyReleasesAggregatedButtons)
{
    pads.pads.push_back(Pad("P", true));
    pads.pads[0].buttons[pal::kPadButtonB] = {true, 1.0f};
    Frame();
    EXPECT_TRUE(Held("joystick button 13"));
    ResetGameControllersForTests();
    pads.available = false;
    int before = pads.polls;
    Frame();
    EXPECT_EQ(pads.polls, before);
    EXPECT_FALSE(Held("joystick button 13"));
    EXPECT_EQ(GetControllerCount(), 0);
}

TEST_F(GameControllersTest, ButtonNumberOutOfRangeIsRefused)
{
    LogCapture capture;
    ReportAggregatedJoystickButton(1, 17, true);
    ReportAggregatedJoystickButton(1, -1, true);
    ASSERT_EQ(capture.entries.size(), 2u);
    EXPECT_EQ(capture.entries[0].message, "buttonNum < BTN_COUNT");
}

TEST_F(GameControllersTest, ControllerNames)
{
    pads.pads.push_back(Pad("Forwarded Remote", false));
    pads.pads.push_back(Pad("Xbox Controller", true));
    pads.pads[1].info.attached = true;
    pads.pads.push_back(Pad("Pad", true));
    char name[128];
    GetControllerName(0, name, sizeof(name));
    EXPECT_STREQ(name, "[basic,unknown] joystick 1 by Forwarded Remote");
    GetControllerName(1, name, sizeof(name));
    EXPECT_STREQ(name, "[extended,wired] joystick 2 by Xbox Controller");
    GetControllerName(2, name, sizeof(name));
    EXPECT_STREQ(name, "[extended,wireless] joystick 3 by Pad");
    GetControllerName(3, name, sizeof(name));
    EXPECT_STREQ(name, "unknown");
    GetControllerName(-1, name, sizeof(name));
    EXPECT_STREQ(name, "unknown");

    // Device names of any length and bytes end up truncated and terminated.
    pads.pads[2].info.vendorName = std::string(500, 'n') + "\xff\xfe";
    std::memset(name, 'x', sizeof(name));
    GetControllerName(2, name, sizeof(name));
    EXPECT_EQ(std::strlen(name), 127u);

    dynamic_array<core::string> names;
    GetControllerNames(names);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_STREQ(names[1].c_str(), "[extended,wired] joystick 2 by Xbox Controller");
    // Removing a pad shows at once.
    pads.pads.pop_back();
    GetControllerNames(names);
    EXPECT_EQ(names.size(), 2u);
}

TEST_F(GameControllersTest, MotionGivenAndDerived)
{
    pads.pads.push_back(Pad("M", true));
    pal::GameControllerMotion& m = pads.pads[0].motion;
    pads.pads[0].hasMotion = true;
    m.gravity[2] = -1.0f;
    m.userAcceleration[0] = 0.25f;
    m.rotationRate[1] = 2.0f;
    m.attitude[0] = 0.5f;
    Frame();
    EXPECT_FLOAT_EQ(input.GetJoystickAxis(1, 17), -1.0f);
    EXPECT_FLOAT_EQ(input.GetJoystickAxis(1, 18), 0.25f);
    EXPECT_FLOAT_EQ(input.GetJoystickAxis(1, 22), 2.0f);
    EXPECT_FLOAT_EQ(input.GetJoystickAxis(1, 24), 0.5f);

    // Derived: gravity along -z is the identity attitude; the first rates are tiny.
    m.derivesAttitude = true;
    m.timestamp = 1000.0;
    Frame();
    EXPECT_FLOAT_EQ(input.GetJoystickAxis(1, 27), 1.0f);
    EXPECT_FLOAT_EQ(input.GetJoystickAxis(1, 21), 0.0f);

    // Gravity along +x after 0.5 s: a quarter turn about y.
    m.gravity[0] = 1.0f;
    m.gravity[2] = 0.0f;
    m.timestamp = 1000.5;
    Frame();
    float half = std::sqrt(0.5f);
    EXPECT_NEAR(input.GetJoystickAxis(1, 25), half, 1e-5f);
    EXPECT_NEAR(input.GetJoystickAxis(1, 27), half, 1e-5f);
    // m = 1 / (previous - now) = -2; rate = -2 * atan2(2 rw ry, 1 - 2 ry^2) = -2 * pi/2.
    EXPECT_NEAR(input.GetJoystickAxis(1, 21), static_cast<float>(-M_PI), 1e-4f);
    EXPECT_NEAR(input.GetJoystickAxis(1, 22), 0.0f, 1e-5f);

    // A second pad read at the same time: rates 0, not a division by zero.
    pads.pads.push_back(pads.pads[0]);
    Frame();
    EXPECT_FLOAT_EQ(input.GetJoystickAxis(2, 21), 0.0f);
    EXPECT_FLOAT_EQ(input.GetJoystickAxis(2, 22), 0.0f);
    EXPECT_FLOAT_EQ(input.GetJoystickAxis(2, 23), 0.0f);
    EXPECT_FALSE(std::isnan(input.GetJoystickAxis(2, 21)));
}

// Keyboard keys reach the key states with press edges: down in the frame of the press, held
// until released, arrows and function keys under their engine names; a press and release in one frame still counts.
TEST_F(GameControllersTest, HardwareKeysBecomeKeyStates)
{
    // The platform's arrow codes are the engine's key codes.
    EXPECT_EQ(pal::kKeyUp, KeyNameToCode("up"));
    EXPECT_EQ(pal::kKeyDown, KeyNameToCode("down"));
    EXPECT_EQ(pal::kKeyRight, KeyNameToCode("right"));
    EXPECT_EQ(pal::kKeyLeft, KeyNameToCode("left"));
    EXPECT_EQ(pal::kKeyF1, KeyNameToCode("f1"));
    EXPECT_EQ(pal::kKeyF1 + 11, KeyNameToCode("f12"));
    EXPECT_EQ(pal::kKeyF15, KeyNameToCode("f15"));
    pal::PushHardwareKey('m', true);
    pal::PushHardwareKey(pal::kKeyLeft, true);
    Frame();
    EXPECT_TRUE(input.GetKeyDown(KeyNameToCode("m")));
    EXPECT_TRUE(Held("left"));
    Frame();
    EXPECT_FALSE(input.GetKeyDown(KeyNameToCode("m")));
    EXPECT_TRUE(Held("m"));
    pal::PushHardwareKey('m', false);
    pal::PushHardwareKey(pal::kKeyLeft, false);
    pal::PushHardwareKey('p', true);
    pal::PushHardwareKey('p', false);
    Frame();
    EXPECT_FALSE(Held("m"));
    EXPECT_FALSE(Held("left"));
    EXPECT_TRUE(input.GetKeyDown(KeyNameToCode("p")));
    pal::HardwareKeyEvent left;
    EXPECT_FALSE(pal::PopHardwareKey(left)); // drained
}

// Pads that go away while held (unplugged, out of battery), against what a game expects: after
// the poll that no longer lists a pad, every joystick number past the pads still there has no
// button held and its axes at rest; the pads still there keep what they hold. Variations: the
// last of two pads, the first of two (the second takes its number), every pad, the backend gone,
// a pad plugged back in the next frame.
TEST_F(GameControllersTest, APadGoneWhileHeldLetsGoOfItsButtonsAndSticks)
{
    auto holding = [](const char* vendor) {
        pal::GameControllerState p = Pad(vendor, true);
        p.leftStick[0] = 0.8f;
        p.rightStick[1] = -0.6f;
        p.buttons[pal::kPadButtonA] = {true, 1.0f};
        p.buttons[pal::kPadRightTrigger] = {true, 0.7f};
        return p;
    };
    const struct Row
    {
        const char* label;
        int before;              // pads, each holding
        std::vector<int> kept;   // indexes (into the pads before) still listed
        bool backendGone;
        bool replugged;          // the removed pads come back one frame later
    } kRows[] = {
        {"nothing removed", 2, {0, 1}, false, false},
        {"the last of two unplugged", 2, {0}, false, false},
        {"the first of two unplugged", 2, {1}, false, false},
        {"every pad unplugged", 3, {}, false, false},
        {"the backend stops listing pads", 2, {0, 1}, true, false},
        {"unplugged and plugged back", 2, {0}, false, true},
    };
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.label);
        ResetGameControllersForTests();
        input.ResetInput();
        pads.available = true;
        pads.pads.clear();
        for (int i = 0; i < row.before; ++i)
            pads.pads.push_back(holding("Pad"));
        Frame();
        ASSERT_TRUE(Held("joystick 1 button 14"));
        ASSERT_FLOAT_EQ(input.GetJoystickAxis(row.before, 0), 0.8f);
        std::vector<pal::GameControllerState> kept;
        for (int i : row.kept)
            kept.push_back(pads.pads[size_t(i)]);
        pads.pads = kept;
        pads.available = !row.backendGone;
        Frame();
        if (row.replugged)
        {
            for (int i = int(pads.pads.size()); i < row.before; ++i)
                pads.pads.push_back(holding("Pad"));
            Frame();
        }
        const int live = row.backendGone ? 0 : int(pads.pads.size());
        for (int j = 1; j <= row.before; ++j)
        {
            const bool shouldHold = j <= live;
            char name[64];
            std::snprintf(name, sizeof(name), "joystick %d button 14", j);
            EXPECT_EQ(Held(name), shouldHold) << name;
            std::snprintf(name, sizeof(name), "joystick %d button 11", j);
            EXPECT_EQ(Held(name), shouldHold) << name;
            EXPECT_FLOAT_EQ(input.GetJoystickAxis(j, 0), shouldHold ? 0.8f : 0.0f) << "joystick " << j;
            EXPECT_FLOAT_EQ(input.GetJoystickAxis(j, 3), shouldHold ? 0.6f : 0.0f) << "joystick " << j;
            EXPECT_FLOAT_EQ(input.GetJoystickAxis(j, 11), shouldHold ? 0.7f : 0.0f) << "joystick " << j;
        }
        EXPECT_EQ(Held("joystick button 14"), live > 0);
        // The default axes a game reads: the stick of joystick 1 drives "Horizontal" through row 0.
        input.ProcessInputWithDeltaTime(1.0f / 60.0f);
        EXPECT_EQ(input.GetAxis("Horizontal") != 0.0f, live > 0);
    }
}

// A joystick number whose pad changes (the first of two unplugged and the second, a smaller one,
// takes its number; or one pad stops reporting its motion) against what a game expects: every
// axis and button the pad now under that number does not report is at rest, and what it reports
// reads as it reports it. Variations: a basic pad (no right stick, no triggers) after an
// extended one, an extended pad without motion after one with, the same pad losing its motion,
// and a pad like the one gone (nothing to rest).
TEST_F(GameControllersTest, APadTakingANumberOrDroppingAPartLeavesNothingOfTheOldOneHeld)
{
    auto full = [] {
        pal::GameControllerState p = Pad("Full", true);
        p.leftStick[0] = 0.8f;
        p.rightStick[1] = -0.6f;
        p.buttons[pal::kPadRightTrigger] = {true, 0.7f};
        p.hasMotion = true;
        p.motion.gravity[2] = -1.0f;
        p.motion.rotationRate[0] = 2.0f;
        p.motion.attitude[0] = 0.5f;
        return p;
    };
    auto small = [] {
        pal::GameControllerState p = Pad("Small", false);
        p.dpad[0] = -1.0f;
        return p;
    };
    auto noMotion = [&] {
        pal::GameControllerState p = full();
        p.hasMotion = false;
        return p;
    };
    const struct Row
    {
        const char* label;
        std::vector<pal::GameControllerState> before;
        std::vector<pal::GameControllerState> after;
        // Joystick 1 after: axes 0, 3, 11, 17, 21, 24 and button 11 (the right trigger).
        float axes[6];
        bool trigger;
    } kRows[] = {
        {"a basic pad takes the number of an extended one", {full(), small()}, {small()},
         {-1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, false},
        {"a pad without motion takes the number of one with", {full(), noMotion()}, {noMotion()},
         {0.8f, 0.6f, 0.7f, 0.0f, 0.0f, 0.0f}, true},
        {"the same pad stops reporting its motion", {full()}, {noMotion()},
         {0.8f, 0.6f, 0.7f, 0.0f, 0.0f, 0.0f}, true},
        {"a pad like the one gone takes its number", {full(), full()}, {full()},
         {0.8f, 0.6f, 0.7f, -1.0f, 2.0f, 0.5f}, true},
    };
    const int32_t kAxes[6] = {0, 3, 11, 17, 21, 24};
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.label);
        ResetGameControllersForTests();
        input.ResetInput();
        pads.available = true;
        pads.pads = row.before;
        Frame();
        ASSERT_TRUE(Held("joystick 1 button 11"));
        ASSERT_FLOAT_EQ(input.GetJoystickAxis(1, 24), 0.5f);
        pads.pads = row.after;
        Frame();
        for (int k = 0; k < 6; ++k)
            EXPECT_FLOAT_EQ(input.GetJoystickAxis(1, kAxes[k]), row.axes[k]) << "axis " << kAxes[k];
        EXPECT_EQ(Held("joystick 1 button 11"), row.trigger);
        EXPECT_EQ(Held("joystick button 11"), row.trigger);
        // The number the second pad had before is empty now.
        EXPECT_FALSE(Held("joystick 2 button 11"));
        EXPECT_FLOAT_EQ(input.GetJoystickAxis(2, 0), 0.0f);
        EXPECT_FLOAT_EQ(input.GetJoystickAxis(2, 24), 0.0f);
    }
}
