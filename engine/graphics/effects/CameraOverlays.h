#pragma once
// The camera's steps after its scene: halos, then lens flares when the camera's game object has
// an enabled flare layer (before the final image effects), and the GUI layer's elements (after
// them). Filled into the camera rendering's overlay hook by InstallCameraOverlays.
#include <cstdint>

class Camera;
struct GlobalShaderState;
struct Vector3f;

// What the overlays reach in modules above this one (null: that step draws nothing).
struct CameraEffectHooks
{
    // The halo manager's strip for the camera (lighting module).
    void (*renderHalos)(Camera& camera, GlobalShaderState& context) = nullptr;
    // The render settings' fog density while fog is on, else 0 (lighting module; null: 0).
    float (*fogDensity)() = nullptr;
    // Whether a collider on a layer of `layerMask` lies on the ray (unit direction) within the
    // distance; called from job workers (the physics module's ray interface for engine modules;
    // null: flares are never occluded).
    bool (*raycastAny)(const Vector3f& origin, const Vector3f& direction, float distance, uint32_t layerMask) = nullptr;
};
CameraEffectHooks& GetCameraEffectHooks();

// 0: halos and flares; 1: the GUI layer.
void DrawCameraOverlays(Camera& camera, int32_t which);
void InstallCameraOverlays();

// The 24-byte vertex of the overlays' geometry (halos, flares, GUI textures): position, 8-bit
// colour (bytes r, g, b, a), first texture coordinate.
struct OverlayVertex
{
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(OverlayVertex) == 24, "overlay vertices are 24 bytes");
// Position, colour and first texture coordinate (channel mask 13).
const uint32_t kOverlayVertexChannels = 13;
class GfxDevice;
class VertexDeclaration;
VertexDeclaration* GetOverlayVertexDeclaration(GfxDevice& device);
