// Each object's main, pixel and vertex lights with the boundary fades, SH accumulation, baked
// occlusion and the light shader values written into the device's built-in block.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceStats.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywordSet.h"
#include "engine/graphics/textures/BuiltinTextures.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/lighting/CameraSceneCulling.h"
#include "engine/lighting/ForwardLights.h"
#include "engine/lighting/LightCulling.h"
#include "engine/lighting/LightProbes.h"
#include "engine/lighting/LightShaderValues.h"
#include "engine/lighting/SharedLightData.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/Object.h"
#include "tests/engine/lighting/LightingTestSupport.h"

namespace forwardlightstests
{
// A camera light list over records the fixture owns.
struct ListFixture
{
    CameraLightList list;
    dynamic_array<SharedLightData*> records = dynamic_array<SharedLightData*>(kMemTempAlloc);

    // Room for every entry up front: Add hands out references into the list.
    ListFixture() { list.entries.reserve(32); }

    CameraLightEntry& Add(int32_t type, const Vector3f& position, int32_t renderMode = 0)
    {
        SharedLightData* data = SharedLightData::Create(kMemDefault);
        data->m_Type = type;
        data->m_RenderMode = renderMode;
        data->localToWorld.SetTranslate(position);
        data->worldToLocal.SetTranslate(-position);
        data->ComputeDerivedValues();
        records.push_back(data);
        CameraLightEntry e;
        e.lightData = data;
        e.type = type;
        e.renderMode = renderMode;
        e.position = position;
        e.range = data->m_Range;
        e.cullingMask = 0xFFFFFFFFu;
        e.importance = 1.0f;
        list.entries.push_back(e);
        return list.entries.back();
    }
    ~ListFixture()
    {
        list.entries.clear();
        for (SharedLightData* d : records)
            d->Release();
    }
};

dynamic_array<ObjectLightScore> Scores(std::initializer_list<float> values)
{
    dynamic_array<ObjectLightScore> scores(kMemTempAlloc);
    uint32_t i = 0;
    for (float v : values)
        scores.push_back(ObjectLightScore{i++, v});
    return scores;
}

const ObjectLightSet& Assign(dynamic_array<uint8_t>& buffer, const dynamic_array<ObjectLightScore>& scores,
                             const CameraLightList& list, const ObjectLightCallOptions& options,
                             const ObjectLightingInput& object = ObjectLightingInput())
{
    const size_t at = AssignObjectLights(buffer, scores.data(), int(scores.size()), list, object, false, options, 0.0f);
    return GetObjectLightSet(buffer, at);
}

bool SHIsZero(const SphericalHarmonicsL2& sh)
{
    for (float f : sh.sh)
        if (f != 0.0f)
            return false;
    return true;
}
} // namespace forwardlightstests

namespace flt = forwardlightstests;

TEST(ForwardLights, PixelLimitBoundaryFadesAndContinuesAsTheFirstVertexLight)
{
    flt::ListFixture f;
    for (int i = 0; i < 5; ++i)
        f.Add(kLightPoint, Vector3f(float(i), 0, 0));
    ObjectLightCallOptions options;
    options.pixelLightLimit = 2;
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    const ObjectLightSet& set = flt::Assign(buffer, flt::Scores({5, 4, 3, 2, 1}), f.list, options);
    ASSERT_EQ(set.pixelLightCount, 2);
    ASSERT_EQ(set.vertexLightCount, 4);
    EXPECT_NEAR(set.pixelFade, 0.49975f, 1e-5f);
    EXPECT_EQ(set.vertexFade, 1.0f);
    const CameraLightEntry* const* lights = set.GetLights();
    EXPECT_EQ(lights[0], &f.list.entries[0]);
    EXPECT_EQ(lights[1], &f.list.entries[1]);
    EXPECT_EQ(lights[2], &f.list.entries[1]) << "the boundary light continues as the first vertex light";
    EXPECT_EQ(lights[3], &f.list.entries[2]);
    EXPECT_EQ(lights[5], &f.list.entries[4]);
    EXPECT_EQ(set.GetOcclusion()[5], 1.0f);
    EXPECT_EQ(set.mainLight, nullptr);
}

TEST(ForwardLights, ScoreGapsOptionsAndLimitsDecideTheGroups)
{
    flt::ListFixture f;
    for (int i = 0; i < 6; ++i)
        f.Add(kLightPoint, Vector3f(float(i), 0, 0));
    ObjectLightCallOptions options;
    options.pixelLightLimit = 1;
    dynamic_array<uint8_t> buffer(kMemTempAlloc);

    // An important light far above the boundary light: the score gap is 1000 or more, no fade.
    f.list.entries[0].renderMode = 1;
    options.pixelLightLimit = 2;
    const size_t a = AssignObjectLights(buffer, flt::Scores({1005, 4, 3}).data(), 3, f.list, ObjectLightingInput(),
                                        false, options, 0.0f);
    EXPECT_EQ(GetObjectLightSet(buffer, a).pixelLightCount, 2);
    EXPECT_EQ(GetObjectLightSet(buffer, a).pixelFade, 1.0f);
    EXPECT_EQ(GetObjectLightSet(buffer, a).vertexLightCount, 1) << "no duplicate of the boundary light";

    // Six lights, one pixel light: four vertex lights, the sixth goes to the SH.
    f.list.entries[0].renderMode = 0;
    options.pixelLightLimit = 1;
    const dynamic_array<ObjectLightScore> six = flt::Scores({6, 5, 4, 3, 2, 1});
    const size_t b =
        AssignObjectLights(buffer, six.data(), 6, f.list, ObjectLightingInput(), false, options, 0.0f);
    const ObjectLightSet& withSH = GetObjectLightSet(buffer, b);
    EXPECT_EQ(withSH.pixelLightCount, 1);
    EXPECT_EQ(withSH.vertexLightCount, 4);
    EXPECT_FALSE(flt::SHIsZero(withSH.sh)) << "the light beyond four vertex lights is in the SH";

    // Option 1: nothing but main and pixel lights.
    options.flags = kObjectLightsOnlyMainAndPixel;
    const size_t c =
        AssignObjectLights(buffer, six.data(), 6, f.list, ObjectLightingInput(), false, options, 0.0f);
    EXPECT_EQ(GetObjectLightSet(buffer, c).vertexLightCount, 0);
    EXPECT_TRUE(flt::SHIsZero(GetObjectLightSet(buffer, c).sh));

    // Vertex-lit mode keeps eight of twelve.
    flt::ListFixture many;
    for (int i = 0; i < 12; ++i)
        many.Add(kLightPoint, Vector3f(float(i), 0, 0));
    options.flags = kObjectLightsVertexLit;
    const size_t d = AssignObjectLights(buffer, flt::Scores({12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}).data(), 12,
                                        many.list, ObjectLightingInput(), false, options, 0.0f);
    EXPECT_EQ(GetObjectLightSet(buffer, d).vertexLightCount, 8);
    EXPECT_EQ(GetObjectLightSet(buffer, d).pixelLightCount, 0);
}

TEST(ForwardLights, MainLightChoiceSkipsCookiesAndTheCameraMainLightIsNotCountedTwice)
{
    flt::ListFixture f;
    CameraLightEntry& main = f.Add(kLightDirectional, Vector3f());
    f.list.hasMainLight = 1;
    f.Add(kLightDirectional, Vector3f());
    ObjectLightCallOptions options;
    options.pixelLightLimit = 4;
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    const size_t a = AssignObjectLights(buffer, flt::Scores({2, 1}).data(), 2, f.list, ObjectLightingInput(), false,
                                        options, 0.0f);
    const ObjectLightSet& set = GetObjectLightSet(buffer, a);
    EXPECT_EQ(set.mainLight, &main);
    EXPECT_EQ(set.pixelLightCount, 1) << "the other directional light is a pixel light";

    main.hasCookie = 1;
    const size_t b = AssignObjectLights(buffer, flt::Scores({2, 1}).data(), 2, f.list, ObjectLightingInput(), false,
                                        options, 0.0f);
    const ObjectLightSet& cookie = GetObjectLightSet(buffer, b);
    EXPECT_EQ(cookie.mainLight, &f.list.entries[1]) << "a light with a cookie is never the main light";
    EXPECT_EQ(cookie.pixelLightCount, 1);
    EXPECT_EQ(cookie.GetLights()[0], &main);
}

TEST(ForwardLights, AddLightToSHScalesByRangeOverExtentsForLargeObjects)
{
    SharedLightData* light = SharedLightData::Create(kMemDefault);
    light->m_Type = kLightPoint;
    light->m_Range = 2.0f;
    light->localToWorld.SetTranslate(Vector3f(0, 1, 0));
    light->ComputeDerivedValues();
    SphericalHarmonicsL2 sh;
    sh.Clear();
    AddLightToSH(Vector3f(), Vector3f(3, 0, 0), *light, sh, 1.0f);
    // d^2 = 1, e^2 = 9 > r^2 = 4: a = 1 / (1 + 25 / 4 x 9) x 4 / 9.
    const float a = 1.0f / (1.0f + 25.0f / 4.0f * 9.0f) * 4.0f / 9.0f;
    SphericalHarmonicsL2 expected;
    expected.Clear();
    const ColorRGBAf& c = light->finalColor;
    expected.AddDirectionalLight(Vector3f(0, 1, 0), ColorRGBAf(c.r * a, c.g * a, c.b * a, c.a * a));
    for (int i = 0; i < 27; ++i)
        EXPECT_NEAR(sh.sh[i], expected.sh[i], 1e-7f) << i;
    light->Release();
}

TEST(ForwardLights, ProbeSHAndOcclusionComeFromTheObjectsTetrahedron)
{
    LightProbes* probes = static_cast<LightProbes*>(
        Object::Produce(&TypeStorage::LightProbes, 0, kMemBaseObject, kCreateObjectDefault));
    LightProbeData& data = probes->GetData();
    for (int i = 0; i < 4; ++i)
        data.m_Positions.push_back(Vector3f(float(i), 0, 0));
    LightProbeTetrahedron t{};
    for (int i = 0; i < 4; ++i)
    {
        t.indices[i] = i;
        t.neighbors[i] = -1;
    }
    data.m_Tetrahedralization.m_Tetrahedra.push_back(t);
    probes->GetBakedCoefficients().resize(4);
    for (int i = 0; i < 4; ++i)
        probes->GetBakedCoefficients()[size_t(i)].sh[0] = float(i + 1);
    probes->GetBakedLightOcclusion().resize(4);
    for (int i = 0; i < 4; ++i)
    {
        probes->GetBakedLightOcclusion()[size_t(i)].m_ProbeOcclusionLightIndex[0] = 3;
        probes->GetBakedLightOcclusion()[size_t(i)].m_OcclusionMaskChannel[0] = 0;
        probes->GetBakedLightOcclusion()[size_t(i)].m_Occlusion[0] = 0.2f * float(i);
    }

    flt::ListFixture f;
    CameraLightEntry& occluded = f.Add(kLightPoint, Vector3f());
    occluded.probeOcclusionLightIndex = 3;
    f.Add(kLightPoint, Vector3f());
    ObjectLightCallOptions options;
    options.flags = kObjectLightsProbesAndOcclusion;
    options.lightProbes = probes;
    options.ambientSH.Clear();
    options.ambientSH.sh[0] = 100.0f;
    ObjectLightingInput object;
    object.lightProbeUsage = 1;
    object.tetrahedron = 0;
    const float weights[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    for (int i = 0; i < 4; ++i)
        object.probeWeights[i] = weights[i];
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    const ObjectLightSet& set = flt::Assign(buffer, flt::Scores({2, 1}), f.list, options, object);
    // Ambient replaced by the probe blend: 0.1 x 1 + 0.2 x 2 + 0.3 x 3 + 0.4 x 4.
    EXPECT_NEAR(set.sh.sh[0], 3.0f, 1e-5f);
    // 0.1 x 0 + 0.2 x 0.2 + 0.3 x 0.4 + 0.4 x 0.6 (+ k 0).
    EXPECT_NEAR(set.GetOcclusion()[0], 0.4f, 1e-5f);
    EXPECT_EQ(set.GetOcclusion()[1], 1.0f) << "a light without a probe-occlusion index";

    object.useSingleProbe = true;
    object.singleProbeIndex = 2;
    const ObjectLightSet& single = flt::Assign(buffer, flt::Scores({2, 1}), f.list, options, object);
    EXPECT_NEAR(single.sh.sh[0], 3.0f, 1e-6f);
    EXPECT_NEAR(single.GetOcclusion()[0], 0.4f, 1e-6f);
    DeleteObject(probes);
}

TEST(LightShaderValues, BuiltinIndicesNameTheLightValues)
{
    InitBuiltinShaderParamNames();
    struct Case
    {
        const char* name;
        int index;
    };
    const Case vectors[] = {{"_WorldSpaceLightPos0", kLightBuiltinWorldSpaceLightPos0},
                            {"_LightColor0", kLightBuiltinLightColor0Main},
                            {"quarn_4LightPosX0", kLightBuiltin4LightPosX0},
                            {"quarn_4LightAtten0", kLightBuiltin4LightAtten0},
                            {"quarn_LightColor0", kLightBuiltinLightColor0},
                            {"quarn_LightPosition0", kLightBuiltinLightPosition0},
                            {"quarn_SpotDirection0", kLightBuiltinSpotDirection0},
                            {"quarn_LightAtten0", kLightBuiltinLightAtten0},
                            {"quarn_VertexLightParams", kLightBuiltinVertexLightParams},
                            {"quarn_OcclusionMaskSelector", kLightBuiltinOcclusionMaskSelector}};
    for (const Case& c : vectors)
    {
        int index = -1;
        EXPECT_TRUE(FindBuiltinVector(c.name, &index));
        EXPECT_EQ(index, c.index) << c.name;
    }
    int index = -1;
    EXPECT_TRUE(FindBuiltinMatrix("quarn_WorldToLight", &index));
    EXPECT_EQ(index, kLightBuiltinMatrixWorldToLight);
    EXPECT_TRUE(FindBuiltinTexture("quarn_ShadowMask", &index));
    EXPECT_EQ(index, kLightBuiltinTextureShadowMask);
    EXPECT_TRUE(FindBuiltinTexture("quarn_DynamicDirectionality", &index));
    EXPECT_EQ(index, kLightBuiltinTextureDynamicDirectionality);
}

TEST(LightShaderValues, BasePassWritesVertexSlotsMainLightAndMatrices)
{
    GfxDevice& device = lightingtestsupport::UseNullDevice();
    flt::ListFixture f;
    CameraLightEntry& sun = f.Add(kLightDirectional, Vector3f());
    f.list.hasMainLight = 1;
    CameraLightEntry& near = f.Add(kLightPoint, Vector3f(1, 2, 3));
    const_cast<SharedLightData*>(near.lightData)->m_Range = 4.0f;
    const_cast<SharedLightData*>(near.lightData)->ComputeDerivedValues();
    f.Add(kLightPoint, Vector3f(4, 5, 6));
    ObjectLightCallOptions options;
    options.flags = kObjectLightsNoPixelLights;
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    const ObjectLightSet& set = flt::Assign(buffer, flt::Scores({3, 2, 1}), f.list, options);
    ASSERT_EQ(set.mainLight, &sun);
    ASSERT_EQ(set.vertexLightCount, 2);

    GfxDeviceState& state = device.GetStateForWrite();
    const Matrix4x4f marker = [] {
        Matrix4x4f m;
        m.SetScale(Vector3f(7, 7, 7));
        return m;
    }();
    state.builtinMatrices[kLightBuiltinMatrixWorldToLight] = marker;
    state.builtinParamsDirty = false;
    ShaderKeywordSet keywords;
    SetupBasePassLights(device, set, keywords, LightDefaultTextures());
    EXPECT_TRUE(state.builtinParamsDirty);
    EXPECT_TRUE(keywords.IsEnabled(kLightKeywordVertexLightOn));
    EXPECT_TRUE(keywords.IsEnabled(kLightKeywordDirectional));
    EXPECT_EQ(state.builtinVectors[kLightBuiltin4LightPosX0][0], 1.0f);
    EXPECT_EQ(state.builtinVectors[kLightBuiltin4LightPosZ0][1], 6.0f);
    EXPECT_FLOAT_EQ(state.builtinVectors[kLightBuiltin4LightAtten0][0], 1.5625f) << "25 / range^2 for range 4";
    EXPECT_EQ(state.builtinVectors[kLightBuiltin4LightAtten0][2], 1.0f) << "empty slots";
    EXPECT_EQ(state.builtinVectors[kLightBuiltin4LightAtten0][3], 1.0f);
    EXPECT_EQ(state.builtinVectors[kLightBuiltinLightColor0 + 2][0], 0.0f);
    EXPECT_EQ(state.builtinVectors[kLightBuiltinLightColor0 + 3][1], 0.0f);
    // The directional light shines along +z: the shaders get the direction towards it.
    EXPECT_EQ(state.builtinVectors[kLightBuiltinWorldSpaceLightPos0][2], -1.0f);
    EXPECT_EQ(state.builtinVectors[kLightBuiltinWorldSpaceLightPos0][3], 0.0f);
    EXPECT_EQ(state.builtinMatrices[kLightBuiltinMatrixWorldToLight].Get(0, 0), 7.0f)
        << "a directional light without a cookie leaves the light matrix alone";
    EXPECT_EQ(state.builtinVectors[kLightBuiltinLightColor0Main][0], sun.lightData->renderParams.color.r);

    // The point light's matrix for an additive pass: world-to-local scaled by 1 / range.
    SetupAdditiveLight(device, *near.lightData, keywords, LightDefaultTextures(), 0.5f);
    const Matrix4x4f& m = state.builtinMatrices[kLightBuiltinMatrixWorldToLight];
    EXPECT_FLOAT_EQ(m.Get(0, 0), 0.25f);
    EXPECT_FLOAT_EQ(m.Get(0, 3), -0.25f);
    EXPECT_FLOAT_EQ(m.Get(2, 3), -0.75f);
    EXPECT_TRUE(keywords.IsEnabled(kLightKeywordPoint));
    EXPECT_FALSE(keywords.IsEnabled(kLightKeywordDirectional));
    EXPECT_EQ(state.builtinVectors[kLightBuiltinWorldSpaceLightPos0][3], 1.0f);
    EXPECT_FLOAT_EQ(state.builtinVectors[kLightBuiltinLightColor0Main][0], near.lightData->renderParams.color.r * 0.5f);

    // No vertex lights: the keyword goes, the slots stay.
    options.flags = kObjectLightsOnlyMainAndPixel | kObjectLightsNoPixelLights;
    const ObjectLightSet& none = flt::Assign(buffer, flt::Scores({3, 2, 1}), f.list, options);
    SetupBasePassLights(device, none, keywords, LightDefaultTextures());
    EXPECT_FALSE(keywords.IsEnabled(kLightKeywordVertexLightOn));
    EXPECT_FLOAT_EQ(state.builtinVectors[kLightBuiltin4LightAtten0][0], 1.5625f);
    lightingtestsupport::ClearDevice();
}

TEST(LightShaderValues, VertexLitSpotAttenuationAndLightmapKeywords)
{
    GfxDevice& device = lightingtestsupport::UseNullDevice();
    flt::ListFixture f;
    CameraLightEntry& spot = f.Add(kLightSpot, Vector3f(0, 0, 5));
    const_cast<SharedLightData*>(spot.lightData)->m_SpotAngle = 90.0f;
    const_cast<SharedLightData*>(spot.lightData)->ComputeDerivedValues();
    ObjectLightCallOptions options;
    options.flags = kObjectLightsVertexLit;
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    const ObjectLightSet& set = flt::Assign(buffer, flt::Scores({1}), f.list, options);
    Matrix4x4f view;
    view.SetIdentity();
    ShaderKeywordSet keywords;
    SetupVertexLitLights(device, set, view, keywords);
    const GfxDeviceState& state = device.GetState();
    EXPECT_NEAR(state.builtinVectors[kLightBuiltinLightAtten0][0], 0.7071f, 1e-4f);
    EXPECT_NEAR(state.builtinVectors[kLightBuiltinLightAtten0][1], 4.6131f, 1e-3f);
    EXPECT_EQ(state.builtinVectors[kLightBuiltinLightPosition0][2], 5.0f);
    EXPECT_EQ(state.builtinVectors[kLightBuiltinLightPosition0 + 1][2], 1.0f) << "empty slot (0, 0, 1, 0)";
    EXPECT_EQ(state.builtinVectors[kLightBuiltinVertexLightParams][0], 1.0f);
    EXPECT_TRUE(keywords.IsEnabled(kLightKeywordSpot));

    keywords.Enable(kLightKeywordLightmapOn);
    keywords.Enable(kLightKeywordDynamicLightmapOn);
    keywords.Enable(kLightKeywordDirLightmapCombined);
    LightmapBindingData lightmaps;
    lightmaps.directionality = 1;
    RendererLightmapIndices indices;
    indices.staticIndex = 0xFFFE;
    indices.dynamicIndex = 0xFFFF;
    SetLightmapValues(device, lightmaps, indices, keywords);
    EXPECT_FALSE(keywords.IsEnabled(kLightKeywordLightmapOn));
    EXPECT_FALSE(keywords.IsEnabled(kLightKeywordDynamicLightmapOn));
    EXPECT_FALSE(keywords.IsEnabled(kLightKeywordDirLightmapCombined));
    indices.staticIndex = 0;
    SetLightmapValues(device, lightmaps, indices, keywords);
    EXPECT_TRUE(keywords.IsEnabled(kLightKeywordLightmapOn));
    EXPECT_TRUE(keywords.IsEnabled(kLightKeywordDirLightmapCombined));

    // A mixed light using the shadow mask selects its channel.
    CameraLightEntry mixed;
    mixed.occlusionMaskChannel = 2;
    mixed.bakeMaskRaw = 8;
    SetLightOcclusionValues(device, true, mixed, lightmaps, indices, keywords);
    EXPECT_EQ(state.builtinVectors[kLightBuiltinOcclusionMaskSelector][2], 1.0f);
    EXPECT_EQ(state.builtinVectors[kLightBuiltinOcclusionMaskSelector][0], 0.0f);
    EXPECT_TRUE(keywords.IsEnabled(kLightKeywordShadowsShadowmask));
    EXPECT_TRUE(keywords.IsEnabled(kLightKeywordLightmapShadowMixing));
    CameraLightEntry realtime;
    SetLightOcclusionValues(device, true, realtime, lightmaps, indices, keywords);
    EXPECT_EQ(state.builtinVectors[kLightBuiltinOcclusionMaskSelector][0], 1.0f);
    EXPECT_FALSE(keywords.IsEnabled(kLightKeywordShadowsShadowmask));
    EXPECT_FALSE(keywords.IsEnabled(kLightKeywordLightmapShadowMixing));
    lightingtestsupport::ClearDevice();
}

// The forward loop binds a node's lightmaps through the lighting module's hook before its pass:
// a node with a static lightmap index turns the lightmap keyword on, one without turns it off.
TEST(ForwardLightingHooks, LightmapTexturesFollowTheNodesLightmapIndices)
{
    GfxDevice& device = lightingtestsupport::UseNullDevice();
    const ForwardRenderHooks saved = GetForwardRenderHooks();
    GetForwardRenderHooks() = ForwardRenderHooks();
    RegisterForwardLightingHooks();
    ASSERT_NE(GetForwardRenderHooks().setLightmapTextures, nullptr);
    GlobalShaderState state;
    state.m_Value = 0;
    state.m_Properties = nullptr;
    state.m_FlagA = state.m_FlagB = 0;
    RenderNode node;
    std::memset(static_cast<void*>(&node), 0, sizeof(node));
    node.rendererData.lightmapIndex = 0;
    node.rendererData.dynamicLightmapIndex = 0xFFFF;
    GetForwardRenderHooks().setLightmapTextures(node, device, state);
    EXPECT_TRUE(state.m_Keywords.IsEnabled(kLightKeywordLightmapOn));
    EXPECT_FALSE(state.m_Keywords.IsEnabled(kLightKeywordDynamicLightmapOn));
    node.rendererData.lightmapIndex = 0xFFFF;
    node.rendererData.dynamicLightmapIndex = 3;
    GetForwardRenderHooks().setLightmapTextures(node, device, state);
    EXPECT_FALSE(state.m_Keywords.IsEnabled(kLightKeywordLightmapOn));
    EXPECT_TRUE(state.m_Keywords.IsEnabled(kLightKeywordDynamicLightmapOn));
    GetForwardRenderHooks() = saved;
    lightingtestsupport::ClearDevice();
}

// A deferred light's own values come through the lighting module's hook: its type keywords
// (cookie variants only with a cookie), its cookie texture, and the attenuation texture.
TEST(ForwardLightingHooks, DeferredLightValuesGiveTypeKeywordsCookieAndAttenuation)
{
    lightingtestsupport::UseNullDevice();
    const ForwardRenderHooks saved = GetForwardRenderHooks();
    GetForwardRenderHooks() = ForwardRenderHooks();
    RegisterForwardLightingHooks();
    ASSERT_NE(GetForwardRenderHooks().setupDeferredLightValues, nullptr);
    Texture2D* cookieTexture = static_cast<Texture2D*>(Object::Produce(TypeOf<Texture2D>(), 0, kMemDefault, 0));
    ASSERT_NE(cookieTexture, nullptr);
    GlobalShaderState state;
    state.m_Value = 0;
    state.m_Properties = nullptr;
    state.m_FlagA = state.m_FlagB = 0;
    struct Case
    {
        int32_t type;
        bool cookie;
        int keyword;
    };
    const Case cases[] = {
        {kLightSpot, false, kLightKeywordSpot},
        {kLightDirectional, false, kLightKeywordDirectional},
        {kLightDirectional, true, kLightKeywordDirectionalCookie},
        {kLightPoint, false, kLightKeywordPoint},
        {kLightPoint, true, kLightKeywordPointCookie},
    };
    for (const Case& c : cases)
    {
        SharedLightData* light = SharedLightData::Create(kMemDefault);
        light->m_Type = c.type;
        light->hasCookie = c.cookie ? 1 : 0;
        light->m_Cookie = c.cookie ? cookieTexture->GetInstanceID() : 0;
        light->ComputeDerivedValues();
        Texture* cookie = reinterpret_cast<Texture*>(1);
        Texture* attenuation = nullptr;
        GetForwardRenderHooks().setupDeferredLightValues(light, state, cookie, attenuation);
        for (int k = kLightKeywordSpot; k <= kLightKeywordPointCookie; ++k)
            EXPECT_EQ(state.m_Keywords.IsEnabled(k), k == c.keyword) << c.type << " " << c.cookie << " keyword " << k;
        // Without a cookie the render settings' spot cookie is taken; there are none here.
        EXPECT_EQ(cookie, c.cookie ? static_cast<Texture*>(cookieTexture) : nullptr) << c.type;
        EXPECT_EQ(attenuation, static_cast<Texture*>(GetAttenuationTexture())) << c.type;
        light->Release();
    }
    // No light: nothing is answered.
    Texture* cookie = reinterpret_cast<Texture*>(1);
    Texture* attenuation = reinterpret_cast<Texture*>(1);
    GetForwardRenderHooks().setupDeferredLightValues(nullptr, state, cookie, attenuation);
    EXPECT_EQ(cookie, nullptr);
    EXPECT_EQ(attenuation, nullptr);
    DestroyObjectImmediate(cookieTexture);
    GetForwardRenderHooks() = saved;
    lightingtestsupport::ClearDevice();
}
