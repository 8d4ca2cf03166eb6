// Shadow map set-up: sizes and limits, resolution shifts, split distances, the set-up job's
// cascades (stable and close fit, texel snapping, atlas tiles), cube faces, spot projections,
// caster cascade masks and the reversed-depth flip.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include "engine/graphics/camera/CameraMath.h"
#include "engine/graphics/shadows/ShadowMapSetup.h"
#include "engine/lighting/ShadowCasterCulling.h"
#include "engine/lighting/SharedLightData.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/RenderNodeQueue.h"
#include "engine/player/jobs/JobQueue.h"

namespace shadowmapsetuptests
{
Vector4f Transform4(const Matrix4x4f& m, const Vector4f& v)
{
    Vector4f r;
    r.x = m.Get(0, 0) * v.x + m.Get(0, 1) * v.y + m.Get(0, 2) * v.z + m.Get(0, 3) * v.w;
    r.y = m.Get(1, 0) * v.x + m.Get(1, 1) * v.y + m.Get(1, 2) * v.z + m.Get(1, 3) * v.w;
    r.z = m.Get(2, 0) * v.x + m.Get(2, 1) * v.y + m.Get(2, 2) * v.z + m.Get(2, 3) * v.w;
    r.w = m.Get(3, 0) * v.x + m.Get(3, 1) * v.y + m.Get(3, 2) * v.z + m.Get(3, 3) * v.w;
    return r;
}

// A camera at the origin looking down -z: 60 degrees, aspect 16:9, near 0.3, far 100.
CameraCullingParameters MakeCamera(float shadowDistance, bool orthographic = false)
{
    CameraCullingParameters p;
    Matrix4x4f projection;
    if (orthographic)
        projection.SetOrtho(-10.0f, 10.0f, -10.0f, 10.0f, 0.3f, 100.0f);
    else
        projection.SetPerspective(60.0f, 16.0f / 9.0f, 0.3f, 100.0f);
    p.cullingMatrix = projection;
    p.secondProjection = projection;
    InvertMatrix4x4Full(projection, p.inverseCullingMatrix);
    p.cameraToWorld.SetIdentity();
    p.worldToCamera.SetIdentity();
    p.position = Vector3f(0, 0, 0);
    p.forward = Vector3f(0, 0, -1);
    p.orthographic = orthographic;
    p.pixelRect[2] = 1920.0f;
    p.pixelRect[3] = 1080.0f;
    p.nearClip = p.projectionNear = 0.3f;
    p.farClip = p.projectionFar = 100.0f;
    p.fieldOfView = 60.0f;
    p.shadowDistance = shadowDistance;
    ExtractProjectionPlanes(p.cullingMatrix, p.cullingPlanes);
    return p;
}

SharedLightData* MakeSun()
{
    SharedLightData* light = SharedLightData::Create(kMemDefault);
    light->m_Type = kLightDirectional;
    // Shining down and a little forward.
    const Vector3f z = Normalize(Vector3f(0.0f, -1.0f, -0.3f));
    const Vector3f x = Normalize(Cross(Vector3f(0, 0, -1), z));
    const Vector3f y = Cross(z, x);
    light->localToWorld.SetBasis(x, y, z);
    InvertMatrix4x4Full(light->localToWorld, light->worldToLocal);
    return light;
}

ShadowCasterRange Range(const Vector3f& centre, float half)
{
    ShadowCasterRange r;
    r.bounds = AABB(centre, Vector3f(half, half, half));
    r.firstEntry = 0;
    r.endEntry = 1;
    return r;
}
} // namespace shadowmapsetuptests

TEST(ShadowMapSetup, MapSizesAndLimits)
{
    namespace c = shadowmapsetuptests;
    ShadowSettingsSnapshot settings;
    settings.maxRenderTextureSize = 16384;
    settings.maxCubeMapSize = 16384;
    CameraCullingParameters camera = c::MakeCamera(50.0f);
    struct Case
    {
        const char* what;
        int32_t type;
        float fraction;
        int32_t shift;
        int32_t custom;
        int32_t memory;
        int32_t size;
    };
    const Case cases[] = {
        // 1080p, directional, shift 0: 1920 x 3.8 = 7296 -> 8192, limited to 4096 with large memory.
        {"directional 1080p", kLightDirectional, 0.0f, 0, -1, 512, 4096},
        {"directional 1080p, small memory", kLightDirectional, 0.0f, 0, -1, 256, 2048},
        {"directional, shift 1", kLightDirectional, 0.0f, 1, -1, 512, 2048},
        {"directional, shift 3", kLightDirectional, 0.0f, 3, -1, 512, 1024},
        // A point light covering 10 x 10 pixels: 16, never below 16.
        {"point 10 pixels", kLightPoint, 10.0f / 1920.0f, 0, -1, 512, 16},
        {"point full screen", kLightPoint, 1.0f, 0, -1, 512, 1024},
        {"point, 0.05 of the screen", kLightPoint, 0.05f, 0, -1, 512, 128},
        {"spot doubled", kLightSpot, 0.1f, 0, -1, 512, 512},
        {"spot full screen", kLightSpot, 1.0f, 0, -1, 256, 1024},
        // Custom 3000: 4096, limited only by min(8192, device maximum).
        {"custom 3000", kLightDirectional, 0.0f, 0, 3000, 256, 4096},
        {"custom 9000", kLightSpot, 0.0f, 0, 9000, 512, 8192},
        {"area", kLightArea, 1.0f, 0, -1, 512, 128},
    };
    for (const Case& k : cases)
    {
        settings.graphicsMemoryMB = k.memory;
        const float fraction[2] = {k.fraction, k.fraction};
        EXPECT_EQ(CalculateShadowMapSize(camera, k.type, fraction, k.shift, k.custom, settings), k.size) << k.what;
    }
    settings.maxRenderTextureSize = 2048;
    const float none[2] = {0.0f, 0.0f};
    EXPECT_EQ(CalculateShadowMapSize(camera, kLightDirectional, none, 0, 3000, settings), 2048);
    EXPECT_EQ(GetShadowMapSizeLimit(kLightPoint, -1, 0, settings), 1024);
    settings.maxCubeMapSize = 256;
    EXPECT_EQ(GetShadowMapSizeLimit(kLightPoint, -1, 0, settings), 256);
    EXPECT_EQ(GetShadowMapSizeLimit(kLightArea, -1, 0, settings), 8192);
    // A tiny view still gets the directional floor of 32.
    camera.pixelRect[2] = camera.pixelRect[3] = 4.0f;
    EXPECT_EQ(CalculateShadowMapSize(camera, kLightDirectional, none, 3, -1, settings), 32);
}

// A custom resolution is outside data: a point light's cube (six colour faces and a depth buffer)
// is held to what the largest 2D map costs in the formats the cube is drawn in, while a custom
// resolution below that, the quality sizes and the 2D maps keep theirs.
TEST(ShadowMapSetup, ACustomResolutionHoldsACubeToTheCostOfTheLargest2DMap)
{
    namespace c = shadowmapsetuptests;
    const CameraCullingParameters camera = c::MakeCamera(50.0f);
    struct Case
    {
        const char* what;
        int32_t format; // the one colour format the device has for point maps
        bool need32BitColor;
        bool depth24;
        int32_t maxRenderTexture;
        int32_t maxCube;
        int32_t memory;
        int32_t type;
        int32_t custom;
        int32_t size;
    };
    constexpr int32_t kHuge = 1 << 30;
    const Case cases[] = {
        // 8192^2 x 2 bytes = 128 MiB; 2048^2 x (6 x 4 + 2) = 104 MiB, 4096 would be 416.
        {"float faces, 16-bit depth", kShadowColorFormatRFloat, false, false, 16384, 16384, 512, kLightPoint, kHuge, 2048},
        {"float faces, a custom 9000", kShadowColorFormatRFloat, false, false, 16384, 16384, 512, kLightPoint, 9000, 2048},
        // 2048^2 x (6 x 8 + 2) = 200 MiB: too much, 1024.
        {"two-float faces, 16-bit depth", kShadowColorFormatRGFloat, false, false, 16384, 16384, 512, kLightPoint, kHuge, 1024},
        // 2048^2 x (6 x 8 + 4) = 208 MiB, under the 256 MiB of a 24-bit 8192 map.
        {"two-float faces, 24-bit depth", kShadowColorFormatRGFloat, false, true, 16384, 16384, 512, kLightPoint, kHuge, 2048},
        {"half faces, 16-bit depth", kShadowColorFormatRHalf, false, false, 16384, 16384, 512, kLightPoint, kHuge, 2048},
        {"32-bit colour faces", kShadowColorFormatARGB32, true, false, 16384, 16384, 512, kLightPoint, kHuge, 2048},
        // The largest 2D map 4096 (32 MiB): 1024 (26 MiB).
        {"a 4096 render-texture device", kShadowColorFormatRFloat, false, false, 4096, 16384, 512, kLightPoint, kHuge, 1024},
        // 2048 2D (8 MiB) would give 256: never below the quality level's 512.
        {"a 2048 device, small memory", kShadowColorFormatRGFloat, false, false, 2048, 2048, 256, kLightPoint, kHuge, 512},
        {"the device's cube size below the cap", kShadowColorFormatRFloat, false, false, 16384, 1024, 512, kLightPoint, kHuge, 1024},
        {"a custom resolution below the cap kept", kShadowColorFormatRFloat, false, false, 16384, 16384, 512, kLightPoint, 1000, 1024},
        {"a small custom resolution kept", kShadowColorFormatRFloat, false, false, 16384, 16384, 512, kLightPoint, 100, 128},
        {"the quality's point size kept", kShadowColorFormatRFloat, false, false, 16384, 16384, 512, kLightPoint, -1, 1024},
        {"2D maps keep the plain bound: spot", kShadowColorFormatRFloat, false, false, 16384, 16384, 512, kLightSpot, kHuge, 8192},
        {"2D maps keep the plain bound: directional", kShadowColorFormatRFloat, false, false, 16384, 16384, 512, kLightDirectional, kHuge, 8192},
    };
    for (const Case& k : cases)
    {
        ShadowSettingsSnapshot settings;
        for (int32_t f : {kShadowColorFormatARGB32, kShadowColorFormatRFloat, kShadowColorFormatRGFloat,
                          kShadowColorFormatRHalf})
            settings.supportedColorFormats[f] = f == k.format;
        settings.pointShadowsNeed32BitColor = k.need32BitColor;
        settings.prefer32BitShadowMaps = k.depth24;
        settings.maxRenderTextureSize = k.maxRenderTexture;
        settings.maxCubeMapSize = k.maxCube;
        settings.graphicsMemoryMB = k.memory;
        const float full[2] = {1.0f, 1.0f};
        EXPECT_EQ(CalculateShadowMapSize(camera, k.type, full, 0, k.custom, settings), k.size) << k.what;
    }
}

TEST(ShadowMapSetup, ResolutionShiftIsClampedForScriptValues)
{
    const int32_t cases[][3] = {{-1, 2, 1}, {0, 0, 3}, {3, 0, 0}, {2, 0, 1}, {7, 0, 0}, {-5, 0, 3}, {-1, 9, 0}};
    for (const auto& k : cases)
        EXPECT_EQ(ComputeShadowResolutionShift(k[0], k[1]), k[2]) << k[0] << " " << k[1];
    EXPECT_EQ(NextPowerOfTwo(7296), 8192u);
    EXPECT_EQ(NextPowerOfTwo(1024), 1024u);
    EXPECT_EQ(NextPowerOfTwo(1), 1u);
}

TEST(ShadowMapSetup, SplitDistancesAndCascadeCounts)
{
    ShadowSettingsSnapshot settings;
    settings.useCascadedShadowMaps = true;
    settings.shadowCascades = 4;
    EXPECT_EQ(GetShadowCascadeCount(kLightDirectional, false, settings), 4);
    EXPECT_EQ(GetShadowCascadeCount(kLightDirectional, true, settings), 1) << "orthographic cameras: one cascade";
    EXPECT_EQ(GetShadowCascadeCount(kLightSpot, false, settings), 1);
    settings.useCascadedShadowMaps = false;
    EXPECT_EQ(GetShadowCascadeCount(kLightDirectional, false, settings), 1);
    float distances[5], fractions[5];
    ComputeShadowSplits(1.0f, 101.0f, 4, settings, distances, fractions);
    EXPECT_FLOAT_EQ(distances[0], 1.0f);
    EXPECT_FLOAT_EQ(distances[1], 1.0f + 100.0f / 15.0f);
    EXPECT_FLOAT_EQ(distances[2], 21.0f);
    EXPECT_FLOAT_EQ(distances[4], 101.0f);
    EXPECT_FLOAT_EQ(fractions[4], 1.0f);
    ComputeShadowSplits(1.0f, 31.0f, 2, settings, distances, fractions);
    EXPECT_FLOAT_EQ(distances[1], 11.0f);
    EXPECT_FLOAT_EQ(distances[2], 31.0f);
    EXPECT_FLOAT_EQ(distances[3], 31.0f * 1.01f);
    EXPECT_FLOAT_EQ(fractions[3], 1.01f);
    EXPECT_FLOAT_EQ(fractions[4], 1.01f * 1.01f);
}

TEST(ShadowMapSetup, FlipProjectionDepthNegatesTheThirdRow)
{
    Matrix4x4f m;
    for (int i = 0; i < 16; ++i)
        m.m_Data[i] = float(i + 1);
    Matrix4x4f out;
    FlipProjectionDepth(false, m, out);
    EXPECT_EQ(out.m_Data[10], 11.0f);
    FlipProjectionDepth(true, m, out);
    for (int i = 0; i < 16; ++i)
    {
        const bool row2 = i == 2 || i == 6 || i == 10 || i == 14;
        EXPECT_EQ(out.m_Data[i], row2 ? -float(i + 1) : float(i + 1)) << i;
    }
}

TEST(ShadowMapSetup, DirectionalCascadesStableFitAtlasAndSnapping)
{
    namespace c = shadowmapsetuptests;
    SharedLightData* sun = c::MakeSun();
    const CameraCullingParameters camera = c::MakeCamera(40.0f);
    MinMaxAABB receivers(Vector3f(-50, -1, -60), Vector3f(50, 0, 0));
    for (int32_t cascades : {1, 2, 4})
    {
        ShadowSettingsSnapshot settings;
        settings.useCascadedShadowMaps = true;
        settings.shadowCascades = cascades;
        ShadowMapJobHeader* h = new ShadowMapJobHeader(*sun, camera, &receivers);
        h->refCount = 2; // released below by hand
        h->shadowProjection = 1;
        h->cascadeCount = GetShadowCascadeCount(kLightDirectional, false, settings);
        ComputeShadowSplits(camera.nearClip, camera.shadowDistance, h->cascadeCount, settings, h->splitDistances,
                            h->splitFractions);
        h->width = 2048;
        h->height = cascades == 2 ? 1024 : 2048;
        h->casterRanges.push_back(c::Range(Vector3f(0, 0.5f, -1.5f), 0.5f));
        h->casterRanges.push_back(c::Range(Vector3f(2, 1, -35), 1.0f));
        h->casterBounds.Encapsulate(Vector3f(-1, 0, -36));
        h->casterBounds.Encapsulate(Vector3f(3, 2, -4));
        ShadowMapSetupJob(h);
        ASSERT_EQ(h->cascadesSetUp, cascades);
        // Two cascades: a 2048 x 1024 map in two 1024 x 1024 tiles.
        const int32_t tile = cascades == 1 ? 2048 : 1024;
        EXPECT_EQ(h->cascadeViewportWidth, tile) << cascades;
        EXPECT_EQ(h->cascadeViewportHeight, tile) << cascades;
        for (int32_t k = 0; k < cascades; ++k)
        {
            const ShadowCascadeInfo& info = h->cascades[k];
            ASSERT_TRUE(info.valid) << cascades << " " << k;
            // The receivers' matrix puts the cascade's sphere centre inside its own tile.
            const Vector3f uv = h->worldToShadow[k].MultiplyPoint3(info.sphereCenter);
            const int32_t column = k % h->cascadeColumns, row = k / h->cascadeColumns;
            EXPECT_GT(uv.x, float(column) / float(h->cascadeColumns));
            EXPECT_LT(uv.x, float(column + 1) / float(h->cascadeColumns));
            EXPECT_GT(uv.y, float(row) / float(h->cascadeRows));
            EXPECT_LT(uv.y, float(row + 1) / float(h->cascadeRows));
            EXPECT_NEAR(info.cullingSphere.w, info.sphereRadius * info.sphereRadius, 1e-3f);
            // Texel snapping: the view's origin lies on whole texels along the light's x and y.
            Matrix4x4f lightToWorld;
            InvertMatrix4x4Full(info.view, lightToWorld);
            const Vector3f origin = lightToWorld.GetPosition();
            const double ox = std::fmod(double(Dot(origin, sun->localToWorld.GetAxisX())), double(info.texelSizeX));
            EXPECT_LT(std::min(std::fabs(ox), std::fabs(std::fabs(ox) - info.texelSizeX)), info.texelSizeX * 1e-2)
                << cascades << " " << k;
        }
        // The near caster is inside cascade 0; the far one only in later cascades.
        EXPECT_NE(h->casterRanges[0].cascadeMask & 1u, 0u) << cascades;
        if (cascades == 4)
        {
            EXPECT_EQ(h->casterRanges[1].cascadeMask & 1u, 0u);
        }
        delete h;
    }
    sun->Release();
}

TEST(ShadowMapSetup, CascadesInvalidWithoutDepthRangeOrCasters)
{
    namespace c = shadowmapsetuptests;
    SharedLightData* sun = c::MakeSun();
    // A shadow distance shorter than the near plane: every cascade invalid, receivers always lit.
    const CameraCullingParameters camera = c::MakeCamera(0.1f);
    MinMaxAABB receivers(Vector3f(-5, -1, -5), Vector3f(5, 0, 0));
    ShadowMapJobHeader* h = new ShadowMapJobHeader(*sun, camera, &receivers);
    ShadowSettingsSnapshot settings;
    h->shadowProjection = 1;
    h->cascadeCount = 1;
    ComputeShadowSplits(camera.nearClip, camera.shadowDistance, 1, settings, h->splitDistances, h->splitFractions);
    h->width = h->height = 512;
    h->casterRanges.push_back(c::Range(Vector3f(0, 1, -5), 1.0f));
    h->casterBounds = MinMaxAABB(Vector3f(-1, 0, -6), Vector3f(1, 2, -4));
    ShadowMapSetupJob(h);
    EXPECT_FALSE(h->cascades[0].valid);
    EXPECT_EQ(h->worldToShadow[0].m_Data[15], 1.0f);
    EXPECT_EQ(h->worldToShadow[0].m_Data[0], 0.0f);
    EXPECT_EQ(h->worldToShadow[0].m_Data[14], 0.0f);
    delete h;
    // Close fit with receivers nowhere near the view: invalid too.
    const CameraCullingParameters seeing = c::MakeCamera(30.0f);
    MinMaxAABB elsewhere(Vector3f(500, 0, 500), Vector3f(510, 1, 510));
    h = new ShadowMapJobHeader(*sun, seeing, &elsewhere);
    h->shadowProjection = 0;
    h->cascadeCount = 1;
    h->reversedDepth = true;
    ComputeShadowSplits(seeing.nearClip, seeing.shadowDistance, 1, settings, h->splitDistances, h->splitFractions);
    h->width = h->height = 512;
    h->casterRanges.push_back(c::Range(Vector3f(0, 1, -5), 1.0f));
    h->casterBounds = MinMaxAABB(Vector3f(-1, 0, -6), Vector3f(1, 2, -4));
    ShadowMapSetupJob(h);
    EXPECT_FALSE(h->cascades[0].valid);
    EXPECT_EQ(h->worldToShadow[0].m_Data[14], 1.0f) << "reversed depth: always lit is depth 1";
    delete h;
    sun->Release();
}

TEST(ShadowMapSetup, PointFacesAndSpotProjection)
{
    namespace c = shadowmapsetuptests;
    const CameraCullingParameters camera = c::MakeCamera(40.0f);
    MinMaxAABB receivers(Vector3f(-5, -1, -5), Vector3f(5, 0, 0));
    SharedLightData* point = SharedLightData::Create(kMemDefault);
    point->m_Type = kLightPoint;
    point->m_Range = 20.0f;
    point->localToWorld.SetTranslate(Vector3f(1, 2, 3));
    InvertMatrix4x4Full(point->localToWorld, point->worldToLocal);
    ShadowMapJobHeader* h = new ShadowMapJobHeader(*point, camera, &receivers);
    h->casterRanges.push_back(c::Range(Vector3f(0, 0, 0), 1.0f));
    h->casterBounds = MinMaxAABB(Vector3f(-1, -1, -1), Vector3f(1, 1, 1));
    ShadowMapSetupJob(h);
    const Vector3f dirs[6] = {Vector3f(1, 0, 0), Vector3f(-1, 0, 0), Vector3f(0, 1, 0),
                              Vector3f(0, -1, 0), Vector3f(0, 0, 1), Vector3f(0, 0, -1)};
    for (int32_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(h->faceDirections[i], dirs[i]) << i;
        // A point one unit along the face's direction lands in the middle of the face.
        Matrix4x4f vp;
        MultiplyMatrices4x4(h->faceProjections[i], h->faceViews[i], vp);
        Vector4f clip = c::Transform4(vp, Vector4f(1 + dirs[i].x, 2 + dirs[i].y, 3 + dirs[i].z, 1.0f));
        EXPECT_NEAR(clip.x / clip.w, 0.0f, 1e-5f) << i;
        EXPECT_NEAR(clip.y / clip.w, 0.0f, 1e-5f) << i;
        EXPECT_GT(clip.w, 0.0f) << i;
    }
    // Far plane at range x 1.01, near at max(0.2, min(0.1, 0.2)).
    EXPECT_NEAR(h->faceProjections[0].Get(2, 3) / (h->faceProjections[0].Get(2, 2) - 1.0f), 0.2f, 1e-4f);
    delete h;
    point->Release();

    SharedLightData* spot = SharedLightData::Create(kMemDefault);
    spot->m_Type = kLightSpot;
    spot->m_Range = 10.0f;
    spot->cotHalfSpotAngle = 1.0f;
    spot->localToWorld.SetTranslate(Vector3f(0, 5, 0));
    InvertMatrix4x4Full(spot->localToWorld, spot->worldToLocal);
    h = new ShadowMapJobHeader(*spot, camera, &receivers);
    h->casterRanges.push_back(c::Range(Vector3f(0, 0, 0), 1.0f));
    h->casterBounds = MinMaxAABB(Vector3f(-1, -1, -1), Vector3f(1, 1, 1));
    ShadowMapSetupJob(h);
    // The spot looks along its +z: a point on its axis maps to the map's centre.
    const Vector4f t = c::Transform4(h->worldToShadow[0], Vector4f(0, 5, 4, 1));
    EXPECT_NEAR(t.x / t.w, 0.5f, 1e-5f);
    EXPECT_NEAR(t.y / t.w, 0.5f, 1e-5f);
    EXPECT_GT(t.z / t.w, 0.0f);
    EXPECT_LT(t.z / t.w, 1.0f);
    delete h;
    spot->Release();
}

TEST(ShadowMapSetup, CasterCascadeMasksCloseFitUsesCascadePlanes)
{
    namespace c = shadowmapsetuptests;
    const CameraCullingParameters camera = c::MakeCamera(40.0f);
    ShadowCascadeInfo cascades[2];
    cascades[0].valid = cascades[1].valid = true;
    cascades[0].nearSplit = 0.3f;
    cascades[0].farSplit = 10.0f;
    cascades[1].nearSplit = 10.0f;
    cascades[1].farSplit = 40.0f;
    ShadowCasterRange ranges[3] = {c::Range(Vector3f(0, 0, -5), 0.5f), c::Range(Vector3f(0, 0, -20), 0.5f),
                                   c::Range(Vector3f(0, 0, -10), 0.5f)};
    Matrix4x4f rotation;
    rotation.SetIdentity();
    ComputeCasterCascadeMasks(ranges, 3, cascades, 2, rotation, Vector3f(0, -1, 0), camera, 0);
    EXPECT_EQ(ranges[0].cascadeMask, 1u);
    EXPECT_EQ(ranges[1].cascadeMask, 2u);
    EXPECT_EQ(ranges[2].cascadeMask, 3u) << "straddling the split: both cascades";
    // One cascade with close fit keeps the masks as they are.
    ranges[0].cascadeMask = 1;
    ComputeCasterCascadeMasks(ranges, 1, cascades, 1, rotation, Vector3f(0, -1, 0), camera, 0);
    EXPECT_EQ(ranges[0].cascadeMask, 1u);
}

TEST(ShadowMapSetup, RobustNormalizeAndSafeFarPlane)
{
    float inverse = -1.0f;
    Vector3f n = NormalizeRobust(Vector3f(0, 0, 0), 1e-6f, inverse);
    EXPECT_EQ(n, Vector3f(0, 1, 0));
    EXPECT_EQ(inverse, 0.0f);
    n = NormalizeRobust(Vector3f(3, 4, 0), 1e-6f, inverse);
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_FLOAT_EQ(n.y, 0.8f);
    EXPECT_FLOAT_EQ(inverse, 0.2f);
    n = NormalizeRobust(Vector3f(1e-7f, 2, 0), 1e-6f, inverse);
    EXPECT_EQ(n, Vector3f(0, 1, 0)) << "components at most epsilon count as 0";
    EXPECT_FLOAT_EQ(inverse, 0.5f);
    // A camera at the origin looking down -z with far 100: the far plane faces back at z = -100.
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.0f, 0.3f, 100.0f);
    Plane planes[6];
    const float distance = ExtractProjectionPlanesSafeFar(projection, planes);
    EXPECT_NEAR(planes[kPlaneFrustumFar].normal.z, 1.0f, 1e-5f);
    EXPECT_NEAR(distance, 100.0f, 1e-2f);
    EXPECT_NEAR(planes[kPlaneFrustumFar].GetDistanceToPoint(Vector3f(0, 0, -50)), 50.0f, 1e-2f);
}

TEST(ShadowMapSetup, SchedulingGivesNothingWithoutReceiversCastersOrAPointFormat)
{
    namespace c = shadowmapsetuptests;
    const CameraCullingParameters camera = c::MakeCamera(40.0f);
    SharedLightData* sun = c::MakeSun();
    ShadowSettingsSnapshot settings;
    const float fraction[2] = {1.0f, 1.0f};
    ShadowCasterCullingOutput casters;
    // Empty receiver bounds: nothing to shadow.
    MinMaxAABB empty;
    EXPECT_EQ(ScheduleShadowMapJob(casters, camera, *sun, &empty, settings, fraction), nullptr);
    EXPECT_EQ(ScheduleShadowMapJob(casters, camera, *sun, nullptr, settings, fraction), nullptr);
    // Receivers but no caster survived culling.
    MinMaxAABB receivers(Vector3f(-1, 0, -5), Vector3f(1, 0, -3));
    EXPECT_EQ(ScheduleShadowMapJob(casters, camera, *sun, &receivers, settings, fraction), nullptr);
    EXPECT_EQ(sun->GetRefCount(), 1) << "a refused header drops its reference to the light";
    // A point light with a caster but no usable colour format (or no shadow support).
    SharedLightData* lamp = SharedLightData::Create(kMemDefault);
    lamp->m_Type = kLightPoint;
    casters.visibleCount[0] = 1;
    for (bool& supported : settings.supportedColorFormats)
        supported = false;
    EXPECT_EQ(ScheduleShadowMapJob(casters, camera, *lamp, &receivers, settings, fraction), nullptr);
    settings.pointShadowsNeed32BitColor = true;
    EXPECT_EQ(ScheduleShadowMapJob(casters, camera, *lamp, &receivers, settings, fraction), nullptr);
    settings.supportedColorFormats[kShadowColorFormatARGB32] = true;
    settings.renderTextureShadows = false;
    EXPECT_EQ(ScheduleShadowMapJob(casters, camera, *lamp, &receivers, settings, fraction), nullptr);
    EXPECT_EQ(lamp->GetRefCount(), 1);
    casters.visibleCount[0] = 0;
    lamp->Release();
    sun->Release();
}

namespace shadowmapsetuptests
{
// A renderer of no kind with flatten callbacks: flattened on the main thread into one node.
class ListCaster : public BaseRenderer
{
public:
    explicit ListCaster(float x) : BaseRenderer(kRendererLine)
    {
        m_TransformInfo.worldMatrix.SetIdentity();
        m_TransformInfo.worldMatrix.Get(0, 3) = x;
        m_TransformInfo.worldAABB = AABB(Vector3f(x, 0, -4), Vector3f(0.5f, 0.5f, 0.5f));
    }
    uint32_t GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 1; }
    int32_t GetMaterial(int) const override { return 0; }
};
} // namespace shadowmapsetuptests

// Casters come from every culling list, each over its own node array: the scene's renderers
// and the ones scripts draw (a separate list) both reach the light's caster nodes.
TEST(ShadowMapSetup, CasterNodesComeFromEveryList)
{
    namespace c = shadowmapsetuptests;
    CreateJobSystem();
    {
        const CameraCullingParameters camera = c::MakeCamera(40.0f);
        SharedLightData* sun = c::MakeSun();
        ShadowSettingsSnapshot settings;
        const float fraction[2] = {1.0f, 1.0f};
        c::ListCaster sceneCaster(1.0f), drawnCaster(2.0f);
        RendererSceneNode sceneNodes[1] = {};
        RendererSceneNode drawnNodes[1] = {};
        sceneNodes[0].renderer = &sceneCaster;
        drawnNodes[0].renderer = &drawnCaster;
        ShadowCasterCullingOutput casters;
        casters.scene.lists[0].nodes = sceneNodes;
        casters.scene.lists[0].count = 1;
        casters.scene.lists[2].nodes = drawnNodes;
        casters.scene.lists[2].count = 1;
        casters.visible[0].push_back(0);
        casters.visibleCount[0] = 1;
        casters.visible[2].push_back(0);
        casters.visibleCount[2] = 1;
        MinMaxAABB receivers(Vector3f(-1, 0, -5), Vector3f(1, 0, -3));
        ShadowMapJobHeader* h = ScheduleShadowMapJob(casters, camera, *sun, &receivers, settings, fraction);
        ASSERT_NE(h, nullptr);
        SyncFence(h->setupFence);
        ASSERT_NE(h->casterQueue, nullptr);
        ASSERT_EQ(h->casterQueue->GetWrittenNodeCount(), 2u);
        EXPECT_EQ(h->casterQueue->GetNode(0).worldMatrix.Get(0, 3), 1.0f);
        EXPECT_EQ(h->casterQueue->GetNode(1).worldMatrix.Get(0, 3), 2.0f);
        h->Release();
        sun->Release();
    }
    DestroyJobSystem();
}

// A light's shadow values as scripts store them (unclamped, NaN too) and a stored quality level's
// split that is no number, through the set-up job: the header's bias and normal bias are numbers
// (NaN as 0, others as set), a point or spot light's projection starts at the larger of its near
// plane and min(0.1, range x 0.01) (a NaN near plane at that floor), and every cascade set up holds
// matrices of numbers that put the caster inside the map.
TEST(ShadowMapSetup, HostileShadowValuesOfALightOrALevelGiveMatricesOfNumbers)
{
    namespace c = shadowmapsetuptests;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // cascades 4 takes split4 (a quality level's stored splits, in any order and range) in place
    // of split2; offset is the level's near-plane offset.
    const struct
    {
        LightType type;
        float nearPlane, bias, normalBias, split2;
        float offset = 0.0f;
        int cascades = 2;
        Vector3f split4 = Vector3f(0.1f, 0.3f, 0.6f);
    } rows[] = {
        {kLightPoint, 0.2f, 0.05f, 0.4f, 0.33f},  {kLightPoint, nan, 0.05f, 0.4f, 0.33f},
        {kLightPoint, -3.0f, nan, nan, 0.33f},    {kLightPoint, 0.0f, -1.0f, 50.0f, 0.33f},
        {kLightSpot, nan, 0.05f, 0.4f, 0.33f},    {kLightSpot, 0.5f, nan, 0.4f, 0.33f},
        {kLightDirectional, 0.2f, nan, nan, 0.33f}, {kLightDirectional, 0.2f, 0.05f, 0.4f, nan},
        {kLightDirectional, 0.2f, 20.0f, -2.0f, 0.0f},
        // Infinities and huge values where NaN was: a near plane past any range reads as the
        // stored levels' cap of 10, a bias or an offset that is no finite number as 0, stored
        // splits outside 0..1 or out of order as the nearest in order inside it.
        {kLightPoint, inf, inf, -inf, 0.33f},     {kLightPoint, 1e30f, 0.05f, inf, 0.33f},
        {kLightSpot, inf, -inf, 0.4f, 0.33f},     {kLightSpot, -inf, 0.05f, 0.4f, 0.33f},
        {kLightDirectional, 0.2f, inf, inf, 0.33f}, {kLightDirectional, 0.2f, 0.05f, 0.4f, 0.33f, inf},
        {kLightDirectional, 0.2f, 0.05f, 0.4f, inf}, {kLightDirectional, 0.2f, 0.05f, 0.4f, -inf},
        {kLightDirectional, 0.2f, 0.05f, 0.4f, 1e30f}, {kLightDirectional, 0.2f, 0.05f, 0.4f, -1e30f},
        {kLightDirectional, 0.2f, 0.05f, 0.4f, 1.5f},
        {kLightDirectional, 0.2f, 0.05f, 0.4f, 0.0f, 0.0f, 4, Vector3f(0.1f, 0.3f, 0.6f)},
        {kLightDirectional, 0.2f, 0.05f, 0.4f, 0.0f, 0.0f, 4, Vector3f(0.5f, 0.2f, 0.8f)},
        {kLightDirectional, 0.2f, 0.05f, 0.4f, 0.0f, 0.0f, 4, Vector3f(1e30f, -inf, 0.5f)},
        {kLightDirectional, 0.2f, 0.05f, 0.4f, 0.0f, 0.0f, 4, Vector3f(0.3f, inf, nan)},
    };
    const auto finite = [](const Matrix4x4f& m) {
        for (float v : m.m_Data)
            if (!std::isfinite(v))
                return false;
        return true;
    };
    int failed = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "type " << int(row.type) << " near " << row.nearPlane << " bias " << row.bias
                                        << " normal " << row.normalBias << " split " << row.split2 << " offset "
                                        << row.offset << " cascades " << row.cascades << " splits " << row.split4.x
                                        << " " << row.split4.y << " " << row.split4.z);
        const int before = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        CameraCullingParameters camera = c::MakeCamera(40.0f);
        MinMaxAABB receivers(Vector3f(-5, -1, -5), Vector3f(5, 0, 0));
        SharedLightData* light = row.type == kLightDirectional ? c::MakeSun() : SharedLightData::Create(kMemDefault);
        light->m_Type = row.type;
        light->m_Range = 20.0f;
        light->cotHalfSpotAngle = 1.0f;
        light->m_Shadows.m_NearPlane = row.nearPlane;
        light->m_Shadows.m_Bias = row.bias;
        light->m_Shadows.m_NormalBias = row.normalBias;
        if (row.type != kLightDirectional)
        {
            light->localToWorld.SetTranslate(Vector3f(0, 5, -2));
            InvertMatrix4x4Full(light->localToWorld, light->worldToLocal);
        }
        ShadowMapJobHeader* h = new ShadowMapJobHeader(*light, camera, &receivers);
        ShadowSettingsSnapshot settings;
        settings.useCascadedShadowMaps = true;
        settings.shadowCascades = row.cascades;
        settings.shadowCascade2Split = row.split2;
        settings.shadowCascade4Split = row.split4;
        settings.shadowNearPlaneOffset = row.offset;
        h->settings = settings;
        h->nearPlaneOffset = row.offset;
        h->shadowProjection = 1;
        h->cascadeCount = GetShadowCascadeCount(row.type, false, settings);
        ComputeShadowSplits(camera.nearClip, camera.shadowDistance, h->cascadeCount, settings, h->splitDistances,
                            h->splitFractions);
        h->width = h->height = 1024;
        h->casterRanges.push_back(c::Range(Vector3f(0, 0, -2), 1.0f));
        h->casterBounds = MinMaxAABB(Vector3f(-1, -1, -3), Vector3f(1, 1, -1));
        ShadowMapSetupJob(h);

        EXPECT_EQ(h->light.bias, std::isfinite(row.bias) ? row.bias : 0.0f);
        EXPECT_EQ(h->light.normalBias, std::isfinite(row.normalBias) ? row.normalBias : 0.0f);
        for (float d : h->splitDistances)
            EXPECT_FALSE(std::isnan(d)) << "a split distance";
        // The cascades' ranges follow one another from the near plane to the shadow distance.
        for (int k = 0; k < h->cascadeCount; ++k)
            EXPECT_TRUE(h->splitDistances[k] <= h->splitDistances[k + 1] && h->splitDistances[k] >= camera.nearClip &&
                        h->splitDistances[k + 1] <= camera.shadowDistance)
                << "split " << k << ": " << h->splitDistances[k] << " to " << h->splitDistances[k + 1];
        const float floor = std::min(0.1f, 20.0f * 0.01f);
        const float nearWanted = !std::isnan(row.nearPlane) && row.nearPlane > floor ? std::min(row.nearPlane, 10.0f) : floor;
        if (row.type == kLightPoint)
        {
            const Matrix4x4f& p = h->faceProjections[0];
            EXPECT_TRUE(finite(p));
            EXPECT_NEAR(p.Get(2, 3) / (p.Get(2, 2) - 1.0f), nearWanted, 1e-4f) << "the faces' near plane";
        }
        else if (row.type == kLightSpot)
        {
            EXPECT_TRUE(finite(h->spotProjection));
            const Matrix4x4f& p = h->spotProjection;
            EXPECT_NEAR(p.Get(2, 3) / (p.Get(2, 2) - 1.0f), nearWanted, 1e-4f) << "the spot's near plane";
        }
        else
        {
            EXPECT_EQ(h->cascadesSetUp, row.cascades);
            bool anyValid = false;
            for (int k = 0; k < row.cascades; ++k)
            {
                if (!h->cascades[k].valid)
                    continue;
                anyValid = true;
                EXPECT_TRUE(finite(h->cascades[k].viewProjection)) << "cascade " << k;
                EXPECT_TRUE(finite(h->worldToShadow[k])) << "cascade " << k;
            }
            EXPECT_TRUE(anyValid);
            // The caster, 2.3 ahead of the camera, lies in the first cascade that reaches it.
            int k = 0;
            while (k + 1 < row.cascades && !(h->splitDistances[k + 1] > 2.3f))
                ++k;
            EXPECT_TRUE(h->cascades[k].valid) << "cascade " << k;
            const Vector4f t = c::Transform4(h->worldToShadow[k], Vector4f(0, 0, -2, 1));
            EXPECT_TRUE(h->cascades[k].valid && t.x / t.w > 0.0f && t.x / t.w < 1.0f && t.y / t.w > 0.0f &&
                        t.y / t.w < 1.0f)
                << "the caster's centre in the map: " << t.x / t.w << " " << t.y / t.w;
        }
        failed += ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() != before ? 1 : 0;
        delete h;
        light->Release();
    }
    EXPECT_EQ(failed, 0) << "rows with a value or a matrix that is no number";
}
