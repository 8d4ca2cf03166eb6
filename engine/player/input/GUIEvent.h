#pragma once
// The GUI event record the input manager fills and the GUI event queue stores by copy.
#include <cstdint>
#include "engine/core/math/Vector2f.h"

struct GUIEvent
{
    enum Type
    {
        kMouseDown = 0,
        kMouseUp = 1,
        kMouseMove = 2,
        kMouseDrag = 3,
        kIgnore = 11
    };

    GUIEvent() : GUIEvent(0) {}
    // Type "ignore", every other field 0 or null, the given display.
    explicit GUIEvent(int32_t display);
    GUIEvent(const GUIEvent& other);
    GUIEvent& operator=(const GUIEvent& other);
    ~GUIEvent();

    // Takes a copy of the text (null clears it).
    void SetCommandName(const char* name);
    const char* GetCommandName() const { return commandName; }

    int32_t type;
    Vector2f mousePosition;
    Vector2f delta;
    int32_t button;
    int32_t modifiers;
    float pressure;
    int32_t clickCount;
    uint16_t character;
    uint16_t keyCode;
    int32_t displayIndex;

private:
    char* commandName;

public:
    uint64_t extra;
};
