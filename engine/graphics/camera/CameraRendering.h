#pragma once
// The per-frame camera steps' wiring: culling results per camera, the default render, camera
// stacks, and the engine-wide camera callback lists. InstallCameraRendering fills the camera
// manager's frame hooks (graphics start-up; tests call it themselves).
#include <cstdint>

class CallbackArray;
class Camera;

// Run with the camera before each render: Invoke<Camera*>.
CallbackArray& GetCameraPreRenderCallbacks();
// Run with the camera before a standalone (script) render: Invoke<Camera*>.
CallbackArray& GetBeforeStandaloneRenderCallbacks();

// Fills CameraFrameHooks (cull, velocity, render, end) and the render-texture size hook.
void InstallCameraRendering();
void UninstallCameraRendering();
