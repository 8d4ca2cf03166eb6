#include "platform/pal/GameControllers.h"

#include <SDL.h>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace palgamecontrollerstests_detail
{
// SDL's virtual joysticks, attached as game controllers with every button and axis.
class SdlGameControllers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pal::SetGameControllerService(nullptr);
        ASSERT_TRUE(pal::GetGameControllerService().IsAvailable()) << SDL_GetError();
        pal::GetGameControllerService().Poll(m_States); // forget pads of earlier tests
    }
    void TearDown() override { DetachAll(); }

    // Attaches a pad; returns its joystick (kept open so its state can be set).
    SDL_Joystick* Attach(const char* name, bool triggers)
    {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = triggers ? SDL_CONTROLLER_AXIS_MAX : SDL_CONTROLLER_AXIS_RIGHTY + 1;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = name;
        int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* joystick = SDL_JoystickOpen(index);
        EXPECT_NE(joystick, nullptr) << SDL_GetError();
        m_Joysticks.push_back(joystick);
        return joystick;
    }
    void DetachAll()
    {
        for (SDL_Joystick* j : m_Joysticks)
        {
            SDL_JoystickID id = SDL_JoystickInstanceID(j);
            SDL_JoystickClose(j);
            for (int i = 0; i < SDL_NumJoysticks(); ++i)
                if (SDL_JoystickGetDeviceInstanceID(i) == id)
                {
                    SDL_JoystickDetachVirtual(i);
                    break;
                }
        }
        m_Joysticks.clear();
    }
    std::vector<pal::GameControllerState> Poll()
    {
        pal::GetGameControllerService().Poll(m_States);
        return m_States;
    }

    std::vector<SDL_Joystick*> m_Joysticks;
    std::vector<pal::GameControllerState> m_States;
};
} // namespace palgamecontrollerstests_detail

using palgamecontrollerstests_detail::SdlGameControllers;

TEST_F(SdlGameControllers, VirtualPadsAppearWithTheirStateAndLeave)
{
    EXPECT_TRUE(Poll().empty());
    SDL_Joystick* full = Attach("Virtual Full Pad", true);
    SDL_Joystick* small = Attach("Virtual Small Pad", false);

    // Connecting shows in the next poll, in attach order.
    SDL_JoystickSetVirtualAxis(full, SDL_CONTROLLER_AXIS_LEFTY, -32768); // pushed fully up
    SDL_JoystickSetVirtualAxis(full, SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    SDL_JoystickSetVirtualAxis(full, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    SDL_JoystickSetVirtualButton(full, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(small, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
    std::vector<pal::GameControllerState> pads = Poll();
    ASSERT_EQ(pads.size(), 2u);
    EXPECT_EQ(pads[0].info.vendorName, "Virtual Full Pad");
    EXPECT_TRUE(pads[0].info.extended);
    EXPECT_FALSE(pads[1].info.extended);
    EXPECT_TRUE(pads[1].info.basic);
    EXPECT_FALSE(pads[0].info.attached); // no wired power report: wireless
    EXPECT_FLOAT_EQ(pads[0].leftStick[1], 1.0f);
    EXPECT_FLOAT_EQ(pads[0].rightStick[0], 1.0f);
    EXPECT_TRUE(pads[0].buttons[pal::kPadButtonA].pressed);
    EXPECT_FALSE(pads[0].buttons[pal::kPadButtonB].pressed);
    EXPECT_TRUE(pads[0].buttons[pal::kPadRightTrigger].pressed);
    EXPECT_FLOAT_EQ(pads[0].buttons[pal::kPadRightTrigger].value, 1.0f);
    EXPECT_FLOAT_EQ(pads[1].dpad[0], -1.0f);
    EXPECT_FALSE(pads[0].hasMotion);

    std::vector<pal::GameControllerInfo> list;
    pal::GetGameControllerService().ListControllers(list);
    EXPECT_EQ(list.size(), 2u);

    // Start is the pause button: one press per going down.
    SDL_JoystickSetVirtualButton(full, SDL_CONTROLLER_BUTTON_START, 1);
    EXPECT_EQ(Poll()[0].pausePresses, 1);
    EXPECT_EQ(Poll()[0].pausePresses, 0); // still held
    SDL_JoystickSetVirtualButton(full, SDL_CONTROLLER_BUTTON_START, 0);
    Poll();
    SDL_JoystickSetVirtualButton(full, SDL_CONTROLLER_BUTTON_START, 1);
    EXPECT_EQ(Poll()[0].pausePresses, 1);

    // Removing shows in the next poll.
    DetachAll();
    EXPECT_TRUE(Poll().empty());
}

TEST(GameControllerAttitude, ShortestRotationToDown)
{
    struct Case
    {
        float g[3];
        float q[4];
    } cases[] = {
        {{0, 0, -1}, {0, 0, 0, 1}},                             // already down
        {{0, 0, -9.8f}, {0, 0, 0, 1}},                          // length does not matter
        {{0, 0, 0}, {0, 0, 0, 1}},                              // too short
        {{0, 0, 1}, {0, 0, 1, 0}},                              // opposite: half turn
        {{1, 0, 0}, {0, std::sqrt(0.5f), 0, std::sqrt(0.5f)}},  // a quarter turn about y
        {{0, 1, 0}, {-std::sqrt(0.5f), 0, 0, std::sqrt(0.5f)}}, // a quarter turn about -x
    };
    for (const Case& c : cases)
    {
        float q[4];
        pal::AttitudeFromGravity(c.g, q);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(q[i], c.q[i], 1e-5f) << c.g[0] << "," << c.g[1] << "," << c.g[2] << " [" << i << "]";
    }
    float nan[3] = {NAN, 0, 0};
    float q[4];
    pal::AttitudeFromGravity(nan, q);
    EXPECT_EQ(q[3], 1.0f);
}
