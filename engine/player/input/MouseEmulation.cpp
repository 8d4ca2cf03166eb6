#include "engine/player/input/MouseEmulation.h"

#include <cfloat>
#include "engine/player/input/GUIEvent.h"
#include "engine/player/input/InputManager.h"
#include "engine/player/input/Touch.h"

namespace
{
MouseEmulationHooks s_Hooks;

// Carried between frames.
int32_t s_PreviousActiveCount = 0;
Vector2f s_PreviousAverage(0.0f, 0.0f);
bool s_PreviousPressed[2] = {false, false};
// The buttons the emulation holds pressed: it lets them go when their touch ends even if a script
// switched the emulation off meanwhile (the button would stay held for good, and an axis on it).
bool s_EmulatedHeld[3] = {false, false, false};

int32_t TouchCount()
{
    return s_Hooks.getTouchCount != nullptr ? s_Hooks.getTouchCount() : 0;
}

bool GetFrameTouch(int32_t index, Touch& out)
{
    return s_Hooks.getTouch != nullptr && s_Hooks.getTouch(index, out);
}

void QueueEvent(const GUIEvent& event)
{
    if (s_Hooks.queueGUIEvent != nullptr)
        s_Hooks.queueGUIEvent(event);
}
} // namespace

void SetMouseEmulationHooks(const MouseEmulationHooks& hooks)
{
    s_Hooks = hooks;
}

MouseEmulationHooks GetMouseEmulationHooks()
{
    return s_Hooks;
}

void ResetMouseEmulationState()
{
    s_PreviousActiveCount = 0;
    s_PreviousAverage = Vector2f(0.0f, 0.0f);
    s_PreviousPressed[0] = s_PreviousPressed[1] = false;
    s_EmulatedHeld[0] = s_EmulatedHeld[1] = s_EmulatedHeld[2] = false;
}

void InputManager::SimulateMouseWithTouches(int32_t display)
{
    const int32_t active = s_Hooks.getActiveTouchCount != nullptr ? s_Hooks.getActiveTouchCount() : 0;

    bool pressed[3];
    for (int32_t b = 0; b < 3; ++b)
    {
        pressed[b] = b < active;
        if (m_SimulateMouseWithTouches && b < active)
        {
            SetKeyState(kMouseButtonKeyCode0 + b, true);
            s_EmulatedHeld[b] = true;
        }
        else if (b >= active && (s_EmulatedHeld[b] || (m_SimulateMouseWithTouches && b < s_PreviousActiveCount)))
        {
            SetKeyState(kMouseButtonKeyCode0 + b, false);
            s_EmulatedHeld[b] = false;
        }
    }
    s_PreviousActiveCount = active;

    // Average over the touches that point at the screen; indirect touches (a remote's
    // surface) have no screen position, so they are neither summed nor counted.
    const int32_t total = TouchCount();
    Vector2f sum(0.0f, 0.0f);
    int32_t summed = 0;
    int32_t clickCount = 1;
    for (int32_t i = 0; i < total; ++i)
    {
        Touch touch{};
        if (!GetFrameTouch(i, touch))
            continue;
        if (i < active && touch.tapCount > clickCount)
            clickCount = touch.tapCount;
        if (touch.type == kTouchIndirect)
            continue;
        sum = sum + touch.position;
        ++summed;
    }
    if (summed > 0)
    {
        Vector2f average = sum / float(summed);
        m_MousePosition[0] = average.x;
        m_MousePosition[1] = average.y;
        m_MouseDelta[0] = average.x - s_PreviousAverage.x;
        m_MouseDelta[1] = average.y - s_PreviousAverage.y;
        m_ScrollDelta[0] = m_ScrollDelta[1] = 0.0f;
        s_PreviousAverage = average;
    }

    const float screenHeight = s_Hooks.getScreenHeight != nullptr ? s_Hooks.getScreenHeight() : 0.0f;
    auto makeEvent = [&](int32_t type, int32_t button) {
        GUIEvent event(display);
        event.type = type;
        event.button = button;
        event.mousePosition = Vector2f(m_MousePosition[0], screenHeight - m_MousePosition[1]);
        event.delta = Vector2f(m_MouseDelta[0], m_MouseDelta[1]);
        event.pressure = 1.0f;
        event.clickCount = clickCount;
        return event;
    };

    const float movement = m_MouseDelta[0] * m_MouseDelta[0] + m_MouseDelta[1] * m_MouseDelta[1] +
                           m_ScrollDelta[0] * m_ScrollDelta[0] + m_ScrollDelta[1] * m_ScrollDelta[1];
    if (movement > 0.000001f)
    {
        int32_t type = GUIEvent::kMouseMove;
        int32_t button = 0;
        if (pressed[0] && s_PreviousPressed[0])
            type = GUIEvent::kMouseDrag, button = 0;
        if (pressed[1] && s_PreviousPressed[1])
            type = GUIEvent::kMouseDrag, button = 1;
        QueueEvent(makeEvent(type, button));
    }

    for (int32_t b = 0; b < 2; ++b)
    {
        if (pressed[b] == s_PreviousPressed[b])
            continue;
        QueueEvent(makeEvent(pressed[b] ? GUIEvent::kMouseDown : GUIEvent::kMouseUp, b));
        if (!pressed[b])
        {
            // The pointer leaves the screen after the button goes up.
            GUIEvent leave = makeEvent(GUIEvent::kMouseUp, b);
            leave.mousePosition = Vector2f(FLT_MAX, FLT_MAX);
            QueueEvent(leave);
        }
        s_PreviousPressed[b] = pressed[b];
    }
}
