#include "engine/lighting/CameraCulling.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include "engine/core/geometry/Intersection.h"
#include "engine/core/math/Rectf.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraMath.h"

namespace cameraculling_detail
{
// Clip-space face centres: left, right, bottom, top, near, far.
const Vector3f kFaceCentres[6] = {Vector3f(-1, 0, 0), Vector3f(1, 0, 0), Vector3f(0, -1, 0),
                                  Vector3f(0, 1, 0),  Vector3f(0, 0, -1), Vector3f(0, 0, 1)};
// Side faces in a cycle where each is adjacent to the next.
const int kSideCycle[4] = {0, 2, 1, 3};

Vector3f TransformClipPoint(const Matrix4x4f& inverse, const Vector3f& p)
{
    const float w = inverse.Get(3, 0) * p.x + inverse.Get(3, 1) * p.y + inverse.Get(3, 2) * p.z + inverse.Get(3, 3);
    if (std::fabs(w) <= 1e-7f)
        return Vector3f();
    return inverse.MultiplyPoint3(p) / w;
}

Vector3f NormalizeOrZero(const Vector3f& v)
{
    const float length = Magnitude(v);
    return length > 1e-5f ? v / length : Vector3f();
}

// The plane through the edge between faces a and b (c the third face naming the edge's ends).
bool EdgePlane(int a, int b, int c, bool orthographic, const Plane planes[6], const Matrix4x4f& inverse,
               const Vector3f& cameraPosition, bool directional, const Vector3f& lightVector, float nearScale,
               float farScale, Plane& out)
{
    const Vector3f clipA = kFaceCentres[a] + kFaceCentres[b] - kFaceCentres[c];
    const Vector3f clipB = kFaceCentres[a] + kFaceCentres[b] + kFaceCentres[c];
    Vector3f A = TransformClipPoint(inverse, clipA);
    Vector3f B = TransformClipPoint(inverse, clipB);
    if (!orthographic)
    {
        A = cameraPosition + (A - cameraPosition) * (clipA.z < 0.0f ? nearScale : farScale);
        B = cameraPosition + (B - cameraPosition) * (clipB.z < 0.0f ? nearScale : farScale);
    }
    Vector3f normal;
    if (directional)
    {
        normal = Cross(NormalizeOrZero(B - A), lightVector);
        const float length = Magnitude(normal);
        if (length < 0.001f)
            return false;
        normal = normal / length;
    }
    else
    {
        normal = Cross(B - A, lightVector - A);
        const float length = Magnitude(normal);
        if (length < 1e-5f)
            return false;
        normal = normal / length;
    }
    float d = -Dot(normal, A);
    const Vector3f inside = planes[a].normal + planes[b].normal;
    if (Dot(normal, inside) < 0.0f)
    {
        normal = -normal;
        d = -d;
    }
    out = Plane(normal, d);
    return true;
}
} // namespace cameraculling_detail

void FillShadowCullingSphere(CameraCullingParameters& p, bool useShadowSphere)
{
    if (!useShadowSphere)
    {
        p.useShadowCullingSphere = false;
        p.shadowCullingSphereCenter = Vector3f();
        p.shadowCullingSphereRadius = 1e15f;
        p.shadowCullingSphereRadiusSquared = 1e30f;
        return;
    }
    const float h = p.orthographic ? 0.4f : 0.4f * std::clamp(1.0f - p.fieldOfView / 180.0f, 0.0f, 1.0f);
    p.useShadowCullingSphere = true;
    p.shadowCullingSphereCenter = p.position + p.forward * (h * p.shadowDistance);
    p.shadowCullingSphereRadius = (1.0f - h) * p.shadowDistance;
    p.shadowCullingSphereRadiusSquared = p.shadowCullingSphereRadius * p.shadowCullingSphereRadius;
}

void FillShadowCullingPlanes(CameraCullingParameters& p)
{
    for (int i = 0; i < 6; ++i)
        p.shadowCullingPlanes[i] = p.cullingPlanes[i];
    // The far plane of the shadow planes sits at the shadow distance along the view axis.
    if (p.shadowDistance > 0.0f && p.shadowDistance < p.farClip && SqrMagnitude(p.forward) > 0.0f)
        p.shadowCullingPlanes[kPlaneFrustumFar] = Plane(-p.forward, Dot(p.forward, p.position) + p.shadowDistance);
}

void FillCameraCullingParameters(Camera& camera, const SceneCullingParameters* scene, bool useShadowSphere,
                                 float shadowDistance, CameraCullingParameters& out)
{
    namespace d = cameraculling_detail;
    out.cameraToWorld = camera.GetCameraToWorldMatrix();
    out.worldToCamera = camera.GetWorldToCameraMatrix();
    out.cullingMatrix = camera.GetCullingMatrix();
    out.cullingMatrixSecond = out.cullingMatrix;
    InvertMatrix4x4Full(out.cullingMatrix, out.inverseCullingMatrix);
    out.position = out.cameraToWorld.GetPosition();
    out.forward = d::NormalizeOrZero(-out.cameraToWorld.GetAxisZ());
    out.cullingMask = camera.GetCullingMask();
    out.stereo = camera.GetStereoEnabled();
    out.orthographic = camera.GetOrthographic();
    const Rectf pixel = camera.GetPixelRect();
    out.pixelRect[0] = pixel.x;
    out.pixelRect[1] = pixel.y;
    out.pixelRect[2] = pixel.width;
    out.pixelRect[3] = pixel.height;
    out.shadowDistance = shadowDistance;
    out.projectionNear = camera.GetProjectionNear();
    out.projectionFar = camera.GetProjectionFar();
    out.nearClip = camera.GetNear();
    out.farClip = camera.GetFar();
    out.fieldOfView = camera.GetFov();
    out.aspect = camera.GetAspect();
    out.shadowDistanceRatio = out.projectionFar != 0.0f ? shadowDistance / out.projectionFar : 0.0f;
    out.sceneCulling = scene;
    const float* layerDistances = camera.GetLayerCullDistances();
    for (int i = 0; i < 32; ++i)
        out.layerCullDistances[i] = layerDistances[i];
    out.layerCullSpherical = camera.GetLayerCullSpherical();

    // A culling matrix that is not a standard projection (an oblique or skewed one) is replaced
    // by a perspective built from the camera's values, so frustum edges stay meaningful.
    if (!out.orthographic && out.projectionNear != 0.0f)
    {
        Vector3f corners[8];
        CalculateFrustumCorners(out.inverseCullingMatrix, corners);
        const float k = out.projectionFar / out.projectionNear;
        for (int edge = 0; edge < 4; ++edge)
        {
            const Vector3f& n = corners[edge];
            const Vector3f& f = corners[edge + 4];
            const Vector3f expected = out.position + (n - out.position) * k;
            const float edgeLengthSquared = SqrMagnitude(f - n);
            if (SqrMagnitude(expected - f) > 0.01f * edgeLengthSquared)
            {
                Matrix4x4f standard;
                standard.SetPerspective(out.fieldOfView, out.aspect, out.nearClip, out.farClip);
                MultiplyMatrices4x4(standard, out.worldToCamera, out.cullingMatrix);
                out.cullingMatrixSecond = out.cullingMatrix;
                InvertMatrix4x4Full(out.cullingMatrix, out.inverseCullingMatrix);
                break;
            }
        }
    }
    for (int eye = 0; eye < 2; ++eye)
    {
        if (out.stereo)
            MultiplyMatrices4x4(camera.GetStereoProjectionMatrix(eye), camera.GetStereoViewMatrix(eye),
                                out.stereoViewProjection[eye]);
        else
            out.stereoViewProjection[eye] = out.cullingMatrix;
    }
    out.secondProjection = camera.BuildProjection(out.nearClip, out.farClip, out.fieldOfView, out.aspect);
    ExtractProjectionPlanes(out.cullingMatrix, out.cullingPlanes);
    out.cullingPlaneCount = 6;
    FillShadowCullingPlanes(out);
    FillShadowCullingSphere(out, useShadowSphere);
}

void ComputeShadowCasterPlanes(bool orthographic, const Plane cullingPlanes[6], const Matrix4x4f& inverseCulling,
                               const Vector3f& cameraPosition, int32_t lightType, const Vector3f& lightVector,
                               const bool skipFaces[6], float nearScale, float farScale, ShadowCasterPlanes& out)
{
    namespace d = cameraculling_detail;
    out.count = 0;
    const bool directional = lightType == 1;
    bool facing[6];
    bool usable[6];
    for (int i = 0; i < 6; ++i)
    {
        Plane plane = cullingPlanes[i];
        bool add;
        if (directional)
        {
            facing[i] = Dot(plane.normal, lightVector) < 0.0f;
            usable[i] = true;
            add = facing[i];
        }
        else
        {
            const float e = Dot(plane.normal, lightVector) + plane.distance;
            if (e <= -0.01f)
            {
                facing[i] = false;
                usable[i] = true;
                continue;
            }
            facing[i] = true;
            usable[i] = e >= 0.01f;
            if (e < 0.0f)
                plane.distance -= e;
            add = true;
        }
        if (add && !skipFaces[i])
        {
            out.planes[out.count++] = plane;
            if (out.count == ShadowCasterPlanes::kMaxPlanes)
                return;
        }
    }
    auto addEdge = [&](int a, int b, int c) {
        Plane plane;
        if (d::EdgePlane(a, b, c, orthographic, cullingPlanes, inverseCulling, cameraPosition, directional,
                         lightVector, nearScale, farScale, plane))
            out.planes[out.count++] = plane;
        return out.count == ShadowCasterPlanes::kMaxPlanes;
    };
    for (int i = 0; i < 4; ++i)
    {
        const int a = d::kSideCycle[i], b = d::kSideCycle[(i + 1) % 4];
        if (!skipFaces[a] && facing[a] != facing[b] && usable[a] && usable[b])
            if (addEdge(a, b, 5))
                return;
    }
    for (int face = 4; face <= 5; ++face)
    {
        if (skipFaces[face])
            continue;
        for (int i = 0; i < 4; ++i)
        {
            const int s = d::kSideCycle[i], t = d::kSideCycle[(i + 1) % 4];
            if (facing[face] != facing[s] && usable[face] && usable[s])
                if (addEdge(face, s, t))
                    return;
        }
    }
}

ShadowFadeSphere GetShadowFadeSphere(const CameraCullingParameters& p)
{
    ShadowFadeSphere result;
    const Vector3f& c = p.shadowCullingSphereCenter;
    result.centerAndUsed = Vector4f(c.x, c.y, c.z, p.useShadowCullingSphere ? 1.0f : 0.0f);
    result.shadowDistance = p.shadowDistance;
    result.fadeRadius = p.useShadowCullingSphere ? p.shadowCullingSphereRadius : p.shadowDistance;
    return result;
}

Vector4f ComputeShadowFadeParams(float cameraFar, float strength, float b, float c)
{
    // Clips and C++ store a light's strength unclamped; outside 0..1 the receivers' attenuation
    // went below 0 or above 1. NaN reads as full strength, as the scripts' setter has it.
    const float s = strength >= 0.0f ? (strength > 1.0f ? 1.0f : strength) : (strength < 0.0f ? 0.0f : 1.0f);
    if (c > 0.0f)
    {
        const float band = 0.2f * b;
        return Vector4f(1.0f - s, cameraFar / b, 1.0f / band, -(c - band) / band);
    }
    return Vector4f(1.0f - s, std::numeric_limits<float>::infinity(), 0.0f, 1.0f);
}

Vector4f ComputeShadowFadeParams(Camera& camera, float shadowStrength, float shadowDistance, float fadeRadius)
{
    return ComputeShadowFadeParams(camera.GetFar(), shadowStrength, shadowDistance, fadeRadius);
}
