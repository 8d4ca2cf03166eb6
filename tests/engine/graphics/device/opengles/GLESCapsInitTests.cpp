#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics/device/opengles/GLESCapsInit.h"
#include "engine/graphics/device/opengles/GLIncludesGLES.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"

using gles_tests::RecordedDriver;

// Caps detection against recorded driver answers: every rule table runs without a driver.
class GLESCapsRecordedTest : public graphics_tests::GfxTest
{
protected:
    std::unique_ptr<GraphicsCaps> caps = std::make_unique<GraphicsCaps>();
    RecordedDriver driver;
    GLApiGLES api;

    // The caps init writes the process's render-texture caps: later tests get the defaults back.
    void TearDown() override
    {
        GetRenderTextureCaps() = RenderTextureCaps();
        graphics_tests::GfxTest::TearDown();
    }
    GLESCapsData& Run(int32_t& level)
    {
        driver.Install(api);
        InitGLESCaps(api, *caps, level);
        return GetGLESCapsData(*caps);
    }
    void ES3(int major, int minor)
    {
        driver.vendor = "Vendor";
        driver.renderer = "Renderer";
        driver.version = "OpenGL ES 3.0 V@1.2 (build 7)";
        driver.integers = {{GL_MAJOR_VERSION, major}, {GL_MINOR_VERSION, minor}, {GL_MAX_SAMPLES, 4},
                           {GL_MAX_COLOR_ATTACHMENTS, 4}, {GL_MAX_VERTEX_ATTRIBS, 16},
                           {GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, 48}, {GL_MAX_UNIFORM_BUFFER_BINDINGS, 72}};
    }
};

TEST_F(GLESCapsRecordedTest, LevelIsClampedToWhatTheContextOffers)
{
    struct Case
    {
        int32_t requested, major, minor, expected;
    };
    const Case cases[] = {{3, 3, 1, 3}, {3, 3, 0, 2},  {4, 3, 2, 4},  {2, 3, 2, 2}, {12, 3, 1, 5},
                          {12, 3, 3, 6}, {12, 4, 5, 12}, {12, 4, 1, 8}, {4, 2, 0, 1}};
    for (const Case& c : cases)
    {
        ES3(c.major, c.minor);
        int32_t level = c.requested;
        GLESCapsData& g = Run(level);
        EXPECT_EQ(level, c.expected) << c.requested << " " << c.major << "." << c.minor;
        EXPECT_EQ(g.glesLevel, c.expected);
        EXPECT_EQ(caps->shaderCaps & 0x400, GetGLLevelInfo(c.expected).shaderFeatures & 0x400);
    }
}

// Cube-map arrays come with an OpenGL ES 3.2 context (also when a lower level was asked for),
// or with an extension on ES 3.1; the render-texture caps follow the shader feature bit.
TEST_F(GLESCapsRecordedTest, CubeMapArraysFromTheContext)
{
    struct Case
    {
        int32_t requested, major, minor;
        const char* extension;
        bool expected;
    };
    const Case cases[] = {{4, 3, 2, nullptr, true},
                          {3, 3, 1, nullptr, false},
                          {3, 3, 1, "GL_EXT_texture_cube_map_array", true},
                          {3, 3, 1, "GL_OES_texture_cube_map_array", true},
                          {2, 3, 0, "GL_EXT_texture_cube_map_array", false},
                          {2, 3, 2, nullptr, true},
                          {1, 3, 2, nullptr, false}};
    const RenderTextureCaps saved = GetRenderTextureCaps();
    for (const Case& c : cases)
    {
        ES3(c.major, c.minor);
        driver.extensions.clear();
        if (c.extension != nullptr)
            driver.extensions.push_back(c.extension);
        GetRenderTextureCaps().hasCubeArray = !c.expected;
        int32_t level = c.requested;
        Run(level);
        SCOPED_TRACE(std::to_string(c.requested) + " " + (c.extension ? c.extension : "-"));
        EXPECT_EQ((caps->shaderCaps & 0x2000u) != 0, c.expected);
        EXPECT_EQ(GetRenderTextureCaps().hasCubeArray, c.expected);
    }
    GetRenderTextureCaps() = saved;
}

TEST_F(GLESCapsRecordedTest, VersionStringAndVendorRules)
{
    ES3(3, 0);
    driver.renderer = "Adreno (TM) 330";
    int32_t level = 2;
    GLESCapsData& g = Run(level);
    EXPECT_EQ(g.glesVersionNumber, 3);
    EXPECT_EQ(caps->driverVersionString, core::string("V@1.2"));
    EXPECT_EQ(GetGLESDriverInfo().fullVersionString, core::string("OpenGL ES 3.0 V@1.2 (build 7)"));
    EXPECT_TRUE(g.isAdreno);
    EXPECT_TRUE(g.isAdrenoES);
    EXPECT_TRUE(g.isPowerVR); // set for every device
    EXPECT_TRUE(g.isTileBasedVendor);
    EXPECT_FALSE(g.isMali);

    driver.version = "OpenGL ES 3.0";
    driver.renderer = "Mali-T880";
    driver.vendor = "Vivante Corporation";
    g = Run(level);
    EXPECT_EQ(caps->driverVersionString, core::string("n/a"));
    EXPECT_TRUE(g.isMali);
    EXPECT_TRUE(g.isMaliQuirks);
    EXPECT_TRUE(g.isVivante);
    EXPECT_EQ(g.drawFramebufferTarget, GL_DRAW_FRAMEBUFFER); // MSAA blits on Vivante

    driver.version = "4.5 (Core Profile) Mesa";
    g = Run(level);
    EXPECT_EQ(g.glesVersionNumber, 0);
    EXPECT_EQ(GetGLESDriverInfo().fullVersionString, core::string("OpenGL 4.5 (Core Profile) Mesa"));

    // Null strings never crash the parsing.
    driver.nullStrings = true;
    g = Run(level);
    EXPECT_EQ(g.glesVersionNumber, 0);
    EXPECT_TRUE(caps->rendererString.empty());
}

TEST_F(GLESCapsRecordedTest, ES2DriverRules)
{
    driver.vendor = "ARM";
    driver.renderer = "Mali-400 MP";
    driver.version = "OpenGL ES 2.0";
    driver.extensions = {"GL_OES_depth24", "GL_OES_packed_depth_stencil", "GL_OES_texture_npot",
                         "GL_EXT_texture_storage", "GL_OES_texture_half_float", "GL_EXT_color_buffer_half_float",
                         "GL_EXT_texture_rg"};
    driver.integers = {{GL_MAX_VERTEX_UNIFORM_VECTORS, 128}, {GL_MAX_VERTEX_ATTRIBS, 8}};
    int32_t level = 1;
    GLESCapsData& g = Run(level);
    EXPECT_EQ(level, 1);
    EXPECT_TRUE(g.isLowEndES2GPU);
    EXPECT_TRUE(g.isES2);
    EXPECT_TRUE(g.hasDepth24);
    EXPECT_TRUE(g.hasPackedDepthStencil);
    EXPECT_FALSE(g.hasTextureStorage); // EXT storage on ES2 needs APPLE max level or ES > 2
    EXPECT_EQ(GetGLESDriverInfo().npotSupport, 2);
    EXPECT_EQ(g.maxVertexUniformComponents, 512);
    EXPECT_EQ(g.maxTransformFeedbackBuffers, 0);
    EXPECT_EQ(caps->maxMRTs, 1);
    EXPECT_EQ(g.supportedGpuProgramTypeCount, 1);
    EXPECT_EQ(g.supportedGpuProgramTypes[0], 5);
    EXPECT_EQ(caps->formatUsage[45], 0xau); // render half float and RG textures
    EXPECT_EQ(caps->formatUsage[49], 0u);   // no float textures
    EXPECT_EQ(caps->formatUsage[61], 0x2u);
    EXPECT_EQ(caps->formatUsage[7], 0xau);
    EXPECT_EQ(caps->formatUsage[9], 0u);
}

// An API 2 context asked for a higher level (the device asks for API 3 first): its version string
// gives the level, and the API 3 version queries, which it answers with GL_INVALID_ENUM, are not
// made; an API 3 context is still asked them.
TEST_F(GLESCapsRecordedTest, AnAPI2ContextsLevelComesFromItsVersionStringNotTheAPI3Queries)
{
    struct Case
    {
        const char* version;
        int32_t requested, expected;
        bool queried;
    };
    const Case cases[] = {{"OpenGL ES 2.0 Mesa 22.3.6", 3, 1, false},
                          {"OpenGL ES 2.0", 4, 1, false},
                          {"OpenGL ES 2.0 build 1.4", 2, 1, false},
                          {"OpenGL ES 3.0 V@1.2 (build 7)", 3, 2, true}};
    for (const Case& c : cases)
    {
        ES3(3, 0);
        driver.version = c.version;
        driver.asked.clear();
        int32_t level = c.requested;
        Run(level);
        EXPECT_EQ(level, c.expected) << c.version << " asked " << c.requested;
        const bool queried = std::find(driver.asked.begin(), driver.asked.end(), GLenum(GL_MAJOR_VERSION)) != driver.asked.end() ||
                             std::find(driver.asked.begin(), driver.asked.end(), GLenum(GL_MINOR_VERSION)) != driver.asked.end();
        EXPECT_EQ(queried, c.queried) << c.version << ": GL_MAJOR_VERSION / GL_MINOR_VERSION asked";
    }
}

// The texture kinds the engine makes follow the context: an API 2 one (with or without the 3D
// texture extension) has no 2D arrays, and volume textures only with the extension, whose size
// limit is asked only then; API 3 has both. A later API 3 start gives them back.
TEST_F(GLESCapsRecordedTest, TextureKindsFollowTheContext)
{
    struct Case
    {
        const char* version;
        std::vector<std::string> extensions;
        int32_t requested;
        bool arrays, volumes;
    };
    const Case cases[] = {{"OpenGL ES 2.0 Mesa 22.3.6", {}, 3, false, false},
                          {"OpenGL ES 2.0 Mesa 22.3.6", {"GL_OES_texture_3D"}, 3, false, true},
                          {"OpenGL ES 2.0", {}, 1, false, false},
                          {"OpenGL ES 3.0 V@1.2 (build 7)", {}, 3, true, true}};
    for (const Case& c : cases)
    {
        ES3(3, 0);
        driver.version = c.version;
        driver.extensions = c.extensions;
        driver.integers[GL_MAX_3D_TEXTURE_SIZE] = 2048;
        driver.asked.clear();
        int32_t level = c.requested;
        Run(level);
        const RenderTextureCaps& rc = GetRenderTextureCaps();
        EXPECT_EQ(rc.has2DArray, c.arrays) << c.version << " asked " << c.requested;
        EXPECT_EQ(rc.has3DTextures, c.volumes) << c.version << " asked " << c.requested;
        const bool sized = std::find(driver.asked.begin(), driver.asked.end(), GLenum(GL_MAX_3D_TEXTURE_SIZE)) != driver.asked.end();
        EXPECT_EQ(sized, c.volumes) << c.version << ": GL_MAX_3D_TEXTURE_SIZE asked";
        EXPECT_EQ(rc.maxVolumeSize, c.volumes ? 2048 : 1) << c.version;
    }
}

TEST_F(GLESCapsRecordedTest, ForcedClampingAndNoExtensions)
{
    ES3(3, 0);
    driver.extensions = {"GL_KHR_texture_compression_astc_ldr", "GL_IMG_texture_compression_pvrtc",
                         "GL_EXT_shadow_samplers", "GL_EXT_texture_norm16", "GL_OES_compressed_ETC1_RGB8_texture"};
    const char* clampedArgs[] = {"client", "-force-clamped"};
    SetupCommandLine(2, clampedArgs);
    int32_t level = 2;
    GLESCapsData& g = Run(level);
    EXPECT_TRUE(g.forceClamped);
    EXPECT_TRUE(g.hasMultiSample);                // from the level
    EXPECT_TRUE(g.hasShadowSamplers);             // ext always
    EXPECT_EQ(caps->formatUsage[124], 0u);        // ASTC off
    EXPECT_EQ(caps->formatUsage[104], 0u);        // PVRTC off
    EXPECT_EQ(caps->formatUsage[113], 0x2u);      // ETC1 through ETC2
    EXPECT_EQ(caps->formatUsage[21] & 0x2u, 0x2u); // norm16 is ext always

    const char* noExtArgs[] = {"client", "-no-extensions"};
    SetupCommandLine(2, noExtArgs);
    level = 2;
    g = Run(level);
    EXPECT_FALSE(g.hasShadowSamplers);
    EXPECT_EQ(caps->formatUsage[21] & 0x2u, 0u);
    EXPECT_TRUE(g.hasTextureStorage); // the level's core features stay
    EXPECT_TRUE(g.hasSamplerObjects);
    SetupCommandLine(0, nullptr);
}

TEST_F(GLESCapsRecordedTest, LimitsAndRenderTargets)
{
    struct Case
    {
        GLint attachments;
        int32_t targets;
        uint32_t bits;
    };
    // The ES 3.0 level row already carries 0x10; the attachments add 0x200000 at 8 targets.
    for (const Case& c : {Case{0, 1, 0x10}, Case{4, 4, 0x10}, Case{12, 8, 0x200010}})
    {
        ES3(3, 0);
        driver.integers[GL_MAX_COLOR_ATTACHMENTS] = c.attachments;
        int32_t level = 2;
        Run(level);
        EXPECT_EQ(caps->maxMRTs, c.targets);
        EXPECT_EQ(caps->shaderCaps & 0x200010u, c.bits);
    }
    ES3(3, 0);
    driver.integers[GL_MAX_SAMPLES] = 0;
    int32_t level = 2;
    GLESCapsData& g = Run(level);
    EXPECT_FALSE(g.hasMultiSample);
    EXPECT_FALSE(g.hasMultisampledRenderToTexture);
    EXPECT_EQ(g.maxAASamples, 1);
    EXPECT_EQ(g.maxVertexAttributes, 15);
    EXPECT_EQ(caps->maxTexUnits, 32);
    EXPECT_EQ(g.maxUniformBufferBindings, 64);
}

TEST_F(GLESCapsRecordedTest, AdrenoThreeHundredsCannotRenderHalfFloat)
{
    ES3(3, 0);
    driver.renderer = "Adreno (TM) 330";
    driver.extensions = {"GL_EXT_color_buffer_float"};
    int32_t level = 2;
    Run(level);
    EXPECT_EQ(caps->formatUsage[45] & 0x8u, 0u);
    driver.renderer = "Adreno (TM) 540";
    Run(level);
    EXPECT_EQ(caps->formatUsage[45] & 0x8u, 0x8u);
}

// 2-10-10-10 texels: an ES 2 context with the texture-type extension samples them but cannot
// draw into them (the camera stacks' intermediate of that format stayed black); ES 3 draws.
TEST_F(GLESCapsRecordedTest, TenBitColourIsRenderableFromES3Only)
{
    driver.vendor = "Vendor";
    driver.renderer = "Renderer";
    driver.version = "OpenGL ES 2.0";
    driver.extensions = {"GL_EXT_texture_type_2_10_10_10_REV"};
    int32_t level = 1;
    Run(level);
    ASSERT_EQ(level, 1);
    EXPECT_EQ(caps->formatUsage[56], 0x2u) << "sampled, not drawn into";
    ES3(3, 0);
    driver.extensions = {};
    level = 2;
    Run(level);
    ASSERT_EQ(level, 2);
    EXPECT_EQ(caps->formatUsage[56] & 0xau, 0xau);
}

// The real driver: OpenGL ES 3.2 on llvmpipe, and a desktop core context.
class GLESCapsDriverTest : public gles_tests::GLESTest
{
};

TEST_F(GLESCapsDriverTest, RequestedLevelsOnOpenGLES32)
{
    for (int32_t requested : {2, 4})
    {
        auto caps = std::make_unique<GraphicsCaps>();
        GLApiGLES api;
        api.Init(*caps, requested);
        EXPECT_EQ(api.GetLevel(), requested);
        EXPECT_EQ(caps->glLevel, requested);
        const GLESCapsData& g = GetGLESCapsData(*caps);
        EXPECT_TRUE(g.hasTextureStorage);
        EXPECT_TRUE(g.hasFenceSync);
        EXPECT_EQ(g.bufferCopyMode, 2);
        EXPECT_EQ(bool(caps->shaderCaps & kShaderCapsCompute), requested == 4);
        EXPECT_NE(caps->formatUsage[8] & kFormatUsageRender, 0u);
        EXPECT_TRUE(caps->supportsRenderTextureFormat[0]);
        EXPECT_FALSE(caps->rendererString.empty());
    }
}

class GLESCapsDesktopTest : public gles_tests::GLESTest
{
protected:
    bool Desktop() const override { return true; }
};

TEST_F(GLESCapsDesktopTest, DesktopCoreContext)
{
    auto caps = std::make_unique<GraphicsCaps>();
    GLApiGLES api;
    api.Init(*caps, 12);
    EXPECT_GE(api.GetLevel(), 5);
    const GLESCapsData& g = GetGLESCapsData(*caps);
    EXPECT_TRUE(g.hasWireframe);
    EXPECT_TRUE(g.forceDesktopContext);
    EXPECT_NE(api.gl.glPolygonMode, nullptr);
    EXPECT_NE(api.gl.glClearDepth, nullptr);
    EXPECT_EQ(g.supportedGpuProgramTypes[0], 6);
    EXPECT_NE(caps->formatUsage[90], 0u); // S3TC on desktop levels
}

TEST_F(GLESCapsDesktopTest, DesktopStateResetAndWireframe)
{
    auto caps = std::make_unique<GraphicsCaps>();
    GLApiGLES api;
    api.Init(*caps, 12);
    GLContextMapGLES map;
    ASSERT_NE(map.Activate(api, api.GetContext()), nullptr);
    EXPECT_TRUE(CheckGLError(api, nullptr, __FILE__, __LINE__));
    EXPECT_TRUE(api.IsEnabledCached(kGLCapTextureCubeMapSeamless));
    api.SetPolygonMode(true);
    GLint mode[2] = {0, 0};
    api.gl.glGetIntegerv(0x0B40 /* GL_POLYGON_MODE */, mode);
    EXPECT_EQ(mode[0], GL_LINE);
    api.SetPolygonMode(false);
    api.gl.glGetIntegerv(0x0B40, mode);
    EXPECT_EQ(mode[0], GL_FILL);
    api.SetClipDistances(0x5);
    EXPECT_EQ(api.gl.glIsEnabled(GL_CLIP_DISTANCE0 + 2), GL_TRUE);
    api.SetClipDistances(0x1);
    EXPECT_EQ(api.gl.glIsEnabled(GL_CLIP_DISTANCE0 + 2), GL_FALSE);
    EXPECT_TRUE(CheckGLError(api, nullptr, __FILE__, __LINE__));
}
