#pragma once
// Connects the platform stand-ins to the engine at process start: folder options from the
// command line ("-bundle-path", "-documents-path", "-library-path", "-caches-path", each with
// a value), the layer's log lines into the engine's log, and the device and notification
// bindings queued for when the engine assembly opens. Call after SetupCommandLine.
void QuarnConfigurePlatformLayer();
