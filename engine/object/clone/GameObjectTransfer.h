#pragma once
// Installs the GameObject and Component transfer bodies into their classes' slots. Run once at
// start-up (after the type registry is set up), next to InstallTransformTransfers; running it
// again is harmless.
void InstallGameObjectTransfers();
// Empties the slots again (the transfers then visit nothing).
void UninstallGameObjectTransfers();
