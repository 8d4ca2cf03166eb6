#pragma once
// Registers the internal calls of QuarnEngine.Camera, QuarnEngine.QualitySettings and
// QuarnEngine.Rendering.GraphicsSettings (the program calls it before the scripting runtime
// starts; registering again replaces the same entries).
#include <cstdint>

class GameObject;
struct Ray;

void RegisterGraphicsScriptingCalls();

// The physics modules' scene ray casts that a camera's RaycastTry and RaycastTry2D use: the game
// object of the first hit (the hit collider's rigid body's object when it has one) within the
// distance on the layer mask, or null. A null entry is absent physics: no hit.
struct CameraRaycastHooks
{
    GameObject* (*raycast)(const Ray& ray, float distance, uint32_t layerMask) = nullptr;
    GameObject* (*raycast2D)(const Ray& ray, float distance, uint32_t layerMask) = nullptr;
};
CameraRaycastHooks& GetCameraRaycastHooks();
