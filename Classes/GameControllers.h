#pragma once
// Maps the platform's game controllers onto the legacy input model once per frame: sticks,
// buttons, triggers and motion go into the input manager's joystick table and joystick key
// states; the controllers are also named for the joystick name list. Main thread only.
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"

#include <cstddef>
#include <cstdint>

// Engine entry points of the view layer. Without an input manager they do nothing.
void SetJoystickAxis(int32_t joystick, int32_t axis, float value);
// Code 0 names no key and is ignored.
void SetJoystickButton(int32_t keyCode, bool pressed);
// 0 for names without a code.
int32_t GetKeyCodeByName(const char* name);

// Called once per frame after the touch update; also hands on the hardware keyboard's queued keys.
void PollGameControllers();
// Sets "joystick <j> button <b>" and ORs pressed into aggregated entry b (b below 17).
void ReportAggregatedJoystickButton(int32_t joystick, int32_t button, bool pressed);
int32_t GetControllerCount();
// "[extended|basic,wired|wireless|unknown] joystick <index + 1> by <vendor>", or "unknown";
// always terminated within size bytes.
void GetControllerName(int32_t index, char* buffer, size_t size);
void GetControllerNames(dynamic_array<core::string>& out);

// Forgets the first-poll set-up, pause flags and attitude state (tests).
void ResetGameControllersForTests();
