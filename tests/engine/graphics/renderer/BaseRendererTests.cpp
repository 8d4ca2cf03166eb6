#include <gtest/gtest.h>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/LightProbeGroup.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"

namespace baserenderertests
{
class TestBaseRenderer : public BaseRenderer
{
public:
    explicit TestBaseRenderer(uint32_t type) : BaseRenderer(type) {}
    uint32_t GetLayer() const override { return 7; }
    int GetMaterialCount() const override { return int(materials.size()); }
    int32_t GetMaterial(int index) const override { return materials[size_t(index)]; }
    std::vector<int32_t> materials;
};

std::string* g_Log = nullptr;
bool CaptureBaseRendererLog(int, const char* format, va_list args)
{
    char buffer[1024];
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    g_Log->append(buffer);
    return false;
}
struct LogCapture
{
    std::string text;
    LogCapture()
    {
        g_Log = &text;
        SetConsoleHook(CaptureBaseRendererLog);
    }
    ~LogCapture()
    {
        SetConsoleHook(nullptr);
        g_Log = nullptr;
    }
};

// Counted stand-in for the default material's shared data.
int g_DefaultRefs = 0;
SharedMaterialData* const kDefaultData = reinterpret_cast<SharedMaterialData*>(uintptr_t(0x1000));
SharedMaterialData* AcquireDefaultForTest()
{
    ++g_DefaultRefs;
    return kDefaultData;
}
void ReleaseForTest(SharedMaterialData* data)
{
    if (data == kDefaultData)
        --g_DefaultRefs;
}
struct MaterialHookScope
{
    MaterialHookScope()
    {
        g_DefaultRefs = 0;
        GetRendererMaterialHooks().acquireDefaultMaterialData = AcquireDefaultForTest;
        GetRendererMaterialHooks().releaseSharedMaterialData = ReleaseForTest;
    }
    ~MaterialHookScope() { GetRendererMaterialHooks() = RendererMaterialHooks(); }
};
} // namespace baserenderertests

using baserenderertests::TestBaseRenderer;

TEST(BaseRenderer, ConstructionDefaults)
{
    TestBaseRenderer r(kRendererMesh);
    EXPECT_EQ(r.GetRendererType(), 1u);
    EXPECT_EQ(r.GetShadowCastingBits(), 1u);
    EXPECT_TRUE(r.GetReceiveShadows());
    EXPECT_EQ(r.GetMotionVectorBits(), 1u);
    EXPECT_EQ(r.GetLightProbeUsage(), 0u);
    EXPECT_EQ(r.GetReflectionProbeUsage(), 0u);
    EXPECT_EQ(r.GetSortingKey(), 0x80008000u);
    EXPECT_EQ(r.GetSortingGroupID(0), 0xFFFFFu);
    EXPECT_EQ(r.GetSortingGroupOrder(0), 0u);
    EXPECT_EQ(r.GetSortingData(), 0xFFFFF00080008000ull);
    EXPECT_EQ(r.GetLightmapIndex(0), -1);
    EXPECT_EQ(r.GetLightmapIndex(1), -1);
    EXPECT_EQ(r.GetLightmapScaleOffset(0), Vector4f(1, 1, 0, 0));
    EXPECT_EQ(r.GetRendererData().lightProbeTetrahedronCache, -1);
    EXPECT_EQ(r.GetLastTransformUpdateFrame(), -1);
}

TEST(BaseRenderer, FlagFieldsAreMaskedAndLeaveOtherBits)
{
    TestBaseRenderer r(kRendererSprite);
    r.BecameVisible();
    r.SetShadowCastingBits(6);
    EXPECT_EQ(r.GetShadowCastingBits(), 2u);
    r.SetLightProbeUsage(2);
    r.SetReflectionProbeUsage(7);
    EXPECT_EQ(r.GetReflectionProbeUsage(), 3u);
    EXPECT_EQ(r.GetLightProbeUsage(), 2u);
    EXPECT_EQ(r.GetRendererType(), 3u);
    EXPECT_TRUE(r.IsVisibleFlagSet());
    EXPECT_EQ(r.GetFlags() & ~kRendererFlagWordMask, 0u);
    r.BecameInvisible();
    EXPECT_FALSE(r.IsVisibleFlagSet());
    r.SetSortingGroupID(0x12345, 0);
    r.SetSortingGroupOrder(0xABC, 0);
    EXPECT_EQ(r.GetSortingGroupID(0), 0x12345u);
    EXPECT_EQ(r.GetSortingGroupOrder(0), 0xABCu);
    r.SetSortingData(0x1122334455667788ull);
    EXPECT_EQ(r.GetSortingKey(), 0x55667788u);
    EXPECT_EQ(r.GetSortingGroupID(0), 0x11223u);
}

TEST(BaseRenderer, LightmapIndexRules)
{
    struct Case
    {
        int value;
        int expected;
        bool logs;
    };
    const Case cases[] = {{-1, -1, false}, {0, 0, false}, {65534, 65534, false}, {65535, -1, true}, {-2, -1, true}, {70000, -1, true}};
    for (const Case& c : cases)
    {
        for (int which = 0; which < 2; ++which)
        {
            TestBaseRenderer r(kRendererMesh);
            r.SetLightmapIndex(5, which);
            baserenderertests::LogCapture log;
            r.SetLightmapIndex(c.value, which);
            EXPECT_EQ(r.GetLightmapIndex(which), c.expected) << c.value;
            if (c.logs)
                EXPECT_NE(log.text.find("Lightmap index must be less than 65535"), std::string::npos) << c.value;
            else
                EXPECT_TRUE(log.text.empty()) << c.value;
        }
    }
}

TEST(BaseRenderer, FlattenTransformInfoCopiesBlockAndTakesSheetReference)
{
    TestBaseRenderer r(kRendererMesh);
    TransformInfo& info = r.GetTransformInfo();
    info.worldMatrix.SetIdentity();
    info.worldMatrix.m_Data[12] = 3.0f;
    info.worldAABB = AABB(Vector3f(1, 2, 3), Vector3f(1, 1, 1));
    info.transformType = 2;
    r.GetRendererData().staticBatchFirstSubMesh = 4;
    r.GetRendererData().staticBatchSubMeshCount = 2;
    r.SetLightmapIndex(9, 0);
    ShaderPropertySheet& sheet = r.GetWritablePropertySheet();
    sheet.SetFloat(11, 2.5f);
    sheet.ComputeHash();

    RenderNode node;
    std::memset(static_cast<void*>(&node), 0xCD, sizeof(node));
    BaseRenderer::FlattenTransformInfo(r, node, 0.25f);
    EXPECT_EQ(node.worldMatrix.m_Data[12], 3.0f);
    EXPECT_EQ(node.worldAABB.center, Vector3f(1, 2, 3));
    EXPECT_EQ(node.transformType, 2u);
    EXPECT_EQ(node.rendererData.staticBatchFirstSubMesh, 4);
    EXPECT_EQ(node.rendererData.staticBatchSubMeshCount, 2);
    EXPECT_EQ(node.rendererData.lightmapIndex, 9);
    EXPECT_EQ(node.rendererData.flags, r.GetFlags());
    EXPECT_EQ(node.rendererData.customProperties, &sheet);
    EXPECT_EQ(sheet.GetRefCount(), 2);
    EXPECT_EQ(node.propertySheetHash[0], sheet.GetHash());
    EXPECT_EQ(node.meshID, 0u);
    EXPECT_EQ(node.cleared17, 0u);
    EXPECT_EQ(node.batchMode, 0u);
    EXPECT_EQ(node.batchKey, 0u);
    EXPECT_EQ(node.lightProbeProxyVolumeIndex, -1);
    EXPECT_EQ(node.forcedReflectionProbes[0], -1);
    EXPECT_EQ(node.lodFade, 0.25f);
    EXPECT_EQ(node.layer, 7u);
    EXPECT_EQ(node.renderer, &r);
    EXPECT_EQ(node.rendererInstanceID, 0);

    // A write while the node holds the sheet goes to a private copy: the node keeps the old
    // values.
    ShaderPropertySheet& writable = r.GetWritablePropertySheet();
    EXPECT_NE(&writable, &sheet);
    writable.SetFloat(11, 9.0f);
    writable.ComputeHash();
    EXPECT_EQ(sheet.GetRefCount(), 1);
    EXPECT_NE(writable.GetHash(), node.propertySheetHash[0]);
    node.materials = nullptr;
    node.materialCount = 0;
    node.cleanupCustomData = nullptr;
    BaseRenderer::ReleaseRenderNode(node);
    EXPECT_EQ(node.rendererData.customProperties, nullptr);
}

TEST(BaseRenderer, PropertyBlockCopyAndClear)
{
    TestBaseRenderer r(kRendererMesh);
    ShaderPropertySheet block(kMemTempAlloc);
    block.SetFloat(3, 1.0f);
    block.ComputeHash();
    r.SetPropertyBlock(block);
    ASSERT_NE(r.GetCustomProperties(), nullptr);
    EXPECT_EQ(r.GetCustomProperties()->GetHash(), block.GetHash());
    ShaderPropertySheet out(kMemTempAlloc);
    r.GetPropertyBlock(out);
    out.ComputeHash();
    EXPECT_EQ(out.GetHash(), block.GetHash());
    r.ClearPropertyBlock();
    EXPECT_EQ(r.GetCustomProperties(), nullptr);
    r.GetPropertyBlock(out);
    out.ComputeHash();
    ShaderPropertySheet empty(kMemTempAlloc);
    empty.ComputeHash();
    EXPECT_EQ(out.GetHash(), empty.GetHash());
}

TEST(BaseRenderer, FlattenToRenderNodeMaterials)
{
    baserenderertests::MaterialHookScope hooks;
    LinearPageAllocator allocator(kMemTempAlloc);
    RenderNode nodes[2];
    // No materials: count 0 and a null pointer.
    TestBaseRenderer none(kRendererMesh);
    RenderNodeSource source{&none, 1.0f, 1, &allocator};
    EXPECT_EQ(none.AddAsRenderNode(nodes, source), 1);
    EXPECT_EQ(nodes[1].materialCount, 0);
    EXPECT_EQ(nodes[1].materials, nullptr);
    EXPECT_EQ(nodes[1].customData, nullptr);
    EXPECT_EQ(nodes[1].drawSingle, nullptr);
    // Null slots give the default material with queue -1, one reference each.
    TestBaseRenderer two(kRendererMesh);
    two.materials = {0, 0};
    source = RenderNodeSource{&two, 1.0f, 0, &allocator};
    EXPECT_EQ(two.AddAsRenderNode(nodes, source), 0);
    ASSERT_EQ(nodes[0].materialCount, 2);
    ASSERT_NE(nodes[0].materials, nullptr);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(nodes[0].materials[i].sharedMaterialData, baserenderertests::kDefaultData);
        EXPECT_EQ(nodes[0].materials[i].customRenderQueue, -1);
    }
    EXPECT_EQ(baserenderertests::g_DefaultRefs, 2);
    EXPECT_TRUE(BaseRenderer::FlattenLoadedMaterials(two, allocator, nodes[1]));
    EXPECT_EQ(baserenderertests::g_DefaultRefs, 4);
    BaseRenderer::ReleaseRenderNode(nodes[0]);
    BaseRenderer::ReleaseRenderNode(nodes[1]);
    EXPECT_EQ(baserenderertests::g_DefaultRefs, 0);
}

TEST(BaseRenderer, LightingFlatteningProbeRules)
{
    RenderNode node;
    std::memset(static_cast<void*>(&node), 0, sizeof(node));
    // Usage 2 without a proxy volume flattens as blend probes (usage 1).
    TestBaseRenderer r(kRendererMesh);
    r.SetLightProbeUsage(2);
    r.GetRendererData().lightProbeTetrahedronCache = 42;
    BaseRenderer::FlattenTransformInfo(r, node, 1.0f);
    LightingContext lighting;
    BaseRenderer::FlattenLightingInfo(r, r.GetTransformInfo(), &lighting, node);
    EXPECT_EQ((node.rendererData.flags & kRendererLightProbeMask) >> kRendererLightProbeShift, 1u);
    EXPECT_EQ(node.lightProbeProxyVolumeIndex, -1);
    // Bit 13: empty sample carrying the cached tetrahedron.
    r.SetFlagBits(kRendererNoProbeInterpolationBit, true);
    node.lightProbeSample.weights[0] = 0.7f;
    BaseRenderer::FlattenTransformInfo(r, node, 1.0f);
    BaseRenderer::FlattenLightingInfo(r, r.GetTransformInfo(), &lighting, node);
    EXPECT_EQ(node.lightProbeSample.weights[0], 0.0f);
    EXPECT_EQ(node.lightProbeSample.tetrahedronIndex, 42);
    BaseRenderer::ClearNodeProbeData(node);
    EXPECT_EQ(node.rendererData.flags & (kRendererLightProbeMask | kRendererReflectionProbeMask), 0u);
    BaseRenderer::ReleaseRenderNode(node);
}

TEST(BaseRenderer, PageAllocatorAndHandBack)
{
    LinearPageAllocator allocator(kMemTempAlloc);
    void* a = allocator.Allocate(16);
    void* b = allocator.Allocate(16);
    EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 16);
    EXPECT_EQ(allocator.GetPageCount(), 1u);
    allocator.Allocate(40000); // larger than a page: a page of its own size
    EXPECT_EQ(allocator.GetPageCount(), 2u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(allocator.Allocate(3)) % 16, 0u);

    // A frame's hand-backs up to the first block take that one block; past it the list grows
    // and keeps every entry in order.
    const uint32_t first = RendererCullContext::kFirstHandBackCapacity;
    for (const uint32_t count : {1u, 5u, first, first + 1, 3 * first + 7})
    {
        RendererCullContext context;
        for (uint32_t i = 0; i < count; ++i)
        {
            context.listIndex = 2 + i % 3;
            context.itemIndex = i;
            context.AddVisible();
        }
        EXPECT_EQ(context.handBackCount, count);
        EXPECT_GE(context.handBackCapacity, count);
        if (count <= first)
        {
            EXPECT_EQ(context.handBackCapacity, first) << count << " hand-backs";
        }
        uint32_t misplaced = 0;
        for (uint32_t i = 0; i < count; ++i)
            misplaced += context.handBack[i].listIndex != 2 + i % 3 || context.handBack[i].itemIndex != i;
        EXPECT_EQ(misplaced, 0u) << count << " hand-backs";
        context.FreeHandBack();
        EXPECT_EQ(context.handBack, nullptr);
        EXPECT_EQ(context.handBackCount, 0u);
    }
}

namespace baserenderertests
{
int g_WillRenderCalls = 0;
void CountWillRender(void* userData, BaseRenderer** renderers, int count, Camera* camera, const Matrix4x4f&)
{
    g_WillRenderCalls += *static_cast<int*>(userData);
    EXPECT_EQ(count, 1);
    EXPECT_NE(renderers[0], nullptr);
    EXPECT_EQ(camera, nullptr);
}
void FlattenNothing(RendererCullContext&, void*) {}
} // namespace baserenderertests

TEST(BaseRenderer, TypeTablesAndWillRenderCallbacks)
{
    RegisterRendererTypeCallbacks(12, baserenderertests::FlattenNothing, nullptr, nullptr, nullptr);
    EXPECT_EQ(GetRendererTypeCallbacks(12).mainThreadFlatten, baserenderertests::FlattenNothing);
    EXPECT_EQ(GetRendererTypeCallbacks(12).jobFlatten, nullptr);
    RegisterRendererTypeCallbacks(12, nullptr, nullptr, nullptr, nullptr);
    RegisterRendererTypeCallbacks(99, baserenderertests::FlattenNothing, nullptr, nullptr, nullptr);
    EXPECT_EQ(GetRendererTypeCallbacks(99).mainThreadFlatten, nullptr);

    int weight = 3;
    TestBaseRenderer r(kRendererLine);
    ASSERT_TRUE(RegisterRendererWillRenderCallback(kRendererLine, baserenderertests::CountWillRender, &weight));
    baserenderertests::g_WillRenderCalls = 0;
    r.SendWillRenderCallbacks();
    EXPECT_EQ(baserenderertests::g_WillRenderCalls, 3);
    EXPECT_TRUE(UnregisterRendererWillRenderCallback(kRendererLine, baserenderertests::CountWillRender, &weight));
    r.SendWillRenderCallbacks();
    EXPECT_EQ(baserenderertests::g_WillRenderCalls, 3);
}

TEST(LightProbeGroup, BarycentricCoordinates)
{
    const Vector3f a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    struct Case
    {
        Vector3f p;
        Vector3f w;
    };
    const Case cases[] = {{a, {1, 0, 0}}, {b, {0, 1, 0}}, {c, {0, 0, 1}},
                          {Vector3f(1.0f / 3, 1.0f / 3, 0), {1.0f / 3, 1.0f / 3, 1.0f / 3}},
                          {Vector3f(0.25f, 0.25f, 5.0f), {0.5f, 0.25f, 0.25f}}};
    for (const Case& k : cases)
    {
        const Vector3f w = CalculateBarycentricCoordinates(a, b, c, k.p);
        EXPECT_NEAR(w.x, k.w.x, 1e-6f);
        EXPECT_NEAR(w.y, k.w.y, 1e-6f);
        EXPECT_NEAR(w.z, k.w.z, 1e-6f);
    }
    // Triangle projected on x (dropped axis x): a triangle in the y-z plane.
    const Vector3f w = CalculateBarycentricCoordinates(Vector3f(0, 0, 0), Vector3f(0, 2, 0), Vector3f(0, 0, 2), Vector3f(9, 1, 1));
    EXPECT_NEAR(w.x, 0.0f, 1e-6f);
    EXPECT_NEAR(w.y, 0.5f, 1e-6f);
    const Vector3f degenerate = CalculateBarycentricCoordinates(a, b, Vector3f(2, 0, 0), Vector3f(0.5f, 0.5f, 0));
    EXPECT_FALSE(std::isfinite(degenerate.x) && std::isfinite(degenerate.y));
}
