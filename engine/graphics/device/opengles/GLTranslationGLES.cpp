#include "engine/graphics/device/opengles/GLTranslationGLES.h"

#include <algorithm>
#include <cstring>

#include "engine/core/log/Log.h"
#include "engine/graphics/device/opengles/GLESCapsData.h"
#include "engine/graphics/device/opengles/GLIncludesGLES.h"

namespace gltranslation_detail
{
template <size_t N>
uint32_t Lookup(const uint32_t (&table)[N], uint32_t code, const char* what)
{
    if (code < N)
        return table[code];
    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, "GLES: %s %u is out of range", what, code);
    return table[0];
}

const uint32_t kCapabilities[] = {GL_BLEND, GL_CULL_FACE, GL_DEBUG_OUTPUT, GL_DEBUG_OUTPUT_SYNCHRONOUS,
                                  GL_DEPTH_TEST, GL_DITHER, GL_FRAMEBUFFER_SRGB, GL_LINE_SMOOTH,
                                  GL_MULTISAMPLE, GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE,
                                  GL_RASTERIZER_DISCARD, GL_SAMPLE_ALPHA_TO_COVERAGE, GL_SCISSOR_TEST,
                                  GL_STENCIL_TEST, GL_TEXTURE_CUBE_MAP_SEAMLESS, GL_PROGRAM_POINT_SIZE};
const uint32_t kBlendFactors[] = {GL_ZERO, GL_ONE, GL_DST_COLOR, GL_SRC_COLOR, GL_ONE_MINUS_DST_COLOR,
                                  GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
                                  GL_SRC_ALPHA_SATURATE, GL_ONE_MINUS_SRC_ALPHA};
const uint32_t kBlendOps[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX,
                              GL_CLEAR, GL_SET, GL_COPY, GL_COPY_INVERTED, GL_NOOP, GL_INVERT, GL_AND, GL_NAND,
                              GL_OR, GL_NOR, GL_XOR, GL_EQUIV, GL_AND_REVERSE, GL_AND_INVERTED, GL_OR_REVERSE,
                              GL_OR_INVERTED, GL_MULTIPLY_KHR, GL_SCREEN_KHR, GL_OVERLAY_KHR, GL_DARKEN_KHR,
                              GL_LIGHTEN_KHR, GL_COLORDODGE_KHR, GL_COLORBURN_KHR, GL_HARDLIGHT_KHR,
                              GL_SOFTLIGHT_KHR, GL_DIFFERENCE_KHR, GL_EXCLUSION_KHR, GL_HSL_HUE_KHR,
                              GL_HSL_SATURATION_KHR, GL_HSL_COLOR_KHR, GL_HSL_LUMINOSITY_KHR};
const uint32_t kCompare[] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL,
                             GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
const uint32_t kStencilOps[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
const uint32_t kTopologies[] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_POINTS};
const uint32_t kStages[] = {GL_VERTEX_SHADER, GL_TESS_CONTROL_SHADER, GL_TESS_EVALUATION_SHADER,
                            GL_GEOMETRY_SHADER, GL_FRAGMENT_SHADER, GL_COMPUTE_SHADER};
const uint32_t kBlitMasks[] = {GL_COLOR_BUFFER_BIT, GL_DEPTH_BUFFER_BIT, GL_STENCIL_BUFFER_BIT,
                               GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT};
const uint32_t kReadBuffers[] = {GL_NONE, GL_NONE, GL_BACK, GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1,
                                 GL_COLOR_ATTACHMENT2, GL_COLOR_ATTACHMENT3, GL_COLOR_ATTACHMENT4,
                                 GL_COLOR_ATTACHMENT5, GL_COLOR_ATTACHMENT6, GL_COLOR_ATTACHMENT7};
const uint32_t kWrapModes[] = {GL_REPEAT, GL_CLAMP_TO_EDGE, GL_MIRRORED_REPEAT, GL_MIRROR_CLAMP_TO_EDGE};
const uint32_t kMagFilters[] = {GL_NEAREST, GL_LINEAR, GL_LINEAR};
// Trilinear without mipmaps has no GL value of its own: bilinear is the closest valid filter.
const uint32_t kMinFiltersNoMips[] = {GL_NEAREST, GL_LINEAR, GL_LINEAR};
const uint32_t kMinFiltersMips[] = {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR};
const uint32_t kSwizzle[] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA, GL_ZERO, GL_ONE};
const uint32_t kSRGBDecode[] = {GL_SKIP_DECODE_EXT, GL_DECODE_EXT};
const uint32_t kBufferTargets[] = {GL_ELEMENT_ARRAY_BUFFER, GL_ARRAY_BUFFER, GL_COPY_WRITE_BUFFER,
                                   GL_COPY_READ_BUFFER, GL_DISPATCH_INDIRECT_BUFFER, GL_DRAW_INDIRECT_BUFFER,
                                   GL_UNIFORM_BUFFER, GL_TRANSFORM_FEEDBACK_BUFFER, GL_SHADER_STORAGE_BUFFER,
                                   GL_ATOMIC_COUNTER_BUFFER};
const uint32_t kDimensionTargets[] = {0, 0, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP,
                                      GL_TEXTURE_2D_ARRAY, GL_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE_BUFFER};
const uint8_t kLegacyRenderTexture[26][2] = {
    {8, 4},   {139, 0}, {48, 0}, {140, 0}, {53, 0}, {55, 0}, {54, 0}, {137, 0}, {56, 0},
    {138, 0}, {24, 0},  {52, 0}, {50, 0},  {46, 0}, {49, 0}, {45, 0}, {5, 0},   {44, 0},
    {42, 0},  {41, 0},  {66, 64}, {141, 0}, {60, 0}, {22, 0}, {32, 0}, {6, 2}};

struct InverseFormat
{
    uint32_t gl;
    uint32_t format;
};
const InverseFormat kInverseFormats[] = {
    {GL_R8, 5}, {GL_RG8, 6}, {GL_RGB8, 7}, {GL_R16, 21}, {GL_RG16, 22}, {GL_RGB16, 23}, {GL_RGBA16, 24},
    {GL_R16F, 45}, {GL_RG16F, 46}, {GL_RGB16F, 47}, {GL_RGBA16F, 48}, {GL_R32F, 49}, {GL_RG32F, 50},
    {GL_RGB32F, 51}, {GL_RGBA32F, 52}, {GL_RGB565, 53}, {GL_RGB5_A1, 54}, {GL_RGBA4, 55}, {GL_RGB10_A2, 56},
    {GL_RGB9_E5, 59}, {GL_R11F_G11F_B10F, 60}, {GL_ALPHA, 61}, {GL_ALPHA8, 61}, {GL_ALPHA16, 62},
    {GL_SRGB8, 3}, {GL_SRGB_ALPHA_EXT, 4}, {GL_SRGB8_ALPHA8, 4}, {GL_DEPTH_COMPONENT16, 83},
    {GL_DEPTH_COMPONENT16_NONLINEAR_NV, 83}, {GL_DEPTH_COMPONENT24, 84}, {GL_DEPTH24_STENCIL8, 85},
    {GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, 89}, {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 90},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, 91}, {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 92},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 93}, {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 94},
    {GL_COMPRESSED_RED_RGTC1, 95}, {GL_COMPRESSED_RG_RGTC2, 97},
    {GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 99}, {GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT, 100},
    {GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, 101}, {GL_COMPRESSED_RGBA_BPTC_UNORM, 102},
    {GL_COMPRESSED_SRGB_PVRTC_2BPPV1_EXT, 103}, {GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, 104},
    {GL_COMPRESSED_SRGB_PVRTC_4BPPV1_EXT, 105}, {GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, 106},
    {GL_COMPRESSED_SRGB_ALPHA_PVRTC_2BPPV1_EXT, 107}, {GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, 108},
    {GL_COMPRESSED_SRGB_ALPHA_PVRTC_4BPPV1_EXT, 109}, {GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 110},
    {GL_ATC_RGB_AMD, 111}, {GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD, 112}, {GL_ETC1_RGB8_OES, 115},
    {GL_COMPRESSED_RGB8_ETC2, 115}, {GL_BGRA8_EXT, 66}, {GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2, 117},
    {GL_COMPRESSED_RGBA8_ETC2_EAC, 119}, {GL_COMPRESSED_R11_EAC, 120}, {GL_COMPRESSED_SIGNED_R11_EAC, 121},
    {GL_COMPRESSED_RG11_EAC, 122}, {GL_COMPRESSED_SIGNED_RG11_EAC, 123},
    {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR, 124}, {GL_COMPRESSED_RGBA_ASTC_4x4_KHR, 125},
    {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x5_KHR, 126}, {GL_COMPRESSED_RGBA_ASTC_5x5_KHR, 127},
    {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x6_KHR, 128}, {GL_COMPRESSED_RGBA_ASTC_6x6_KHR, 129},
    {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x8_KHR, 130}, {GL_COMPRESSED_RGBA_ASTC_8x8_KHR, 131},
    {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x10_KHR, 132}, {GL_COMPRESSED_RGBA_ASTC_10x10_KHR, 133},
    {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x12_KHR, 134}, {GL_COMPRESSED_RGBA_ASTC_12x12_KHR, 135},
};
} // namespace gltranslation_detail

namespace gltables
{
uint32_t Capability(uint32_t i) { return gltranslation_detail::Lookup(gltranslation_detail::kCapabilities, i, "capability"); }
uint32_t BlendFactor(uint32_t c) { return gltranslation_detail::Lookup(gltranslation_detail::kBlendFactors, c, "blend factor"); }
uint32_t BlendOperation(uint32_t c) { return gltranslation_detail::Lookup(gltranslation_detail::kBlendOps, c, "blend operation"); }
uint32_t CompareFunction(uint32_t c) { return gltranslation_detail::Lookup(gltranslation_detail::kCompare, c, "compare function"); }
uint32_t StencilOperation(uint32_t c) { return gltranslation_detail::Lookup(gltranslation_detail::kStencilOps, c, "stencil operation"); }
uint32_t Topology(uint32_t c) { return gltranslation_detail::Lookup(gltranslation_detail::kTopologies, c, "topology"); }
uint32_t ShaderStage(uint32_t c) { return gltranslation_detail::Lookup(gltranslation_detail::kStages, c, "shader stage"); }
uint32_t BlitMask(uint32_t c) { return gltranslation_detail::Lookup(gltranslation_detail::kBlitMasks, c, "blit mask"); }
uint32_t ReadBuffer(uint32_t c) { return gltranslation_detail::Lookup(gltranslation_detail::kReadBuffers, c, "read buffer"); }
uint32_t WrapMode(uint32_t c, bool hasMirrorOnce)
{
    if (c == 3 && !hasMirrorOnce)
        return GL_MIRRORED_REPEAT;
    return gltranslation_detail::Lookup(gltranslation_detail::kWrapModes, c, "wrap mode");
}
uint32_t MagFilter(uint32_t c) { return gltranslation_detail::Lookup(gltranslation_detail::kMagFilters, c, "filter mode"); }
uint32_t MinFilterNoMips(uint32_t c) { return gltranslation_detail::Lookup(gltranslation_detail::kMinFiltersNoMips, c, "filter mode"); }
uint32_t MinFilterMips(uint32_t c) { return gltranslation_detail::Lookup(gltranslation_detail::kMinFiltersMips, c, "filter mode"); }
uint32_t SwizzleChannel(uint32_t c) { return gltranslation_detail::Lookup(gltranslation_detail::kSwizzle, c, "swizzle channel"); }
uint32_t SRGBDecode(uint32_t c) { return gltranslation_detail::Lookup(gltranslation_detail::kSRGBDecode, c, "sRGB decode mode"); }
uint32_t BufferTarget(uint32_t i) { return gltranslation_detail::Lookup(gltranslation_detail::kBufferTargets, i, "buffer target"); }
uint32_t TextureDimensionTarget(int32_t d)
{
    return d >= 0 && d < 8 ? gltranslation_detail::kDimensionTargets[d] : 0;
}
void LegacyRenderTextureFormat(int32_t format, uint32_t& linear, uint32_t& srgb)
{
    linear = srgb = 0;
    if (format >= 0 && format < 26)
    {
        linear = gltranslation_detail::kLegacyRenderTexture[format][0];
        srgb = gltranslation_detail::kLegacyRenderTexture[format][1];
    }
}
} // namespace gltables

GLBlendStateTranslation TranslateBlendState(const GfxBlendState& state)
{
    GLBlendStateTranslation out;
    std::memset(&out, 0, sizeof(out));
    out.source = state;
    bool needed = (state.flags & 1) != 0;
    for (int i = 0; i < kMaxSupportedRenderTargets; ++i)
    {
        const GfxBlendTargetState& in = state.renderTarget[i];
        GLBlendTargetTranslation& t = out.target[i];
        t.srcColor = uint16_t(gltables::BlendFactor(in.srcBlend));
        t.dstColor = uint16_t(gltables::BlendFactor(in.dstBlend));
        t.srcAlpha = uint16_t(gltables::BlendFactor(in.srcBlendAlpha));
        t.dstAlpha = uint16_t(gltables::BlendFactor(in.dstBlendAlpha));
        t.colorOp = uint16_t(gltables::BlendOperation(in.blendOp));
        t.alphaOp = uint16_t(gltables::BlendOperation(in.blendOpAlpha));
        t.flags = 0;
        if (in.blendOp == 3 || in.blendOp == 4 || in.blendOpAlpha == 3 || in.blendOpAlpha == 4)
            t.flags |= 1;
        if ((in.blendOp >= 21 && in.blendOp <= 35) || (in.blendOpAlpha >= 21 && in.blendOpAlpha <= 35))
            t.flags |= 2;
        if (t.srcColor != GL_ONE || t.dstColor != GL_ZERO || t.srcAlpha != GL_ONE || t.dstAlpha != GL_ZERO ||
            t.colorOp != GL_FUNC_ADD || t.alphaOp != GL_FUNC_ADD)
            needed = true;
    }
    out.blendNeeded = needed;
    return out;
}

GLStencilStateTranslation TranslateStencilState(const GfxStencilState& state)
{
    GLStencilStateTranslation out;
    out.source = state;
    out.frontCompare = uint16_t(gltables::CompareFunction(state.stencilFuncFront));
    out.frontPass = uint16_t(gltables::StencilOperation(state.stencilPassOpFront));
    out.frontFail = uint16_t(gltables::StencilOperation(state.stencilFailOpFront));
    out.frontDepthFail = uint16_t(gltables::StencilOperation(state.stencilZFailOpFront));
    out.backCompare = uint16_t(gltables::CompareFunction(state.stencilFuncBack));
    out.backPass = uint16_t(gltables::StencilOperation(state.stencilPassOpBack));
    out.backFail = uint16_t(gltables::StencilOperation(state.stencilFailOpBack));
    out.backDepthFail = uint16_t(gltables::StencilOperation(state.stencilZFailOpBack));
    return out;
}

uint32_t GLInternalFormatToGraphicsFormat(uint32_t internalFormat)
{
    for (const gltranslation_detail::InverseFormat& f : gltranslation_detail::kInverseFormats)
        if (f.gl == internalFormat)
            return f.format;
    return 8;
}

GLTranslationGLES::GLTranslationGLES()
{
    std::memset(this, 0, sizeof(*this));
}

void GLTranslationGLES::Fill(const GraphicsCaps& caps, int32_t level)
{
    const GLESCapsData& g = GetGLESCapsData(caps);
    const bool desktop = level >= 5;
    const uint32_t imm = g.hasTextureStorage ? 1 : 0;
    const bool swizzle = g.hasTextureSwizzle != 0;
    GLFormatDesc* f = m_Formats;
    std::memset(m_Formats, 0, sizeof(m_Formats));
    auto set = [&](int row, uint32_t internal, uint32_t external, uint32_t type, uint32_t immutable) {
        f[row] = {internal, external, type, immutable};
    };
    const uint32_t red[4] = {GL_RED, GL_RG, GL_RGB, GL_RGBA};
    const uint32_t redInt[4] = {GL_RED_INTEGER, GL_RG_INTEGER, GL_RGB_INTEGER, GL_RGBA_INTEGER};
    set(1, GL_SR8_EXT, GL_RED, GL_UNSIGNED_BYTE, imm);
    set(2, GL_SRG8_EXT, GL_RG, GL_UNSIGNED_BYTE, imm);
    const bool es2NoStorage = level == 1 && !g.hasTextureStorage;
    set(3, es2NoStorage ? GL_SRGB_EXT : GL_SRGB8, es2NoStorage && g.hasSRGB ? GL_SRGB_EXT : GL_RGB, GL_UNSIGNED_BYTE, imm);
    set(4, es2NoStorage ? GL_SRGB_ALPHA_EXT : GL_SRGB8_ALPHA8, es2NoStorage && g.hasSRGB ? GL_SRGB_ALPHA_EXT : GL_RGBA,
        GL_UNSIGNED_BYTE, imm);
    const uint32_t unorm8[4] = {GL_R8, GL_RG8, GL_RGB8, GL_RGBA8};
    const uint32_t snorm8[4] = {GL_R8_SNORM, GL_RG8_SNORM, GL_RGB8_SNORM, GL_RGBA8_SNORM};
    const uint32_t uint8[4] = {GL_R8UI, GL_RG8UI, GL_RGB8UI, GL_RGBA8UI};
    const uint32_t sint8[4] = {GL_R8I, GL_RG8I, GL_RGB8I, GL_RGBA8I};
    const uint32_t unorm16[4] = {GL_R16, GL_RG16, GL_RGB16, GL_RGBA16};
    const uint32_t snorm16[4] = {GL_R16_SNORM, GL_RG16_SNORM, GL_RGB16_SNORM, GL_RGBA16_SNORM};
    const uint32_t uint16[4] = {GL_R16UI, GL_RG16UI, GL_RGB16UI, GL_RGBA16UI};
    const uint32_t sint16[4] = {GL_R16I, GL_RG16I, GL_RGB16I, GL_RGBA16I};
    const uint32_t uint32[4] = {GL_R32UI, GL_RG32UI, GL_RGB32UI, GL_RGBA32UI};
    const uint32_t sint32[4] = {GL_R32I, GL_RG32I, GL_RGB32I, GL_RGBA32I};
    const uint32_t half[4] = {GL_R16F, GL_RG16F, GL_RGB16F, GL_RGBA16F};
    const uint32_t full[4] = {GL_R32F, GL_RG32F, GL_RGB32F, GL_RGBA32F};
    for (int c = 0; c < 4; ++c)
    {
        set(5 + c, unorm8[c], red[c], GL_UNSIGNED_BYTE, imm);
        set(9 + c, snorm8[c], red[c], GL_BYTE, imm);
        set(13 + c, uint8[c], redInt[c], GL_UNSIGNED_BYTE, imm);
        set(17 + c, sint8[c], redInt[c], GL_BYTE, imm);
        set(21 + c, unorm16[c], red[c], GL_UNSIGNED_SHORT, imm);
        set(25 + c, snorm16[c], red[c], GL_SHORT, imm);
        set(29 + c, uint16[c], redInt[c], GL_UNSIGNED_SHORT, imm);
        set(33 + c, sint16[c], redInt[c], GL_SHORT, imm);
        set(37 + c, uint32[c], redInt[c], GL_UNSIGNED_INT, imm);
        set(41 + c, sint32[c], redInt[c], GL_INT, imm);
        set(45 + c, half[c], red[c], level == 1 ? GL_HALF_FLOAT_OES : GL_HALF_FLOAT, imm);
        set(49 + c, full[c], red[c], GL_FLOAT, imm);
    }
    for (int base : {53, 73})
    {
        set(base + 0, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, imm);
        set(base + 1, GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, imm);
        set(base + 2, GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, imm);
        set(base + 3, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, imm);
        set(base + 4, GL_RGB10_A2UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV, imm);
    }
    set(59, GL_RGB9_E5, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV, imm);
    set(60, GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, imm);
    if (swizzle)
        set(61, GL_R8, GL_RED, GL_UNSIGNED_BYTE, imm);
    else
        set(61, GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 0);
    set(62, GL_R16, GL_RED, GL_UNSIGNED_SHORT, imm);
    f[63] = f[3];
    // BGRA: swizzled RGBA where the driver can swizzle, else the BGRA formats of the API.
    uint32_t bgraInternal, bgraExternal;
    if (swizzle)
    {
        bgraInternal = es2NoStorage ? GL_RGBA : GL_RGBA8;
        bgraExternal = GL_RGBA;
    }
    else if (desktop)
    {
        bgraInternal = GL_RGBA8;
        bgraExternal = GL_BGRA;
    }
    else
    {
        bgraInternal = g.hasTextureStorage ? GL_BGRA8_EXT : GL_BGRA_EXT;
        bgraExternal = GL_BGRA_EXT;
    }
    set(64, f[4].internalFormat, bgraExternal, GL_UNSIGNED_BYTE, imm);
    set(65, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, imm);
    set(66, bgraInternal, bgraExternal, GL_UNSIGNED_BYTE, imm);
    // The 8-bit BGR(A) signed and integer rows take the 8-bit internal formats that match their
    // upload type (16- and 32-bit formats would make GL refuse every upload).
    set(67, GL_RGB8_SNORM, GL_RGB, GL_BYTE, imm);
    set(68, GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, imm);
    set(69, GL_RGB8UI, GL_RGB_INTEGER, GL_UNSIGNED_BYTE, imm);
    set(70, GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, imm);
    set(71, GL_RGB8I, GL_RGB_INTEGER, GL_BYTE, imm);
    set(72, GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE, imm);
    set(80, f[3].internalFormat, GL_RGBA, GL_UNSIGNED_BYTE, imm);
    set(81, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, imm);
    set(82, GL_RGBA32F, GL_RGBA, GL_FLOAT, imm);
    set(83, g.hasNVDepthNonlinear ? GL_DEPTH_COMPONENT16_NONLINEAR_NV : GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT,
        GL_UNSIGNED_SHORT, imm);
    if (g.hasDepth24)
        set(84, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, imm);
    else
        set(84, f[83].internalFormat, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, imm);
    if (g.hasPackedDepthStencil)
        set(85, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, imm);
    else
        set(85, f[84].internalFormat, GL_DEPTH_COMPONENT, f[84].type, imm);
    set(86, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, imm);
    set(87, GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, imm);
    set(88, GL_STENCIL_INDEX8, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, imm);
    const uint32_t s3tcImm = g.s3tcStorageQuirk ? 0 : imm;
    const uint32_t s3tc[6] = {GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGB_S3TC_DXT1_EXT,
                              GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT,
                              GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT};
    for (int i = 0; i < 6; ++i)
        set(89 + i, s3tc[i], 0, 0, s3tcImm);
    const uint32_t rest[] = {
        GL_COMPRESSED_RED_RGTC1, GL_COMPRESSED_SIGNED_RED_RGTC1, GL_COMPRESSED_RG_RGTC2, GL_COMPRESSED_SIGNED_RG_RGTC2,
        GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT,
        GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, GL_COMPRESSED_RGBA_BPTC_UNORM,
        GL_COMPRESSED_SRGB_PVRTC_2BPPV1_EXT, GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, GL_COMPRESSED_SRGB_PVRTC_4BPPV1_EXT,
        GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, GL_COMPRESSED_SRGB_ALPHA_PVRTC_2BPPV1_EXT,
        GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, GL_COMPRESSED_SRGB_ALPHA_PVRTC_4BPPV1_EXT,
        GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, GL_ATC_RGB_AMD, GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD};
    for (int i = 0; i < 18; ++i)
        set(95 + i, rest[i], 0, 0, imm);
    const uint32_t etcImm = g.etcStorageQuirk ? 0 : imm;
    set(113, level == 1 ? GL_ETC1_RGB8_OES : GL_COMPRESSED_RGB8_ETC2, 0, 0, etcImm);
    const uint32_t etc[10] = {GL_COMPRESSED_SRGB8_ETC2, GL_COMPRESSED_RGB8_ETC2,
                              GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2, GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2,
                              GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC, GL_COMPRESSED_RGBA8_ETC2_EAC,
                              GL_COMPRESSED_R11_EAC, GL_COMPRESSED_SIGNED_R11_EAC, GL_COMPRESSED_RG11_EAC,
                              GL_COMPRESSED_SIGNED_RG11_EAC};
    for (int i = 0; i < 10; ++i)
        set(114 + i, etc[i], 0, 0, etcImm);
    const uint32_t astc[12] = {
        GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR, GL_COMPRESSED_RGBA_ASTC_4x4_KHR,
        GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x5_KHR, GL_COMPRESSED_RGBA_ASTC_5x5_KHR,
        GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x6_KHR, GL_COMPRESSED_RGBA_ASTC_6x6_KHR,
        GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x8_KHR, GL_COMPRESSED_RGBA_ASTC_8x8_KHR,
        GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x10_KHR, GL_COMPRESSED_RGBA_ASTC_10x10_KHR,
        GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x12_KHR, GL_COMPRESSED_RGBA_ASTC_12x12_KHR};
    for (int i = 0; i < 12; ++i)
        set(124 + i, astc[i], 0, 0, imm);
    for (int row = 137; row <= 140; ++row)
        set(row, GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, imm);

    // Sampler types sorted for bisection.
    const SamplerTypeEntry samplers[] = {
        {GL_SAMPLER_2D, 2}, {GL_SAMPLER_2D_SHADOW, 2}, {GL_SAMPLER_2D_MULTISAMPLE, 2}, {GL_INT_SAMPLER_2D, 2},
        {GL_INT_SAMPLER_2D_MULTISAMPLE, 2}, {GL_UNSIGNED_INT_SAMPLER_2D, 2},
        {GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE, 2}, {GL_SAMPLER_3D, 3}, {GL_INT_SAMPLER_3D, 3},
        {GL_UNSIGNED_INT_SAMPLER_3D, 3}, {GL_SAMPLER_CUBE, 4}, {GL_SAMPLER_CUBE_SHADOW, 4},
        {GL_INT_SAMPLER_CUBE, 4}, {GL_UNSIGNED_INT_SAMPLER_CUBE, 4}, {GL_SAMPLER_2D_ARRAY, 5},
        {GL_SAMPLER_CUBE_MAP_ARRAY, 6}, {GL_SAMPLER_BUFFER, 7}, {GL_INT_SAMPLER_BUFFER, 7},
        {GL_UNSIGNED_INT_SAMPLER_BUFFER, 7}};
    m_SamplerTypeCount = int32_t(sizeof(samplers) / sizeof(samplers[0]));
    std::copy(samplers, samplers + m_SamplerTypeCount, m_SamplerTypes);
    std::sort(m_SamplerTypes, m_SamplerTypes + m_SamplerTypeCount,
              [](const SamplerTypeEntry& a, const SamplerTypeEntry& b) { return a.type < b.type; });

    m_VertexFormats[0] = {GL_FLOAT, 0};
    m_VertexFormats[1] = {uint32_t(level == 1 ? GL_HALF_FLOAT_OES : GL_HALF_FLOAT), 0};
    m_VertexFormats[2] = {GL_UNSIGNED_BYTE, kGLVertexFormatNormalized};
    m_VertexFormats[3] = {GL_UNSIGNED_BYTE, kGLVertexFormatNormalized};
    m_VertexFormats[4] = {GL_BYTE, kGLVertexFormatNormalized};
    m_VertexFormats[5] = {GL_UNSIGNED_SHORT, kGLVertexFormatNormalized};
    m_VertexFormats[6] = {GL_SHORT, kGLVertexFormatNormalized};
    m_VertexFormats[7] = {GL_UNSIGNED_BYTE, kGLVertexFormatInteger};
    m_VertexFormats[8] = {GL_BYTE, kGLVertexFormatInteger};
    m_VertexFormats[9] = {GL_UNSIGNED_SHORT, kGLVertexFormatInteger};
    m_VertexFormats[10] = {GL_SHORT, kGLVertexFormatInteger};
    m_VertexFormats[11] = {GL_UNSIGNED_INT, kGLVertexFormatInteger};
    m_VertexFormats[12] = {GL_INT, kGLVertexFormatInteger};

    // The EXT label functions only where the driver has nothing better.
    const bool coreLabels = !g.hasDebugLabel;
    const uint32_t core[5] = {GL_BUFFER, GL_SHADER, GL_PROGRAM, GL_VERTEX_ARRAY, GL_QUERY};
    const uint32_t ext[5] = {GL_BUFFER_OBJECT_EXT, GL_SHADER_OBJECT_EXT, GL_PROGRAM_OBJECT_EXT,
                             GL_VERTEX_ARRAY_OBJECT_EXT, GL_QUERY_OBJECT_EXT};
    for (int i = 0; i < 5; ++i)
        m_LabelIds[i] = coreLabels ? core[i] : ext[i];
    m_LabelIds[5] = GL_TRANSFORM_FEEDBACK;
    m_LabelIds[6] = GL_SAMPLER;
    m_LabelIds[7] = GL_TEXTURE;
    m_LabelIds[8] = GL_RENDERBUFFER;
    m_LabelIds[9] = GL_FRAMEBUFFER;
    m_FramebufferEnum = GL_FRAMEBUFFER;

    const bool separate = level >= 2 || g.hasBlitFramebuffer;
    m_FramebufferTarget[0] = separate ? GL_DRAW_FRAMEBUFFER : GL_FRAMEBUFFER;
    m_FramebufferTarget[1] = separate ? GL_READ_FRAMEBUFFER : GL_FRAMEBUFFER;
}

const GLFormatDesc& GLTranslationGLES::GetFormatDesc(uint32_t graphicsFormat) const
{
    return graphicsFormat < kGLGraphicsFormatRows ? m_Formats[graphicsFormat] : m_Formats[0];
}

GLVertexFormatDesc GLTranslationGLES::GetVertexFormatDesc(uint32_t componentFormat) const
{
    return componentFormat < kGLVertexFormatRows ? m_VertexFormats[componentFormat] : m_VertexFormats[0];
}

uint32_t GLTranslationGLES::GetLabelIdentifier(uint32_t kind) const
{
    return kind < kGLLabelKindCount ? m_LabelIds[kind] : 0;
}

int32_t GLTranslationGLES::TargetToDimension(uint32_t target) const
{
    for (int32_t d = 2; d <= 7; ++d)
        if (gltables::TextureDimensionTarget(d) == target)
            return d;
    return -1;
}

int32_t GLTranslationGLES::SamplerTypeToDimension(uint32_t samplerType) const
{
    const SamplerTypeEntry* end = m_SamplerTypes + m_SamplerTypeCount;
    const SamplerTypeEntry* it = std::lower_bound(m_SamplerTypes, end, samplerType,
                                                  [](const SamplerTypeEntry& e, uint32_t t) { return e.type < t; });
    return it != end && it->type == samplerType ? it->dimension : -1;
}
