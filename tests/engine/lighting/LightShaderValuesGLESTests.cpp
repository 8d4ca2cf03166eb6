// The light values reach real shaders: quads drawn through the OpenGL ES device on a headless
// surfaceless context with programs that read the built-in light vectors and matrix, lit by a
// base pass (directional main light) and an additive pass (point light), read back as pixels.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GfxDeviceStats.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/TextureIdMap.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderKeywordSet.h"
#include "engine/lighting/ForwardLights.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/LightCulling.h"
#include "engine/lighting/LightProbes.h"
#include "engine/lighting/LightShaderValues.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/lighting/RenderSettings.h"
#include "engine/lighting/SharedLightData.h"
#include "tests/engine/graphics/GLESDrawTestSupport.h"
#include "tests/engine/lighting/LightingTestSupport.h"

namespace lightshaderglestests
{
// Position in clip space (the quad is its own world); the normal rides in the colour channel
// as (n + 1) / 2. Albedo 0.8 grey. Base pass: albedo x (light colour x max(0, n.l) + ambient).
const char* const kBaseProgram =
    "#ifdef VERTEX\n#version 300 es\n"
    "in highp vec4 in_POSITION0;\nin mediump vec4 in_COLOR0;\nout mediump vec3 vs_NORMAL;\n"
    "void main() { gl_Position = vec4(in_POSITION0.xyz, 1.0); vs_NORMAL = in_COLOR0.xyz * 2.0 - 1.0; }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\n"
    "uniform mediump vec4 _WorldSpaceLightPos0;\nuniform mediump vec4 _LightColor0;\n"
    "uniform mediump vec4 quarn_AmbientSky;\n"
    "in mediump vec3 vs_NORMAL;\nlayout(location = 0) out mediump vec4 c;\n"
    "void main() { mediump float ndl = max(0.0, dot(normalize(vs_NORMAL), _WorldSpaceLightPos0.xyz));\n"
    "c = vec4(0.8 * (_LightColor0.rgb * ndl + quarn_AmbientSky.rgb), 1.0); }\n#endif\n";

// Additive pass for a point light: attenuation from the light matrix (1 - |light coordinates|^2,
// zero at the range), direction from the light position.
const char* const kAddProgram =
    "#ifdef VERTEX\n#version 300 es\n"
    "in highp vec4 in_POSITION0;\nin mediump vec4 in_COLOR0;\nout mediump vec3 vs_NORMAL;\n"
    "out highp vec3 vs_WORLD;\n"
    "void main() { gl_Position = vec4(in_POSITION0.xyz, 1.0); vs_WORLD = in_POSITION0.xyz;\n"
    "vs_NORMAL = in_COLOR0.xyz * 2.0 - 1.0; }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\n"
    "uniform highp vec4 _WorldSpaceLightPos0;\nuniform mediump vec4 _LightColor0;\n"
    "uniform highp vec4 hlslcc_mtx4x4quarn_WorldToLight[4];\n"
    "in mediump vec3 vs_NORMAL;\nin highp vec3 vs_WORLD;\nlayout(location = 0) out mediump vec4 c;\n"
    "void main() { highp vec3 lc = (hlslcc_mtx4x4quarn_WorldToLight[0] * vs_WORLD.x + "
    "hlslcc_mtx4x4quarn_WorldToLight[1] * vs_WORLD.y + hlslcc_mtx4x4quarn_WorldToLight[2] * vs_WORLD.z + "
    "hlslcc_mtx4x4quarn_WorldToLight[3]).xyz;\n"
    "highp float atten = max(0.0, 1.0 - dot(lc, lc));\n"
    "mediump vec3 l = normalize(_WorldSpaceLightPos0.xyz - vs_WORLD * _WorldSpaceLightPos0.w);\n"
    "mediump float ndl = max(0.0, dot(normalize(vs_NORMAL), l));\n"
    "c = vec4(0.8 * _LightColor0.rgb * ndl * atten, 1.0); }\n#endif\n";

// Lit only by the object's SH: albedo x SH(n), evaluated as shaders evaluate it.
const char* const kSHProgram =
    "#ifdef VERTEX\n#version 300 es\n"
    "in highp vec4 in_POSITION0;\nin mediump vec4 in_COLOR0;\nout mediump vec3 vs_NORMAL;\n"
    "void main() { gl_Position = vec4(in_POSITION0.xyz, 1.0); vs_NORMAL = in_COLOR0.xyz * 2.0 - 1.0; }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\n"
    "uniform mediump vec4 quarn_SHAr;\nuniform mediump vec4 quarn_SHAg;\nuniform mediump vec4 quarn_SHAb;\n"
    "uniform mediump vec4 quarn_SHBr;\nuniform mediump vec4 quarn_SHBg;\nuniform mediump vec4 quarn_SHBb;\n"
    "uniform mediump vec4 quarn_SHC;\n"
    "in mediump vec3 vs_NORMAL;\nlayout(location = 0) out mediump vec4 c;\n"
    "void main() { mediump vec4 n = vec4(normalize(vs_NORMAL), 1.0);\n"
    "mediump vec3 x1 = vec3(dot(quarn_SHAr, n), dot(quarn_SHAg, n), dot(quarn_SHAb, n));\n"
    "mediump vec4 b = n.xyzz * n.yzzx;\n"
    "mediump vec3 x2 = vec3(dot(quarn_SHBr, b), dot(quarn_SHBg, b), dot(quarn_SHBb, b));\n"
    "mediump vec3 x3 = quarn_SHC.rgb * (n.x * n.x - n.y * n.y);\n"
    "c = vec4(0.8 * (x1 + x2 + x3), 1.0); }\n#endif\n";

// Linear fog from the render settings' built-ins over a 0.8 grey surface; the view distance
// rides in the colour's alpha as a fraction of 40 units.
const char* const kFogProgram =
    "#ifdef VERTEX\n#version 300 es\n"
    "in highp vec4 in_POSITION0;\nin mediump vec4 in_COLOR0;\nout highp float vs_DIST;\n"
    "void main() { gl_Position = vec4(in_POSITION0.xyz, 1.0); vs_DIST = in_COLOR0.a * 40.0; }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\n"
    "uniform mediump vec4 quarn_FogColor;\nuniform highp vec4 quarn_FogParams;\n"
    "in highp float vs_DIST;\nlayout(location = 0) out mediump vec4 c;\n"
    "void main() { highp float f = clamp(vs_DIST * quarn_FogParams.z + quarn_FogParams.w, 0.0, 1.0);\n"
    "c = vec4(mix(quarn_FogColor.rgb, vec3(0.8), f), 1.0); }\n#endif\n";

struct Vertex
{
    float x, y, z;
    uint8_t r, g, b, a;
};

uint8_t EncodeNormal(float n)
{
    return uint8_t(std::lround((n * 0.5f + 0.5f) * 255.0f));
}
} // namespace lightshaderglestests

class LightShaderValuesGLES : public ::testing::Test
{
protected:
    static const int kSize = 16;
    void SetUp() override
    {
        namespace d = lightshaderglestests;
        // No llvmpipe worker threads: ThreadSanitizer sees only the test's own thread.
        setenv("LP_NUM_THREADS", "0", 0);
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        if (GetTextureIdMap() == nullptr)
        {
            CreateTextureIdMap();
            ownsTextureIdMap = true;
        }
        headlessgles::Install();
        RegisterGLESDevice();
        SetGfxThreadingMode(kGfxThreadingModeDirect);
        device = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(0));
        ASSERT_NE(device, nullptr);
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        GpuProgramCreateOutput baseOutput;
        base = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, d::kBaseProgram, std::strlen(d::kBaseProgram), baseOutput);
        baseParams = baseOutput.parameters;
        ASSERT_TRUE(base->IsSupported());
        GpuProgramCreateOutput addOutput;
        add = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, d::kAddProgram, std::strlen(d::kAddProgram), addOutput);
        addParams = addOutput.parameters;
        ASSERT_TRUE(add->IsSupported());
        declaration = glesdraw_tests::DeclareVertex(*device, true, false);
    }
    void TearDown() override
    {
        if (device != nullptr)
        {
            if (add)
                device->DestroyGpuProgram(add);
            if (addParams)
                DestroyGpuProgramParameters(addParams);
            glesdraw_tests::ReleaseDrawObjects(*device, base, baseParams, vertexBuffer, indexBuffer, backBuffer);
        }
        lightingtestsupport::ClearDevice();
        if (ownsTextureIdMap)
            DestroyTextureIdMap();
    }

    // A quad over the target whose normal is `normal`, at depth z.
    void MakeQuad(const Vector3f& normal, float z, uint8_t alpha = 255)
    {
        namespace d = lightshaderglestests;
        if (vertexBuffer != nullptr)
        {
            device->DeleteBuffer(vertexBuffer);
            device->DeleteBuffer(indexBuffer);
        }
        const uint8_t nx = d::EncodeNormal(normal.x), ny = d::EncodeNormal(normal.y), nz = d::EncodeNormal(normal.z);
        const d::Vertex v[4] = {{-1, -1, z, nx, ny, nz, alpha}, {1, -1, z, nx, ny, nz, alpha},
                                {1, 1, z, nx, ny, nz, alpha},   {-1, 1, z, nx, ny, nz, alpha}};
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        glesdraw_tests::CreateDrawBuffers(*device, v, sizeof(v), indices, sizeof(indices), vertexBuffer, indexBuffer);
    }

    std::vector<uint8_t> Draw(GpuProgram* program, const GpuProgramParameters* params)
    {
        glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
        // The pass's values as the material system prepares them: here only the built-ins,
        // read from the device's block.
        dynamic_array<uint8_t> blob(kMemTempAlloc);
        bool missing = false;
        PrepareValues(*params, nullptr, nullptr, blob, nullptr, &missing);
        glesdraw_tests::SetPassProgram(*device, program, params, blob.data());
        const VertexStreamSource stream = {vertexBuffer, sizeof(lightshaderglestests::Vertex)};
        const DrawBuffersRange range = glesdraw_tests::TriangleRange(6, 4);
        device->DrawBuffers(indexBuffer, &stream, 1, &range, 1, declaration, 0x5);
        return glesdraw_tests::ReadPixel(*device, kSize, kSize / 2, kSize / 2);
    }

    GfxDeviceGLES* device = nullptr;
    bool ownsTextureIdMap = false;
    headlessgles::BackBuffer backBuffer;
    GlslGpuProgramGLES* base = nullptr;
    GpuProgramParameters* baseParams = nullptr;
    GlslGpuProgramGLES* add = nullptr;
    GpuProgramParameters* addParams = nullptr;
    GfxBuffer* vertexBuffer = nullptr;
    GfxBuffer* indexBuffer = nullptr;
    VertexDeclaration* declaration = nullptr;
};

TEST_F(LightShaderValuesGLES, DirectionalLightAtSixtyDegreesGivesHalfTheAlbedoPlusAmbient)
{
    // A white directional light whose direction makes 60 degrees with the quad's normal (+z).
    SharedLightData* sun = SharedLightData::Create(kMemDefault);
    sun->m_Type = kLightDirectional;
    sun->m_Color = ColorRGBAf(1, 1, 1, 1);
    sun->m_Intensity = 1.0f;
    // The light shines along its +z axis; rotated so the direction towards it is (sin 60, 0, cos 60).
    const float s = std::sin(3.14159265f / 3.0f), c = std::cos(3.14159265f / 3.0f);
    sun->localToWorld.SetBasis(Vector3f(c, 0, s), Vector3f(0, 1, 0), Vector3f(-s, 0, -c));
    sun->ComputeDerivedValues();

    CameraLightList list;
    CameraLightEntry entry;
    entry.lightData = sun;
    entry.type = kLightDirectional;
    entry.cullingMask = 0xFFFFFFFFu;
    list.entries.push_back(entry);
    list.hasMainLight = 1;
    ObjectLightCallOptions options;
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    const size_t at = AssignObjectLights(buffer, nullptr, 0, list, ObjectLightingInput(), false, options, 0.0f);
    const ObjectLightSet& set = GetObjectLightSet(buffer, at);
    ASSERT_EQ(set.mainLight, &list.entries[0]);

    GfxDeviceState& state = device->GetStateForWrite();
    state.builtinVectors[93][0] = state.builtinVectors[93][1] = state.builtinVectors[93][2] = 0.1f; // ambient sky
    ShaderKeywordSet keywords;
    SetupBasePassLights(*device, set, keywords, LightDefaultTextures());
    EXPECT_TRUE(state.builtinParamsDirty);

    MakeQuad(Vector3f(0, 0, 1), 0.0f);
    const std::vector<uint8_t> p = Draw(base, baseParams);
    EXPECT_EQ(p[3], 255) << "the quad was drawn";
    const int expected = int(std::lround(0.8f * (0.5f + 0.1f) * 255.0f));
    EXPECT_NEAR(p[0], expected, 2);
    EXPECT_NEAR(p[1], expected, 2);
    EXPECT_NEAR(p[2], expected, 2);

    // Facing away from the light: ambient only.
    MakeQuad(Vector3f(-s, 0, -c), 0.0f);
    const std::vector<uint8_t> away = Draw(base, baseParams);
    EXPECT_NEAR(away[0], int(std::lround(0.8f * 0.1f * 255.0f)), 2);
    list.entries.clear();
    sun->Release();
}

TEST_F(LightShaderValuesGLES, RedPointLightOfRangeFourAddsRedOnTheNearFaceOnly)
{
    SharedLightData* point = SharedLightData::Create(kMemDefault);
    point->m_Type = kLightPoint;
    point->m_Color = ColorRGBAf(1, 0, 0, 1);
    point->m_Range = 4.0f;
    point->localToWorld.SetTranslate(Vector3f(0, 0, 1));
    point->worldToLocal.SetTranslate(Vector3f(0, 0, -1));
    point->ComputeDerivedValues();
    ShaderKeywordSet keywords;
    SetupAdditiveLight(*device, *point, keywords, LightDefaultTextures(), 1.0f);
    EXPECT_TRUE(keywords.IsEnabled(kLightKeywordPoint));

    // The centre pixel lies 1 from the light: attenuation 1 - (1/4)^2, facing it fully.
    MakeQuad(Vector3f(0, 0, 1), 0.0f);
    const std::vector<uint8_t> near = Draw(add, addParams);
    const float red = point->renderParams.color.r;
    EXPECT_NEAR(near[0], int(std::lround(std::min(1.0f, 0.8f * red * (1.0f - 1.0f / 16.0f)) * 255.0f)), 2);
    EXPECT_GT(near[0], 100);
    EXPECT_EQ(near[1], 0);
    EXPECT_EQ(near[2], 0);

    MakeQuad(Vector3f(0, 0, -1), 0.0f);
    const std::vector<uint8_t> far = Draw(add, addParams);
    EXPECT_EQ(far[0], 0) << "the face turned away gets no light";
    point->Release();
}

TEST_F(LightShaderValuesGLES, ProbeLitQuadShowsTheColourItsSHGivesForTheNormal)
{
    namespace d = lightshaderglestests;
    GpuProgramCreateOutput output;
    GlslGpuProgramGLES* program =
        QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, d::kSHProgram, std::strlen(d::kSHProgram), output);
    ASSERT_TRUE(program->IsSupported());

    // One probe: a dim blue ambient and a warm light from above and in front.
    LightProbes* probes = static_cast<LightProbes*>(
        Object::Produce(&TypeStorage::LightProbes, 0, kMemBaseObject, kCreateObjectDefault));
    probes->GetData().m_Positions.push_back(Vector3f());
    probes->GetBakedCoefficients().resize(1);
    SphericalHarmonicsL2& probe = probes->GetBakedCoefficients()[0];
    probe.Clear();
    probe.AddAmbient(ColorRGBAf(0.05f, 0.05f, 0.2f, 1.0f));
    probe.AddDirectionalLight(Normalize(Vector3f(0, 0.6f, 0.8f)), ColorRGBAf(0.9f, 0.6f, 0.3f, 1.0f));

    CameraLightList list;
    ObjectLightCallOptions options;
    options.flags = kObjectLightsProbesAndOcclusion;
    options.lightProbes = probes;
    options.ambientSH.Clear();
    options.ambientSH.sh[0] = 5.0f; // replaced, never added
    ObjectLightingInput object;
    object.lightProbeUsage = 1;
    object.useSingleProbe = true;
    object.singleProbeIndex = 0;
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    const ObjectLightSet& set =
        GetObjectLightSet(buffer, AssignObjectLights(buffer, nullptr, 0, list, object, false, options, 0.0f));
    SetObjectSHValues(*device, set.sh);

    const Vector3f normals[2] = {Vector3f(0, 0, 1), Normalize(Vector3f(0.3f, -0.4f, 0.866f))};
    for (const Vector3f& n : normals)
    {
        MakeQuad(n, 0.0f);
        const std::vector<uint8_t> p = Draw(program, output.parameters);
        float rgb[3];
        EvaluateSHForNormal(probe, n, rgb);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(p[c], int(std::lround(std::clamp(0.8f * rgb[c], 0.0f, 1.0f) * 255.0f)), 2) << c;
    }
    device->DestroyGpuProgram(program);
    if (output.parameters)
        DestroyGpuProgramParameters(output.parameters);
    DeleteObject(probes);
}

TEST_F(LightShaderValuesGLES, ALightWhoseCullingMaskExcludesTheLayerLeavesAmbient)
{
    SharedLightData* sun = SharedLightData::Create(kMemDefault);
    sun->m_Type = kLightDirectional;
    sun->localToWorld.SetBasis(Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, -1));
    sun->ComputeDerivedValues();
    CameraLightList list;
    CameraLightEntry entry;
    entry.lightData = sun;
    entry.type = kLightDirectional;
    entry.cullingMask = 1u << 3;
    entry.importance = 1.0f;
    list.entries.push_back(entry);
    list.hasMainLight = 1;
    ObjectLightingInput object;
    object.layer = 5;
    ObjectLightScore scores[4];
    const int count = ScoreObjectLights(list, object.center, object.layer, scores, 4);
    EXPECT_EQ(count, 0);
    ObjectLightCallOptions options;
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    const ObjectLightSet& set =
        GetObjectLightSet(buffer, AssignObjectLights(buffer, scores, count, list, object, false, options, 0.0f));
    EXPECT_EQ(set.mainLight, nullptr);
    GfxDeviceState& state = device->GetStateForWrite();
    state.builtinVectors[93][0] = state.builtinVectors[93][1] = state.builtinVectors[93][2] = 0.25f;
    ShaderKeywordSet keywords;
    SetupBasePassLights(*device, set, keywords, LightDefaultTextures());
    MakeQuad(Vector3f(0, 0, 1), 0.0f);
    const std::vector<uint8_t> p = Draw(base, baseParams);
    EXPECT_NEAR(p[0], int(std::lround(0.8f * 0.25f * 255.0f)), 2);
    EXPECT_NEAR(p[2], int(std::lround(0.8f * 0.25f * 255.0f)), 2);
    list.entries.clear();
    sun->Release();
}

// A light component's intensity setter reaches the pixels: the face of a cube turned to a white
// directional light darkens in proportion when the intensity is lowered.
TEST_F(LightShaderValuesGLES, LoweringALightComponentsIntensityDarkensTheLitFace)
{
    ::Light* light = lightingtestsupport::MakeLight(kLightDirectional, "Sun");
    ASSERT_NE(light, nullptr);
    light->SetColor(ColorRGBAf(1, 1, 1, 1));
    GfxDeviceState& state = device->GetStateForWrite();
    state.builtinVectors[93][0] = state.builtinVectors[93][1] = state.builtinVectors[93][2] = 0.1f;
    // An unrotated directional light shines along +z: the cube's -z face looks straight at it.
    MakeQuad(Vector3f(0, 0, -1), 0.0f);
    auto litFace = [&] {
        CameraLightList list;
        CameraLightEntry entry;
        entry.lightData = &light->GetLightData();
        entry.type = kLightDirectional;
        entry.cullingMask = 0xFFFFFFFFu;
        list.entries.push_back(entry);
        list.hasMainLight = 1;
        ObjectLightCallOptions options;
        dynamic_array<uint8_t> buffer(kMemTempAlloc);
        const ObjectLightSet& set =
            GetObjectLightSet(buffer, AssignObjectLights(buffer, nullptr, 0, list, ObjectLightingInput(), false, options, 0.0f));
        ShaderKeywordSet keywords;
        SetupBasePassLights(*device, set, keywords, LightDefaultTextures());
        std::vector<uint8_t> p = Draw(base, baseParams);
        list.entries.clear();
        return p;
    };
    light->SetIntensity(1.0f);
    const std::vector<uint8_t> bright = litFace();
    light->SetIntensity(0.25f);
    const std::vector<uint8_t> dim = litFace();
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_NEAR(bright[c], int(std::lround(0.8f * (1.0f + 0.1f) * 255.0f)), 2) << c;
        EXPECT_NEAR(dim[c], int(std::lround(0.8f * (0.25f + 0.1f) * 255.0f)), 2) << c;
    }
    // A negative intensity is stored as 0: ambient only, never darker than that.
    light->SetIntensity(-3.0f);
    const std::vector<uint8_t> off = litFace();
    EXPECT_NEAR(off[0], int(std::lround(0.8f * 0.1f * 255.0f)), 2);
    lightingtestsupport::DestroyLight(light);
}

// Fog switched on in the render settings tints a far surface with the fog colour and leaves a near
// one alone; a new fog colour shows in the next draw.
TEST_F(LightShaderValuesGLES, RenderSettingsFogColoursAFarQuadAndFollowsItsColour)
{
    GpuProgramCreateOutput output;
    GlslGpuProgramGLES* program = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(
        3, lightshaderglestests::kFogProgram, std::strlen(lightshaderglestests::kFogProgram), output);
    ASSERT_TRUE(program->IsSupported());
    RenderSettings& settings = lightingtestsupport::UseRenderSettings();
    settings.SetFogMode(kFogLinear);
    settings.SetLinearFogStart(10.0f);
    settings.SetLinearFogEnd(30.0f);
    settings.SetFogColor(ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f));
    settings.SetUseFog(true);
    settings.Apply();
    MakeQuad(Vector3f(0, 0, 1), 0.0f, 255); // 40 units: past the fog's end
    const std::vector<uint8_t> far = Draw(program, output.parameters);
    EXPECT_NEAR(far[0], 255, 2);
    EXPECT_NEAR(far[1], 0, 2);
    MakeQuad(Vector3f(0, 0, 1), 0.0f, 128); // about 20 units: half way
    const std::vector<uint8_t> middle = Draw(program, output.parameters);
    const float f = 1.5f - (128.0f / 255.0f * 40.0f) / 20.0f;
    EXPECT_NEAR(middle[0], int(std::lround((1.0f - f + 0.8f * f) * 255.0f)), 3);
    EXPECT_NEAR(middle[1], int(std::lround(0.8f * f * 255.0f)), 3);
    MakeQuad(Vector3f(0, 0, 1), 0.0f, 0); // at the camera: no fog
    const std::vector<uint8_t> near = Draw(program, output.parameters);
    EXPECT_NEAR(near[0], 204, 2);
    EXPECT_NEAR(near[1], 204, 2);

    settings.SetFogColor(ColorRGBAf(0.0f, 0.0f, 1.0f, 1.0f));
    settings.Apply();
    MakeQuad(Vector3f(0, 0, 1), 0.0f, 255);
    const std::vector<uint8_t> blue = Draw(program, output.parameters);
    EXPECT_NEAR(blue[0], 0, 2);
    EXPECT_NEAR(blue[2], 255, 2);
    device->DestroyGpuProgram(program);
    if (output.parameters)
        DestroyGpuProgramParameters(output.parameters);
    lightingtestsupport::ClearRenderSettings();
}
