#pragma once
// The shadows module's registration and its part of a camera's render: before the camera's
// objects are drawn, every shadowed light of the camera (the main directional light when the
// camera has no light list) has its casters culled, its shadow map set up and rendered, and the
// receivers' shadow state set (keywords, world-to-shadow matrices, cascade and fade constants,
// the shadow map as "_ShadowMapTexture"); after the objects the state is cleared and the maps
// released. Also the culling groups' managed side (events, Dispose) and the occlusion module.
#include <cstdint>

class Camera;
class CullResults;
struct ModuleCallbacks;

// Client module list entry.
void RegisterShadowsModule(ModuleCallbacks& callbacks);
// The parts tests use on their own.
void InstallShadowRenderLoopHooks();
void RegisterShadowScriptingCalls();

// The forward loop's shadow step (null answer: no shadows this render) and its end.
void* RenderCameraShadows(Camera& camera, CullResults& results);
void FinishCameraShadows(void* shadows);
// The shadow values the next forward passes read for one light (null: cleared); true when this
// render drew a map for it.
bool SetupForwardLightShadow(void* shadows, const void* sharedLight);
