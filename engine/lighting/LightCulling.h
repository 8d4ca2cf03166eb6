#pragma once
// The lights that matter for one camera's view: the main directional light, the other
// directional lights, the visible and the fading spot and point lights, each with its screen
// rectangles, near/far crossing and shadow flag. Gathering and assembly run on the main
// thread; the sphere tests and rectangles run as a job over worker threads.
//
// The camera's render step calls CullLightsForCamera after filling its culling parameters;
// forward rendering reads the list (AssignObjectLights), the frame-end clean-up calls
// ClearCameraLightList to drop the records' references.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector3f.h"
#include "engine/lighting/SharedLightData.h"

struct CameraCullingParameters;

struct CameraLightEntry
{
    // One counted reference (released by ClearCameraLightList).
    const SharedLightData* lightData = nullptr;
    int32_t probeOcclusionLightIndex = -1;
    int32_t occlusionMaskChannel = -1;
    uint32_t bakeMaskRaw = 0;
    int32_t shadowSlot = -1;
    uint8_t castsShadowsThisFrame = 0;
    uint8_t isVisible = 0;
    int32_t bakingState = 0;
    uint32_t cullingMask = 0;
    uint8_t crossesNearPlane = 0;
    uint8_t crossesFarPlane = 0;
    Vector3f boundsCenter;
    Vector3f boundsExtents;
    // (x, y, width, height) in 0..1 per eye.
    float screenRects[2][4] = {};
    uint8_t eyeCount = 0; // 0 single view, 1 two eyes
    uint8_t hasCookie = 0;
    LightCookieInfo cookieInfo;
    int32_t renderMode = 0;
    int32_t type = 0;
    float boundingSphere[4] = {};
    Vector3f position;
    float range = 0.0f;
    float importance = 0.0f;
    uint8_t isFading = 0;
    float fade = 1.0f;
};

struct CameraLightList
{
    dynamic_array<CameraLightEntry> entries = dynamic_array<CameraLightEntry>(kMemTempAlloc);
    uint8_t hasMainLight = 0;
    int32_t directionalCount = 0;
    int32_t visibleSpotCount = 0;
    int32_t visiblePointCount = 0;
    int32_t fadingSpotCount = 0;
    int32_t fadingPointCount = 0;
    uint8_t hasDirectionalShadows = 0;
    uint8_t mainLightUsesShadowMask = 0;
    uint8_t localLightsUseShadowMask = 0;
};

// Index of the most important light (intensity x luminance, x16 with shadows; render mode 2
// never chosen; the first of equal scores wins), or -1.
int FindMostImportantLight(const SharedLightData* const* lights, int count);

// Functions that may add entries of a light type (2 point, 0 spot) for the camera; called once
// for spot lights and once for point lights. Added entries hold no reference of their own; the
// list takes one for each when it copies them in.
typedef void (*LightCullingCallback)(int32_t lightType, const CameraCullingParameters& camera,
                                     dynamic_array<CameraLightEntry>& added);
void RegisterLightCullingCallback(LightCullingCallback callback);
void UnregisterLightCullingCallback(LightCullingCallback callback);

// Fills `out` (cleared first, references dropped) from the light list for the camera. The
// culling job runs on the job system and is waited for before this returns.
void CullLightsForCamera(const CameraCullingParameters& camera, CameraLightList& out);
// Drops every entry's reference and empties the list.
void ClearCameraLightList(CameraLightList& list);

// The rectangles of a local light for each eye against the near plane; returns the bits of the
// non-empty ones. Exposed for tests and the shadow code.
uint32_t ComputeLightScreenRects(const SharedLightData& light, const CameraCullingParameters& camera,
                                 float rects[2][4]);
