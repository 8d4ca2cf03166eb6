#pragma once
// The reflections pass of deferred shading: the sky's reflection over every deferred pixel, then
// each active reflection probe's box volume blended over it (later, smaller and more important
// probes over earlier ones), into "Deferred Reflections"; the compose pass adds that texture into
// the lighting buffer. Main thread only.
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/device/GfxDeviceTypes.h"

class Material;
class RenderTexture;
struct CameraStackState;
struct DeferredReflectionProbe;
struct RenderLoopContext;

// Probes in drawing order: importance ascending, then the larger box (squared size) first.
void SortReflectionProbesForDrawing(DeferredReflectionProbe* probes, size_t count);
// Where a probe's volume (its box grown by the blend distance) lies against the camera's planes:
// `d` is the box centre's distance along the camera's forward axis, `r` the volume's radius.
void ReflectionProbePlaneFlags(float d, float r, float nearDistance, float farDistance, bool& crossesNear,
                               bool& crossesFar);

// What the last reflections pass drew (tests).
struct DeferredReflectionCounters
{
    uint32_t sky = 0;
    uint32_t quads = 0;
    uint32_t volumes = 0;
    uint32_t marked = 0;
};
DeferredReflectionCounters& GetDeferredReflectionCounters();

// The graphics settings' deferred reflections material (null when its shader is missing, has
// no pass or the setting's mode is 0).
Material* GetDeferredReflectionsMaterial();
// Camera events 21 and 22 around it; answers "Deferred Reflections" (null when it cannot be made).
RenderTexture* RenderDeferredReflections(RenderLoopContext& context, Material& material, CameraStackState* stack,
                                         RenderSurfaceHandle depthBuffer, int32_t width, int32_t height, bool hdr);
// Adds the reflections into the lighting buffer with the material's second pass (nothing when
// it has only one).
void ComposeDeferredReflections(RenderLoopContext& context, Material& material, RenderTexture* reflections,
                                RenderTexture* lighting, RenderSurfaceHandle depthBuffer, bool hdr);
