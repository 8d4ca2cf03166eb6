#pragma once
// What the mouse emulated from touches reads and where it sends its GUI events. The touch
// module publishes the frame's touch list through the first three hooks, the screen manager
// answers the height, and the GUI event queue takes copies of the events.
#include <cstdint>

struct Touch;
struct GUIEvent;

struct MouseEmulationHooks
{
    // The frame's touch list.
    int32_t (*getTouchCount)() = nullptr;
    bool (*getTouch)(int32_t index, Touch& out) = nullptr;
    // Entries that have a touch object, are neither ended nor cancelled, and are not indirect.
    int32_t (*getActiveTouchCount)() = nullptr;
    // Screen height in pixels.
    float (*getScreenHeight)() = nullptr;
    // Appends a copy of the event to the GUI event queue.
    void (*queueGUIEvent)(const GUIEvent& event) = nullptr;
};

void SetMouseEmulationHooks(const MouseEmulationHooks& hooks);
// The hooks in place, so that one module can fill its own and keep the others'.
MouseEmulationHooks GetMouseEmulationHooks();
// Forgets the state carried between frames (previous touch count, average, button states).
void ResetMouseEmulationState();
