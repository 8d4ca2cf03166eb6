#pragma once
// The QuarnEngine.iOS.Device script bindings: device generation, system version, vendor and
// advertising identifiers, tracking state and the exclude-from-backup mark of a path.

// Registers every binding under its full name ("QuarnEngine.iOS.Device::get_generation").
// Safe to call more than once: a second registration replaces the first with the same call.
void RegisterDeviceBindings();

// Queues RegisterDeviceBindings to run when the scripting runtime first opens the engine
// assembly ("QuarnEngine.dll"). Call once at start-up, before the assembly is opened.
void AddDeviceBindingsRegistration();
