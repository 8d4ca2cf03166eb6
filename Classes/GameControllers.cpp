#include "Classes/GameControllers.h"

#include "engine/core/log/Log.h"
#include "engine/player/input/InputManager.h"
#include "engine/player/input/KeyNames.h"
#include "platform/pal/GameControllers.h"
#include "platform/pal/HardwareKeys.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace gamecontrollers_detail
{
constexpr int32_t kButtonCount = 17;
constexpr int32_t kPauseFlagCount = 4;
constexpr size_t kNameBufferSize = 128;

struct AggregatedButton
{
    int32_t keyCode = 0;
    bool pressed = false;
};

struct State
{
    bool initialised = false;
    bool available = false;
    AggregatedButton buttons[kButtonCount];
    bool pauseFlags[kPauseFlagCount] = {false, false, false, false};
    float previousAttitude[4] = {0, 0, 0, 1};
    double previousTime = 0.0;
    // What the pad under each joystick number wrote in the last poll and in this one. What it
    // wrote before and not now (it went, or another pad that has fewer sticks, no triggers or no
    // motion took its number) is brought to rest: nothing writes it again otherwise.
    struct Written
    {
        bool axes[InputManager::kJoystickColumns] = {};
        bool buttons[kButtonCount] = {};
    };
    Written lastPoll[InputManager::kJoystickRows];
    Written thisPoll[InputManager::kJoystickRows];
};
State g_State;

void WriteAxis(int32_t joystick, int32_t axis, float value)
{
    if (joystick >= 0 && joystick < InputManager::kJoystickRows && axis >= 0 && axis < InputManager::kJoystickColumns)
        g_State.thisPoll[joystick].axes[axis] = true;
    SetJoystickAxis(joystick, axis, value);
}

void WriteButton(int32_t joystick, int32_t button, bool pressed)
{
    if (joystick >= 0 && joystick < InputManager::kJoystickRows && button >= 0 && button < kButtonCount)
        g_State.thisPoll[joystick].buttons[button] = true;
    ReportAggregatedJoystickButton(joystick, button, pressed);
}

// Button numbers of the d-pad, shoulders, triggers and face buttons, in element order.
constexpr int32_t kElementButton[pal::kPadElementCount] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

void ReportElement(int32_t joystick, pal::GameControllerElement element, const pal::GameControllerButton& button)
{
    int32_t number = kElementButton[element];
    WriteButton(joystick, number, button.pressed);
    WriteAxis(joystick, number, button.value);
}

void DeriveMotion(int32_t joystick, const pal::GameControllerMotion& motion)
{
    State& s = g_State;
    float q[4];
    pal::AttitudeFromGravity(motion.gravity, q);
    const float* p = s.previousAttitude;
    float norm = p[0] * p[0] + p[1] * p[1] + p[2] * p[2] + p[3] * p[3];
    // r = conjugate(p) * q / |p|^2
    float cx = -p[0], cy = -p[1], cz = -p[2], cw = p[3];
    float rw = (cw * q[3] - cx * q[0] - cy * q[1] - cz * q[2]) / norm;
    float rx = (cw * q[0] + cx * q[3] + cy * q[2] - cz * q[1]) / norm;
    float ry = (cw * q[1] - cx * q[2] + cy * q[3] + cz * q[0]) / norm;
    float rz = (cw * q[2] + cx * q[1] - cy * q[0] + cz * q[3]) / norm;
    double elapsed = s.previousTime - motion.timestamp;
    // Two readings with the same time (two pads in one frame) give no rate, not a division by 0.
    float m = elapsed != 0.0 ? static_cast<float>(1.0 / elapsed) : 0.0f;
    float pitchArg = 2.0f * (rw * rx - ry * rz);
    pitchArg = pitchArg > 1.0f ? 1.0f : (pitchArg < -1.0f ? -1.0f : pitchArg);
    WriteAxis(joystick, 21, m * std::atan2(2.0f * (rw * ry + rx * rz), 1.0f - 2.0f * (ry * ry + rx * rx)));
    WriteAxis(joystick, 22, m * std::asin(pitchArg));
    WriteAxis(joystick, 23, m * std::atan2(2.0f * (rx * ry + rw * rz), 1.0f - 2.0f * (rx * rx + rz * rz)));
    for (int i = 0; i < 4; ++i)
    {
        WriteAxis(joystick, 24 + i, q[i]);
        s.previousAttitude[i] = q[i];
    }
    s.previousTime = motion.timestamp;
}

void ReportMotion(int32_t joystick, const pal::GameControllerMotion& motion)
{
    for (int i = 0; i < 3; ++i)
    {
        WriteAxis(joystick, 15 + i, motion.gravity[i]);
        WriteAxis(joystick, 18 + i, motion.userAcceleration[i]);
    }
    if (motion.derivesAttitude)
    {
        DeriveMotion(joystick, motion);
        return;
    }
    for (int i = 0; i < 3; ++i)
        WriteAxis(joystick, 21 + i, motion.rotationRate[i]);
    for (int i = 0; i < 4; ++i)
        WriteAxis(joystick, 24 + i, motion.attitude[i]);
}

// Brings to rest what a joystick number's pad wrote in the last poll and not in this one.
void RestWhatWasNotWrittenAgain()
{
    State& s = g_State;
    for (int32_t joystick = 0; joystick < InputManager::kJoystickRows; ++joystick)
    {
        const State::Written& before = s.lastPoll[joystick];
        const State::Written& now = s.thisPoll[joystick];
        for (int32_t b = 0; b < kButtonCount; ++b)
        {
            if (!before.buttons[b] || now.buttons[b])
                continue;
            char name[64];
            std::snprintf(name, sizeof(name), "joystick %d button %d", joystick, b);
            SetJoystickButton(GetKeyCodeByName(name), false);
        }
        for (int32_t a = 0; a < InputManager::kJoystickColumns; ++a)
            if (before.axes[a] && !now.axes[a])
                SetJoystickAxis(joystick, a, 0.0f);
        s.lastPoll[joystick] = now;
        s.thisPoll[joystick] = State::Written();
    }
}
} // namespace gamecontrollers_detail

void SetJoystickAxis(int32_t joystick, int32_t axis, float value)
{
    if (InputManager* input = GetInputManagerPtr())
        input->SetJoystickAxis(joystick, axis, value);
}

void SetJoystickButton(int32_t keyCode, bool pressed)
{
    if (keyCode == 0)
        return;
    if (InputManager* input = GetInputManagerPtr())
        input->SetKeyState(keyCode, pressed);
}

int32_t GetKeyCodeByName(const char* name)
{
    return name != nullptr ? KeyNameToCode(name) : 0;
}

void ReportAggregatedJoystickButton(int32_t joystick, int32_t button, bool pressed)
{
    if (button < 0 || button >= gamecontrollers_detail::kButtonCount)
    {
        WriteLogEntry("buttonNum < BTN_COUNT", 0, __FILE__, __LINE__, kLogModeError, 0);
        return;
    }
    char name[64];
    std::snprintf(name, sizeof(name), "joystick %d button %d", joystick, button);
    SetJoystickButton(GetKeyCodeByName(name), pressed);
    gamecontrollers_detail::g_State.buttons[button].pressed |= pressed;
}

void PollGameControllers()
{
    // A hardware keyboard's keys first: their codes are the engine's key codes.
    pal::HardwareKeyEvent key;
    while (pal::PopHardwareKey(key))
        SetJoystickButton(key.code, key.pressed);
    gamecontrollers_detail::State& s = gamecontrollers_detail::g_State;
    pal::GameControllerService& service = pal::GetGameControllerService();
    if (!s.initialised)
    {
        s.available = service.IsAvailable();
        for (int32_t b = 0; b < gamecontrollers_detail::kButtonCount; ++b)
        {
            char name[32];
            std::snprintf(name, sizeof(name), "joystick button %d", b);
            s.buttons[b].keyCode = GetKeyCodeByName(name);
        }
        s.initialised = true;
    }
    for (gamecontrollers_detail::AggregatedButton& b : s.buttons)
        b.pressed = false;

    std::vector<pal::GameControllerState> pads;
    if (s.available)
        service.Poll(pads);
    for (size_t i = 0; i < pads.size(); ++i)
    {
        const pal::GameControllerState& pad = pads[i];
        int32_t joystick = static_cast<int32_t>(i) + 1;
        // The pause handler toggles the flag of the pad's index at the time of the press.
        if (i < gamecontrollers_detail::kPauseFlagCount && (pad.pausePresses & 1) != 0)
            s.pauseFlags[i] = !s.pauseFlags[i];
        if (pad.info.extended)
        {
            gamecontrollers_detail::WriteAxis(joystick, 0, pad.leftStick[0]);
            gamecontrollers_detail::WriteAxis(joystick, 1, -pad.leftStick[1]);
            gamecontrollers_detail::WriteAxis(joystick, 2, pad.rightStick[0]);
            gamecontrollers_detail::WriteAxis(joystick, 3, -pad.rightStick[1]);
            for (int e = 0; e < pal::kPadElementCount; ++e)
                gamecontrollers_detail::ReportElement(joystick, static_cast<pal::GameControllerElement>(e),
                                                      pad.buttons[e]);
        }
        else if (pad.info.basic)
        {
            gamecontrollers_detail::WriteAxis(joystick, 0, pad.dpad[0]);
            gamecontrollers_detail::WriteAxis(joystick, 1, -pad.dpad[1]);
            for (int e = 0; e < pal::kPadElementCount; ++e)
            {
                if (e == pal::kPadLeftTrigger || e == pal::kPadRightTrigger)
                    continue;
                gamecontrollers_detail::ReportElement(joystick, static_cast<pal::GameControllerElement>(e),
                                                      pad.buttons[e]);
            }
        }
        if (pad.hasMotion)
            gamecontrollers_detail::ReportMotion(joystick, pad.motion);
        if (i < gamecontrollers_detail::kPauseFlagCount)
        {
            gamecontrollers_detail::WriteButton(joystick, 0, s.pauseFlags[i]);
            s.pauseFlags[i] = false;
        }
    }
    gamecontrollers_detail::RestWhatWasNotWrittenAgain();
    for (const gamecontrollers_detail::AggregatedButton& b : s.buttons)
        SetJoystickButton(b.keyCode, b.pressed);
}

int32_t GetControllerCount()
{
    std::vector<pal::GameControllerInfo> list;
    pal::GetGameControllerService().ListControllers(list);
    return static_cast<int32_t>(list.size());
}

void GetControllerName(int32_t index, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return;
    std::vector<pal::GameControllerInfo> list;
    pal::GetGameControllerService().ListControllers(list);
    if (index < 0 || static_cast<size_t>(index) >= list.size())
    {
        std::snprintf(buffer, size, "unknown");
        return;
    }
    const pal::GameControllerInfo& info = list[index];
    const char* link = info.vendorName.find("Forwarded") != std::string::npos ? "unknown"
                       : info.attached                                        ? "wired"
                                                                              : "wireless";
    // snprintf stops at the buffer's end and terminates, whatever the device's name holds.
    std::snprintf(buffer, size, "[%s,%s] joystick %d by %s", info.extended ? "extended" : "basic", link, index + 1,
                  info.vendorName.c_str());
}

void GetControllerNames(dynamic_array<core::string>& out)
{
    out.clear();
    int32_t count = GetControllerCount();
    for (int32_t i = 0; i < count; ++i)
    {
        char name[gamecontrollers_detail::kNameBufferSize];
        GetControllerName(i, name, sizeof(name));
        out.push_back(core::string(name));
    }
}

void ResetGameControllersForTests()
{
    gamecontrollers_detail::g_State = gamecontrollers_detail::State();
}
