#include "engine/lighting/CameraSceneCulling.h"

#include <algorithm>
#include <cmath>
#include "engine/graphics/camera/CullResults.h"
#include "engine/lighting/CullingJobs.h"
#include "engine/player/jobs/JobQueue.h"

void MakeCameraCullingParameters(const CullingParameters& parameters, CameraCullingParameters& camera)
{
    camera.cullingMask = parameters.cullingMask;
    camera.position = parameters.position;
    camera.orthographic = parameters.orthographic;
    camera.fieldOfView = parameters.fieldOfView;
    camera.cullingMatrix = parameters.cullingMatrix;
    camera.stereoViewProjection[0] = parameters.cullingMatrix;
    camera.stereoViewProjection[1] = parameters.cullingMatrix;
    camera.cullingPlaneCount = std::min(parameters.cullingPlaneCount, 6);
    for (int i = 0; i < camera.cullingPlaneCount; ++i)
        camera.cullingPlanes[i] = parameters.cullingPlanes[i];
    // Per-layer distances are measured along the view direction: the near plane's normal.
    if (camera.cullingPlaneCount >= 5)
    {
        camera.forward = parameters.cullingPlanes[4].normal;
        camera.nearClip = std::fabs(parameters.cullingPlanes[4].GetDistanceToPoint(parameters.position));
        camera.projectionNear = camera.nearClip;
    }
    // The camera hands planar limits as plane distances along the view direction (its eye's own
    // distance plus the layer's; unlimited layers infinite), radial ones as they are; the tests
    // measure from the position. A camera away from the origin otherwise kept far renderers of a limited layer and,
    // standing behind the origin, cut every layer short of its far plane.
    camera.layerCullSpherical = parameters.layerCullMode == 2;
    const float base = parameters.layerCullMode == 1 ? Dot(camera.forward, parameters.position) : 0.0f;
    for (int i = 0; i < 32; ++i)
        camera.layerCullDistances[i] = parameters.layerCullMode == 0 ? 0.0f : parameters.layerCullDistances[i] - base;
    if (camera.cullingPlaneCount >= 6)
    {
        camera.farClip = std::fabs(parameters.cullingPlanes[5].GetDistanceToPoint(parameters.position));
        camera.projectionFar = camera.farClip;
    }
}

void CullSceneForCamera(CullingParameters& parameters, CullResults& results)
{
    CameraCullingParameters camera;
    MakeCameraCullingParameters(parameters, camera);
    SceneCullingParameters scene;
    scene.sceneMask = parameters.sceneMask;
    // A zero mask names no scene: every scene's renderers are taken, as lights are.
    if (parameters.sceneMask != 0)
        camera.sceneCulling = &scene;
    // Culled at once into the results: the caller waits for the lists anyway.
    static_assert(kCullingRendererListCount == kCullingListCount, "one result list per culling list");
    RunRendererCulling(parameters.lists, camera, results.visible);
}
