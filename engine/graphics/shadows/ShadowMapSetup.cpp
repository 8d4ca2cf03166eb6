#include "engine/graphics/shadows/ShadowMapSetup.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include "engine/core/geometry/ConvexClip.h"
#include "engine/core/geometry/Intersection.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/renderer/RenderNodeQueue.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/settings/QualitySettings.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/lighting/ShadowCasterCulling.h"
#include "engine/lighting/SharedLightData.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/player/settings/BuildSettings.h"

namespace shadowmapsetup_detail
{
ShadowMapHooks g_Hooks;

bool IsEmptyBounds(const MinMaxAABB& b)
{
    const float inf = std::numeric_limits<float>::infinity();
    return (b.min.x == inf && b.min.y == inf && b.min.z == inf) ||
           (b.max.x == -inf && b.max.y == -inf && b.max.z == -inf);
}

bool IsInvertedBounds(const MinMaxAABB& b)
{
    return !(b.min.x <= b.max.x && b.min.y <= b.max.y && b.min.z <= b.max.z);
}

// Scale 0.5 and offset 0.5 on x, y and z: clip space to texture space.
Matrix4x4f TextureMatrix()
{
    Matrix4x4f m;
    m.SetIdentity();
    m.Get(0, 0) = 0.5f;
    m.Get(1, 1) = 0.5f;
    m.Get(2, 2) = 0.5f;
    m.Get(0, 3) = 0.5f;
    m.Get(1, 3) = 0.5f;
    m.Get(2, 3) = 0.5f;
    return m;
}

Matrix4x4f Multiply(const Matrix4x4f& a, const Matrix4x4f& b)
{
    Matrix4x4f out;
    MultiplyMatrices4x4(a, b, out);
    return out;
}

// Rows x, y and z, then a translation by minus `position`: a view that looks along -z.
Matrix4x4f ViewFromAxes(const Vector3f& x, const Vector3f& y, const Vector3f& z, const Vector3f& position)
{
    Matrix4x4f m;
    m.SetIdentity();
    const Vector3f axes[3] = {x, y, z};
    for (int r = 0; r < 3; ++r)
    {
        m.Get(r, 0) = axes[r].x;
        m.Get(r, 1) = axes[r].y;
        m.Get(r, 2) = axes[r].z;
        m.Get(r, 3) = -Dot(axes[r], position);
    }
    return m;
}

Vector3f TransformPointProjective(const Matrix4x4f& m, const Vector3f& p, float& w)
{
    w = m.Get(3, 0) * p.x + m.Get(3, 1) * p.y + m.Get(3, 2) * p.z + m.Get(3, 3);
    return m.MultiplyPoint3(p);
}

// Light-frame coordinates of a world point.
Vector3f ToLight(const Vector3f& p, const Vector3f& origin, const Vector3f axes[3])
{
    const Vector3f d = p - origin;
    return Vector3f(Dot(d, axes[0]), Dot(d, axes[1]), Dot(d, axes[2]));
}

void SetInvalidCascade(ShadowCascadeInfo& cascade)
{
    cascade.valid = false;
    cascade.view.SetIdentity();
    cascade.projection.SetOrtho(-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f);
    MultiplyMatrices4x4(cascade.projection, cascade.view, cascade.viewProjection);
}

void SetupDirectionalCascades(ShadowMapJobHeader& h)
{
    const int32_t count = std::clamp(h.cascadeCount, 1, int32_t(kMaxShadowCascades));
    h.cascadeColumns = count == 4 ? 2 : (count == 2 ? 2 : 1);
    h.cascadeRows = count == 4 ? 2 : 1;
    h.cascadeViewportWidth = h.width / h.cascadeColumns;
    h.cascadeViewportHeight = h.height / h.cascadeRows;
    const CameraCullingParameters& cam = h.shadowCull;
    const bool stable = h.shadowProjection == 1;
    const Vector3f axes[3] = {Normalize(h.light.localToWorld.GetAxisX()), Normalize(h.light.localToWorld.GetAxisY()),
                              Normalize(h.light.localToWorld.GetAxisZ())};
    const Vector3f& lightDir = axes[2];
    const Vector3f casterCentre = (h.casterBounds.min + h.casterBounds.max) * 0.5f;
    const float halfDiagonal = Magnitude(h.casterBounds.max - h.casterBounds.min) * 0.5f;
    const Vector3f origin = casterCentre - lightDir * (1.2f * halfDiagonal);
    const bool noCasters = IsInvertedBounds(h.casterBounds);
    // The camera's frustum in world space.
    Matrix4x4f projection = cam.secondProjection;
    Matrix4x4f inverseProjection;
    if (!InvertMatrix4x4Full(projection, inverseProjection))
        inverseProjection.SetIdentity();
    Matrix4x4f clipToWorld = Multiply(cam.cameraToWorld, inverseProjection);
    // The camera-to-world matrix maps a view looking down -z; the projection does the same.
    Vector3f frustum[8];
    CalculateFrustumCorners(clipToWorld, frustum);
    float distanceScale = 1.0f;
    if (stable)
    {
        float w = 0.0f;
        const Vector3f corner = TransformPointProjective(inverseProjection, Vector3f(1.0f, 1.0f, 1.0f), w);
        if (std::fabs(w) > 1e-7f && cam.projectionFar > 0.0f)
        {
            const float ratio = Magnitude(corner / w) / cam.projectionFar;
            const float c = ratio * ratio;
            const float q = cam.orthographic ? 0.4f : 0.4f * std::clamp(1.0f - cam.fieldOfView / 180.0f, 0.0f, 1.0f);
            if (c > 0.0f)
                distanceScale = (q + std::sqrt(q * q + c * (1.0f - q) * (1.0f - q) - c * q * q)) / c;
        }
    }
    const float depthRange = cam.projectionFar - cam.projectionNear;
    const float t = depthRange > 0.0f ? (cam.shadowDistance * distanceScale - cam.projectionNear) / depthRange : 0.0f;
    h.cascadesSetUp = count;
    for (int32_t k = 0; k < count; ++k)
    {
        ShadowCascadeInfo& cascade = h.cascades[k];
        if (noCasters || t <= 1e-5f)
        {
            SetInvalidCascade(cascade);
            continue;
        }
        const float f0 = t * h.splitFractions[k];
        const float f1 = t * h.splitFractions[k + 1];
        cascade.nearSplit = cam.projectionNear + depthRange * f0;
        cascade.farSplit = cam.projectionNear + depthRange * f1;
        Vector3f slice[8];
        InterpolateFrustumCorners(frustum, slice, f0, f1);
        MinMaxAABB box;
        Vector3f sphereCentre;
        float sphereRadius = 0.0f;
        if (stable)
        {
            CalculateFrustumBoundingSphere(slice, sphereCentre, sphereRadius);
            const float centreDepth = std::fabs(Dot(cam.forward, sphereCentre - cam.position));
            cascade.farSplit = std::min(cam.shadowDistance, centreDepth + sphereRadius);
            const Vector3f lc = ToLight(sphereCentre, origin, axes);
            box.min = lc - Vector3f(sphereRadius, sphereRadius, sphereRadius);
            box.max = lc + Vector3f(sphereRadius, sphereRadius, sphereRadius);
        }
        else
        {
            dynamic_array<Vector3f> points(kMemTempJobAlloc);
            if (h.receiverBounds != nullptr && !IsInvertedBounds(*h.receiverBounds))
                GetClippedFrustumLightPoints(slice, lightDir, *h.receiverBounds, points);
            if (points.empty())
            {
                SetInvalidCascade(cascade);
                continue;
            }
            for (const Vector3f& p : points)
                box.Encapsulate(ToLight(p, origin, axes));
            CalculateFrustumBoundingSphere(slice, sphereCentre, sphereRadius);
        }
        Vector3f size = box.max - box.min;
        const float viewportW = float(std::max(h.cascadeViewportWidth, 1));
        const float viewportH = float(std::max(h.cascadeViewportHeight, 1));
        if (count > 1)
        {
            size.x += size.x / viewportW * 10.0f;
            size.y += size.y / viewportH * 10.0f;
        }
        cascade.texelSizeX = size.x / viewportW;
        cascade.texelSizeY = size.y / viewportH;
        const Vector3f lightCentre = (box.min + box.max) * 0.5f;
        const Vector3f worldCentre = origin + axes[0] * lightCentre.x + axes[1] * lightCentre.y + axes[2] * lightCentre.z;
        // Snap to whole texels so that the shadow does not swim as the camera moves.
        double rx = 0.0, ry = 0.0;
        if (cascade.texelSizeX > 0.0f)
            rx = std::fmod(double(Dot(worldCentre, axes[0])), double(cascade.texelSizeX));
        if (cascade.texelSizeY > 0.0f)
            ry = std::fmod(double(Dot(worldCentre, axes[1])), double(cascade.texelSizeY));
        const float halfDepth = size.z * 0.5f;
        const Vector3f lightPosition =
            worldCentre - axes[0] * float(rx) - axes[1] * float(ry) - axes[2] * (1.2f * halfDepth);
        // An offset that is no finite number (NaN, or the infinity a script may set) pulls nothing back:
        // it would make the light's projection NaN.
        const float offset = std::isfinite(h.nearPlaneOffset) && h.nearPlaneOffset > 0.0f ? h.nearPlaneOffset : 0.0f;
        cascade.lightNear = 0.1f * halfDepth - 10.0f * offset;
        cascade.lightFar = 2.3f * halfDepth;
        Matrix4x4f ortho;
        ortho.SetOrtho(-size.x * 0.5f, size.x * 0.5f, -size.y * 0.5f, size.y * 0.5f, cascade.lightNear,
                       cascade.lightFar);
        cascade.view = ViewFromAxes(axes[0], axes[1], -axes[2], lightPosition);
        cascade.worldToLight = ViewFromAxes(axes[0], axes[1], axes[2], Vector3f(0, 0, 0));
        FlipProjectionDepth(h.reversedDepth, ortho, cascade.projection);
        MultiplyMatrices4x4(cascade.projection, cascade.view, cascade.viewProjection);
        cascade.worldToShadow = Multiply(TextureMatrix(), cascade.viewProjection);
        cascade.sphereCenter = sphereCentre;
        cascade.sphereRadius = sphereRadius;
        cascade.cullingSphere = Vector4f(sphereCentre.x, sphereCentre.y, sphereCentre.z, sphereRadius * sphereRadius);
        h.cascadeSpheres[k] = cascade.cullingSphere;
        cascade.valid = true;
    }
    Matrix4x4f lightRotation = ViewFromAxes(axes[0], axes[1], axes[2], Vector3f(0, 0, 0));
    ComputeCasterCascadeMasks(h.casterRanges.data(), int32_t(h.casterRanges.size()), h.cascades, count, lightRotation,
                              lightDir, cam, h.shadowProjection);
    // The atlas: each cascade's matrix into its tile.
    for (int32_t k = 0; k < count; ++k)
    {
        if (!h.cascades[k].valid)
            continue;
        const int32_t column = k % h.cascadeColumns;
        const int32_t row = k / h.cascadeColumns;
        Matrix4x4f tile;
        tile.SetIdentity();
        tile.Get(0, 0) = 1.0f / float(h.cascadeColumns);
        tile.Get(1, 1) = 1.0f / float(h.cascadeRows);
        tile.Get(0, 3) = float(column) / float(h.cascadeColumns);
        tile.Get(1, 3) = float(row) / float(h.cascadeRows);
        h.worldToShadow[k] = Multiply(tile, h.cascades[k].worldToShadow);
    }
}

// A light's near plane as stored lights hold it: at most 10 and at least its floor. Scripts store
// theirs as given; one that is no number reads as absent (std::max would hand the NaN to every
// face's projection) and an infinite one as the cap (the projection came out NaN).
float LightNearPlane(float value, float floor)
{
    const float capped = value < 10.0f ? value : (value >= 10.0f ? 10.0f : value);
    return capped > floor ? capped : floor;
}

void SetupPointFaces(ShadowMapJobHeader& h)
{
    const float nearPlane = LightNearPlane(h.light.nearPlane, std::min(0.1f, h.light.range * 0.01f));
    for (int32_t i = 0; i < kShadowCubeFaceCount; ++i)
    {
        Vector3f x, y, z;
        GetCubeFaceAxes(i, x, y, z);
        h.faceViews[i] = ViewFromAxes(x, y, z, h.light.position);
        h.faceDirections[i] = -z;
        Matrix4x4f perspective;
        perspective.SetPerspective(90.0f, 1.0f, nearPlane, h.light.range * 1.01f);
        FlipProjectionDepth(h.reversedDepth, perspective, h.faceProjections[i]);
    }
}

void SetupSpot(ShadowMapJobHeader& h)
{
    Matrix4x4f flip;
    flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    MultiplyMatrices4x4(flip, h.light.worldToLocal, h.spotView);
    const float nearPlane = LightNearPlane(h.light.nearPlane, std::min(h.light.range * 0.01f, 0.1f));
    Matrix4x4f perspective;
    perspective.SetPerspectiveCotan(h.light.cotHalfSpotAngle, nearPlane, h.light.range);
    FlipProjectionDepth(h.reversedDepth, perspective, h.spotProjection);
    h.worldToShadow[0] = Multiply(TextureMatrix(), Multiply(h.spotProjection, h.spotView));
}

// The caster's sub-shader for a slot (-1: none).
int32_t ChooseSubShader(Shader* shader, const SharedMaterialData* material, const ShadowMapJobHeader& h)
{
    if (h.replacementShader == nullptr)
        return shader->GetActiveSubShader();
    Shader* own = material != nullptr ? material->shader : nullptr;
    if (own == nullptr || own->GetRuntimeShader() == nullptr)
        return -1;
    const int32_t wanted = own->GetRuntimeShader()->GetTag(h.replacementTag, true);
    return h.replacementShader->FindSubShaderWithTag(h.replacementTag, wanted);
}

void GatherCasters(ShadowMapJobHeader& h)
{
    if (h.casterQueue == nullptr)
        return;
    RenderNodeQueue& queue = *h.casterQueue;
    const bool directional = h.light.type == kLightDirectional;
    MinMaxAABB outside;
    bool anyInside = false;
    const uint32_t nodeCount = queue.GetWrittenNodeCount();
    for (uint32_t n = 0; n < nodeCount; ++n)
    {
        const RenderNode& node = queue.GetNode(n);
        if (node.materials == nullptr)
            continue;
        const uint32_t first = uint32_t(h.casterEntries.size());
        for (int32_t slot = 0; slot < node.materialCount; ++slot)
        {
            const SharedMaterialData* material = node.materials[slot].sharedMaterialData;
            Shader* shader = h.replacementShader != nullptr ? h.replacementShader
                                                            : (material != nullptr ? material->shader : nullptr);
            if (shader == nullptr || shader->GetRuntimeShader() == nullptr)
                continue;
            const int32_t subShader = ChooseSubShader(shader, material, h);
            if (subShader < 0)
                continue;
            int passIndex = -1;
            if (shader->GetShadowCasterPass(subShader, passIndex) == nullptr)
                continue;
            ShadowCasterEntry entry;
            int32_t lastSubMesh = std::max<int32_t>(node.rendererData.staticBatchSubMeshCount, 1) - 1;
            entry.subMeshIndex = node.rendererData.staticBatchFirstSubMesh + std::min(slot, lastSubMesh);
            if (node.rendererData.staticBatchSubMeshCount == 0)
                entry.subMeshIndex = slot;
            entry.subShaderIndex = subShader;
            entry.shader = shader;
            entry.material = material;
            h.casterEntries.push_back(entry);
        }
        const uint32_t end = uint32_t(h.casterEntries.size());
        if (end == first)
            continue;
        ShadowCasterRange range;
        range.bounds = node.worldAABB;
        range.nodeIndex = int32_t(n);
        range.cascadeMask = 1;
        range.firstEntry = first;
        range.endEntry = end;
        h.casterRanges.push_back(range);
        const Vector3f mn = node.worldAABB.center - node.worldAABB.extent;
        const Vector3f mx = node.worldAABB.center + node.worldAABB.extent;
        if (directional && !IntersectAABBPlanesCount(node.worldAABB, h.shadowCull.cullingPlanes, 6))
        {
            outside.Encapsulate(mn);
            outside.Encapsulate(mx);
            continue;
        }
        anyInside = true;
        h.casterBounds.Encapsulate(mn);
        h.casterBounds.Encapsulate(mx);
    }
    if (directional && !anyInside)
        h.casterBounds = outside;
}
} // namespace shadowmapsetup_detail

ShadowMapHooks& GetShadowMapHooks()
{
    return shadowmapsetup_detail::g_Hooks;
}

ShadowSettingsSnapshot::ShadowSettingsSnapshot()
{
    supportedColorFormats[kShadowColorFormatARGB32] = true;
    supportedColorFormats[kShadowColorFormatDepth] = true;
    supportedColorFormats[kShadowColorFormatShadowmap] = true;
    supportedColorFormats[kShadowColorFormatRFloat] = true;
    supportedColorFormats[kShadowColorFormatRGFloat] = true;
    supportedColorFormats[kShadowColorFormatRHalf] = true;
}

ShadowSettingsSnapshot GetCurrentShadowSettings()
{
    ShadowSettingsSnapshot s;
    if (QualitySettings* quality = GetQualitySettingsPtr())
    {
        const QualitySetting& q = quality->GetCurrent();
        s.shadows = q.shadows;
        s.shadowResolution = q.shadowResolution;
        s.shadowProjection = q.shadowProjection;
        s.shadowCascades = q.shadowCascades;
        s.shadowDistance = q.shadowDistance;
        s.shadowNearPlaneOffset = q.shadowNearPlaneOffset;
        s.shadowCascade2Split = q.shadowCascade2Split;
        s.shadowCascade4Split = q.shadowCascade4Split;
    }
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (GraphicsSettings* graphics = GetGraphicsSettingsPtr())
    {
        const TierGraphicsSettings& tier = graphics->GetTierSettings(caps.activeTier);
        s.useCascadedShadowMaps = tier.useCascadedShadowMaps;
        s.prefer32BitShadowMaps = tier.prefer32BitShadowMaps;
    }
    if (BuildSettings* build = GetBuildSettings())
    {
        s.hasShadows = build->hasShadows;
        s.hasSoftShadows = build->hasSoftShadows;
    }
    if (caps.maxRenderTextureSize > 0)
        s.maxRenderTextureSize = caps.maxRenderTextureSize;
    if (caps.maxCubeMapSize > 0)
        s.maxCubeMapSize = caps.maxCubeMapSize;
    for (int i = 0; i < 26; ++i)
        s.supportedColorFormats[i] = caps.supportsRenderTextureFormat[i];
    // OpenGL ES 3 and desktop levels have depth textures with comparison sampling.
    s.renderTextureShadows = caps.glLevel >= 2 || caps.supportsRenderTextureFormat[kShadowColorFormatDepth];
    s.nativeShadowMaps = caps.glLevel >= 2 && caps.supportsRenderTextureFormat[kShadowColorFormatShadowmap];
    s.usesReverseZ = caps.usesReverseZ;
    s.clipDepthMinusOneToOne = caps.usesOpenGLTextureCoords || caps.glLevel > 0;
    return s;
}

uint32_t NextPowerOfTwo(uint32_t n)
{
    if (n == 0)
        return 1;
    uint32_t v = n - 1;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1;
}

int32_t ComputeShadowResolutionShift(int32_t lightResolution, int32_t qualityResolution)
{
    const int32_t resolution = lightResolution == -1 ? qualityResolution : lightResolution;
    // Scripts set the resolution freely: a shift outside 0..3 would be undefined.
    return std::clamp(3 - resolution, 0, 3);
}

int32_t ChoosePointShadowColorFormat(const ShadowSettingsSnapshot& settings)
{
    if (settings.pointShadowsNeed32BitColor)
        return settings.supportedColorFormats[kShadowColorFormatARGB32] ? kShadowColorFormatARGB32 : -1;
    for (int32_t f : {kShadowColorFormatRFloat, kShadowColorFormatRGFloat, kShadowColorFormatRHalf})
        if (settings.supportedColorFormats[f])
            return f;
    return -1;
}

int32_t GetShadowCubeFaceLimit(const ShadowSettingsSnapshot& settings)
{
    // A custom resolution is outside data: a cube is six colour faces and a depth buffer, twelve
    // times a 2D map of its side, so its face is held to what the largest 2D map costs.
    const int64_t depthBytes = settings.prefer32BitShadowMaps ? 4 : 2;
    int64_t colorBytes = 8; // no format: the widest one
    switch (ChoosePointShadowColorFormat(settings))
    {
        case kShadowColorFormatRHalf: colorBytes = 2; break;
        case kShadowColorFormatRFloat:
        case kShadowColorFormatARGB32: colorBytes = 4; break;
        default: break;
    }
    const int64_t side2D = std::clamp(settings.maxRenderTextureSize, 1, 8192);
    const int64_t budget = side2D * side2D * depthBytes;
    const int64_t perTexel = kShadowCubeFaceCount * colorBytes + depthBytes;
    int64_t face = 8192;
    while (face > 16 && face * face * perTexel > budget)
        face /= 2;
    // Never below what the quality level gives a point light.
    const int64_t quality = settings.graphicsMemoryMB >= 480 ? 1024 : 512;
    return int32_t(std::max(face, quality));
}

int32_t GetShadowMapSizeLimit(int32_t lightType, int32_t customResolution, int32_t resolutionShift,
                              const ShadowSettingsSnapshot& settings)
{
    const int32_t deviceMax = lightType == kLightPoint ? settings.maxCubeMapSize : settings.maxRenderTextureSize;
    const int32_t m = std::min(8192, deviceMax);
    if (customResolution > 0)
        return lightType == kLightPoint ? std::min(m, GetShadowCubeFaceLimit(settings)) : m;
    const bool large = settings.graphicsMemoryMB >= 480;
    int32_t limit;
    switch (lightType)
    {
        case kLightSpot: limit = large ? 2048 : 1024; break;
        case kLightDirectional:
            limit = resolutionShift == 0 ? (large ? 4096 : 2048) : (large ? 2048 : 1024);
            break;
        case kLightPoint: limit = large ? 1024 : 512; break;
        default: return 8192;
    }
    return std::min(limit, m);
}

int32_t CalculateShadowMapSize(const CameraCullingParameters& shadowCull, int32_t lightType,
                               const float screenFraction[2], int32_t resolutionShift, int32_t customResolution,
                               const ShadowSettingsSnapshot& settings)
{
    const int32_t shift = std::clamp(resolutionShift, 0, 3);
    uint32_t candidate;
    if (customResolution > 0)
        candidate = NextPowerOfTwo(uint32_t(customResolution));
    else if (lightType == kLightDirectional)
    {
        const int32_t pixels = int32_t(std::max(shadowCull.pixelRect[2], shadowCull.pixelRect[3]));
        candidate = NextPowerOfTwo(uint32_t(std::max(int32_t(float(pixels) * 3.8f), 0))) >> shift;
    }
    else if (lightType == kLightPoint || lightType == kLightSpot)
    {
        float larger = std::max(screenFraction[0] * shadowCull.pixelRect[2], screenFraction[1] * shadowCull.pixelRect[3]);
        if (lightType == kLightSpot)
            larger *= 2.0f;
        // Screen fractions come from rectangles: keep the conversion defined.
        larger = std::clamp(larger, 0.0f, 1073741824.0f);
        candidate = NextPowerOfTwo(uint32_t(int32_t(larger))) >> shift;
    }
    else
        return 128;
    const int32_t floor = lightType == kLightDirectional ? 32 : 16;
    if (int64_t(candidate) < floor)
        return floor;
    return int32_t(std::min<int64_t>(candidate, GetShadowMapSizeLimit(lightType, customResolution, shift, settings)));
}

int32_t GetShadowCascadeCount(int32_t lightType, bool orthographic, const ShadowSettingsSnapshot& settings)
{
    if (lightType != kLightDirectional || orthographic || !settings.useCascadedShadowMaps)
        return 1;
    const int32_t n = settings.shadowCascades;
    return n == 2 || n == 4 ? n : 1;
}

void ComputeShadowSplits(float nearClip, float shadowDistance, int32_t cascadeCount,
                         const ShadowSettingsSnapshot& settings, float distances[5], float fractions[5])
{
    const int32_t count = std::clamp(cascadeCount, 1, 4);
    fractions[0] = 0.0f;
    fractions[count] = 1.0f;
    if (count == 4)
    {
        fractions[1] = settings.shadowCascade4Split.x;
        fractions[2] = settings.shadowCascade4Split.y;
        fractions[3] = settings.shadowCascade4Split.z;
    }
    else if (count == 2)
        fractions[1] = settings.shadowCascade2Split;
    // Stored splits are read as stored, but cascades follow one another inside the shadow distance:
    // a split below the one before it (or no number) splits where that one does, one above 1 at 1.
    // Outside that the cascades overlapped, ran backwards or reached infinity (NaN matrices).
    for (int32_t i = 1; i < count; ++i)
    {
        const float f = fractions[i] > 1.0f ? 1.0f : fractions[i];
        fractions[i] = f > fractions[i - 1] ? f : fractions[i - 1];
    }
    for (int32_t i = 0; i <= count; ++i)
        distances[i] = nearClip + (shadowDistance - nearClip) * fractions[i];
    distances[0] = nearClip;
    distances[count] = shadowDistance;
    for (int32_t i = count + 1; i <= 4; ++i)
    {
        distances[i] = distances[i - 1] * 1.01f;
        fractions[i] = fractions[i - 1] * 1.01f;
    }
}

void FlipProjectionDepth(bool reversed, const Matrix4x4f& in, Matrix4x4f& out)
{
    out = in;
    if (!reversed)
        return;
    out.m_Data[2] = -out.m_Data[2];
    out.m_Data[6] = -out.m_Data[6];
    out.m_Data[10] = -out.m_Data[10];
    out.m_Data[14] = -out.m_Data[14];
}

void GetCubeFaceAxes(int32_t face, Vector3f& x, Vector3f& y, Vector3f& z)
{
    static const float kAxes[6][3][3] = {
        {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}, {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
        {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},   {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}};
    const int32_t f = std::clamp(face, 0, 5);
    x = Vector3f(kAxes[f][0][0], kAxes[f][0][1], kAxes[f][0][2]);
    y = Vector3f(kAxes[f][1][0], kAxes[f][1][1], kAxes[f][1][2]);
    z = Vector3f(kAxes[f][2][0], kAxes[f][2][1], kAxes[f][2][2]);
}

void ComputeCasterCascadeMasks(ShadowCasterRange* ranges, int32_t rangeCount, const ShadowCascadeInfo* cascades,
                               int32_t cascadeCount, const Matrix4x4f& lightRotation, const Vector3f& lightDirection,
                               const CameraCullingParameters& shadowCull, int32_t projectionMode)
{
    const bool stable = projectionMode == 1;
    if (cascadeCount <= 1 && !stable)
        return;
    // Per cascade the camera's planes with near and far moved to its split distances.
    Plane planes[kMaxShadowCascades][6];
    if (cascadeCount > 1)
    {
        const float along = Dot(shadowCull.forward, shadowCull.position);
        for (int32_t j = 0; j < cascadeCount; ++j)
        {
            for (int32_t p = 0; p < 6; ++p)
                planes[j][p] = shadowCull.cullingPlanes[p];
            planes[j][4] = Plane(shadowCull.forward, -(along + cascades[j].nearSplit));
            planes[j][5] = Plane(-shadowCull.forward, along + cascades[j].farSplit);
        }
    }
    for (int32_t r = 0; r < rangeCount; ++r)
    {
        ShadowCasterRange& range = ranges[r];
        const Vector3f centre = range.bounds.center;
        const float radius = Magnitude(range.bounds.extent);
        if (stable)
        {
            range.cascadeMask = 0;
            // How far the caster's shadow reaches along the light inside the view.
            float extrusion = 0.0f;
            int hitPlane = -1;
            const float b = FindNearestPlaneHit(Ray(centre, lightDirection), shadowCull.cullingPlanes, 6, hitPlane);
            if (hitPlane >= 0)
            {
                const float d = std::min(std::fabs(shadowCull.cullingPlanes[hitPlane].GetDistanceToPoint(centre)) /
                                             (b + 1e-4f),
                                         0.9999f);
                extrusion = b + radius / (d / std::sqrt(1.0f - d * d) + 1e-4f);
            }
            const Vector3f lc = lightRotation.MultiplyPoint3(centre);
            const Vector3f end = centre + lightDirection * extrusion;
            for (int32_t j = 0; j < cascadeCount; ++j)
            {
                const ShadowCascadeInfo& cascade = cascades[j];
                if (!cascade.valid)
                    continue;
                const Vector3f sc = lightRotation.MultiplyPoint3(cascade.sphereCenter);
                const float R = cascade.sphereRadius;
                const float dx = lc.x - sc.x, dy = lc.y - sc.y;
                const bool overlapsXY = dx * dx + dy * dy <= (radius + R) * (radius + R);
                const bool beyond = lc.z - radius > sc.z + R;
                if (overlapsXY && !beyond)
                    range.cascadeMask |= 1u << j;
                const float R2 = R * R, r2 = radius * radius;
                if (R2 > r2 + SqrMagnitude(centre - cascade.sphereCenter) && R2 > r2 + SqrMagnitude(end - cascade.sphereCenter))
                    break;
            }
        }
        else
        {
            // A close fit draws every caster into every valid cascade its bounds reach.
            range.cascadeMask = 0;
            for (int32_t j = 0; j < cascadeCount; ++j)
                if (cascades[j].valid)
                    range.cascadeMask |= 1u << j;
        }
        if (cascadeCount > 1)
        {
            for (int32_t j = 0; j < cascadeCount; ++j)
                if ((range.cascadeMask & (1u << j)) != 0 && !IntersectAABBPlanesCount(range.bounds, planes[j], 6))
                    range.cascadeMask &= ~(1u << j);
        }
    }
}

ShadowMapJobHeader::ShadowMapJobHeader(const SharedLightData& light, const CameraCullingParameters& cull,
                                       const MinMaxAABB* receivers)
    : lightData(&light), receiverBounds(receivers), shadowCull(cull), casterRanges(kMemTempJobAlloc),
      casterEntries(kMemTempJobAlloc)
{
    light.AddRef();
    for (Matrix4x4f& m : worldToShadow)
        m.SetIdentity();
    for (Vector4f& s : cascadeSpheres)
        s = Vector4f(0.0f, 0.0f, 0.0f, -std::numeric_limits<float>::infinity());
    spotView.SetIdentity();
    spotProjection.SetIdentity();
}

ShadowMapJobHeader::~ShadowMapJobHeader()
{
    SyncFence(setupFence);
    if (casterQueue != nullptr)
        QUARN_DELETE(casterQueue, kMemTempJobAlloc);
    lightData->Release();
}

void ShadowMapJobHeader::Release()
{
    // The acquire-release decrement orders every earlier use before the destruction.
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        ShadowMapJobHeader* self = this;
        QUARN_DELETE(self, kMemTempJobAlloc);
    }
}

void ShadowMapSetupJob(ShadowMapJobHeader* header)
{
    namespace d = shadowmapsetup_detail;
    ShadowMapJobHeader& h = *header;
    const SharedLightData& light = *h.lightData;
    h.light.type = light.m_Type;
    h.light.range = light.m_Type == kLightArea ? std::max(light.m_AreaSize.x, light.m_AreaSize.y) : light.m_Range;
    h.light.shadowKind = light.m_Shadows.m_Type;
    // Scripts store these as given; one that is no finite number would make every caster's depth
    // NaN or infinite (no shadow at all), so it reads as 0.
    h.light.bias = std::isfinite(light.m_Shadows.m_Bias) ? light.m_Shadows.m_Bias : 0.0f;
    h.light.normalBias = std::isfinite(light.m_Shadows.m_NormalBias) ? light.m_Shadows.m_NormalBias : 0.0f;
    h.light.nearPlane = light.m_Shadows.m_NearPlane;
    h.light.cotHalfSpotAngle = light.cotHalfSpotAngle;
    h.light.position = light.localToWorld.GetPosition();
    h.light.direction = light.localToWorld.GetAxisZ();
    h.light.localToWorld = light.localToWorld;
    h.light.worldToLocal = light.worldToLocal;
    d::GatherCasters(h);
    // Receivers read "always lit" until a cascade is set up.
    for (Matrix4x4f& m : h.worldToShadow)
    {
        for (float& v : m.m_Data)
            v = 0.0f;
        m.m_Data[15] = 1.0f;
        if (h.reversedDepth)
            m.m_Data[14] = 1.0f;
    }
    if (h.casterRanges.empty())
        return;
    if (h.light.type == kLightDirectional)
        d::SetupDirectionalCascades(h);
    else if (h.light.type == kLightPoint)
        d::SetupPointFaces(h);
    else
        d::SetupSpot(h);
}

namespace shadowmapsetup_detail
{
void SetupJobEntry(void* userData)
{
    ShadowMapSetupJob(static_cast<ShadowMapJobHeader*>(userData));
}

void ReleaseHeader(ShadowMapJobHeader* header)
{
    header->Release();
}
} // namespace shadowmapsetup_detail

ShadowMapJobHeader* ScheduleShadowMapJob(const ShadowCasterCullingOutput& casters, const CameraCullingParameters& camera,
                                         const SharedLightData& light, const MinMaxAABB* receiverBounds,
                                         const ShadowSettingsSnapshot& settings, const float screenFraction[2],
                                         Shader* replacementShader, int32_t replacementTag)
{
    namespace d = shadowmapsetup_detail;
    if (receiverBounds == nullptr || d::IsEmptyBounds(*receiverBounds))
        return nullptr;
    if (d::g_Hooks.shadowCastersCulled != nullptr)
        d::g_Hooks.shadowCastersCulled(casters, light);
    ShadowMapJobHeader* h = QUARN_NEW(ShadowMapJobHeader, kMemTempJobAlloc)(light, camera, receiverBounds);
    h->settings = settings;
    h->replacementShader = replacementShader;
    h->replacementTag = replacementTag;
    h->resolutionShift = ComputeShadowResolutionShift(light.m_Shadows.m_Resolution, settings.shadowResolution);
    h->customResolution = light.m_Shadows.m_CustomResolution;
    // Split distances.
    h->cascadeCount = GetShadowCascadeCount(light.m_Type, camera.orthographic, settings);
    ComputeShadowSplits(camera.nearClip, camera.shadowDistance, h->cascadeCount, settings, h->splitDistances,
                        h->splitFractions);
    h->shadowProjection = settings.shadowProjection;
    for (int32_t k = h->cascadeCount; k < kMaxShadowCascades; ++k)
        for (float& v : h->worldToShadow[k].m_Data)
            v = 0.0f;
    h->cascadedShadows = settings.useCascadedShadowMaps;
    h->buildHasShadows = settings.hasShadows;
    h->buildHasSoftShadows = settings.hasSoftShadows;
    h->qualityShadows = settings.shadows;
    h->qualityShadowDistance = settings.shadowDistance;
    h->nearPlaneOffset = settings.shadowNearPlaneOffset;
    // The casters' render nodes.
    uint32_t casterCount = 0;
    for (uint32_t c : casters.visibleCount)
        casterCount += c;
    if (casterCount == 0)
    {
        d::ReleaseHeader(h);
        return nullptr;
    }
    h->casterQueue = QUARN_NEW(RenderNodeQueue, kMemTempJobAlloc)(kMemTempJobAlloc);
    h->depthFormat = settings.prefer32BitShadowMaps ? kShadowDepthFormat24 : kShadowDepthFormat16;
    const int32_t size = CalculateShadowMapSize(camera, light.m_Type, screenFraction, h->resolutionShift,
                                                h->customResolution, settings);
    h->width = h->height = size;
    if (light.m_Type == kLightPoint)
    {
        if (!settings.renderTextureShadows)
        {
            d::ReleaseHeader(h);
            return nullptr;
        }
        const int32_t format = ChoosePointShadowColorFormat(settings);
        if (format < 0)
        {
            d::ReleaseHeader(h);
            return nullptr;
        }
        h->colorFormat = format;
        h->isCube = true;
    }
    else
    {
        if (h->cascadeCount == 2)
            h->height = size / 2;
        h->colorFormat = settings.nativeShadowMaps ? kShadowColorFormatShadowmap : kShadowColorFormatDepth;
    }
    static_assert(int(kShadowCullingListCount) == int(kRenderNodeCullListCount), "one node list per caster list");
    // Each list's visible casters become render nodes (the scene's renderers and the
    // intermediate ones drawn by scripts), each list over its own node array.
    RenderNodeCullResults lists;
    lists.sceneNodes = casters.scene.lists[0].nodes;
    for (int l = 0; l < kShadowCullingListCount; ++l)
    {
        lists.listNodes[l] = casters.scene.lists[l].nodes;
        lists.lists[l] = casters.visible[l].data();
        lists.counts[l] = casters.visibleCount[l];
    }
    PrepareRenderNodes(lists, 0, *h->casterQueue);
    h->casterNodes = h->casterQueue->GetNodes();
    if (h->casterQueue->GetWrittenNodeCount() == 0)
    {
        d::ReleaseHeader(h);
        return nullptr;
    }
    h->reversedDepth = settings.usesReverseZ;
    ScheduleJob(h->setupFence, &d::SetupJobEntry, h);
    return h;
}
