// The forward loop's pure rules: sort distances, pass acceptance, the two pass orders and the
// job split; the culling results' will-render collection and shadow-culling slots; the skybox
// geometry.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>
#include "engine/graphics/camera/CullResults.h"
#include "engine/graphics/camera/Skybox.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderloops/RenderLoop.h"
#include "engine/core/math/Vector4f.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/player/jobs/JobQueue.h"

namespace forwardrenderlooptests
{
RenderLoopContext MakeContext(int32_t mode)
{
    RenderLoopContext c;
    c.transparencySortMode = mode;
    c.cameraPosition = Vector3f(0, 0, 0);
    // View depth along +z (third row of world-to-camera).
    c.viewDepthRow[0] = 0;
    c.viewDepthRow[1] = 0;
    c.viewDepthRow[2] = -1;
    c.viewDepthRow[3] = 0;
    c.sortAxis = Vector3f(0, 1, 0);
    return c;
}

class WillRenderRenderer : public BaseRenderer
{
public:
    explicit WillRenderRenderer(uint32_t type) : BaseRenderer(type) {}
    uint32_t GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 0; }
    int32_t GetMaterial(int) const override { return 0; }
};

int g_WillRenderCalls = 0;
void CountWillRender(void*, BaseRenderer**, int count, Camera*, const Matrix4x4f&)
{
    g_WillRenderCalls += count;
}
} // namespace forwardrenderlooptests

TEST(ForwardRenderLoop, SortDistanceInItsThreeModes)
{
    namespace t = forwardrenderlooptests;
    const Vector3f p(3, 0, 4); // distance 5, view depth z = -4
    struct Case
    {
        int32_t mode;
        float bias;
        float expected;
    };
    const Case cases[] = {
        {1, 0.0f, -25.0f},          // -d^2
        {1, 1.0f, -36.0f},          // -(5 + 1)^2
        {1, -7.0f, 4.0f},           // s = -2: +(s^2)
        {2, 0.0f, -4.0f},           // z - bias
        {2, 1.5f, -5.5f},
        {3, 0.5f, -0.5f},           // -(dot(axis, p) + bias), axis (0, 1, 0)
    };
    for (const Case& c : cases)
    {
        const RenderLoopContext context = t::MakeContext(c.mode);
        const SortDistanceResult r = CalculateSortDistance(context, p, c.bias);
        EXPECT_FLOAT_EQ(r.sortDistance, c.expected) << "mode " << c.mode << " bias " << c.bias;
        EXPECT_FLOAT_EQ(r.viewDepth, 4.0f);
    }
}

TEST(ForwardRenderLoop, PassAcceptanceTable)
{
    const uint32_t pixel = 0, vertexLit = kForwardObjectVertexLit, lightmappedVertexLit = kForwardObjectVertexLit | kForwardObjectLightmapped;
    struct Case
    {
        int32_t type;
        uint32_t objectFlags;
        int32_t additionalLights;
        bool rgbm;
        bool accepted;
    };
    const Case cases[] = {
        {kPassLightModeAlways, pixel, 0, false, true},
        {kPassLightModeForwardBase, pixel, 0, false, true},
        {kPassLightModeForwardAdd, pixel, 0, false, false}, // no additional light: no add pass
        {kPassLightModeForwardAdd, pixel, 2, false, true},
        {kPassLightModeVertex, pixel, 0, false, false},
        {kPassLightModeShadowCaster, pixel, 0, false, false},
        {kPassLightModeVertex, vertexLit, 0, false, true},
        {kPassLightModeForwardBase, vertexLit, 0, false, false},
        {kPassLightModeVertex, lightmappedVertexLit, 0, false, false},
        {kPassLightModeVertexLM, lightmappedVertexLit, 0, false, true},
        {kPassLightModeVertexLMRGBM, lightmappedVertexLit, 0, false, false},
        {kPassLightModeVertexLM, lightmappedVertexLit, 0, true, false},
        {kPassLightModeVertexLMRGBM, lightmappedVertexLit, 0, true, true},
        {kPassLightModeAlways, lightmappedVertexLit, 0, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPassAccepted(c.type, 0, c.objectFlags, c.additionalLights, false, c.rgbm), c.accepted)
            << "type " << c.type << " flags " << c.objectFlags;
    // A soft-vegetation pass needs the quality level's switch.
    EXPECT_FALSE(IsPassAccepted(kPassLightModeForwardBase, 1, 0, 0, false, false));
    EXPECT_TRUE(IsPassAccepted(kPassLightModeForwardBase, 1, 0, 0, true, false));
}

// The RGBM condition: a capability level of at least 3 and the caps' RGBM flag (cleared by the
// Metal device).
TEST(ForwardRenderLoop, RGBMLightmapsNeedTheCapabilityLevelAndTheFlag)
{
    GraphicsCaps caps;
    struct Case
    {
        uint32_t shaderCaps;
        bool flag;
        bool rgbm;
    };
    const Case cases[] = {{0xFF7u, true, true},  {0x1FF7u, true, true}, {0xE3u, true, false},
                          {0x21u, true, false},  {0xFF7u, false, false}, {0u, true, false}};
    for (const Case& c : cases)
    {
        caps.shaderCaps = c.shaderCaps;
        caps.hasRGBMLightmaps = c.flag;
        EXPECT_EQ(UsesRGBMLightmaps(caps), c.rgbm)
            << std::hex << c.shaderCaps << " level " << GetGraphicsShaderLevel(c.shaderCaps) << " flag " << c.flag;
    }
}

// The realtime-shadow fade of a node: 1 near the camera, 0 beyond the fade radius, linear in the
// band between (the fade values of a 40-unit shadow distance: band 8, radius 40).
TEST(ForwardRenderLoop, RealtimeShadowFadeOverTheBand)
{
    const float band = 0.2f * 40.0f;
    const Vector4f fade(0.0f, 1.0f, 1.0f / band, -(40.0f - band) / band);
    EXPECT_FLOAT_EQ(RealtimeShadowFade(fade, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(RealtimeShadowFade(fade, 32.0f), 1.0f);
    EXPECT_NEAR(RealtimeShadowFade(fade, 36.0f), 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(RealtimeShadowFade(fade, 40.0f), 0.0f);
    EXPECT_FLOAT_EQ(RealtimeShadowFade(fade, 100.0f), 0.0f);
}

TEST(ForwardRenderLoop, OpaqueOrder)
{
    std::vector<RenderObject> objects(4);
    for (size_t i = 0; i < objects.size(); ++i)
        objects[i].renderQueue = 2000;
    // 0: not batched, far; 1: statically batched; 2: not batched, near; 3: queue 1000.
    objects[0].sortDistance = -400.0f;
    objects[1].staticBatchCount = 1;
    objects[2].sortDistance = -1.0f;
    objects[3].renderQueue = 1000;
    std::vector<RenderPassItem> items;
    for (uint32_t i = 0; i < 4; ++i)
        items.push_back(RenderPassItem{nullptr, i, kPassItemFirstPass});
    SortForwardPassItems(items.data(), items.size(), objects.data(), true, true);
    std::vector<uint32_t> order;
    for (const RenderPassItem& item : items)
        order.push_back(item.objectIndex);
    // Queue first, then the batched one, then by distance class (nearer first).
    EXPECT_EQ(order, (std::vector<uint32_t>{3, 1, 2, 0}));
    // Without the distance-class key, lightmaps and shaders decide before distance.
    objects[0].shaderID = 1;
    objects[2].shaderID = 2;
    SortForwardPassItems(items.data(), items.size(), objects.data(), true, false);
    order.clear();
    for (const RenderPassItem& item : items)
        order.push_back(item.objectIndex);
    EXPECT_EQ(order, (std::vector<uint32_t>{3, 1, 0, 2}));
    // First passes before later passes of the same queue and key.
    RenderPassItem a{nullptr, 0, 1u};
    RenderPassItem b{nullptr, 2, kPassItemFirstPass};
    EXPECT_TRUE(ForwardOpaqueLess(objects.data(), true, b, a));
    EXPECT_FALSE(ForwardOpaqueLess(objects.data(), true, a, b));
}

TEST(ForwardRenderLoop, TransparentOrderIsFarthestFirstAndBySortingGroup)
{
    std::vector<RenderObject> objects(3);
    for (RenderObject& o : objects)
        o.renderQueue = 3000;
    objects[0].sortDistance = -1.0f;   // near
    objects[1].sortDistance = -100.0f; // far
    objects[2].sortDistance = -50.0f;
    std::vector<RenderPassItem> items;
    for (uint32_t i = 0; i < 3; ++i)
        items.push_back(RenderPassItem{nullptr, i, kPassItemFirstPass});
    SortForwardPassItems(items.data(), items.size(), objects.data(), false, false);
    EXPECT_EQ(items[0].objectIndex, 1u);
    EXPECT_EQ(items[1].objectIndex, 2u);
    EXPECT_EQ(items[2].objectIndex, 0u);
    // A lower sorting key draws first whatever its distance.
    objects[0].sortingKey = 0;
    objects[1].sortingKey = 1;
    objects[2].sortingKey = 1;
    SortForwardPassItems(items.data(), items.size(), objects.data(), false, false);
    EXPECT_EQ(items[0].objectIndex, 0u);
    // Equal distances: sorting groups decide unless neither has one.
    objects[1].sortDistance = objects[2].sortDistance = -10.0f;
    objects[1].sortingGroup = 5u << 12;
    objects[2].sortingGroup = 2u << 12;
    RenderPassItem one{nullptr, 1, kPassItemFirstPass}, two{nullptr, 2, kPassItemFirstPass};
    EXPECT_TRUE(ForwardTransparentLess(objects.data(), two, one));
}

// Lists long enough for the integer-key sort: the result is ordered by the full comparisons,
// including batched objects, later passes, equal keys left to the comparison (material slots
// of one node, sorting groups) and negative queues and distances.
TEST(ForwardRenderLoop, LongListsFollowTheFullComparison)
{
    uint32_t seed = 12345;
    const auto next = [&seed](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    for (int round = 0; round < 6; ++round)
    {
        const bool opaque = round % 2 == 0;
        const bool distanceClass = round % 3 == 1;
        const uint32_t count = round < 2 ? 300 : 3000;
        std::vector<RenderObject> objects(count);
        for (RenderObject& o : objects)
        {
            o.renderQueue = int16_t(int(next(5)) * 500 - 1000);
            o.sortingKey = next(3);
            o.shaderID = int32_t(next(6)) - 2;
            o.materialKey = next(8);
            o.meshKey = next(4);
            o.meshID = int32_t(next(5)) - 2;
            o.lightmapIndices = next(3);
            o.sortDistance = round == 5 ? -float(next(4)) : (float(next(20000)) - 15000.0f) * 0.25f;
            o.drawOrder = uint16_t(next(3));
            o.nodeIndex = next(count / 4 + 1);
            o.materialSlot = uint16_t(next(3));
            o.sortingGroup = next(4) == 0 ? 0xFFFFF000u : (next(4) << 12);
            if (next(5) == 0)
            {
                o.staticBatchCount = uint16_t(1 + next(3));
                o.staticBatchFirst = uint16_t(next(50));
            }
        }
        std::vector<RenderPassItem> items;
        for (uint32_t i = 0; i < count; ++i)
        {
            items.push_back(RenderPassItem{nullptr, i, kPassItemFirstPass});
            if (next(4) == 0)
                items.push_back(RenderPassItem{nullptr, i, 1u + next(2)});
        }
        std::vector<RenderPassItem> sorted = items;
        SortForwardPassItems(sorted.data(), sorted.size(), objects.data(), opaque, distanceClass);
        const auto less = [&](const RenderPassItem& a, const RenderPassItem& b) {
            return opaque ? ForwardOpaqueLess(objects.data(), distanceClass, a, b)
                          : ForwardTransparentLess(objects.data(), a, b);
        };
        ASSERT_EQ(sorted.size(), items.size());
        for (size_t i = 1; i < sorted.size(); ++i)
            ASSERT_FALSE(less(sorted[i], sorted[i - 1])) << "round " << round << " at " << i;
        // A permutation of the input.
        const auto key = [](const RenderPassItem& x) { return (uint64_t(x.objectIndex) << 32) | x.flags; };
        std::vector<uint64_t> before, after;
        for (size_t i = 0; i < items.size(); ++i)
        {
            before.push_back(key(items[i]));
            after.push_back(key(sorted[i]));
        }
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(before, after);
    }
}

TEST(ForwardRenderLoop, ForwardJobsCoverAtLeast128Items)
{
    dynamic_array<uint32_t> starts(kMemTempAlloc);
    // 300 items over 4 jobs: 76 would be too few, so 128, 128, 44.
    EXPECT_EQ(SplitForwardJobs(300, 4, kMinForwardItemsPerJob, starts), 3u);
    EXPECT_EQ(std::vector<uint32_t>(starts.begin(), starts.end()), (std::vector<uint32_t>{0, 128, 256, 300}));
    // Empty lists still make one job.
    EXPECT_EQ(SplitForwardJobs(0, 4, kMinForwardItemsPerJob, starts), 1u);
    EXPECT_EQ(std::vector<uint32_t>(starts.begin(), starts.end()), (std::vector<uint32_t>{0, 0}));
    // Many items: n / c + 1 per job.
    EXPECT_EQ(SplitForwardJobs(1000, 4, kMinForwardItemsPerJob, starts), 4u);
    EXPECT_EQ(starts[1], 251u);
}

TEST(CullResultsStorage, ShadowCullingSlotsOnlyForShadowedLights)
{
    CullResults results;
    VisibleLightRecord shadowed;
    shadowed.castsShadows = true;
    shadowed.shadowType = 1;
    VisibleLightRecord plain;
    VisibleLightRecord inactive = shadowed;
    inactive.active = false;
    results.lights.push_back(plain);
    results.lights.push_back(shadowed);
    results.lights.push_back(inactive);
    results.lights.push_back(shadowed);
    results.AssignShadowCullingSlots(0, results.lights.size());
    EXPECT_EQ(results.lights[0].shadowCullingIndex, -1);
    EXPECT_EQ(results.lights[1].shadowCullingIndex, 0);
    EXPECT_EQ(results.lights[2].shadowCullingIndex, -1);
    EXPECT_EQ(results.lights[3].shadowCullingIndex, 1);
    ASSERT_EQ(results.shadowCulling.size(), 2u);
    EXPECT_EQ(results.shadowCulling[1].lightIndex, 3);
    // The receiver bounds start empty.
    EXPECT_GT(results.shadowCulling[0].receiverBounds.min.x, results.shadowCulling[0].receiverBounds.max.x);
}

TEST(CullResultsStorage, WillRenderCollectionKeepsScriptsAndTypesWithCallbacks)
{
    namespace t = forwardrenderlooptests;
    CreateJobSystem();
    // 1200 visible nodes: mesh renderers (type 1, with a will-render callback), sprites (type 3,
    // none); every tenth node has a script that wants "OnWillRenderObject".
    std::vector<t::WillRenderRenderer*> renderers;
    std::vector<RendererSceneNode> nodes(1200);
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        renderers.push_back(new t::WillRenderRenderer(i % 2 == 0 ? kRendererMesh : kRendererSprite));
        nodes[i] = RendererSceneNode();
        nodes[i].renderer = renderers.back();
        nodes[i].flags = i % 10 == 0 ? kSceneNodeWillRenderBit : 0;
    }
    ASSERT_TRUE(RegisterRendererWillRenderCallback(kRendererMesh, &t::CountWillRender, nullptr));
    {
        CullResults results;
        results.parameters.lists[0].nodes = nodes.data();
        results.parameters.lists[0].count = uint32_t(nodes.size());
        for (int32_t i = 0; i < 1200; ++i)
            results.visible[0].push_back(i);
        ScheduleWillRenderCollection(results);
        SyncFence(results.willRenderFence);
        EXPECT_EQ(results.willRenderObjects.size(), 120u);
        EXPECT_EQ(results.visibleByType[kRendererMesh].size(), 600u);
        EXPECT_TRUE(results.visibleByType[kRendererSprite].empty());
        // List order is kept.
        EXPECT_EQ(results.willRenderObjects[1], renderers[10]);
        EXPECT_EQ(results.visibleByType[kRendererMesh][2], renderers[4]);
    }
    UnregisterRendererWillRenderCallback(kRendererMesh, &t::CountWillRender, nullptr);
    for (t::WillRenderRenderer* r : renderers)
        delete r;
    DestroyJobSystem();
}

// Large enough for several collection jobs over two lists, with types of callbacks on two kinds:
// the lists come out in list, then index order, the same as one loop over the visible indices.
TEST(CullResultsStorage, WillRenderCollectionOverJobsKeepsTheSequentialOrder)
{
    namespace t = forwardrenderlooptests;
    SetProcessorCountOverride(5);
    CreateJobSystem();
    const uint32_t types[3] = {uint32_t(kRendererMesh), uint32_t(kRendererSprite), uint32_t(kRendererLine)};
    std::vector<std::unique_ptr<t::WillRenderRenderer>> renderers;
    std::vector<RendererSceneNode> nodes[2];
    for (int list = 0; list < 2; ++list)
        for (int i = 0; i < 9000; ++i)
        {
            renderers.emplace_back(new t::WillRenderRenderer(types[(i * 7 + list) % 3]));
            RendererSceneNode node = RendererSceneNode();
            node.renderer = i % 997 == 5 ? nullptr : renderers.back().get();
            node.flags = (i * 13) % 11 == 0 ? kSceneNodeWillRenderBit : 0;
            nodes[list].push_back(node);
        }
    ASSERT_TRUE(RegisterRendererWillRenderCallback(kRendererMesh, &t::CountWillRender, nullptr));
    ASSERT_TRUE(RegisterRendererWillRenderCallback(kRendererLine, &t::CountWillRender, nullptr));
    {
        CullResults results;
        std::vector<BaseRenderer*> willRender, meshes, lines;
        for (int list = 0; list < 2; ++list)
        {
            results.parameters.lists[list].nodes = nodes[list].data();
            results.parameters.lists[list].count = uint32_t(nodes[list].size());
            // Every third node visible, backwards, so visible order differs from node order.
            for (int32_t i = int32_t(nodes[list].size()) - 1; i >= 0; i -= 3)
            {
                results.visible[list].push_back(i);
                const RendererSceneNode& node = nodes[list][size_t(i)];
                if (node.renderer == nullptr)
                    continue;
                if ((node.flags & kSceneNodeWillRenderBit) != 0)
                    willRender.push_back(node.renderer);
                if (node.renderer->GetRendererType() == kRendererMesh)
                    meshes.push_back(node.renderer);
                if (node.renderer->GetRendererType() == kRendererLine)
                    lines.push_back(node.renderer);
            }
        }
        ScheduleWillRenderCollection(results);
        SyncFence(results.willRenderFence);
        EXPECT_TRUE(std::equal(willRender.begin(), willRender.end(), results.willRenderObjects.begin(),
                               results.willRenderObjects.end()));
        EXPECT_TRUE(std::equal(meshes.begin(), meshes.end(), results.visibleByType[kRendererMesh].begin(),
                               results.visibleByType[kRendererMesh].end()));
        EXPECT_TRUE(std::equal(lines.begin(), lines.end(), results.visibleByType[kRendererLine].begin(),
                               results.visibleByType[kRendererLine].end()));
        EXPECT_TRUE(results.visibleByType[kRendererSprite].empty());
        EXPECT_GT(willRender.size(), 400u);
    }
    UnregisterRendererWillRenderCallback(kRendererLine, &t::CountWillRender, nullptr);
    UnregisterRendererWillRenderCallback(kRendererMesh, &t::CountWillRender, nullptr);
    DestroyJobSystem();
    SetProcessorCountOverride(0);
}

// Over several jobs, lists already holding entries are appended to: without any type's
// callbacks only the will-render list fills (null renderers skipped); with one type's callbacks
// each job's run of that type is copied whole, jobs keeping none of it included.
TEST(CullResultsStorage, WillRenderCollectionAppendsRunsWithNoOrOneCallbackType)
{
    namespace t = forwardrenderlooptests;
    SetProcessorCountOverride(4);
    CreateJobSystem();
    std::vector<std::unique_ptr<t::WillRenderRenderer>> renderers;
    std::vector<RendererSceneNode> nodes;
    const uint32_t count = 5 * kMinWillRenderIndicesPerJob + 17;
    for (uint32_t i = 0; i < count; ++i)
    {
        // The second fifth holds no mesh: a job there keeps no typed renderer.
        const bool mesh = i % 4 == 1 && (i < count / 5 || i > 2 * count / 5);
        renderers.emplace_back(new t::WillRenderRenderer(mesh ? kRendererMesh : kRendererSprite));
        RendererSceneNode node = RendererSceneNode();
        node.renderer = i % 101 == 3 ? nullptr : renderers.back().get();
        node.flags = i % 6 == 0 || i % 101 == 3 ? kSceneNodeWillRenderBit : 0;
        nodes.push_back(node);
    }
    t::WillRenderRenderer earlier(kRendererMesh);
    for (bool withCallbacks : {false, true})
    {
        if (withCallbacks)
        {
            ASSERT_TRUE(RegisterRendererWillRenderCallback(kRendererMesh, &t::CountWillRender, nullptr));
        }
        CullResults results;
        results.willRenderObjects.push_back(&earlier);
        results.visibleByType[kRendererMesh].push_back(&earlier);
        std::vector<BaseRenderer*> willRender{&earlier}, meshes{&earlier};
        results.parameters.lists[2].nodes = nodes.data();
        results.parameters.lists[2].count = count;
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t index = (i * 7) % count; // 7 and the count share no factor
            results.visible[2].push_back(int32_t(index));
            const RendererSceneNode& node = nodes[index];
            if (node.renderer == nullptr)
                continue;
            if ((node.flags & kSceneNodeWillRenderBit) != 0)
                willRender.push_back(node.renderer);
            if (withCallbacks && node.renderer->GetRendererType() == kRendererMesh)
                meshes.push_back(node.renderer);
        }
        ScheduleWillRenderCollection(results);
        SyncFence(results.willRenderFence);
        EXPECT_TRUE(std::equal(willRender.begin(), willRender.end(), results.willRenderObjects.begin(),
                               results.willRenderObjects.end()));
        EXPECT_TRUE(std::equal(meshes.begin(), meshes.end(), results.visibleByType[kRendererMesh].begin(),
                               results.visibleByType[kRendererMesh].end()));
        EXPECT_TRUE(results.visibleByType[kRendererSprite].empty());
        EXPECT_GT(meshes.size(), withCallbacks ? 1000u : 0u);
    }
    UnregisterRendererWillRenderCallback(kRendererMesh, &t::CountWillRender, nullptr);
    DestroyJobSystem();
    SetProcessorCountOverride(0);
}

TEST(Skybox, CubeFacesAndGeneratedSphere)
{
    const SkyboxCubeVertex* cube = GetSkyboxCubeVertices();
    // Face 0 (z = +1) first: (c0, c1, c2) then (c0, c2, c3).
    EXPECT_EQ(cube[0].position[0], -1.0f);
    EXPECT_EQ(cube[0].position[2], 1.0f);
    EXPECT_EQ(cube[1].uv[0], 1.0f);
    EXPECT_EQ(cube[5].position[1], -1.0f); // c3
    // Face 4 is y = +1 throughout, face 5 y = -1.
    for (int v = 0; v < 6; ++v)
    {
        EXPECT_EQ(cube[24 + v].position[1], 1.0f);
        EXPECT_EQ(cube[30 + v].position[1], -1.0f);
        EXPECT_EQ(cube[v].color, 0xFFFFFFFFu);
    }
    const dynamic_array<Vector3f>& sphere = GetSkyboxSphereVertices();
    ASSERT_EQ(sphere.size() % 3, 0u);
    // 512 triangles after subdivision, more after the horizon refinement.
    EXPECT_GT(sphere.size() / 3, 512u);
    size_t horizon = 0, poles = 0;
    for (size_t i = 0; i < sphere.size(); i += 3)
    {
        const float y = std::max({std::fabs(sphere[i].y), std::fabs(sphere[i + 1].y), std::fabs(sphere[i + 2].y)});
        (y <= 0.5f ? horizon : poles) += 1;
        for (int k = 0; k < 3; ++k)
        {
            const Vector3f& v = sphere[i + k];
            EXPECT_NEAR(v.x * v.x + v.y * v.y + v.z * v.z, 1.0f, 1e-5f);
        }
    }
    EXPECT_GT(horizon, poles);
}
