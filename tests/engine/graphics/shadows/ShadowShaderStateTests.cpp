// Shadow keywords, cascade constants, the screen-space shadow pass choice and its disabled
// path, and the caster sort keys.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywordSet.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shadows/ShadowMapRendering.h"
#include "engine/graphics/shadows/ShadowShaderState.h"
#include "engine/lighting/SharedLightData.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"

namespace shadowshaderstatetests
{
bool On(const GlobalShaderState& c, ShadowKeyword k)
{
    return c.m_Keywords.IsEnabled(GetShadowKeywordIndex(k));
}

std::string Keywords(const GlobalShaderState& c)
{
    static const char* const names[] = {"DEPTH", "SCREEN", "CUBE", "SOFT", "SPLIT", "SINGLE"};
    std::string s;
    for (int k = 0; k < kShadowKeywordCount; ++k)
        if (On(c, ShadowKeyword(k)))
            s += std::string(s.empty() ? "" : " ") + names[k];
    return s;
}

struct PassTable
{
    std::vector<std::string> passes;
};

int32_t FindInTable(const char* value, void* user)
{
    const PassTable& t = *static_cast<const PassTable*>(user);
    for (size_t i = 0; i < t.passes.size(); ++i)
        if (t.passes[i] == value)
            return int32_t(i);
    return -1;
}
} // namespace shadowshaderstatetests

TEST(ShadowShaderState, ShadowKeywordsPerLightKindProjectionAndScreenSpace)
{
    namespace c = shadowshaderstatetests;
    struct Case
    {
        int32_t type, kind, projection;
        bool screen, soft;
        const char* keywords;
    };
    const Case cases[] = {
        {kLightDirectional, 1, 1, false, true, "DEPTH SPLIT"},
        {kLightDirectional, 2, 1, true, true, "SCREEN SOFT SPLIT"},
        {kLightDirectional, 2, 0, true, false, "SCREEN"},
        // Kind 0 with stable fit: neither soft nor split spheres.
        {kLightDirectional, 0, 1, false, true, "DEPTH"},
        {kLightPoint, 2, 1, false, true, "CUBE SOFT"},
        {kLightSpot, 1, 1, false, true, "DEPTH"},
    };
    for (const Case& k : cases)
    {
        GlobalShaderState context;
        context.m_Keywords.Enable(GetShadowKeywordIndex(kShadowKeywordCube));
        SetShadowKeywords(context, k.type, k.kind, k.projection, k.screen, k.soft);
        EXPECT_EQ(c::Keywords(context), k.keywords) << k.type << " " << k.kind << " " << k.projection;
        ClearShadowKeywords(context);
        EXPECT_EQ(c::Keywords(context), "");
    }
    EXPECT_EQ(GetShadowKeywordIndex(kShadowKeywordDepth) + 5, GetShadowKeywordIndex(kShadowKeywordSingleCascade));
}

TEST(ShadowShaderState, CascadeConstantsSetSingleCascadeAndScales)
{
    namespace c = shadowshaderstatetests;
    Matrix4x4f m[4];
    for (int i = 0; i < 4; ++i)
        m[i].SetScale(Vector3f(float(1 << i), 1.0f, 1.0f));
    const float splits[5] = {0.3f, 5.0f, 10.0f, 20.0f, 40.0f};
    const Vector4f spheres[4] = {Vector4f(0, 0, 0, 1), Vector4f(0, 0, 0, 4), Vector4f(0, 0, 0, 9), Vector4f(0, 0, 0, 16)};
    GlobalShaderState context;
    SetCascadeShadowConstants(m, 1, splits, spheres, context);
    EXPECT_TRUE(c::On(context, kShadowKeywordSingleCascade));
    SetCascadeShadowConstants(m, 2, splits, spheres, context);
    EXPECT_FALSE(c::On(context, kShadowKeywordSingleCascade));
    SetCascadeShadowConstants(m, 4, splits, spheres, context);
    EXPECT_FALSE(c::On(context, kShadowKeywordSingleCascade));
    const Vector4f scales = ComputeCascadeScales(m);
    EXPECT_FLOAT_EQ(scales.x, 1.0f);
    EXPECT_NEAR(scales.y, 0.5f, 1e-6f);
    EXPECT_NEAR(scales.w, 0.125f, 1e-6f);
}

TEST(ShadowShaderState, ScreenSpacePassChoice)
{
    namespace c = shadowshaderstatetests;
    struct Case
    {
        std::vector<std::string> passes;
        bool soft, inverse;
        int32_t expected;
    };
    const Case cases[] = {
        // A hard light with a perspective camera uses the inverse-projection pass when there is one.
        {{"", "HardShadow_FORCE_INV_PROJECTION_IN_PS"}, false, true, 1},
        {{""}, false, true, 0},
        {{"", "HardShadow_FORCE_INV_PROJECTION_IN_PS"}, false, false, 0},
        // A soft light without the inverse-projection soft pass falls back to "PCF_SOFT".
        {{"", "PCF_SOFT"}, true, true, 1},
        {{"", "PCF_SOFT", "PCF_SOFT_FORCE_INV_PROJECTION_IN_PS"}, true, true, 2},
        {{"", "PCF_SOFT", "PCF_SOFT_FORCE_INV_PROJECTION_IN_PS"}, true, false, 1},
        {{"PCF_SOFT"}, true, false, 0},
    };
    for (const Case& k : cases)
    {
        c::PassTable table{k.passes};
        EXPECT_EQ(ChooseScreenSpaceShadowPass(k.soft, k.inverse, &c::FindInTable, &table), k.expected)
            << k.soft << " " << k.inverse;
    }
    Matrix4x4f perspective, ortho;
    perspective.SetPerspective(60.0f, 1.0f, 0.3f, 100.0f);
    ortho.SetOrtho(-1, 1, -1, 1, 0.3f, 100.0f);
    EXPECT_TRUE(NeedsInverseProjection(false, perspective));
    EXPECT_FALSE(NeedsInverseProjection(false, ortho));
    EXPECT_FALSE(NeedsInverseProjection(true, perspective));
}

TEST(ShadowShaderState, DisabledScreenSpaceShaderWarnsOnceAndYieldsNull)
{
    graphics_tests::GfxLogCapture log;
    ClearLogOnceMessages();
    Camera* camera = static_cast<Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
    SharedLightData* light = SharedLightData::Create(kMemDefault);
    GlobalShaderState context;
    EXPECT_EQ(CollectScreenSpaceShadows(*camera, *light, nullptr, 1, 1, context, 0), nullptr);
    EXPECT_EQ(CollectScreenSpaceShadows(*camera, *light, nullptr, 1, 1, context, 0), nullptr);
    EXPECT_EQ(log.Count("Screenspace cascaded shadow map support is disabled in graphics settings"), 1);
    light->Release();
    DeleteObject(camera);
}

TEST(ShadowShaderState, CasterSortKeys)
{
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.0f, 1.0f, 100.0f);
    // The camera at the origin looking down -z: the projection is the world-to-clip matrix.
    RenderNode node;
    std::memset(static_cast<void*>(&node), 0, sizeof(node));
    node.meshID = 0x12345;
    ShadowCasterEntry entry;
    struct Case
    {
        Vector3f centre;
        uint64_t depth;
    };
    const Case cases[] = {{Vector3f(0, 0, 5), 0}, {Vector3f(0, 0, -0.5f), 0}, {Vector3f(0, 0, -500), 16383}};
    for (const Case& k : cases)
    {
        node.worldAABB = AABB(k.centre, Vector3f(1, 1, 1));
        const uint64_t key = MakeShadowCasterSortKey(node, entry, 3, projection);
        EXPECT_EQ(key & 0xFFFFu, k.depth) << k.centre.z;
        EXPECT_EQ((key >> 16) & 0xFFu, 3u);
        EXPECT_EQ((key >> 24) & 0xFFFFu, 0x2345u);
        EXPECT_EQ(key >> 63, 0u);
    }
    node.worldAABB = AABB(Vector3f(0, 0, -50), Vector3f(1, 1, 1));
    const uint64_t middle = MakeShadowCasterSortKey(node, entry, 0, projection) & 0xFFFFu;
    EXPECT_GT(middle, 0u);
    EXPECT_LT(middle, 16383u);
    // Two-sided casters sort after one-sided ones; static batches carry their first sub-mesh.
    node.rendererData.flags = 2u << kRendererShadowCastingShift;
    EXPECT_EQ(MakeShadowCasterSortKey(node, entry, 0, projection) >> 63, 1u);
    node.rendererData.staticBatchSubMeshCount = 2;
    node.rendererData.staticBatchFirstSubMesh = 77;
    EXPECT_EQ(MakeShadowCasterSortKey(node, entry, 0, projection) & 0xFFFFFFu, 77u);
}
