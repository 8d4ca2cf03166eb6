#pragma once
// The GUI event record (the immediate-mode GUI's native event, wrapped by the managed Event):
// the input manager fills it, the GUI event queue stores it by copy. The type is stored from a
// 32-bit value and read back as such.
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
        kKeyDown = 4,
        kKeyUp = 5,
        kScrollWheel = 6,
        kRepaint = 7,
        kLayout = 8,
        kIgnore = 11,
        kUsed = 12
    };

    GUIEvent() : GUIEvent(0) {}
    // Type "ignore", every other field 0 or null, the given display.
    explicit GUIEvent(int32_t display);
    GUIEvent(const GUIEvent& other);
    GUIEvent& operator=(const GUIEvent& other);
    ~GUIEvent();
    // Back to a new record of the display: type "ignore", numbers 0, no command name.
    void Init(int32_t display);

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

// The immediate-mode GUI's name for the same record.
using GUIEventRecord = GUIEvent;
