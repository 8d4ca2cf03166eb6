#pragma once
// The values a camera's culling step hands to light culling and shadow rendering: culling
// parameters filled from the camera, the planes that bound the shadow casters of one light,
// and the shadow fade values. Computed on the main thread per camera render; plain values
// that the culling jobs read afterwards.
#include <cstdint>
#include "engine/core/geometry/Plane.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/math/Vector4f.h"

class Camera;

// What the scene side of culling shares with every camera of the frame.
struct SceneCullingParameters
{
    uint64_t sceneMask = ~uint64_t(0);
    bool stereo = false;
};

struct CameraCullingParameters
{
    Matrix4x4f cameraToWorld;
    Matrix4x4f worldToCamera;
    // The culling view-projection and its inverse (a standard perspective when the camera's
    // own culling matrix is not one); the second slot holds the same product when replaced.
    Matrix4x4f cullingMatrix;
    Matrix4x4f cullingMatrixSecond;
    Matrix4x4f inverseCullingMatrix;
    Matrix4x4f stereoViewProjection[2];
    // From near, far, field of view and aspect.
    Matrix4x4f secondProjection;
    Vector3f position;
    // Negated, normalized third camera axis; zero when degenerate.
    Vector3f forward;
    uint32_t cullingMask = 0xFFFFFFFFu;
    bool stereo = false;
    bool orthographic = false;
    float pixelRect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float shadowDistance = 0.0f;
    float projectionNear = 0.0f;
    float projectionFar = 0.0f;
    float nearClip = 0.0f;
    float farClip = 0.0f;
    float fieldOfView = 60.0f;
    float aspect = 1.0f;
    // shadowDistance / projectionFar.
    float shadowDistanceRatio = 0.0f;
    // Left, right, bottom, top, near, far of the culling matrix.
    Plane cullingPlanes[6];
    int cullingPlaneCount = 6;
    // The same with the far plane pulled in to the shadow distance.
    Plane shadowCullingPlanes[6];
    bool useShadowCullingSphere = false;
    Vector3f shadowCullingSphereCenter;
    float shadowCullingSphereRadius = 1e15f;
    float shadowCullingSphereRadiusSquared = 1e30f;
    // Per layer, the greatest distance ahead of the position along `forward` (or, when spherical,
    // from the position) a renderer's bounds centre may lie at; 0 or less: no limit.
    float layerCullDistances[32] = {};
    bool layerCullSpherical = false;
    const SceneCullingParameters* sceneCulling = nullptr;
};

// At most 10 planes that bound the casters whose shadows can reach the view.
struct ShadowCasterPlanes
{
    enum { kMaxPlanes = 10 };
    Plane planes[kMaxPlanes];
    int count = 0;
};

// The camera's values, the standard-projection check, eye matrices, second projection,
// culling planes and the shadow culling sphere (h = 0.4, or 0.4 (1 - fov / 180) for
// perspective; centre h x distance ahead, radius (1 - h) x distance).
void FillCameraCullingParameters(Camera& camera, const SceneCullingParameters* scene, bool useShadowSphere,
                                 float shadowDistance, CameraCullingParameters& out);
// The same from plain values (the camera's matrices already taken): the part tests drive.
void FillShadowCullingSphere(CameraCullingParameters& parameters, bool useShadowSphere);
// The culling planes with the far plane pulled in to the shadow distance.
void FillShadowCullingPlanes(CameraCullingParameters& parameters);

// Planes facing the light, then silhouette edge planes between side faces, then edges of the
// near and far faces; degenerate edge planes are left out. `lightVector` is the light's
// direction (directional, lightType 1) or its position.
void ComputeShadowCasterPlanes(bool orthographic, const Plane cullingPlanes[6], const Matrix4x4f& inverseCulling,
                               const Vector3f& cameraPosition, int32_t lightType, const Vector3f& lightVector,
                               const bool skipFaces[6], float nearScale, float farScale, ShadowCasterPlanes& out);

struct ShadowFadeSphere
{
    Vector4f centerAndUsed; // xyz centre, w 1 when the sphere is used
    float shadowDistance;
    float fadeRadius; // the sphere radius when used, else the shadow distance
};
ShadowFadeSphere GetShadowFadeSphere(const CameraCullingParameters& parameters);

// (1 - s, far / b, 1 / (0.2 b), -(c - 0.2 b) / (0.2 b)) for c > 0, else (1 - s, +inf, 0, 1).
Vector4f ComputeShadowFadeParams(float cameraFar, float shadowStrength, float shadowDistance, float fadeRadius);
Vector4f ComputeShadowFadeParams(Camera& camera, float shadowStrength, float shadowDistance, float fadeRadius);
