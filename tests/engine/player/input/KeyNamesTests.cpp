#include <gtest/gtest.h>

#include "engine/player/input/JoystickRegistry.h"
#include "engine/player/input/KeyNames.h"

namespace
{
TEST(KeyNames, CodesToNames)
{
    const struct
    {
        int32_t code;
        const char* name;
    } kCases[] = {
        {8, "backspace"}, {13, "return"}, {27, "escape"}, {32, "space"}, {33, "!"}, {37, ""},
        {48, "0"}, {57, "9"}, {64, "@"}, {65, ""}, {90, ""}, {91, "["}, {96, "`"}, {97, "a"},
        {122, "z"}, {123, ""}, {127, "delete"}, {160, "world 0"}, {255, "world 95"}, {256, "[0]"},
        {265, "[9]"}, {266, "[.]"}, {270, "[+]"}, {271, "enter"}, {272, "equals"}, {273, "up"},
        {281, "page down"}, {282, "f1"}, {296, "f15"}, {297, ""}, {299, ""}, {300, "numlock"},
        {304, "left shift"}, {313, "alt gr"}, {322, "undo"}, {323, "mouse 0"}, {329, "mouse 6"},
        {330, "joystick button 0"}, {349, "joystick button 19"}, {350, "joystick 1 button 0"},
        {397, "joystick 3 button 7"}, {569, "joystick 11 button 19"}, {570, ""}, {-1, ""}, {0, ""},
    };
    for (const auto& c : kCases)
    {
        EXPECT_STREQ(KeyCodeToName(c.code).c_str(), c.name) << "code " << c.code;
        if (c.name[0] != 0)
        {
            EXPECT_EQ(KeyNameToCode(c.name), c.code) << c.name;
        }
    }
}

TEST(KeyNames, EveryNamedCodeRoundTripsAndNamesAreUnique)
{
    int named = 0;
    for (int32_t code = 0; code < kKeyCodeCount; ++code)
    {
        core::string name = KeyCodeToName(code);
        if (name.empty())
            continue;
        ++named;
        EXPECT_EQ(KeyNameToCode(name), code) << name.c_str();
    }
    // 8 fixed + 31 + 6 + 26 characters + 96 world + 17 keypad + 9 arrows/navigation
    // + 15 function + 23 modifiers and specials + 7 mouse + 20 + 220 joystick buttons.
    EXPECT_EQ(named, 8 + 31 + 6 + 26 + 96 + 17 + 9 + 15 + 23 + 7 + 20 + 220);
}

TEST(KeyNames, UnknownNamesGiveZero)
{
    for (const char* name : {"", "Space", "A", "joystick 12 button 0", "joystick 1 button 20", "mouse 7", "f16",
                             "world 96", " space", "space "})
        EXPECT_EQ(KeyNameToCode(name), 0) << name;
    EXPECT_EQ(KeyNameToCode(static_cast<const char*>(nullptr)), 0);
}

TEST(KeyNames, JoystickButtons)
{
    EXPECT_STREQ(JoystickButtonName(0, 5).c_str(), "joystick button 5");
    EXPECT_STREQ(JoystickButtonName(3, 7).c_str(), "joystick 3 button 7");
    EXPECT_EQ(JoystickButtonToKeyCode(3, 7), 397);
    EXPECT_EQ(JoystickButtonToKeyCode(0, 0), 330);
    EXPECT_EQ(JoystickButtonToKeyCode(11, 19), 569);
    EXPECT_EQ(JoystickButtonToKeyCode(1, 20), 0);
    EXPECT_EQ(JoystickButtonToKeyCode(12, 0), 0);
    for (int joystick = 1; joystick <= 11; ++joystick)
        for (int button = 0; button < 20; ++button)
            EXPECT_EQ(JoystickButtonToKeyCode(joystick, button), 350 + 20 * (joystick - 1) + button);
}

double s_Now = 0.0;
int s_ControllerCount = 2;
int s_Queries = 0;
double Now()
{
    return s_Now;
}
void ControllerNames(dynamic_array<core::string>& names)
{
    ++s_Queries;
    for (int i = 0; i < s_ControllerCount; ++i)
        names.push_back(core::string(i == 0 ? "Pad A" : "Pad B"));
}

class JoystickRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_Now = 10.0;
        s_ControllerCount = 2;
        s_Queries = 0;
        JoystickRegistry::SetClock(Now);
        JoystickRegistry::SetControllerNamesQuery(ControllerNames);
    }
    void TearDown() override
    {
        JoystickRegistry::SetClock(nullptr);
        JoystickRegistry::SetControllerNamesQuery(nullptr);
    }
};

TEST_F(JoystickRegistryTest, RegisteredJoysticksAreNumberedAfterControllers)
{
    JoystickRegistry registry;
    EXPECT_EQ(registry.FindOrAdd(nullptr, true), -1);
    EXPECT_EQ(registry.FindOrAdd("Headset", false), -1);
    EXPECT_EQ(registry.GetEntryCount(), 0);
    EXPECT_EQ(registry.FindOrAdd("Headset", true), 2);
    EXPECT_EQ(registry.FindOrAdd("Wand", true), 3);
    EXPECT_EQ(registry.FindOrAdd("Headset", true), 2);
    EXPECT_EQ(registry.GetEntryCount(), 2);

    dynamic_array<core::string> names;
    registry.GetJoystickNames(names);
    ASSERT_EQ(names.size(), 4u);
    EXPECT_STREQ(names[0].c_str(), "Pad A");
    EXPECT_STREQ(names[1].c_str(), "Pad B");
    EXPECT_STREQ(names[2].c_str(), "Headset");
    EXPECT_STREQ(names[3].c_str(), "Wand");

    // Disconnected: keeps its number, listed empty.
    registry.SetConnected("Headset", false);
    EXPECT_EQ(registry.FindOrAdd("Headset", false), 2);
    registry.GetJoystickNames(names);
    ASSERT_EQ(names.size(), 4u);
    EXPECT_STREQ(names[2].c_str(), "");
    EXPECT_STREQ(names[3].c_str(), "Wand");
}

TEST_F(JoystickRegistryTest, ControllerNamesRefreshAtMostOncePerSecond)
{
    JoystickRegistry registry;
    EXPECT_EQ(registry.FindOrAdd("Headset", true), 2);
    EXPECT_EQ(s_Queries, 1);
    s_ControllerCount = 1;
    s_Now = 10.5;
    EXPECT_EQ(registry.FindOrAdd("Headset", true), 2); // stale count within the second
    EXPECT_EQ(s_Queries, 1);
    s_Now = 11.01;
    EXPECT_EQ(registry.FindOrAdd("Headset", true), 1);
    EXPECT_EQ(s_Queries, 2);
}

TEST_F(JoystickRegistryTest, FirstLookupAtStartRefreshes)
{
    s_Now = 0.0; // the last refresh starts at -2
    JoystickRegistry registry;
    EXPECT_EQ(registry.FindOrAdd("Headset", true), 2);
    EXPECT_EQ(s_Queries, 1);
}
} // namespace
