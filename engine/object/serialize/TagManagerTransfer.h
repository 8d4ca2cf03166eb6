#pragma once
// Installs the tag manager's transfer bodies into its class's slots. Run at start-up before
// the global managers are loaded (the managers' loader does it); running it again is harmless.
void InstallTagManagerTransfers();
