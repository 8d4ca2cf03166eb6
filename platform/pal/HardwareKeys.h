#pragma once
// Presses and releases of a hardware keyboard (a desktop keyboard here, an attached one on a
// device), queued by the window's event pump and drained once a frame by the input poll.
// Codes: ASCII below 128 (letters lower case), the arrows kKeyUp..kKeyLeft and the function keys
// kKeyF1..kKeyF15 (the engine's key codes of the same keys, checked by the input tests); other
// keys are not queued. Main thread only.
#include <cstdint>

namespace pal
{
enum HardwareKeyCode : int32_t
{
    kKeyUp = 273,
    kKeyDown = 274,
    kKeyRight = 275,
    kKeyLeft = 276,
    kKeyF1 = 282, // F2 to F15 follow
    kKeyF15 = 296,
};

struct HardwareKeyEvent
{
    int32_t code = 0;
    bool pressed = false;
};

// Oldest events are dropped past 256 undrained ones (a poll that never comes).
void PushHardwareKey(int32_t code, bool pressed);
bool PopHardwareKey(HardwareKeyEvent& out);
} // namespace pal
