#pragma once
// The project-wide graphics and quality settings managers (manager slots 6 and 11). Start-up
// requires both in the managers file.
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/settings/QualitySettings.h"

// Gives both classes their factories and the graphics settings its class functions, which
// create the camera manager and destroy it at clean-up (engine start-up; tests may call it
// again).
void RegisterProjectGraphicsManagerClasses();

// Points the quality settings' texture hooks at the texture module: a level's texture limit
// re-uploads the loaded textures from that mip on, its anisotropic mode re-applies every
// texture's sampling. Hooks set before (a tool or test) are kept.
void InstallQualitySettingsTextureHooks();
