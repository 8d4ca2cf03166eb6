#pragma once
// The script bindings of QuarnEngine.Screen, Display, Cursor, Input, TouchScreenKeyboard and
// SystemInfo: 128 internal calls over the screen manager, the input manager, the platform's
// touches, sensors, keyboard, controllers and device facts, and the graphics capabilities.
// Script arguments (key codes, key names, indices, formats) are checked before any table is read.

// Registers every call under its full name ("QuarnEngine.Input::GetKeyDownInt"). Registering
// again replaces the same entries.
void RegisterScreenBindings();   // Screen, Display, Cursor (24)
void RegisterInputBindings();    // Input, TouchScreenKeyboard (57)
void RegisterSystemInfoBindings(); // SystemInfo (47)

// Queues the three registrations for when the scripting runtime opens "QuarnEngine.dll". Call
// once at start-up (a second call queues nothing more).
void AddScreenInputBindingsRegistration();

// What SystemInfo reads from modules built later. Null hooks take the absent path.
struct SystemInfoHooks
{
    // The graphics settings' motion-vector shader is in use, exists and is supported
    // (absent: false).
    bool (*motionVectorShaderSupported)() = nullptr;
};
SystemInfoHooks& GetSystemInfoHooks();
