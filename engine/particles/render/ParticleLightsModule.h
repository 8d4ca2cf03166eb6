#pragma once
// The lights module's lighting side: the template light's record taken before each step, the
// pooled records placed in the update job, and the light culling of each camera.
#include <cstddef>
#include <cstdint>
#include "engine/lighting/LightCulling.h"

class LightsModule;

// The visible records of one system for one light type, at most maxLights (0: all), appended to
// `visible` in the active list's order; answers how many. Entries hold no reference: the culled
// list takes one when it copies them in.
size_t AddVisibleLights(const LightsModule& module, const CameraCullingParameters& camera,
                        dynamic_array<CameraLightEntry>& visible, int32_t lightType);

// Fills the simulation's lights services, the record release and the light-culling callback
// (once, however often it is called).
void InstallParticleLightsModule();
void UninstallParticleLightsModule();
