// The real-time lightmap on the OpenGL ES device (surfaceless Mesa): after synchronous updates of
// the sample's first scene under a sun, the published irradiance atlas is sampled as
// "quarn_DynamicLightmap" by a full-target draw, and the pixels read back hold the solver's
// values: the ceiling tinted by the warm floor's bounce, the atlas outside the system black.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/LightProbes.h"
#include "engine/lighting/SharedLightData.h"
#include "engine/lighting/gi/EnlightenRuntimeManager.h"
#include "engine/lighting/gi/HLRTManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "tests/engine/files/FilesTestSupport.h"
#include "tests/engine/graphics/GLESDrawTestSupport.h"
#include "tests/engine/lighting/LightingTestSupport.h"
#include "tools/sample/SampleGI.h"

namespace giruntimegles_tests
{
// The lightmap's irradiance, scaled up so that the bounce shows in 8 bits.
const char* const kLightmapProgram =
    "#ifdef VERTEX\n#version 300 es\nin highp vec4 in_POSITION0;\nout highp vec2 uv;\n"
    "void main() { gl_Position = in_POSITION0; uv = in_POSITION0.xy * 0.5 + 0.5; }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\nuniform highp sampler2D quarn_DynamicLightmap;\nin highp vec2 uv;\n"
    "layout(location = 0) out highp vec4 c;\n"
    "void main() { c = vec4(texture(quarn_DynamicLightmap, uv).rgb * 4.0, 1.0); }\n#endif\n";
const float kScale = 4.0f;
const int kSize = 16;

struct Vertex
{
    float x, y, z;
};

class GIRuntimeGLESTest : public FilesTest
{
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        setenv("LP_NUM_THREADS", "0", 0);
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        headlessgles::Install();
        RegisterGLESDevice();
        SetGfxThreadingMode(kGfxThreadingModeDirect);
        device = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(0));
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(GetGraphicsCaps().supportsTextureFormat[kTexFormatRGB9e5Float]) << "GLES 3 samples RGB9e5";
        UpdateGIOutputFormat();
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        GpuProgramCreateOutput output;
        output.shaderName = "GIRuntimeLightmap";
        program = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, kLightmapProgram, std::strlen(kLightmapProgram), output);
        params = output.parameters;
        ASSERT_TRUE(program->IsSupported());
        const Vertex v[3] = {{-1, -1, 0}, {3, -1, 0}, {-1, 3, 0}};
        const uint16_t indices[3] = {0, 1, 2};
        glesdraw_tests::CreateDrawBuffers(*device, v, sizeof(v), indices, sizeof(indices), vertexBuffer, indexBuffer);
        declaration = glesdraw_tests::DeclareVertex(*device, false, false);

        ASSERT_TRUE(samplecontent::WriteSampleGIData(m_Dir));
        settings = static_cast<LightmapSettings*>(Object::Produce(&TypeStorage::LightmapSettings, 0, kMemBaseObject, kCreateObjectDefault));
        settings->Reset();
        SetManagerPtr(kLightmapSettingsSlot, settings);
        EnlightenSceneMapping& m = settings->GetEnlightenSceneMapping();
        EnlightenSystemInformation s;
        s.atlasOffsetX = 4;
        s.atlasOffsetY = 2;
        s.inputSystemHash = samplecontent::SampleGIInputSystemHash();
        s.radiositySystemHash = samplecontent::SampleGISystemHash();
        m.m_Systems.push_back(s);
        EnlightenSystemAtlasInformation a;
        a.atlasSize = kSize;
        a.atlasHash = Hash128(uint64_t(1), uint64_t(2));
        m.m_SystemAtlases.push_back(a);
        InitializeGIModule();
        manager = GetEnlightenRuntimeManager();
        manager->m_SynchronousUpdate = true;
    }
    void TearDown() override
    {
        if (device != nullptr)
        {
            CleanupGIModule();
            glesdraw_tests::ReleaseDrawObjects(*device, program, params, vertexBuffer, indexBuffer, backBuffer);
            SetManagerPtr(kLightmapSettingsSlot, nullptr);
            DeleteObject(settings);
            GIOutputFormats[0] = kTexFormatRGB9e5Float;
            lightingtestsupport::ClearDevice();
        }
        FilesTest::TearDown();
    }
    std::vector<uint8_t> DrawLightmap(TextureID texture)
    {
        glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
        const uint32_t blob[8] = {kGpuBlobTerminator, 1, texture, 0, 0, 0xFFFFFFFFu, 0, 0};
        glesdraw_tests::SetPassProgram(*device, program, params, reinterpret_cast<const uint8_t*>(blob));
        const VertexStreamSource stream = {vertexBuffer, sizeof(Vertex)};
        const DrawBuffersRange range = glesdraw_tests::TriangleRange(3, 3);
        device->DrawBuffers(indexBuffer, &stream, 1, &range, 1, declaration, 0x1);
        return glesdraw_tests::ReadBack(*device, kSize);
    }

    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    GlslGpuProgramGLES* program = nullptr;
    GpuProgramParameters* params = nullptr;
    GfxBuffer* vertexBuffer = nullptr;
    GfxBuffer* indexBuffer = nullptr;
    VertexDeclaration* declaration = nullptr;
    LightmapSettings* settings = nullptr;
    EnlightenRuntimeManager* manager = nullptr;
};

TEST_F(GIRuntimeGLESTest, TheDrawnLightmapShowsTheFloorsBounceOnTheCeiling)
{
    Light* sun = lightingtestsupport::MakeLight(kLightDirectional, "Sun");
    sun->GetGameObject().GetTransform().SetRotation(Quaternionf(std::sqrt(0.5f), 0.0f, 0.0f, std::sqrt(0.5f)));
    manager->UpdateFromLightingData((m_Dir + "/" + samplecontent::kSampleGIFolder).c_str());
    for (int frame = 0; frame < 5; ++frame)
    {
        manager->Update();
        manager->m_UpdateManager->FlushCommands();
    }
    manager->Update();
    const SharedLightmapData& shared = settings->GetSharedData();
    ASSERT_EQ(shared.dynamicCount, 1);
    Texture2D* irradiance = manager->GetSystemOutputTexture(samplecontent::SampleGISystemHash(), 0);
    ASSERT_NE(irradiance, nullptr);
    ASSERT_EQ(shared.dynamic[0].lightmap, irradiance->GetTextureID());
    const std::vector<uint8_t> pixels = DrawLightmap(shared.dynamic[0].lightmap);
    const uint32_t* texels = reinterpret_cast<const uint32_t*>(irradiance->GetImageData()->GetLevelData(0, 0));
    int checked = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            float rgb[3];
            Enlighten::DecodeRGB9E5(texels[y * kSize + x], rgb);
            for (int c = 0; c < 3; ++c)
            {
                const float expected = std::min(1.0f, rgb[c] * kScale) * 255.0f;
                EXPECT_NEAR(float(pixels[(y * kSize + x) * 4 + c]), expected, 2.0f) << x << "," << y << " channel " << c;
                ++checked;
            }
        }
    EXPECT_EQ(checked, kSize * kSize * 3);
    // The ceiling (x 8..11 of the block) is tinted red by the floor; outside the system it is black.
    const uint8_t* ceiling = &pixels[(3 * kSize + 9) * 4];
    EXPECT_GT(ceiling[0], 8);
    EXPECT_GT(ceiling[0], ceiling[2] + 4);
    const uint8_t* outside = &pixels[(12 * kSize + 1) * 4];
    EXPECT_EQ(outside[0] + outside[1] + outside[2], 0);
    lightingtestsupport::DestroyLight(sun);
}
} // namespace giruntimegles_tests
