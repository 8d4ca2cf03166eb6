#pragma once
// Installs the Transform and RectTransform transfer bodies into their classes' slots and
// registers RectTransform's former field names. Run once at start-up, after the type
// registry is set up; running it again is harmless.
void InstallTransformTransfers();
// Empties the slots again (the transfers then visit nothing).
void UninstallTransformTransfers();
