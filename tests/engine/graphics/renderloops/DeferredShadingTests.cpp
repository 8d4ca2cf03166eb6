// The deferred shading path's layer stencil bits, object stencil references and G-buffer order.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderloops/DeferredShading.h"
#include "engine/graphics/renderloops/LegacyDeferred.h"

TEST(DeferredShading, LayerStencilBitsGoToTheFirstFourExcludedLayers)
{
    LayerStencilBits bits;
    ComputeLayerStencilBits(nullptr, 0, bits);
    EXPECT_EQ(bits.layerMask, 0u);
    EXPECT_EQ(bits.count, 0);
    EXPECT_EQ(bits.bits[0], -1);

    // Lights excluding layers 2, 5, 8, 9 and 31 (one light lights everything, one has mask 0).
    const uint32_t excluded = (1u << 2) | (1u << 5) | (1u << 8) | (1u << 9) | (1u << 31);
    const uint32_t masks[3] = {0xFFFFFFFFu, ~excluded, 0u};
    ComputeLayerStencilBits(masks, 3, bits);
    EXPECT_EQ(bits.layerMask, excluded);
    EXPECT_EQ(bits.count, 5);
    EXPECT_EQ(bits.bits[2], 3);
    EXPECT_EQ(bits.bits[5], 2);
    EXPECT_EQ(bits.bits[8], 1);
    EXPECT_EQ(bits.bits[9], 0);
    EXPECT_EQ(bits.bits[31], -1) << "a fifth layer gets no bit";
    EXPECT_EQ(bits.bits[0], -1);
}

TEST(DeferredShading, BitsGoToOccupiedLayersAndObjectsOfUnmarkedOnesAreDrawnForward)
{
    // One light leaves out layers 1 to 6; objects sit on layers 0, 2, 3, 4, 5 and 6.
    const uint32_t excluded = 0x7Eu;
    const uint32_t masks[1] = {~excluded};
    const uint32_t objectLayers[6] = {0, 2, 3, 4, 5, 6};
    std::vector<RenderNode> nodes(6);
    for (RenderNode& n : nodes)
        std::memset(static_cast<void*>(&n), 0, sizeof(n));
    dynamic_array<RenderObject> objects(kMemTempAlloc);
    dynamic_array<int32_t> subShaders(kMemTempAlloc);
    for (uint32_t i = 0; i < 6; ++i)
    {
        nodes[i].layer = objectLayers[i];
        RenderObject o;
        o.nodeIndex = i;
        objects.push_back(o);
        subShaders.push_back(0);
    }
    const uint32_t occupied = OccupiedLayers(objects, nodes.data());
    EXPECT_EQ(occupied, 0x7Du);
    LayerStencilBits bits;
    ComputeLayerStencilBits(masks, 1, bits, occupied);
    // Layer 1 holds nothing: the bits go to 2, 3, 4 and 5.
    EXPECT_EQ(bits.layerMask, 0x7Cu);
    EXPECT_EQ(bits.bits[1], -1);
    EXPECT_EQ(bits.bits[2], 3);
    EXPECT_EQ(bits.bits[5], 0);
    EXPECT_EQ(bits.bits[6], -1);
    // Layer 6 is left without a bit: its object leaves the G-buffer for the forward hand-back.
    dynamic_array<RenderObject> handBack(kMemTempAlloc);
    subShaders[1] = -1; // already handed back (no deferred sub-shader): not moved again
    EXPECT_EQ(HandBackObjectsOfUnmarkedLayers(objects, subShaders, nodes.data(), bits, handBack), 1u);
    ASSERT_EQ(handBack.size(), 1u);
    EXPECT_EQ(handBack[0].nodeIndex, 5u);
    EXPECT_EQ(subShaders[5], -1);
    for (size_t i : {0, 2, 3, 4})
        EXPECT_EQ(subShaders[i], 0) << i;
}

TEST(DeferredShading, ObjectStencilReferences)
{
    EXPECT_EQ(DeferredObjectStencilRef(true, -1), 128);
    EXPECT_EQ(DeferredObjectStencilRef(false, -1), 192);
    EXPECT_EQ(DeferredObjectStencilRef(false, 3), 200);
    EXPECT_EQ(DeferredObjectStencilRef(true, 0), 129);
}

TEST(DeferredShading, GBufferOrder)
{
    RenderNode nodes[3];
    std::memset(static_cast<void*>(nodes), 0, sizeof(nodes));
    nodes[1].rendererData.staticBatchSubMeshCount = 1; // statically batched
    nodes[1].meshID = 7;
    RenderObject a, b, c;
    a.nodeIndex = 0;
    b.nodeIndex = 1;
    c.nodeIndex = 2;
    // Sorting key, then queue.
    a.sortingKey = 1;
    EXPECT_TRUE(CompareDeferredObjects(nodes, true, b, a));
    a.sortingKey = 0;
    a.renderQueue = 2001;
    EXPECT_TRUE(CompareDeferredObjects(nodes, true, b, a));
    a.renderQueue = 0;
    // A statically batched node goes first.
    EXPECT_TRUE(CompareDeferredObjects(nodes, true, b, a));
    EXPECT_FALSE(CompareDeferredObjects(nodes, true, a, b));
    // By distance: the top byte of the sort distance, ascending.
    a.sortDistance = -100.0f;
    c.sortDistance = -1.0f;
    EXPECT_TRUE(CompareDeferredObjects(nodes, true, c, a));
    // Without the distance: material key, then mesh key descending.
    a.materialKey = 1;
    c.materialKey = 2;
    EXPECT_TRUE(CompareDeferredObjects(nodes, false, a, c));
    c.materialKey = 1;
    a.meshKey = 5;
    c.meshKey = 9;
    EXPECT_TRUE(CompareDeferredObjects(nodes, false, c, a));
}

TEST(DeferredShading, LegacyOrderBreaksFullTiesByDrawOrderLargerFirst)
{
    RenderNode nodes[2];
    std::memset(static_cast<void*>(nodes), 0, sizeof(nodes));
    RenderObject a, b;
    a.nodeIndex = 0;
    b.nodeIndex = 1;
    nodes[0].drawOrder = 3;
    nodes[1].drawOrder = 9;
    EXPECT_TRUE(CompareLegacyDeferredObjects(nodes, true, b, a));
    EXPECT_FALSE(CompareLegacyDeferredObjects(nodes, true, a, b));
    EXPECT_FALSE(CompareLegacyDeferredObjects(nodes, true, a, a));
    // The deferred order still decides first.
    a.materialKey = 1;
    b.materialKey = 2;
    EXPECT_TRUE(CompareLegacyDeferredObjects(nodes, false, a, b));
}

// The G-buffer's jobs: the device's job count, at least the minimum per job, none left empty.
TEST(DeferredShading, RenderJobSplit)
{
    struct Case
    {
        size_t objects;
        int32_t jobCount;
        size_t minimum;
        int32_t jobs;
        size_t perJob;
    };
    const Case cases[] = {
        {0, 1, 128, 0, 128},     {1, 1, 128, 1, 128},   {128, 1, 128, 1, 129}, {1000, 1, 128, 1, 1001},
        {1000, 4, 128, 4, 251},  {300, 4, 128, 3, 128}, {256, 2, 128, 2, 129}, {10, 0, 128, 1, 128},
        {5000, 8, 128, 8, 626},  {7, 3, 0, 3, 3},
    };
    for (const Case& c : cases)
    {
        size_t perJob = 0;
        EXPECT_EQ(SplitDeferredRenderJobs(c.objects, c.jobCount, c.minimum, perJob), c.jobs) << c.objects << " " << c.jobCount;
        EXPECT_EQ(perJob, c.perJob) << c.objects << " " << c.jobCount;
        EXPECT_GE(size_t(c.jobs) * perJob, c.objects) << "every object in a job";
    }
}

// Baked occlusion of the lights takes the fifth target with five render targets, else the
// lightmapped objects (static index other than 0xFFFF) are drawn forward.
TEST(DeferredShading, OcclusionTargetModeAndItsHandBack)
{
    EXPECT_EQ(DeferredOcclusionTargetMode(false, false, 8), 0);
    EXPECT_EQ(DeferredOcclusionTargetMode(true, false, 8), 1);
    EXPECT_EQ(DeferredOcclusionTargetMode(false, true, 5), 1);
    EXPECT_EQ(DeferredOcclusionTargetMode(true, true, 4), 2);
    EXPECT_EQ(DeferredOcclusionTargetMode(false, false, 1), 0);
    EXPECT_TRUE(DeferredHandsBackForOcclusion(0, 2));
    EXPECT_TRUE(DeferredHandsBackForOcclusion(0xFFFE, 2));
    EXPECT_FALSE(DeferredHandsBackForOcclusion(0xFFFF, 2));
    EXPECT_FALSE(DeferredHandsBackForOcclusion(0, 1));
    EXPECT_FALSE(DeferredHandsBackForOcclusion(0, 0));
}
