#include "platform/pal/GameControllers.h"

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <unordered_map>

namespace pal
{
namespace gamecontrollers_detail
{
constexpr float kStandardGravity = 9.80665f;
// Share of a new accelerometer reading in the low-pass gravity estimate.
constexpr float kGravityFilter = 0.1f;

float AxisValue(SDL_GameController* pad, SDL_GameControllerAxis axis)
{
    float v = static_cast<float>(SDL_GameControllerGetAxis(pad, axis)) / 32767.0f;
    return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
}

GameControllerButton DigitalButton(SDL_GameController* pad, SDL_GameControllerButton button)
{
    GameControllerButton b;
    b.pressed = SDL_GameControllerGetButton(pad, button) != 0;
    b.value = b.pressed ? 1.0f : 0.0f;
    return b;
}

struct OpenPad
{
    SDL_GameController* pad = nullptr;
    bool startWasDown = false;
    bool sensorsEnabled = false;
    float gravity[3] = {0, 0, 0};
    bool gravityPrimed = false;
};

// SDL2's game-controller API. The subsystem is started on first use and kept.
class SdlGameControllerService final : public GameControllerService
{
public:
    ~SdlGameControllerService() override
    {
        for (auto& entry : m_Pads)
            SDL_GameControllerClose(entry.second.pad);
        if (m_Started)
            SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR);
    }

    bool IsAvailable() override { return Start(); }

    void ListControllers(std::vector<GameControllerInfo>& out) override
    {
        out.clear();
        if (!Start())
            return;
        Refresh();
        for (SDL_JoystickID id : m_Order)
            out.push_back(Describe(m_Pads[id].pad));
    }

    void Poll(std::vector<GameControllerState>& out) override
    {
        out.clear();
        if (!Start())
            return;
        Refresh();
        for (SDL_JoystickID id : m_Order)
        {
            OpenPad& open = m_Pads[id];
            SDL_GameController* pad = open.pad;
            GameControllerState s;
            s.info = Describe(pad);
            s.leftStick[0] = AxisValue(pad, SDL_CONTROLLER_AXIS_LEFTX);
            s.leftStick[1] = -AxisValue(pad, SDL_CONTROLLER_AXIS_LEFTY);
            s.rightStick[0] = AxisValue(pad, SDL_CONTROLLER_AXIS_RIGHTX);
            s.rightStick[1] = -AxisValue(pad, SDL_CONTROLLER_AXIS_RIGHTY);
            s.buttons[kPadDpadUp] = DigitalButton(pad, SDL_CONTROLLER_BUTTON_DPAD_UP);
            s.buttons[kPadDpadRight] = DigitalButton(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
            s.buttons[kPadDpadDown] = DigitalButton(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
            s.buttons[kPadDpadLeft] = DigitalButton(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
            s.buttons[kPadLeftShoulder] = DigitalButton(pad, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
            s.buttons[kPadRightShoulder] = DigitalButton(pad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
            s.buttons[kPadButtonY] = DigitalButton(pad, SDL_CONTROLLER_BUTTON_Y);
            s.buttons[kPadButtonB] = DigitalButton(pad, SDL_CONTROLLER_BUTTON_B);
            s.buttons[kPadButtonA] = DigitalButton(pad, SDL_CONTROLLER_BUTTON_A);
            s.buttons[kPadButtonX] = DigitalButton(pad, SDL_CONTROLLER_BUTTON_X);
            if (s.info.extended)
            {
                for (int t = 0; t < 2; ++t)
                {
                    GameControllerButton& b = s.buttons[t == 0 ? kPadLeftTrigger : kPadRightTrigger];
                    float v =
                        AxisValue(pad, t == 0 ? SDL_CONTROLLER_AXIS_TRIGGERLEFT : SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
                    b.value = v < 0.0f ? 0.0f : v;
                    b.pressed = b.value > 0.0f;
                }
            }
            s.dpad[0] = s.buttons[kPadDpadRight].value - s.buttons[kPadDpadLeft].value;
            s.dpad[1] = s.buttons[kPadDpadUp].value - s.buttons[kPadDpadDown].value;
            bool startDown = SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_START) != 0;
            s.pausePresses = startDown && !open.startWasDown ? 1 : 0;
            open.startWasDown = startDown;
            ReadMotion(open, s);
            out.push_back(s);
        }
    }

private:
    bool Start()
    {
        if (m_Started)
            return true;
        if (m_Failed)
            return false;
        // Pads are read by polling; the application's event loop owns the event queue.
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0)
        {
            m_Failed = true;
            return false;
        }
        m_Started = true;
        return true;
    }

    // Opens new pads, closes removed ones and orders them by device index.
    void Refresh()
    {
        SDL_GameControllerUpdate();
        std::vector<SDL_JoystickID> order;
        int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i)
        {
            if (!SDL_IsGameController(i))
                continue;
            SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
            if (id < 0)
                continue;
            if (m_Pads.find(id) == m_Pads.end())
            {
                SDL_GameController* pad = SDL_GameControllerOpen(i);
                if (pad == nullptr)
                    continue;
                OpenPad open;
                open.pad = pad;
                m_Pads[id] = open;
            }
            order.push_back(id);
        }
        for (auto it = m_Pads.begin(); it != m_Pads.end();)
        {
            bool present = false;
            for (SDL_JoystickID id : order)
                present = present || id == it->first;
            if (!present || !SDL_GameControllerGetAttached(it->second.pad))
            {
                SDL_GameControllerClose(it->second.pad);
                it = m_Pads.erase(it);
            }
            else
                ++it;
        }
        m_Order.clear();
        for (SDL_JoystickID id : order)
            if (m_Pads.count(id) != 0)
                m_Order.push_back(id);
        SDL_GameControllerUpdate();
    }

    static GameControllerInfo Describe(SDL_GameController* pad)
    {
        GameControllerInfo info;
        const char* name = SDL_GameControllerName(pad);
        info.vendorName = name != nullptr ? name : "";
        info.extended = SDL_GameControllerHasAxis(pad, SDL_CONTROLLER_AXIS_LEFTX) &&
                        SDL_GameControllerHasAxis(pad, SDL_CONTROLLER_AXIS_LEFTY) &&
                        SDL_GameControllerHasAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX) &&
                        SDL_GameControllerHasAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY) &&
                        SDL_GameControllerHasAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT) &&
                        SDL_GameControllerHasAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        info.basic = true;
        SDL_Joystick* joystick = SDL_GameControllerGetJoystick(pad);
        info.attached = joystick != nullptr && SDL_JoystickCurrentPowerLevel(joystick) == SDL_JOYSTICK_POWER_WIRED;
        return info;
    }

    static void ReadMotion(OpenPad& open, GameControllerState& s)
    {
        SDL_GameController* pad = open.pad;
        if (!SDL_GameControllerHasSensor(pad, SDL_SENSOR_ACCEL) || !SDL_GameControllerHasSensor(pad, SDL_SENSOR_GYRO))
            return;
        if (!open.sensorsEnabled)
        {
            SDL_GameControllerSetSensorEnabled(pad, SDL_SENSOR_ACCEL, SDL_TRUE);
            SDL_GameControllerSetSensorEnabled(pad, SDL_SENSOR_GYRO, SDL_TRUE);
            open.sensorsEnabled = true;
        }
        float accel[3] = {0, 0, 0};
        float gyro[3] = {0, 0, 0};
        if (SDL_GameControllerGetSensorData(pad, SDL_SENSOR_ACCEL, accel, 3) != 0 ||
            SDL_GameControllerGetSensorData(pad, SDL_SENSOR_GYRO, gyro, 3) != 0)
            return;
        s.hasMotion = true;
        for (int i = 0; i < 3; ++i)
        {
            float g = accel[i] / kStandardGravity;
            open.gravity[i] = open.gravityPrimed ? open.gravity[i] + (g - open.gravity[i]) * kGravityFilter : g;
            s.motion.gravity[i] = open.gravity[i];
            s.motion.userAcceleration[i] = g - open.gravity[i];
            s.motion.rotationRate[i] = gyro[i];
        }
        open.gravityPrimed = true;
        AttitudeFromGravity(s.motion.gravity, s.motion.attitude);
        s.motion.derivesAttitude = false;
        s.motion.timestamp = static_cast<double>(SDL_GetTicks64()) / 1000.0;
    }

    bool m_Started = false;
    bool m_Failed = false;
    std::unordered_map<SDL_JoystickID, OpenPad> m_Pads;
    std::vector<SDL_JoystickID> m_Order;
};

GameControllerService* g_Override = nullptr;
} // namespace gamecontrollers_detail

GameControllerService& GetGameControllerService()
{
    if (gamecontrollers_detail::g_Override != nullptr)
        return *gamecontrollers_detail::g_Override;
    // Kept to the end of the process: SDL may already be shut down when statics are destroyed.
    static gamecontrollers_detail::SdlGameControllerService* service =
        new gamecontrollers_detail::SdlGameControllerService();
    return *service;
}

void SetGameControllerService(GameControllerService* service)
{
    gamecontrollers_detail::g_Override = service;
}

void AttitudeFromGravity(const float gravity[3], float attitude[4])
{
    attitude[0] = attitude[1] = attitude[2] = 0.0f;
    attitude[3] = 1.0f;
    const float kTiny = 1.1920929e-7f; // 2^-23
    float length = std::sqrt(gravity[0] * gravity[0] + gravity[1] * gravity[1] + gravity[2] * gravity[2]);
    if (!(length >= kTiny))
        return;
    float u[3] = {gravity[0] / length, gravity[1] / length, gravity[2] / length};
    const float v[3] = {0.0f, 0.0f, -1.0f};
    float dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    if (dot > 0.999999f)
        return;
    if (dot < -0.999999f)
    {
        attitude[0] = 0.0f;
        attitude[1] = 0.0f;
        attitude[2] = 1.0f;
        attitude[3] = 0.0f;
        return;
    }
    float s = std::sqrt(2.0f * (1.0f + dot));
    float q[4] = {(u[1] * v[2] - u[2] * v[1]) / s, (u[2] * v[0] - u[0] * v[2]) / s, (u[0] * v[1] - u[1] * v[0]) / s,
                  s * 0.5f};
    float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (int i = 0; i < 4; ++i)
        attitude[i] = q[i] / n;
}
} // namespace pal
