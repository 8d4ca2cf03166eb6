#pragma once
// The legacy input model's key codes (0 to 569) and their names, both ways, and the names
// and codes of joystick buttons.
#include <cstdint>
#include "engine/core/containers/String.h"

const int32_t kKeyCodeCount = 570;
const int32_t kMouseButtonKeyCode0 = 323;

// The code of a name; 0 for the empty name or a name no code has (names are case-sensitive).
int32_t KeyNameToCode(const char* name);
inline int32_t KeyNameToCode(const core::string& name)
{
    return KeyNameToCode(name.c_str());
}
// The name of a code; empty for codes without a name or outside 0 ... 569.
const char* KeyCodeToNameCStr(int32_t code);
core::string KeyCodeToName(int32_t code);

// "joystick %d button %d" for joystick != 0, else "joystick button %d".
core::string JoystickButtonName(int32_t joystick, int32_t button);
// The code of that name; 0 when it names no code (button 20, joystick 12, ...).
int32_t JoystickButtonToKeyCode(int32_t joystick, int32_t button);
