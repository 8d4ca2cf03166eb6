#include <gtest/gtest.h>

#include <memory>

#include "engine/graphics/device/opengles/GLESCapsData.h"
#include "engine/graphics/device/opengles/GLIncludesGLES.h"
#include "engine/graphics/device/opengles/GLTranslationGLES.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"

using graphics_tests::GfxLogCapture;

class GLTranslationTest : public graphics_tests::GfxTest
{
protected:
    std::unique_ptr<GraphicsCaps> caps = std::make_unique<GraphicsCaps>();
    GLESCapsData& gles() { return GetGLESCapsData(*caps); }
};

TEST_F(GLTranslationTest, FixedTablesMapEngineCodes)
{
    EXPECT_EQ(gltables::Topology(2), uint32_t(GL_POINTS)); // quads have no GL primitive
    EXPECT_EQ(gltables::CompareFunction(0), uint32_t(GL_ALWAYS));
    EXPECT_EQ(gltables::CompareFunction(4), uint32_t(GL_LEQUAL));
    EXPECT_EQ(gltables::WrapMode(3, false), uint32_t(GL_MIRRORED_REPEAT));
    EXPECT_EQ(gltables::WrapMode(3, true), uint32_t(GL_MIRROR_CLAMP_TO_EDGE));
    EXPECT_EQ(gltables::BlendOperation(35), uint32_t(GL_HSL_LUMINOSITY_KHR));
    EXPECT_EQ(gltables::BlendOperation(6), uint32_t(GL_SET));
    EXPECT_EQ(gltables::StencilOperation(7), uint32_t(GL_DECR_WRAP));
    EXPECT_EQ(gltables::Capability(16), uint32_t(GL_PROGRAM_POINT_SIZE));
    EXPECT_EQ(gltables::ReadBuffer(10), uint32_t(GL_COLOR_ATTACHMENT7));
    EXPECT_EQ(gltables::TextureDimensionTarget(6), uint32_t(GL_TEXTURE_CUBE_MAP_ARRAY));
    EXPECT_EQ(gltables::TextureDimensionTarget(1), 0u);
    EXPECT_EQ(gltables::MinFilterMips(2), uint32_t(GL_LINEAR_MIPMAP_LINEAR));
}

TEST_F(GLTranslationTest, OutOfRangeCodesGiveTheDefaultEntryAndOneError)
{
    GfxLogCapture capture;
    struct Case
    {
        uint32_t (*table)(uint32_t);
        uint32_t code;
        uint32_t expected;
    };
    const Case cases[] = {{&gltables::BlendFactor, 11, GL_ZERO},     {&gltables::BlendFactor, 255, GL_ZERO},
                          {&gltables::BlendOperation, 36, GL_FUNC_ADD}, {&gltables::CompareFunction, 9, GL_ALWAYS},
                          {&gltables::StencilOperation, 8, GL_KEEP},    {&gltables::MagFilter, 3, GL_NEAREST},
                          {&gltables::MinFilterMips, 7, GL_NEAREST_MIPMAP_NEAREST}};
    for (const Case& c : cases)
    {
        GfxLogCapture::Clear();
        EXPECT_EQ(c.table(c.code), c.expected) << c.code;
        EXPECT_EQ(GfxLogCapture::Entries().size(), 1u) << c.code;
    }
    GfxLogCapture::Clear();
    EXPECT_EQ(gltables::WrapMode(4, true), uint32_t(GL_REPEAT));
    EXPECT_EQ(GfxLogCapture::Entries().size(), 1u);
    GfxLogCapture::Clear();
    EXPECT_EQ(gltables::BlendFactor(10), uint32_t(GL_ONE_MINUS_SRC_ALPHA));
    EXPECT_TRUE(GfxLogCapture::Entries().empty());
}

TEST_F(GLTranslationTest, EightBitBGRSignedAndIntegerRowsUseEightBitFormats)
{
    gles().hasTextureStorage = 1;
    GLTranslationGLES t;
    t.Fill(*caps, 2);
    struct Row
    {
        uint32_t row, internal, external, type;
    };
    const Row rows[] = {{67, GL_RGB8_SNORM, GL_RGB, GL_BYTE},           {68, GL_RGBA8_SNORM, GL_RGBA, GL_BYTE},
                        {69, GL_RGB8UI, GL_RGB_INTEGER, GL_UNSIGNED_BYTE}, {70, GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE},
                        {71, GL_RGB8I, GL_RGB_INTEGER, GL_BYTE},          {72, GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE}};
    for (const Row& r : rows)
    {
        const GLFormatDesc& d = t.GetFormatDesc(r.row);
        EXPECT_EQ(d.internalFormat, r.internal) << r.row;
        EXPECT_EQ(d.externalFormat, r.external) << r.row;
        EXPECT_EQ(d.type, r.type) << r.row;
        EXPECT_EQ(d.immutableStorage, 1u) << r.row;
    }
}

TEST_F(GLTranslationTest, FormatTableFollowsLevelAndCaps)
{
    GLTranslationGLES es2;
    es2.Fill(*caps, 1);
    EXPECT_EQ(es2.GetFormatDesc(45).type, uint32_t(GL_HALF_FLOAT_OES));
    EXPECT_EQ(es2.GetFormatDesc(3).internalFormat, uint32_t(GL_SRGB_EXT)); // level 1 without storage
    EXPECT_EQ(es2.GetFormatDesc(61).internalFormat, uint32_t(GL_ALPHA));    // no swizzle
    EXPECT_EQ(es2.GetFormatDesc(66).internalFormat, uint32_t(GL_BGRA_EXT));
    EXPECT_EQ(es2.GetFormatDesc(84).internalFormat, uint32_t(GL_DEPTH_COMPONENT16));
    EXPECT_EQ(es2.GetFormatDesc(113).internalFormat, uint32_t(GL_ETC1_RGB8_OES));
    EXPECT_EQ(es2.GetFramebufferTarget(0), uint32_t(GL_FRAMEBUFFER));
    EXPECT_EQ(es2.GetVertexFormatDesc(1).type, uint32_t(GL_HALF_FLOAT_OES));

    gles().hasTextureStorage = 1;
    gles().hasTextureSwizzle = 1;
    gles().hasDepth24 = 1;
    gles().hasPackedDepthStencil = 1;
    gles().etcStorageQuirk = 1;
    GLTranslationGLES es3;
    es3.Fill(*caps, 2);
    EXPECT_EQ(es3.GetFormatDesc(45).type, uint32_t(GL_HALF_FLOAT));
    EXPECT_EQ(es3.GetFormatDesc(3).internalFormat, uint32_t(GL_SRGB8));
    EXPECT_EQ(es3.GetFormatDesc(61).internalFormat, uint32_t(GL_R8));
    EXPECT_EQ(es3.GetFormatDesc(66).internalFormat, uint32_t(GL_RGBA8));
    EXPECT_EQ(es3.GetFormatDesc(66).externalFormat, uint32_t(GL_RGBA));
    EXPECT_EQ(es3.GetFormatDesc(85).internalFormat, uint32_t(GL_DEPTH24_STENCIL8));
    EXPECT_EQ(es3.GetFormatDesc(113).immutableStorage, 0u);
    EXPECT_EQ(es3.GetFormatDesc(124).immutableStorage, 1u);
    EXPECT_EQ(es3.GetFramebufferTarget(1), uint32_t(GL_READ_FRAMEBUFFER));
    EXPECT_EQ(es3.GetFormatDesc(500).internalFormat, 0u);

    gles().hasTextureSwizzle = 0;
    GLTranslationGLES desktop;
    desktop.Fill(*caps, 12);
    EXPECT_EQ(desktop.GetFormatDesc(66).internalFormat, uint32_t(GL_RGBA8));
    EXPECT_EQ(desktop.GetFormatDesc(66).externalFormat, uint32_t(GL_BGRA));
}

TEST_F(GLTranslationTest, SamplerTypesAndTargets)
{
    GLTranslationGLES t;
    t.Fill(*caps, 3);
    EXPECT_EQ(t.SamplerTypeToDimension(GL_SAMPLER_2D_SHADOW), 2);
    EXPECT_EQ(t.SamplerTypeToDimension(GL_UNSIGNED_INT_SAMPLER_3D), 3);
    EXPECT_EQ(t.SamplerTypeToDimension(GL_SAMPLER_CUBE_MAP_ARRAY), 6);
    EXPECT_EQ(t.SamplerTypeToDimension(GL_INT_SAMPLER_BUFFER), 7);
    EXPECT_EQ(t.SamplerTypeToDimension(GL_FLOAT_VEC4), -1);
    EXPECT_EQ(t.TargetToDimension(GL_TEXTURE_2D_ARRAY), 5);
    EXPECT_EQ(t.TargetToDimension(GL_RENDERBUFFER), -1);
}

TEST_F(GLTranslationTest, InternalFormatInverse)
{
    EXPECT_EQ(GLInternalFormatToGraphicsFormat(GL_RGB565), 53u);
    EXPECT_EQ(GLInternalFormatToGraphicsFormat(GL_ALPHA8), 61u);
    EXPECT_EQ(GLInternalFormatToGraphicsFormat(GL_ETC1_RGB8_OES), 115u);
    EXPECT_EQ(GLInternalFormatToGraphicsFormat(GL_COMPRESSED_RGBA_ASTC_12x12_KHR), 135u);
    EXPECT_EQ(GLInternalFormatToGraphicsFormat(GL_COMPRESSED_SRGB8_ETC2), 8u);
    EXPECT_EQ(GLInternalFormatToGraphicsFormat(GL_COMPRESSED_SIGNED_RED_RGTC1), 8u);
    EXPECT_EQ(GLInternalFormatToGraphicsFormat(0x12345), 8u);
}

TEST_F(GLTranslationTest, BlendAndStencilTranslation)
{
    GfxBlendState blend = {};
    for (GfxBlendTargetState& rt : blend.renderTarget)
        rt = {15, 1, 0, 1, 0, 0, 0, 0};
    GLBlendStateTranslation t = TranslateBlendState(blend);
    EXPECT_FALSE(t.blendNeeded);
    EXPECT_EQ(t.target[7].srcColor, GL_ONE);

    blend.renderTarget[3].blendOpAlpha = 4;  // Max
    blend.renderTarget[5].blendOp = 22;      // Screen
    t = TranslateBlendState(blend);
    EXPECT_TRUE(t.blendNeeded);
    EXPECT_EQ(t.target[3].flags, 1);
    EXPECT_EQ(t.target[3].alphaOp, GL_MAX);
    EXPECT_EQ(t.target[5].flags, 2);
    EXPECT_EQ(t.target[5].colorOp, GL_SCREEN_KHR);

    GfxBlendState flagged = {};
    for (GfxBlendTargetState& rt : flagged.renderTarget)
        rt = {15, 1, 0, 1, 0, 0, 0, 0};
    flagged.flags = 1;
    EXPECT_TRUE(TranslateBlendState(flagged).blendNeeded);

    GfxStencilState stencil = {1, 0xFF, 0x0F, 0, 3, 2, 1, 6, 0, 7, 5, 4};
    const GLStencilStateTranslation s = TranslateStencilState(stencil);
    EXPECT_EQ(s.frontCompare, GL_EQUAL);
    EXPECT_EQ(s.frontPass, GL_REPLACE);
    EXPECT_EQ(s.frontFail, GL_ZERO);
    EXPECT_EQ(s.frontDepthFail, GL_INCR_WRAP);
    EXPECT_EQ(s.backCompare, GL_ALWAYS);
    EXPECT_EQ(s.backPass, GL_DECR_WRAP);
    EXPECT_EQ(s.backFail, GL_INVERT);
    EXPECT_EQ(s.backDepthFail, GL_DECR);

    // Codes from shader assets outside the tables fall back without reading past them.
    GfxLogCapture capture;
    stencil.stencilFuncFront = 200;
    stencil.stencilPassOpBack = 99;
    const GLStencilStateTranslation bad = TranslateStencilState(stencil);
    EXPECT_EQ(bad.frontCompare, GL_ALWAYS);
    EXPECT_EQ(bad.backPass, GL_KEEP);
    EXPECT_EQ(GfxLogCapture::Entries().size(), 2u);
}
