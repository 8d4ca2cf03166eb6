#pragma once
// Connects the platform stand-ins to the engine at process start: folder options from the
// command line ("-bundle-path", "-documents-path", "-library-path", "-caches-path", each with
// a value), the layer's log lines into the engine's log, and the device and notification
// bindings queued for when the engine assembly opens, the deferred-event and message-queue
// player-loop slots, the touch handler and the mouse-emulation hooks. Call after
// SetupCommandLine.
void QuarnConfigurePlatformLayer();
