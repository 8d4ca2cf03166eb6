#pragma once
// The VR device as the connected services see it: the module fills their VR hook table with
// answers from the current device (none loaded: the "no VR device" answers), and keeps the
// notifications they register so that a device made later (a reload, a device requested by
// name) sends them too. Main thread only.
class VRDevice;

// Fills the connected services' VR hooks (module start-up) / empties them (clean-up), forgetting
// the registered notifications.
void InstallVRConnectHooks();
void RemoveVRConnectHooks();
// Registers the kept notifications on a device that was made or initialised since (each
// function once; the controller notification only when the device tracks nodes).
void AttachVRConnectCallbacks(VRDevice& device);
