#pragma once
// What a graphics back end hands the VR device (IVRDevice::CreateEyeSurface and
// ReleaseEyeSurface) while it makes or frees the colour surface of an eye texture that the VR
// device allocates (its creation flags hold 0x400).
#include <cstdint>

struct RenderSurfaceBase;

// Create: `result` comes back as the back end's native object for the surface (an OpenGL ES
// texture name), 0 when the device gives none and the back end makes its own storage.
// Release: `result` comes back nonzero when the device owns the storage and frees it itself.
struct VREyeSurfaceRequest
{
    void* handle = nullptr;
    RenderSurfaceBase* surface = nullptr;
    bool* usesOwnSurface = nullptr;
    void* backEndData = nullptr;
    intptr_t result = 0;
};
