// Shadow caster culling: the shared culling tests, the per-range caster job for each light type,
// the camera-side filters and the scheduled jobs with their combine step.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>
#include "engine/graphics/camera/CameraMath.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/lighting/ShadowCasterCulling.h"
#include "engine/lighting/SharedLightData.h"
#include "engine/player/jobs/JobQueue.h"

namespace shadowcastercullingtests
{
class StubRenderer : public BaseRenderer
{
public:
    StubRenderer() : BaseRenderer(kRendererMesh) {}
    uint32_t GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 0; }
    int32_t GetMaterial(int) const override { return 0; }
};

StubRenderer& Stub()
{
    static StubRenderer r;
    return r;
}

StubRenderer& LightmappedStub()
{
    static StubRenderer r;
    r.SetLightmapIndex(3, 0);
    return r;
}

// A caster node: layer 0, scene bit 1, shadow casting mode `mode` (0 off .. 3 shadows only).
RendererSceneNode Node(uint32_t mode, uint32_t layer = 0, BaseRenderer* renderer = &Stub())
{
    RendererSceneNode n;
    std::memset(&n, 0, sizeof(n));
    n.renderer = renderer;
    n.layer = layer;
    n.cullScene = 1;
    n.flags = mode << kSceneNodeShadowShift;
    return n;
}

// A camera at the origin looking down -z: field of view 60, aspect 1, near 1, far 100.
CameraCullingParameters MakeCamera(float shadowDistance = 50.0f)
{
    CameraCullingParameters p;
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.0f, 1.0f, 100.0f);
    p.cullingMatrix = projection;
    InvertMatrix4x4Full(p.cullingMatrix, p.inverseCullingMatrix);
    p.position = Vector3f(0, 0, 0);
    p.forward = Vector3f(0, 0, -1);
    p.nearClip = p.projectionNear = 1.0f;
    p.farClip = p.projectionFar = 100.0f;
    p.shadowDistance = shadowDistance;
    p.shadowDistanceRatio = shadowDistance / 100.0f;
    ExtractProjectionPlanes(p.cullingMatrix, p.cullingPlanes);
    FillShadowCullingPlanes(p);
    FillShadowCullingSphere(p, false);
    return p;
}

ShadowSceneCulling MakeScene(const CameraCullingParameters& camera)
{
    ShadowSceneCulling scene;
    FillShadowSceneCulling(camera, nullptr, kLayerCullPlanar, scene);
    return scene;
}

SharedLightData* MakeLight(int32_t type, const Vector3f& position, const Vector3f& forward)
{
    SharedLightData* light = SharedLightData::Create(kMemDefault);
    light->m_Type = type;
    light->m_Range = 10.0f;
    Vector3f z = Normalize(forward);
    Vector3f up = std::fabs(z.y) > 0.9f ? Vector3f(1, 0, 0) : Vector3f(0, 1, 0);
    Vector3f x = Normalize(Cross(up, z));
    Vector3f y = Cross(z, x);
    light->localToWorld.SetBasis(x, y, z);
    light->localToWorld.m_Data[12] = position.x;
    light->localToWorld.m_Data[13] = position.y;
    light->localToWorld.m_Data[14] = position.z;
    InvertMatrix4x4Full(light->localToWorld, light->worldToLocal);
    light->m_SpotAngle = 30.0f;
    light->cotHalfSpotAngle = 1.0f / std::tan(15.0f * 3.14159265f / 180.0f);
    return light;
}
} // namespace shadowcastercullingtests

TEST(ShadowCasterCulling, NodeVisibilityFollowsMasksRendererHiddenBitAndLOD)
{
    namespace c = shadowcastercullingtests;
    ShadowSceneCulling scene = c::MakeScene(c::MakeCamera());
    scene.cullingMask = ~(1u << 5);
    scene.sceneMask = 1;
    const uint8_t lodMasks[3] = {0xFF, 0x01, 0x02};
    scene.lodMasks = lodMasks;
    scene.lodMaskCount = 3;
    struct Case
    {
        const char* what;
        RendererSceneNode node;
        bool visible;
    };
    RendererSceneNode layer5 = c::Node(1, 5);
    RendererSceneNode otherScene = c::Node(1);
    otherScene.cullScene = 2;
    RendererSceneNode noRenderer = c::Node(1, 0, nullptr);
    RendererSceneNode hidden = c::Node(1);
    hidden.flags |= kShadowNodeHiddenBit;
    RendererSceneNode lodShown = c::Node(1);
    lodShown.lodIndexAndFlags = 1;
    lodShown.lodMask = 0x01;
    RendererSceneNode lodHidden = c::Node(1);
    lodHidden.lodIndexAndFlags = 2;
    lodHidden.lodMask = 0x01;
    const Case cases[] = {{"plain", c::Node(1), true},         {"layer outside mask", layer5, false},
                          {"scene bit", otherScene, false},     {"no renderer", noRenderer, false},
                          {"hidden", hidden, false},            {"LOD slot visible", lodShown, true},
                          {"LOD slot hidden", lodHidden, false}};
    for (const Case& k : cases)
        EXPECT_EQ(IsNodeVisible(k.node, scene), k.visible) << k.what;
}

TEST(ShadowCasterCulling, LayerDistancesSphericalAndPlanarAndZeroIsNoLimit)
{
    namespace c = shadowcastercullingtests;
    ShadowSceneCulling scene = c::MakeScene(c::MakeCamera());
    scene.layerCullDistances[1] = 10.0f;
    const RendererSceneNode layer0 = c::Node(1, 0);
    const RendererSceneNode layer1 = c::Node(1, 1);
    // A box 12 ahead and 6 to the side: 13.4 away, its near face 11.5 ahead.
    const AABB far(Vector3f(6, 0, -12), Vector3f(0.5f, 0.5f, 0.5f));
    // 9.7 ahead along the view, but 20 to the side.
    const AABB side(Vector3f(20, 0, -9.7f), Vector3f(0.5f, 0.5f, 0.5f));
    scene.layerCullMode = kLayerCullPlanar;
    EXPECT_FALSE(PassesLayerCullDistance(layer1, far, scene));
    EXPECT_TRUE(PassesLayerCullDistance(layer1, side, scene)) << "planar distance is along the view";
    EXPECT_TRUE(PassesLayerCullDistance(layer0, far, scene)) << "distance 0: no limit";
    scene.layerCullMode = kLayerCullSpherical;
    EXPECT_FALSE(PassesLayerCullDistance(layer1, far, scene));
    EXPECT_FALSE(PassesLayerCullDistance(layer1, side, scene)) << "spherical distance is from the camera";
    EXPECT_TRUE(PassesLayerCullDistance(layer0, side, scene));
    scene.layerCullMode = kLayerCullNone;
    EXPECT_TRUE(PassesLayerCullDistance(layer1, far, scene));
}

TEST(ShadowCasterCulling, CasterCandidateModesLightmapsMasksAndShadowDistances)
{
    namespace c = shadowcastercullingtests;
    ShadowSceneCulling scene = c::MakeScene(c::MakeCamera());
    scene.layerShadowCullDistances[2] = 10.0f;
    SharedLightData* light = c::MakeLight(kLightDirectional, Vector3f(0, 0, 0), Vector3f(0, -1, 0));
    LightShadowCulling l;
    l.light = light;
    l.cullingMask = ~(1u << 4);
    const AABB near(Vector3f(0, 0, -5), Vector3f(1, 1, 1));
    const AABB far(Vector3f(0, 0, -30), Vector3f(1, 1, 1));
    // Modes: off is no caster; on, two-sided and shadows-only are.
    EXPECT_FALSE(IsShadowCasterCandidate(l, c::Node(0), near, scene));
    EXPECT_TRUE(IsShadowCasterCandidate(l, c::Node(1), near, scene));
    EXPECT_TRUE(IsShadowCasterCandidate(l, c::Node(2), near, scene));
    EXPECT_TRUE(IsShadowCasterCandidate(l, c::Node(3), near, scene));
    EXPECT_FALSE(IsShadowCasterCandidate(l, c::Node(1, 4), near, scene)) << "layer outside the light's mask";
    // Shadow cull distance 0 never culls; 10 culls a caster beyond 10 + the near offset.
    EXPECT_TRUE(IsShadowCasterCandidate(l, c::Node(1, 0), far, scene));
    EXPECT_FALSE(IsShadowCasterCandidate(l, c::Node(1, 2), far, scene));
    EXPECT_TRUE(IsShadowCasterCandidate(l, c::Node(1, 2), near, scene));
    scene.layerCullMode = kLayerCullSpherical;
    EXPECT_FALSE(IsShadowCasterCandidate(l, c::Node(1, 2), far, scene));
    // A real-time light takes lightmapped casters; a baked or mixed one does not.
    const RendererSceneNode lightmapped = c::Node(1, 0, &c::LightmappedStub());
    light->m_Lightmapping = 4;
    EXPECT_EQ(light->GetBakingState(), 0);
    EXPECT_TRUE(IsShadowCasterCandidate(l, lightmapped, near, scene));
    light->m_Lightmapping = 2;
    light->m_BakingOutput.lightmappingMask = 2;
    ASSERT_NE(light->GetBakingState(), 0);
    EXPECT_FALSE(IsShadowCasterCandidate(l, lightmapped, near, scene));
    EXPECT_TRUE(IsShadowCasterCandidate(l, c::Node(1), near, scene));
    light->Release();
}

// The layer distances the casters are culled by read as the camera's own renderer culling reads
// them: 0 or less is no limit in either mode (a negative distance, which draws the layer's
// renderers unlimited, limited their shadows by its magnitude, or, planar, culled every caster
// of the layer past the near plane).
TEST(ShadowCasterCulling, LayerDistancesOfZeroOrLessLimitNoCasterInEitherMode)
{
    namespace c = shadowcastercullingtests;
    SharedLightData* light = c::MakeLight(kLightDirectional, Vector3f(0, 0, 0), Vector3f(0, -1, 0));
    LightShadowCulling l;
    l.light = light;
    l.cullingMask = ~0u;
    const AABB near(Vector3f(0, 0, -5), Vector3f(1, 1, 1));
    const AABB far(Vector3f(0, 0, -30), Vector3f(1, 1, 1));
    const RendererSceneNode node = c::Node(1, 2);
    struct Row
    {
        int32_t mode;
        float distance;
        bool keepsNear, keepsFar;
    };
    const Row rows[] = {
        {kLayerCullPlanar, 0, true, true},      {kLayerCullPlanar, -20, true, true},
        {kLayerCullPlanar, -0.5f, true, true},  {kLayerCullPlanar, 15, true, false},
        {kLayerCullSpherical, 0, true, true},   {kLayerCullSpherical, -20, true, true},
        {kLayerCullSpherical, -40, true, true}, {kLayerCullSpherical, 15, true, false},
    };
    int failed = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << (row.mode == kLayerCullPlanar ? "planar " : "spherical ") << row.distance);
        ShadowSceneCulling scene = c::MakeScene(c::MakeCamera());
        scene.layerCullMode = row.mode;
        scene.layerCullDistances[2] = row.distance;
        scene.layerShadowCullDistances[2] = row.distance;
        const bool got[4] = {PassesLayerCullDistance(node, near, scene), PassesLayerCullDistance(node, far, scene),
                             IsShadowCasterCandidate(l, node, near, scene), IsShadowCasterCandidate(l, node, far, scene)};
        const bool expected[4] = {row.keepsNear, row.keepsFar, row.keepsNear, row.keepsFar};
        bool same = true;
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(got[i], expected[i]) << (i < 2 ? "the layer test, " : "the caster test, ")
                                           << (i % 2 == 0 ? "5 ahead" : "30 ahead");
            same &= got[i] == expected[i];
        }
        failed += same ? 0 : 1;
    }
    EXPECT_EQ(failed, 0) << "rows whose casters are culled otherwise than the renderers' rule";
    light->Release();
}

TEST(ShadowCasterCulling, RangeJobPerLightTypeAndBounds)
{
    namespace c = shadowcastercullingtests;
    const CameraCullingParameters camera = c::MakeCamera();
    std::vector<RendererSceneNode> nodes;
    std::vector<AABB> boxes;
    auto add = [&](uint32_t mode, const Vector3f& centre) {
        nodes.push_back(c::Node(mode));
        boxes.push_back(AABB(centre, Vector3f(0.5f, 0.5f, 0.5f)));
    };
    add(1, Vector3f(0, 0, -5));   // 0: in view, near
    add(1, Vector3f(0, 0, -25));  // 1: in view, 25 away
    add(0, Vector3f(0, 0, -6));   // 2: casts no shadow
    add(3, Vector3f(1, 0, -7));   // 3: shadows only
    add(1, Vector3f(300, 0, -5)); // 4: far outside the view and the light's reach
    CullingRendererList lists[5];
    lists[1] = CullingRendererList{nodes.data(), boxes.data(), nullptr, uint32_t(nodes.size())};
    ShadowSceneCulling scene;
    FillShadowSceneCulling(camera, lists, kLayerCullPlanar, scene);
    struct Case
    {
        const char* what;
        int32_t type;
        Vector3f position;
        Vector3f forward;
        std::vector<int32_t> kept;
    };
    const Case cases[] = {
        // Without caster planes a directional light keeps every candidate (the planes cull 4).
        {"directional from above", kLightDirectional, Vector3f(0, 0, 0), Vector3f(0, -1, 0), {0, 1, 3, 4}},
        // Range 10 from (0, 0, -3): the caster 22 away is out of reach.
        {"point", kLightPoint, Vector3f(0, 0, -3), Vector3f(0, 0, -1), {0, 3}},
        // A spot looking down -z from (0, 0, -1) with range 10: 25 away is beyond its far plane.
        {"spot", kLightSpot, Vector3f(0, 0, -1), Vector3f(0, 0, -1), {0, 3}},
    };
    for (const Case& k : cases)
    {
        SharedLightData* light = c::MakeLight(k.type, k.position, k.forward);
        LightShadowCulling l;
        l.light = light;
        // All ten caster planes off: every box passes step 1.
        l.planes.count = 0;
        std::vector<int32_t> out(nodes.size());
        MinMaxAABB bounds;
        const uint32_t n = CullShadowCasterRange(scene, l, 1, 0, uint32_t(nodes.size()), out.data(), &bounds);
        out.resize(n);
        EXPECT_EQ(out, k.kept) << k.what;
        MinMaxAABB expected;
        for (int32_t i : k.kept)
        {
            expected.Encapsulate(boxes[size_t(i)].GetMin());
            expected.Encapsulate(boxes[size_t(i)].GetMax());
        }
        EXPECT_EQ(bounds.min, expected.min) << k.what;
        EXPECT_EQ(bounds.max, expected.max) << k.what;
        light->Release();
    }
}

TEST(ShadowCasterCulling, CameraSideFiltersCompactInPlaceAndDropShadowsOnly)
{
    namespace c = shadowcastercullingtests;
    const CameraCullingParameters camera = c::MakeCamera();
    std::vector<RendererSceneNode> nodes = {c::Node(1), c::Node(3), c::Node(0), c::Node(2, 1), c::Node(1)};
    std::vector<AABB> boxes = {AABB(Vector3f(0, 0, -5), Vector3f(1, 1, 1)), AABB(Vector3f(0, 0, -6), Vector3f(1, 1, 1)),
                               AABB(Vector3f(0, 0, 5), Vector3f(1, 1, 1)), AABB(Vector3f(0, 0, -40), Vector3f(1, 1, 1)),
                               AABB(Vector3f(0, 0, -8), Vector3f(1, 1, 1))};
    CullingRendererList lists[5];
    lists[0] = CullingRendererList{nodes.data(), boxes.data(), nullptr, uint32_t(nodes.size())};
    ShadowSceneCulling scene;
    FillShadowSceneCulling(camera, lists, kLayerCullPlanar, scene);
    scene.layerCullDistances[1] = 20.0f;
    std::vector<int32_t> indices = {0, 1, 2, 3, 4};
    EXPECT_EQ(FilterByPlanes(boxes.data(), camera.cullingPlanes, 6, indices.data(), 5), 4u);
    EXPECT_EQ(std::vector<int32_t>(indices.begin(), indices.begin() + 4), (std::vector<int32_t>{0, 1, 3, 4}));
    // Shadows-only (1) is a caster but never drawn by the camera; layer 1's distance culls 3.
    const uint32_t visible = FilterVisible(scene, 0, indices.data(), 4);
    EXPECT_EQ(std::vector<int32_t>(indices.begin(), indices.begin() + visible), (std::vector<int32_t>{0, 4}));
    int32_t range[5];
    const uint32_t inRange = FilterVisibleRange(scene, 0, 1, 4, range);
    EXPECT_EQ(std::vector<int32_t>(range, range + inRange), (std::vector<int32_t>{2, 4}));
    std::vector<int32_t> all = {0, 1, 2, 3, 4};
    EXPECT_EQ(FilterByLayerDistance(scene, 0, all.data(), 5), 4u);
    EXPECT_EQ(all[3], 4);
    // Without the occlusion module nothing is removed.
    EXPECT_EQ(FilterByOcclusion(boxes.data(), nullptr, all.data(), 4), 4u);
}

TEST(ShadowCasterCulling, WithinShadowDistancePlanarAndSpherical)
{
    namespace c = shadowcastercullingtests;
    CameraCullingParameters camera = c::MakeCamera(20.0f);
    const AABB inside(Vector3f(0, 0, -10), Vector3f(1, 1, 1));
    const AABB straddling(Vector3f(0, 0, -20.5f), Vector3f(1, 1, 1));
    const AABB beyond(Vector3f(0, 0, -30), Vector3f(1, 1, 1));
    EXPECT_TRUE(IsWithinShadowDistance(camera, inside));
    EXPECT_TRUE(IsWithinShadowDistance(camera, straddling));
    EXPECT_FALSE(IsWithinShadowDistance(camera, beyond));
    FillShadowCullingSphere(camera, true);
    ASSERT_TRUE(camera.useShadowCullingSphere);
    EXPECT_TRUE(IsWithinShadowDistance(camera, inside));
    EXPECT_FALSE(IsWithinShadowDistance(camera, beyond));
}

TEST(ShadowCasterCulling, ScheduledJobsOverManyEntriesPackRangesInOrder)
{
    namespace c = shadowcastercullingtests;
    CreateJobQueue("Shadow culling", "Worker", 3);
    const CameraCullingParameters camera = c::MakeCamera();
    // 20,000 entries (several ranges of at least 4096): every third casts no shadow.
    const uint32_t kCount = 20000;
    std::vector<RendererSceneNode> nodes;
    std::vector<AABB> boxes;
    for (uint32_t i = 0; i < kCount; ++i)
    {
        nodes.push_back(c::Node(i % 3 == 0 ? 0 : 1));
        boxes.push_back(AABB(Vector3f(0.1f * float(i % 7) - 0.3f, 0, -5.0f - float(i % 40)), Vector3f(0.5f, 0.5f, 0.5f)));
    }
    CullingRendererList lists[5];
    lists[2] = CullingRendererList{nodes.data(), boxes.data(), nullptr, kCount};
    ShadowSceneCulling scene;
    FillShadowSceneCulling(camera, lists, kLayerCullPlanar, scene);
    SharedLightData* sun = c::MakeLight(kLightDirectional, Vector3f(0, 0, 0), Vector3f(0, -1, 0));
    ShadowCasterCullingOutput outputs[1];
    outputs[0].light.light = sun;
    ScheduleShadowCasterCullingJobs(outputs, 1, camera, scene);
    SyncShadowCasterCulling(outputs[0]);
    std::vector<int32_t> expected;
    for (uint32_t i = 0; i < kCount; ++i)
        if (i % 3 != 0)
            expected.push_back(int32_t(i));
    ASSERT_EQ(outputs[0].visibleCount[2], uint32_t(expected.size()));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), outputs[0].visible[2].begin()));
    EXPECT_EQ(outputs[0].visibleCount[0], 0u);
    EXPECT_FLOAT_EQ(outputs[0].casterBounds.min.x, -0.8f);
    EXPECT_FLOAT_EQ(outputs[0].casterBounds.min.z, -44.5f);
    EXPECT_FLOAT_EQ(outputs[0].casterBounds.max.x, 0.8f);
    EXPECT_FLOAT_EQ(outputs[0].casterBounds.max.z, -4.5f);
    EXPECT_GT(outputs[0].light.planes.count, 0);
    ReleaseShadowCasterCullingOutput(outputs[0]);
    sun->Release();
    DestroyJobQueue();
}
